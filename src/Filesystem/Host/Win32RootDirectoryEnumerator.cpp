#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"

#include "Core/Ucs2.h"
#include "Filesystem/Descriptor/FilesystemDescriptor.h"
#include "Platform/HostFiles.h"
#include "Platform/VolumeNames.h"
#include "Win32/Nt/NtNamespace.h"

namespace Tovra::Filesystem {

namespace {

constexpr DWORD kCurrentDirectoryBuffer = 780;

}

std::vector<std::u16string> Win32RootDirectoryEnumerator::getRootDirectories()
{
    std::vector<std::u16string> roots;
    for (const auto& root : Win32::getRootDirectories())
        roots.push_back(ExtLib::narrowStringToUcs2(root, ExtLib::kUcs2Replacement));
    return roots;
}

std::uint32_t Win32RootDirectoryEnumerator::getDriveType(const std::u16string& root)
{
    switch (GetDriveTypeW(root.c_str())) {
    case DRIVE_NO_ROOT_DIR: return driveNoRootDir;
    case DRIVE_REMOVABLE: return driveRemovable;
    case DRIVE_FIXED: return driveFixed;
    case DRIVE_REMOTE: return driveRemote;
    case DRIVE_CDROM: return driveCdRom;
    case DRIVE_RAMDISK: return driveRamDisk;
    default: return driveUnknown;
    }
}

std::u16string Win32RootDirectoryEnumerator::getCurrentDirectory()
{
    char buffer[kCurrentDirectoryBuffer];
    const DWORD length = GetCurrentDirectoryA(kCurrentDirectoryBuffer, buffer);
    // A directory that does not fit is none.
    if (length == 0 || length >= kCurrentDirectoryBuffer)
        return {};
    return ExtLib::narrowStringToUcs2(std::string(buffer, length), ExtLib::kUcs2Replacement);
}

std::u16string Win32RootDirectoryEnumerator::getCurrentDrive()
{
    const std::u16string current = getCurrentDirectory();
    const auto colon = current.find(u':');
    if (colon == std::u16string::npos)
        return {};
    return current.substr(0, colon + 1) + u"\\";
}

} // namespace Tovra::Filesystem
