/*
 * Describes a volume and its space. The volume query resolves a root to an entry of the machine
 * description, asks statfs about the volume's folder, then lets the boot sector of its device
 * refine the file system name and replace label and serial number; results are copied out only
 * after both sources are read. The space queries go another way: they map a directory to a host
 * path and read statvfs. Helpers that return null or false for a failed lookup have already set
 * the last error, so their callers just return FALSE.
 */
#include "Platform/VolumeInformation.h"

#include "Platform/Error.h"
#include "Platform/HostFiles.h"
#include "Platform/Machine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace {

BOOL fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// Reads a fixed-width text field: cuts at the first zero byte, then drops the space padding.
// "DISK" padded to 11 bytes gives "DISK", and a field of spaces gives an empty string.
std::string trimmed(const BYTE* bytes, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(bytes), size);
    const auto end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Works at any alignment and host byte order: bytes 78 56 34 12 give 0x12345678. The top byte is
// widened to DWORD first, since shifting an int of 0x80 or more by 24 would reach the sign bit.
DWORD le32(const BYTE* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (DWORD(p[3]) << 24);
}

// Chooses by the magic number in f_type. It cannot tell FAT32 from FAT12 or FAT16, nor ext2 and
// ext3 from ext4, which share 0xEF53; for FAT the boot sector settles it later.
const char* hostFileSystemName(const struct statfs& fs)
{
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x4d44: return "FAT";
    case 0x5346544e:
    case 0x7366746e: return "NTFS";
    case 0xEF53: return "ext4";
    case 0x01021994: return "tmpfs";
    case 0x9123683e: return "btrfs";
    case 0x58465342: return "xfs";
    case 0x794c7630: return "overlay";
    case 0x2011BAB0: return "exfat";
    default: return "unknown";
    }
}

// A null buffer means the caller does not want this text and counts as success. Otherwise the
// terminator must fit as well: "NTFS" needs a size of 5.
bool copyOut(const std::u16string& text, LPWSTR buffer, DWORD size)
{
    if (buffer == nullptr)
        return true;
    if (text.size() + 1 > size)
        return false;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return true;
}

// The machine's volume of a root; null with the error set.
const Tovra::Platform::Volume* volumeOfRoot(const Tovra::Platform::Machine& machine, const std::u16string& root)
{
    const bool letterRoot = root.size() == 3 && root[1] == u':' && (root[2] == u'\\' || root[2] == u'/');
    if (letterRoot) {
        // Clearing bit 0x20 folds an ASCII letter to upper case: 'c' (0x63) becomes 'C' (0x43).
        const auto* volume = machine.volumeForLetter(static_cast<char>(root[0] & ~0x20));
        if (volume == nullptr)
            SetLastError(ERROR_PATH_NOT_FOUND);
        return volume;
    }
    const std::u16string prefix = u"\\\\?\\Volume";
    // 39 is the braced GUID (38) plus the backslash, so a name without the backslash falls through
    // to ERROR_INVALID_NAME. A name of the right shape whose GUID does not parse gives
    // ERROR_PATH_NOT_FOUND, like an unknown volume.
    if (root.size() == prefix.size() + 39 && root.compare(0, prefix.size(), prefix) == 0 && root.back() == u'\\') {
        const auto guid = Tovra::Platform::guidFromText(Tovra::Platform::utf8FromWide(root.substr(prefix.size(), 38)));
        const auto* volume = guid ? machine.volumeForGuid(*guid) : nullptr;
        if (volume == nullptr)
            SetLastError(ERROR_PATH_NOT_FOUND);
        return volume;
    }
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
}

std::u16string rootOrCurrent(LPCWSTR rootPathName)
{
    if (rootPathName != nullptr)
        return std::u16string(rootPathName);
    WCHAR current[4096];
    const DWORD length = GetCurrentDirectoryW(4096, current);
    // Keeps only the root of the current directory: "D:\work" gives "D:\". A failed call or a path
    // that does not fit falls back to "C:\".
    return length >= 3 && length < 4096 ? std::u16string(current, 3) : std::u16string(u"C:\\");
}

