#include "Filesystem/Fat/FatProprietaryDirectoryRoot.h"

#include "Core/Trace.h"

namespace Tovra::Filesystem {

FatProprietaryDirectoryRoot::FatProprietaryDirectoryRoot(const FatAdapterServers& servers, DirectoryHandle root)
    : FatProprietaryDirectory(servers, std::move(root), {})
{
    Core::TraceScope scope("FatProprietaryDirectoryRoot", "ctor");
}

FatProprietaryDirectoryRoot::~FatProprietaryDirectoryRoot()
{
    Core::TraceScope scope("FatProprietaryDirectoryRoot", "dtor");
}

} // namespace Tovra::Filesystem
