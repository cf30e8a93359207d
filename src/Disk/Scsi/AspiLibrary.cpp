#include "Disk/Scsi/AspiLibrary.h"

#include "Core/Exception.h"
#include "Platform/Error.h"

namespace Tovra::Disk {

bool queryAspiLibrary(std::size_t&)
{
    return false;
}

AspiAdapterRef makeAspiLibraryAdapter(std::uint8_t)
{
    throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorWin32>(ERROR_MOD_NOT_FOUND));
}

} // namespace Tovra::Disk