bool readBootSectors(const std::string& device, std::vector<BYTE>& sectors)
{
    const int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    sectors.assign(4096, 0);
    const ssize_t got = ::pread(fd, sectors.data(), sectors.size(), 0);
    ::close(fd);
    // A short read is accepted from one sector upwards. The vector then shrinks to the bytes
    // really read, so that the size checks in identifyBootSector hold for its contents.
    if (got < 512)
        return false;
    sectors.resize(static_cast<std::size_t>(got));
    return true;
}

// The space of a directory by path.
bool spaceOf(LPCWSTR directoryName, struct statvfs& fs)
{
    std::u16string name = directoryName != nullptr ? std::u16string(directoryName) : std::u16string(u".");
    std::string path;
    // hostPathOf returns an error code, with zero for success.
    if (const DWORD error = Tovra::Platform::hostPathOf(name.c_str(), path)) {
        SetLastError(error);
        return false;
    }
    if (::statvfs(path.c_str(), &fs) != 0) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : Tovra::Platform::errorFromErrno(errno));
        return false;
    }
    return true;
}

} // namespace

namespace Tovra::Platform {

// Tests the formats in a fixed order and writes identity only on a match. The caller must pass the
// true byte count: below 512 nothing is recognised, and ext needs 2048 because its superblock
// fills the second 1024 bytes.
bool identifyBootSector(const BYTE* sectors, std::size_t size, BootSectorIdentity& identity)
{
    if (size < 512)
        return false;
    // NTFS is known by its OEM name at offset 3. It keeps its label outside the boot sector, so
    // the label stays empty; the serial is the low half of the 64-bit one at 0x48.
    if (std::memcmp(sectors + 3, "NTFS    ", 8) == 0) {
        identity = {"NTFS", {}, le32(sectors + 0x48)};
        return true;
    }
    const bool signature = sectors[510] == 0x55 && sectors[511] == 0xAA;
    // FAT32 has a longer parameter block than FAT12 and FAT16, so its type text, label and serial
    // number lie at higher offsets and need a branch of their own.
    if (signature && std::memcmp(sectors + 0x52, "FAT32", 5) == 0) {
        identity = {"FAT32", trimmed(sectors + 0x47, 11), le32(sectors + 0x43)};
    } else if (signature && std::memcmp(sectors + 0x36, "FAT", 3) == 0) {
        identity = {"FAT", trimmed(sectors + 0x2B, 11), le32(sectors + 0x27)};
    } else if (size >= 2048 && sectors[1024 + 56] == 0x53 && sectors[1024 + 57] == 0xEF) {
        identity = {"ext4", trimmed(sectors + 1024 + 120, 16), le32(sectors + 1024 + 104)};
        return true;
    } else {
        return false;
    }
    // "NO NAME" is what FAT stores for a volume without a label. NTFS and ext have returned by
    // now, so an ext volume really labelled that way keeps its label.
    if (identity.label == "NO NAME")
        identity.label.clear();
    return true;
}

} // namespace Tovra::Platform

