#include "Filesystem/Fat/FatProprietaryDirectoryNonRoot.h"

#include "Core/Trace.h"
#include "Filesystem/Fat/FatDirectory.h"
#include "Filesystem/Fat/FatDirectoryEntry.h"
#include "Filesystem/Fat/FatDirectoryEntryServer.h"
#include "Filesystem/Fat/FatDirectoryServer.h"

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatProprietaryDirectoryNonRoot";

CountedPtr<FatDirectoryProxy> directoryOf(const FatAdapterServers& servers,
                                          const FatProprietaryDirectoryEntry::EntryHandle& entry)
{
    return servers.directories->getDirectory(entry->get()->getFirstCluster());
}

} // namespace

FatProprietaryDirectoryNonRoot::FatProprietaryDirectoryNonRoot(const FatAdapterServers& servers, EntryHandle entry)
    : FatProprietaryDirectoryEntry(*servers.names, entry),
      FatProprietaryDirectory(servers, directoryOf(servers, entry), entry), servers_(servers)
{
    Core::TraceScope scope(kClass, "ctor");
}

FatProprietaryDirectoryNonRoot::~FatProprietaryDirectoryNonRoot()
{
    Core::TraceScope scope(kClass, "dtor");
}

bool FatProprietaryDirectoryNonRoot::deleteDirectoryEntry(FilesystemStatus& status)
{
    Core::TraceScope scope(kClass, "deleteDirectoryEntry");
    servers_.directories->deleteDirectory(entry().getFirstCluster());
    servers_.entries->deleteDirectoryEntry(entry().getDirectory(), entry().getIndex());
    return true;
}

} // namespace Tovra::Filesystem
