/*
 * Answers drive letter and volume name queries from the machine description, fetched anew for each
 * query. Except for the drive list, they pass through one parser that splits a name into its
 * volume, that volume's root and the rest of the text. The callers differ in the rest they accept:
 * the drive type wants a single slash of either kind, the path query any path below the root, the
 * mount point query exactly one backslash. Names are handled as narrow text and widened on the way
 * out.
 */
#include "Platform/VolumeNames.h"

#include "Platform/Error.h"
#include "Platform/Machine.h"

#include <sys/vfs.h>

#include <cstring>
#include <string>

namespace {

using Tovra::Platform::Machine;
using Tovra::Platform::Volume;

// Falls back to a default-constructed Machine when current() throws. The caller must hold the
// returned pointer for as long as it uses a Volume found through it.
std::shared_ptr<const Machine> machine()
{
    try {
        return Machine::current();
    } catch (...) {
        return std::make_shared<const Machine>();
    }
}

// Null gives an empty string, and each unit outside ASCII becomes one '?', so lengths and offsets
// stay the same.
std::string narrow(LPCWSTR text)
{
    std::string result;
    for (; text && *text; ++text)
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// With drives C and D the list is "C:\" and "D:\", each with its terminator, 8 characters. The
// final terminator is left to the callers, hence their size + 1.
std::string driveList()
{
    std::string list;
    auto m = machine();
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (m->volumeForLetter(letter)) {
            list += letter;
            list += ":\\";
            list.push_back('\0');
        }
    return list;
}

// The volume a name starts with: "X:" or "\\?\Volume{guid}". rest is what follows.
const Volume* volumeOf(const Machine& m, const std::string& name, std::string& root, std::string& rest)
{
    // "c:\a\b" gives root "C:\" and rest "\a\b". The root is set even when no volume has the
    // letter, so callers must test the returned pointer before using it.
    if (name.size() >= 2 && name[1] == ':') {
        const char letter = upper(name[0]);
        root = std::string(1, letter) + ":\\";
        rest = name.substr(2);
        return m.volumeForLetter(letter);
    }
    const std::string prefix = "\\\\?\\Volume";
    // The trailing backslash is not part of the 38-character GUID and stays in rest. If the GUID
    // does not parse, root and rest remain empty.
    if (name.size() >= prefix.size() + 38 && name.compare(0, prefix.size(), prefix) == 0) {
        auto guid = Tovra::Platform::guidFromText(name.substr(prefix.size(), 38));
        if (!guid)
            return nullptr;
        const Volume* volume = m.volumeForGuid(*guid);
        if (volume)
            root = Tovra::Platform::volumeName(*volume);
        rest = name.substr(prefix.size() + 38);
        return volume;
    }
    return nullptr;
}

UINT driveType(const std::string& rootName)
{
    auto m = machine();
    std::string root, rest;
    const Volume* volume = volumeOf(*m, rootName.empty() ? std::string("C:\\") : rootName, root, rest);
    // Only a bare root counts: "C:\" passes, "C:" and "C:\dir" do not.
    if (volume == nullptr || (rest != "\\" && rest != "/"))
        return DRIVE_NO_ROOT_DIR;
    struct statfs fs {};
    // A volume without a folder, or one whose statfs fails, is reported as fixed. The ramfs number
    // has its top bit set, so the cast keeps the comparison right where f_type is a signed 32-bit
    // type.
    if (!volume->directory.empty() && ::statfs(volume->directory.c_str(), &fs) == 0 &&
        (fs.f_type == 0x01021994 /* tmpfs */ || static_cast<unsigned long>(fs.f_type) == 0x858458f6ul /* ramfs */))
        return DRIVE_RAMDISK;
    return DRIVE_FIXED;
}

// A null buffer is an error here, not a request for the size.
BOOL copyOut(const std::string& text, LPWSTR buffer, DWORD length)
{
    if (buffer == nullptr || text.size() + 1 > length) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    for (std::size_t i = 0; i < text.size(); ++i)
        buffer[i] = static_cast<unsigned char>(text[i]);
    buffer[text.size()] = 0;
    return TRUE;
}

} // namespace

DWORD GetLogicalDriveStringsA(DWORD bufferLength, LPSTR buffer)
{
    const std::string list = driveList();
    if (list.empty()) {
        // Clears the last error so that a caller can tell "no drives" from a failure, both being
        // 0.
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    // For the 8-character list a buffer of 8 returns 9 and stays unwritten, while a buffer of 9
    // returns 8. A result above bufferLength thus means the buffer was too small.
    if (buffer == nullptr || bufferLength < list.size() + 1)
        return static_cast<DWORD>(list.size() + 1);
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    return static_cast<DWORD>(list.size());
}

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer)
{
    const std::string list = driveList();
    if (list.empty()) {
        SetLastError(ERROR_SUCCESS);
        return 0;
    }
    if (buffer == nullptr || bufferLength < list.size() + 1)
        return static_cast<DWORD>(list.size() + 1);
    for (std::size_t i = 0; i < list.size(); ++i)
        buffer[i] = static_cast<unsigned char>(list[i]);
    buffer[list.size()] = 0;
    return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeA(LPCSTR rootPathName)
{
    return driveType(rootPathName ? std::string(rootPathName) : std::string());
}

UINT GetDriveTypeW(LPCWSTR rootPathName)
{
    return driveType(narrow(rootPathName));
}

BOOL GetVolumePathNameW(LPCWSTR fileName, LPWSTR volumePathName, DWORD bufferLength)
{
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto m = machine();
    std::string root, rest;
    // "C:" alone is accepted and gives "C:\", but a drive-relative name such as "C:file" is
    // refused because its rest does not start with a slash.
    if (volumeOf(*m, narrow(fileName), root, rest) == nullptr || (!rest.empty() && rest[0] != '\\' && rest[0] != '/')) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return copyOut(root, volumePathName, bufferLength);
}

BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR volumeMountPoint, LPWSTR volumeName, DWORD bufferLength)
{
    if (volumeMountPoint == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string name = narrow(volumeMountPoint);
    auto m = machine();
    std::string root, rest;
    const Volume* volume = volumeOf(*m, name, root, rest);
    // Tested before the volume so that "C:" reports the missing backslash, while "Q:\" without
    // such a drive reports ERROR_FILE_NOT_FOUND. Text in neither name form also leaves rest empty
    // and ends here.
    if (rest.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    if (volume == nullptr || rest != "\\") {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    return copyOut(Tovra::Platform::volumeName(*volume), volumeName, bufferLength);
}

bool SystemMountsNewPartitions()
{
    return false;
}