BOOL GetVolumeInformationW(LPCWSTR rootPathName, LPWSTR volumeNameBuffer, DWORD volumeNameSize,
                           DWORD* volumeSerialNumber, DWORD* maximumComponentLength, DWORD* fileSystemFlags,
                           LPWSTR fileSystemNameBuffer, DWORD fileSystemNameSize)
{
    // Held until the function returns, because the Volume pointer below points into this machine
    // description.
    std::shared_ptr<const Tovra::Platform::Machine> machine;
    try {
        machine = Tovra::Platform::Machine::current();
    } catch (const std::exception&) {
        return fail(ERROR_GEN_FAILURE);
    }
    const Tovra::Platform::Volume* volume = volumeOfRoot(*machine, rootOrCurrent(rootPathName));
    if (volume == nullptr)
        return FALSE;

    std::string fileSystem;
    std::string label;
    DWORD serial = 0;
    DWORD maximumComponent = 255;
    DWORD flags = 0;
    bool known = false;
    if (!volume->directory.empty()) {
        struct statfs fs{};
        if (::statfs(volume->directory.c_str(), &fs) == 0) {
            fileSystem = hostFileSystemName(fs);
            // The file system id serves as serial number unless the device's boot sector supplies
            // one below.
            serial = static_cast<DWORD>(fs.f_fsid.__val[0]);
            maximumComponent = static_cast<DWORD>(fs.f_namelen);
            if ((fs.f_flags & ST_RDONLY) != 0)
                flags |= FILE_READ_ONLY_VOLUME;
            known = true;
        }
    }
    std::vector<BYTE> sectors;
    Tovra::Platform::BootSectorIdentity identity;
    if (!volume->device.empty() && readBootSectors(volume->device, sectors) &&
        Tovra::Platform::identifyBootSector(sectors.data(), sectors.size(), identity)) {
        // A folder seen as "FAT" is refined to "FAT32" where the boot sector says so, but a folder
        // on "ext4" keeps that name even if the device reads as NTFS. Label and serial number come
        // from the device in either case.
        if (!known || fileSystem == "FAT" || fileSystem == identity.fileSystem)
            fileSystem = identity.fileSystem;
        label = identity.label;
        serial = identity.serial;
        known = true;
    }
    if (!known)
        return fail(ERROR_NOT_READY);
    // FAT preserves case but does not search by it, and only NTFS reports persistent access lists.
    // The flags are added with |= to keep a read-only flag set above.
    if (fileSystem == "FAT" || fileSystem == "FAT32")
        flags |= FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    else if (fileSystem == "NTFS")
        flags |= FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK | FILE_PERSISTENT_ACLS;
    else
        flags |= FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;

    // Both texts are copied before any number is stored, so ERROR_BAD_LENGTH leaves the numeric
    // outputs untouched, though the label may already be written.
    if (!copyOut(Tovra::Platform::wideFromUtf8(label), volumeNameBuffer, volumeNameSize) ||
        !copyOut(Tovra::Platform::wideFromUtf8(fileSystem), fileSystemNameBuffer, fileSystemNameSize))
        return fail(ERROR_BAD_LENGTH);
    if (volumeSerialNumber != nullptr)
        *volumeSerialNumber = serial;
    if (maximumComponentLength != nullptr)
        *maximumComponentLength = maximumComponent;
    if (fileSystemFlags != nullptr)
        *fileSystemFlags = flags;
    return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes, ULARGE_INTEGER* totalNumberOfFreeBytes)
{
    struct statvfs fs{};
    if (!spaceOf(directoryName, fs))
        return FALSE;
    // statvfs counts its blocks in f_frsize units; f_bsize is used only when that field is zero.
    const ULONGLONG unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    // f_bavail leaves out the blocks reserved for privileged users, while f_bfree below includes
    // them, so the two results can differ.
    if (freeBytesAvailableToCaller != nullptr)
        freeBytesAvailableToCaller->QuadPart = static_cast<ULONGLONG>(fs.f_bavail) * unit;
    if (totalNumberOfBytes != nullptr)
        totalNumberOfBytes->QuadPart = static_cast<ULONGLONG>(fs.f_blocks) * unit;
    if (totalNumberOfFreeBytes != nullptr)
        totalNumberOfFreeBytes->QuadPart = static_cast<ULONGLONG>(fs.f_bfree) * unit;
    return TRUE;
}

BOOL GetDiskFreeSpaceW(LPCWSTR rootPathName, DWORD* sectorsPerCluster, DWORD* bytesPerSector,
                       DWORD* numberOfFreeClusters, DWORD* totalNumberOfClusters)
{
    struct statvfs fs{};
    if (!spaceOf(rootPathName, fs))
        return FALSE;
    const ULONGLONG unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
    auto cut = [](ULONGLONG count) { return static_cast<DWORD>(std::min<ULONGLONG>(count, 0xFFFFFFFFull)); };
    // A 4096-byte unit gives 8 sectors per cluster; a unit below 512 still gives 1.
    if (sectorsPerCluster != nullptr)
        *sectorsPerCluster = static_cast<DWORD>(std::max<ULONGLONG>(1, unit / 512));
    if (bytesPerSector != nullptr)
        *bytesPerSector = 512;
    // For units of 512 or more the count is unchanged. Smaller units are regrouped into 512-byte
    // clusters to match the one-sector minimum above: 1000 blocks of 256 bytes become 500
    // clusters.
    if (numberOfFreeClusters != nullptr)
        *numberOfFreeClusters = cut(fs.f_bavail * unit / std::max<ULONGLONG>(512, unit));
    if (totalNumberOfClusters != nullptr)
        *totalNumberOfClusters = cut(fs.f_blocks * unit / std::max<ULONGLONG>(512, unit));
    return TRUE;
}
