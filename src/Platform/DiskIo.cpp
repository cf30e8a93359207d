/*
 * Answers Windows disk control codes for Linux block devices and image files. diskDeviceControl
 * picks a handler by code; the handler checks the caller's buffers, works through ioctl, file
 * reads or sysfs, and returns a bool, with the reason for a failure in the last error. parseLayout
 * reads partition tables from the sectors into a ParsedLayout, which feeds both the structures
 * handed to callers and the partitions told to the kernel. A registry keyed by host path, behind
 * one mutex, holds device doubles, which are asked before the real device, and injected faults,
 * which the transfer, open and flush queries look up.
 */
#include "Platform/DiskIo.h"
#include "Platform/OpticalDisc.h"

#include "Platform/DeviceLock.h"
#include "Platform/Error.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/blkpg.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <scsi/sg.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Tovra::Platform {

DiskDeviceDouble::~DiskDeviceDouble() = default;

// The base class declines, so a double overrides only what it imitates. False ends in
// ERROR_INVALID_FUNCTION; runScsi does not go on to the real device.
bool DiskDeviceDouble::scsiCommand(ScsiCommand&)
{
    return false;
}

bool DiskDeviceDouble::ataCommand(AtaCommand&)
{
    return false;
}

// False lets adapterLimits carry on with the values of the real device or its defaults.
bool DiskDeviceDouble::adapterProperties(DWORD&, DWORD&)
{
    return false;
}

// A negative value means no answer, and busTypeOf then looks at the real device.
int DiskDeviceDouble::busType()
{
    return -1;
}

namespace {

// The mutex guards all three maps. A path can have one double and one open error but several
// transfer faults, which a multimap keeps in the order they were injected.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<DiskDeviceDouble>> doubles;
    std::multimap<std::string, DiskFault> faults;
    std::map<std::string, int> openFaults;
};

Registry& registry()
{
    // Allocated once and never destroyed, so code that still runs during the destruction of static
    // objects finds a valid registry.
    static auto* instance = new Registry;
    return *instance;
}

// Returns a shared pointer and lets go of the lock, so a double stays alive through a command even
// if it is uninstalled meanwhile, and its own code runs without the registry's mutex held. The
// path must match the installed one letter for letter.
std::shared_ptr<DiskDeviceDouble> doubleFor(const std::string& hostPath)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.doubles.find(hostPath);
    return it == r.doubles.end() ? nullptr : it->second;
}

// Returns false so that a handler can set the reason and leave in one statement.
bool fail(DWORD code)
{
    SetLastError(code);
    return false;
}

bool failErrno(int err)
{
    return fail(errorFromErrno(err));
}

// A control the device does not take, as Windows answers it.
bool unsupported()
{
    return fail(ERROR_INVALID_FUNCTION);
}

// The byte count is optional for the caller, so a null pointer is skipped. The last error is
// cleared so that no older failure shows through.
bool done(DWORD* returned, DWORD count)
{
    if (returned != nullptr)
        *returned = count;
    SetLastError(ERROR_SUCCESS);
    return true;
}

// The size in bytes, or 0 when it cannot be found out. A block device needs the ioctl, because its
// st_size does not give the capacity.
std::uint64_t lengthOf(const detail::DiskHandle& disk)
{
    std::uint64_t length = 0;
    if (disk.blockDevice) {
        if (::ioctl(disk.fd, BLKGETSIZE64, &length) != 0)
            return 0;
        return length;
    }
    struct stat st{};
    if (::fstat(disk.fd, &st) != 0)
        return 0;
    return static_cast<std::uint64_t>(st.st_size);
}

// The handle's file opened again without O_DIRECT, for the stand-in's own
// reads into buffers of any alignment.
class BufferedFile {
public:
    // Opening through /proc/self/fd makes a new open file with flags of its own and needs no path,
    // so it works after a rename too. dup is only the fallback, as a duplicate shares the flags of
    // the original, O_DIRECT among them.
    explicit BufferedFile(int fd) : fd_(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC))
    {
        if (fd_ < 0)
            fd_ = ::dup(fd);
    }
    ~BufferedFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Reads all count bytes or fails; the end of the file before that counts as a failure. Short reads
// are continued and interrupted ones repeated. pread leaves the file position alone, which other
// users of the descriptor may share.
bool readExact(int fd, void* buffer, std::size_t count, std::uint64_t offset)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Built byte by byte, so p needs no alignment: 78 56 34 12 gives 0x12345678. The top byte is cast
// first because shifting a value of 0x80 or more by 24 does not fit a signed int.
std::uint32_t le32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t le64(const unsigned char* p)
{
    return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}

// The CRC-32 that GPT prescribes: reflected polynomial, start value and result inverted. The text
// "123456789" gives 0xCBF43926, a handy check after a change. The table is built on the first
// call, which the language makes safe between threads.
std::uint32_t crc32(const unsigned char* data, std::size_t size)
{
    static const auto table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// ---- drive layouts ------------------------------------------------------

struct KernelPartition {
    // The number in the kernel's device name, which may leave gaps; PartitionNumber in the Windows
    // entries is counted differently.
    int number = 0;
    std::uint64_t start = 0;     // bytes
    std::uint64_t length = 0;    // bytes
};

struct ParsedLayout {
    DWORD style = PARTITION_STYLE_RAW;
    // Entries as Windows lists them, with the unused slots of an MBR kept as empty entries.
    std::vector<PARTITION_INFORMATION_EX> entries;
    DWORD signature = 0;
    DWORD checksum = 0;
    GUID diskId{};
    std::uint64_t usableOffset = 0;
    std::uint64_t usableLength = 0;
    DWORD maxPartitionCount = 0;
    std::vector<KernelPartition> kernel;    // as Linux numbers them
};

// The types whose entry holds a chain of further tables instead of a file system.
bool isExtendedType(BYTE type)
{
    return type == 0x05 || type == 0x0F || type == 0x85;
}

bool readGptHeader(const detail::DiskHandle& disk, std::uint64_t lba, std::uint64_t sectors,
                   std::vector<unsigned char>& header)
{
    const DWORD ss = disk.sectorSize;
    header.assign(ss, 0);
    if (lba >= sectors || !readExact(disk.fd, header.data(), ss, lba * ss))
        return false;
    if (std::memcmp(header.data(), "EFI PART", 8) != 0)
        return false;
    const std::uint32_t size = le32(&header[12]);
    // The fields used here end at byte 92, the CRC of the entry table being the last, and a header
    // cannot be larger than the sector that was read.
    if (size < 92 || size > ss)
        return false;
    std::vector<unsigned char> copy(header.begin(), header.begin() + size);
    // The header's checksum is computed with its own field set to zero, so it is taken over a copy
    // and the header stays intact for the caller.
    std::memset(&copy[16], 0, 4);
    if (crc32(copy.data(), copy.size()) != le32(&header[16]))
        return false;
    const std::uint32_t count = le32(&header[80]);
    const std::uint32_t entrySize = le32(&header[84]);
    // The limits keep the entry table at 16384 * 4096 bytes, 64 MiB, at most, so a bad header
    // cannot ask for a huge buffer. A header must also name the sector it was read from, which
    // tells a primary from a backup.
    return entrySize >= 128 && entrySize <= 4096 && count <= 16384 && le64(&header[24]) == lba;
}

bool parseGpt(const detail::DiskHandle& disk, std::uint64_t sectors, ParsedLayout& layout)
{
    const DWORD ss = disk.sectorSize;
    std::vector<unsigned char> header;
    // The primary header is in sector 1 and the backup in the last sector. Each names the place of
    // its own entry table, so whichever is accepted is used with its own table.
    if (!readGptHeader(disk, 1, sectors, header) && !readGptHeader(disk, sectors - 1, sectors, header))
        return false;
    const std::uint64_t firstUsable = le64(&header[40]);
    const std::uint64_t lastUsable = le64(&header[48]);
    const std::uint64_t entriesLba = le64(&header[72]);
    const std::uint32_t count = le32(&header[80]);
    const std::uint32_t entrySize = le32(&header[84]);
    std::vector<unsigned char> entries(static_cast<std::size_t>(count) * entrySize);
    if (entriesLba >= sectors || !readExact(disk.fd, entries.data(), entries.size(), entriesLba * ss))
        return false;
    // layout is first touched after this check, so a failed parse leaves it as it was.
    if (crc32(entries.data(), entries.size()) != le32(&header[88]))
        return false;
    layout.style = PARTITION_STYLE_GPT;
    std::memcpy(&layout.diskId, &header[56], 16);
    layout.usableOffset = firstUsable * ss;
    // The last usable sector is included, hence the + 1: sectors 34 to 2014 of 512 bytes are 1981
    // sectors or 1014272 bytes. A last sector before the first gives 0 instead of wrapping around.
    layout.usableLength = lastUsable >= firstUsable ? (lastUsable - firstUsable + 1) * ss : 0;
    layout.maxPartitionCount = count;
    DWORD ordinal = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = &entries[static_cast<std::size_t>(i) * entrySize];
        static const unsigned char zero[16] = {};
        // A type GUID of zeros marks an unused slot. It is skipped, so unlike an MBR layout a GPT
        // layout has no empty entries.
        if (std::memcmp(e, zero, 16) == 0)
            continue;
        const std::uint64_t first = le64(e + 32), last = le64(e + 40);
        PARTITION_INFORMATION_EX p{};
        p.PartitionStyle = PARTITION_STYLE_GPT;
        p.StartingOffset.QuadPart = static_cast<LONGLONG>(first * ss);
        p.PartitionLength.QuadPart = static_cast<LONGLONG>(last >= first ? (last - first + 1) * ss : 0);
        p.PartitionNumber = ++ordinal;
        std::memcpy(&p.Gpt.PartitionType, e, 16);
        std::memcpy(&p.Gpt.PartitionId, e + 16, 16);
        p.Gpt.Attributes = le64(e + 48);
        // The name is 36 UTF-16 units in little-endian order, at bytes 56 to 127 of the entry.
        // This is the reason why readGptHeader refuses entries below 128 bytes.
        for (int k = 0; k < 36; ++k)
            p.Gpt.Name[k] = static_cast<WCHAR>(e[56 + 2 * k] | (e[57 + 2 * k] << 8));
        layout.entries.push_back(p);
        // Linux numbers by slot, Windows here by order of use. With slots 1 and 3 in use the
        // Windows numbers are 1 and 2, the kernel's 1 and 3.
        layout.kernel.push_back({static_cast<int>(i + 1), first * ss, static_cast<std::uint64_t>(p.PartitionLength.QuadPart)});
    }
    return true;
}

// Turns one 16-byte table slot into a Windows entry. base is the sector the slot's start counts
// from, 0 in the MBR itself. An unused slot comes back zeroed but for the style, so its type is 0
// and RecognizedPartition is false, which the callers rely on.
PARTITION_INFORMATION_EX mbrEntry(const unsigned char* slot, std::uint64_t base, DWORD ss)
{
    PARTITION_INFORMATION_EX p{};
    p.PartitionStyle = PARTITION_STYLE_MBR;
    const BYTE type = slot[4];
    const std::uint32_t relative = le32(slot + 8), count = le32(slot + 12);
    if (type == 0 || count == 0)
        return p;
    p.StartingOffset.QuadPart = static_cast<LONGLONG>((base + relative) * ss);
    p.PartitionLength.QuadPart = static_cast<LONGLONG>(static_cast<std::uint64_t>(count) * ss);
    p.Mbr.PartitionType = type;
    p.Mbr.BootIndicator = slot[0] == 0x80;
    p.Mbr.RecognizedPartition = !isExtendedType(type);
    // Stays relative to the table that holds the slot, while StartingOffset counts from the start
    // of the disk.
    p.Mbr.HiddenSectors = relative;
    return p;
}

void parseMbr(const detail::DiskHandle& disk, const std::vector<unsigned char>& mbr, std::uint64_t sectors,
              ParsedLayout& layout)
{
    const DWORD ss = disk.sectorSize;
    layout.style = PARTITION_STYLE_MBR;
    layout.signature = le32(&mbr[440]);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < 512; i += 4)
        sum += le32(&mbr[i]);
    // The two's complement of the sum, so that the 128 words and the checksum add up to 0 modulo
    // 2^32.
    layout.checksum = ~sum + 1;
    DWORD number = 0;
    std::uint64_t extendedBase = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char* slot = &mbr[446 + 16 * i];
        PARTITION_INFORMATION_EX p = mbrEntry(slot, 0, ss);
        // Only recognized partitions take a number; empty and extended slots keep 0. The count
        // runs on through the logical partitions below.
        if (p.Mbr.RecognizedPartition)
            p.PartitionNumber = ++number;
        // Added even when empty, so entries come in groups of four, one group for each table.
        layout.entries.push_back(p);
        if (p.Mbr.PartitionType == 0)
            continue;
        std::uint64_t kernelLength = static_cast<std::uint64_t>(p.PartitionLength.QuadPart);
        if (isExtendedType(p.Mbr.PartitionType)) {
            // The first extended slot starts the chain of logical partitions; a second one is
            // listed but not followed.
            if (extendedBase == 0)
                extendedBase = le32(slot + 8);
            // Linux keeps a stub of the extended partition.
            const std::uint64_t stub = std::max<std::uint64_t>(ss / 512, 2) * 512;
            // The stub is 1024 bytes with 512-byte sectors (2 * 512) and 4096 with 4096-byte
            // sectors (8 * 512). A shorter partition keeps its own length. Without this the
            // comparison in tellKernel would see a difference on an unchanged disk.
            kernelLength = std::min(kernelLength, stub);
        }
        // The kernel's number is the slot, not the count of used ones, so an empty slot leaves a
        // gap.
        layout.kernel.push_back({i + 1, static_cast<std::uint64_t>(p.StartingOffset.QuadPart), kernelLength});
    }
    // The logical partitions, one EBR after the other.
    int logical = 5;
    std::set<std::uint64_t> seen;
    std::uint64_t ebr = extendedBase;
    std::vector<unsigned char> sector(ss);
    // The links come from the disk and may form a loop or lead anywhere. The walk ends at a link
    // of 0, one past the disk, a sector already visited or after 256 tables; what was collected
    // until then is kept.
    while (ebr != 0 && ebr < sectors && seen.insert(ebr).second && seen.size() <= 256) {
        if (!readExact(disk.fd, sector.data(), ss, ebr * ss) || sector[510] != 0x55 || sector[511] != 0xAA)
            break;
        std::uint64_t next = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char* slot = &sector[446 + 16 * i];
            const BYTE type = slot[4];
            // The two kinds of slot count from different places. With the extended partition at
            // sector 2048 and this table at 10000, a partition at 63 starts at 10063, while a link
            // of 20000 leads to 2048 + 20000 = 22048.
            PARTITION_INFORMATION_EX p = mbrEntry(slot, isExtendedType(type) ? extendedBase : ebr, ss);
            if (p.Mbr.RecognizedPartition) {
                p.PartitionNumber = ++number;
                // Linux gives logical partitions numbers from 5 on, even when fewer than four
                // primary slots are in use.
                layout.kernel.push_back({logical++, static_cast<std::uint64_t>(p.StartingOffset.QuadPart),
                                         static_cast<std::uint64_t>(p.PartitionLength.QuadPart)});
            }
            // The first link with a length wins; further ones in the same table are listed but not
            // followed.
            if (isExtendedType(type) && next == 0 && le32(slot + 12) != 0)
                next = extendedBase + le32(slot + 8);
            layout.entries.push_back(p);
        }
        ebr = next;
    }
}

bool parseLayout(const detail::DiskHandle& handle, ParsedLayout& layout)
{
    BufferedFile file(handle.fd);
    // A copy of the handle that reads through the buffered descriptor. The descriptor belongs to
    // file, so the copy must not outlive this function.
    detail::DiskHandle disk = handle;
    disk.fd = file.fd();
    const DWORD ss = disk.sectorSize;
    const std::uint64_t sectors = lengthOf(disk) / ss;
    // At least 512 bytes, so that the signature at bytes 510 and 511 is inside the buffer for
    // whatever sector size.
    std::vector<unsigned char> mbr(std::max<DWORD>(ss, 512));
    if (sectors == 0 || !readExact(disk.fd, mbr.data(), mbr.size(), 0))
        return failErrno(errno ? errno : EIO);
    layout = ParsedLayout{};
    if (mbr[510] != 0x55 || mbr[511] != 0xAA)
        return true;    // raw
    bool protective = false;
    // The protective entry is looked for in all four slots, as a hybrid MBR may have ordinary
    // partitions beside it.
    for (int i = 0; i < 4; ++i)
        protective = protective || mbr[446 + 16 * i + 4] == 0xEE;
    // If neither GPT header is accepted, or its table fails, the disk is reported by its MBR,
    // where the 0xEE slot then shows as a plain partition.
    if (protective && parseGpt(disk, sectors, layout))
        return true;
    layout = ParsedLayout{};
    parseMbr(disk, mbr, sectors, layout);
    return true;
}

// Writes the fixed Windows layout: a 48-byte head and 144 bytes for each entry, so an MBR with
// four slots takes 48 + 4 * 144 = 624 bytes. A buffer that is too small gets nothing at all, not a
// part of the list.
bool putLayoutEx(const ParsedLayout& layout, LPVOID out, DWORD outSize, DWORD* returned)
{
    const std::size_t need = 48 + 144 * std::max<std::size_t>(layout.entries.size(), 0);
    if (out == nullptr || outSize < need || outSize < 48)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    auto* info = static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(out);
    std::memset(out, 0, need);
    info->PartitionStyle = layout.style;
    info->PartitionCount = static_cast<DWORD>(layout.entries.size());
    if (layout.style == PARTITION_STYLE_MBR) {
        info->Mbr.Signature = layout.signature;
        info->Mbr.CheckSum = layout.checksum;
    } else if (layout.style == PARTITION_STYLE_GPT) {
        info->Gpt.DiskId = layout.diskId;
        info->Gpt.StartingUsableOffset.QuadPart = static_cast<LONGLONG>(layout.usableOffset);
        info->Gpt.UsableLength.QuadPart = static_cast<LONGLONG>(layout.usableLength);
        info->Gpt.MaxPartitionCount = layout.maxPartitionCount;
    }
    auto* entries = reinterpret_cast<unsigned char*>(out) + 48;
    for (std::size_t i = 0; i < layout.entries.size(); ++i)
        std::memcpy(entries + 144 * i, &layout.entries[i], 144);
    return done(returned, static_cast<DWORD>(need));
}

// The old layout: MBR disks only.
bool putLayout(const ParsedLayout& layout, LPVOID out, DWORD outSize, DWORD* returned)
{
    // The old structure has no room for GPT data. A disk without a table passes and gives a count
    // of 0 in 8 bytes.
    if (layout.style == PARTITION_STYLE_GPT)
        return fail(ERROR_INVALID_FUNCTION);
    // An 8-byte head and 32 bytes for each entry, 136 bytes for four slots.
    const std::size_t need = 8 + 32 * layout.entries.size();
    if (out == nullptr || outSize < need)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memset(out, 0, need);
    auto* info = static_cast<DRIVE_LAYOUT_INFORMATION*>(out);
    info->PartitionCount = static_cast<DWORD>(layout.entries.size());
    info->Signature = layout.signature;
    auto* entries = reinterpret_cast<unsigned char*>(out) + 8;
    for (std::size_t i = 0; i < layout.entries.size(); ++i) {
        const PARTITION_INFORMATION_EX& e = layout.entries[i];
        PARTITION_INFORMATION p{};
        p.StartingOffset = e.StartingOffset;
        p.PartitionLength = e.PartitionLength;
        p.HiddenSectors = e.Mbr.HiddenSectors;
        p.PartitionNumber = e.PartitionNumber;
        p.PartitionType = e.Mbr.PartitionType;
        p.BootIndicator = e.Mbr.BootIndicator;
        p.RecognizedPartition = e.Mbr.RecognizedPartition;
        std::memcpy(entries + 32 * i, &p, 32);
    }
    return done(returned, static_cast<DWORD>(need));
}

// Empty for an image file or a failed fstat; callers take that as having no sysfs data.
std::string sysfsNode(int fd)
{
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode))
        return {};
    return "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

// The partitions the kernel knows at this moment, in the order of the directory and not by number.
// Their units are turned into bytes, so that they compare directly with ParsedLayout::kernel.
std::vector<KernelPartition> kernelPartitions(int fd)
{
    std::vector<KernelPartition> result;
    const std::string node = sysfsNode(fd);
    DIR* dir = node.empty() ? nullptr : ::opendir(node.c_str());
    if (dir == nullptr)
        return result;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string child = node + "/" + entry->d_name;
        const std::string number = detail::readSysfsLine(child + "/partition");
        if (number.empty())
            continue;
        KernelPartition p;
        p.number = std::atoi(number.c_str());
        p.start = std::strtoull(detail::readSysfsLine(child + "/start").c_str(), nullptr, 10) * 512;
        p.length = std::strtoull(detail::readSysfsLine(child + "/size").c_str(), nullptr, 10) * 512;
        result.push_back(p);
    }
    ::closedir(dir);
    return result;
}

// Adds or deletes one partition in the kernel's view without touching the sectors. Returns 0 or
// the errno, not a bool, so that the caller can test and report it in one go. BLKPG takes start
// and length in bytes.
int blkpg(int fd, int op, const KernelPartition& p)
{
    blkpg_partition part{};
    part.start = static_cast<long long>(p.start);
    part.length = static_cast<long long>(p.length);
    part.pno = p.number;
    blkpg_ioctl_arg arg{};
    arg.op = op;
    arg.datalen = sizeof part;
    arg.data = &part;
    return ::ioctl(fd, BLKPG, &arg) == 0 ? 0 : errno;
}

// Counts the calls of tellKernel for all disks together. It rises before the work is done, so a
// changed value means that a layout may have changed, not that it did.
std::atomic<std::uint64_t> gLayoutGeneration{1};

// Tells the kernel of a block device the partitions on its sectors.
bool tellKernel(const detail::DiskHandle& disk)
{
    ++gLayoutGeneration;
    if (!disk.blockDevice)
        return true;
    ::fsync(disk.fd);
    // While this process holds the disk exclusively the kernel rereads its
    // table only for that open.
    const int exclusive = detail::duplicateExclusiveDescriptor(disk.fd);
    // The errno is stored at once, because the close that follows may overwrite it.
    const int reread = ::ioctl(exclusive >= 0 ? exclusive : disk.fd, BLKRRPART) == 0 ? 0 : errno;
    if (exclusive >= 0)
        ::close(exclusive);
    if (reread == 0)
        return true;
    // EINVAL is the one answer that leads on to telling the kernel by hand. Others, such as EBUSY
    // for a disk with a partition in use, go back to the caller.
    if (reread != EINVAL)
        return failErrno(reread);
    // The kernel does not read tables of this device: BLKPG, as partx does.
    ParsedLayout layout;
    if (!parseLayout(disk, layout))
        return false;
    const std::vector<KernelPartition> present = kernelPartitions(disk.fd);
    auto same = [](const KernelPartition& a, const KernelPartition& b) {
        return a.number == b.number && a.start == b.start && a.length == b.length;
    };
    // Deletion comes before adding, so that a partition that moved or changed its size gives up
    // its number and range before it is added anew. Partitions that match in number, start and
    // length are left alone and may stay mounted. An error stops the work, and the steps done
    // before it remain.
    for (const KernelPartition& p : present) {
        if (std::none_of(layout.kernel.begin(), layout.kernel.end(), [&](const KernelPartition& w) { return same(p, w); })) {
            if (const int err = blkpg(disk.fd, BLKPG_DEL_PARTITION, p))
                return failErrno(err);
        }
    }
    for (const KernelPartition& w : layout.kernel) {
        if (std::none_of(present.begin(), present.end(), [&](const KernelPartition& p) { return same(p, w); })) {
            if (const int err = blkpg(disk.fd, BLKPG_ADD_PARTITION, w))
                return failErrno(err);
        }
    }
    return true;
}

// The sectors decide, not the buffer: the buffer is only checked for form, and tellKernel reads
// the partition table from the disk.
bool setLayoutEx(const detail::DiskHandle& disk, LPVOID in, DWORD inSize)
{
    if (!disk.canWrite)
        return fail(ERROR_ACCESS_DENIED);
    if (in == nullptr || inSize < 48)
        return fail(ERROR_INVALID_PARAMETER);
    const auto* info = static_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(in);
    // The ull makes the sum 64 bits wide. In 32 bits a large PartitionCount could wrap to a small
    // size and pass the check.
    if (info->PartitionStyle > PARTITION_STYLE_GPT || inSize < 48 + 144ull * info->PartitionCount)
        return fail(ERROR_INVALID_PARAMETER);
    return tellKernel(disk);
}

bool setLayout(const detail::DiskHandle& disk, LPVOID in, DWORD inSize)
{
    if (!disk.canWrite)
        return fail(ERROR_ACCESS_DENIED);
    if (in == nullptr || inSize < 8)
        return fail(ERROR_INVALID_PARAMETER);
    const auto* info = static_cast<const DRIVE_LAYOUT_INFORMATION*>(in);
    // Computed in 64 bits for the same reason as in setLayoutEx.
    if (inSize < 8 + 32ull * info->PartitionCount)
        return fail(ERROR_INVALID_PARAMETER);
    return tellKernel(disk);
}

// Success says that the request is well formed and the handle writable; no sector is written here.
bool createDisk(const detail::DiskHandle& disk, LPVOID in, DWORD inSize)
{
    if (!disk.canWrite)
        return fail(ERROR_ACCESS_DENIED);
    if (in == nullptr || inSize < sizeof(CREATE_DISK))
        return fail(ERROR_INVALID_PARAMETER);
    const auto* create = static_cast<const CREATE_DISK*>(in);
    // GPT reserves room for at least 128 entries, so a smaller maximum is refused.
    if (create->PartitionStyle == PARTITION_STYLE_GPT && create->Gpt.MaxPartitionCount < 128)
        return fail(ERROR_INVALID_PARAMETER);
    if (create->PartitionStyle > PARTITION_STYLE_GPT)
        return fail(ERROR_INVALID_PARAMETER);
    return true;
}

// ---- verify and TRIM ----------------------------------------------------

bool verify(const detail::DiskHandle& disk, LPVOID in, DWORD inSize)
{
    if (in == nullptr || inSize < sizeof(VERIFY_INFORMATION))
        return fail(ERROR_INVALID_PARAMETER);
    VERIFY_INFORMATION info{};
    // Copied out, as the caller's buffer need not be aligned for the structure.
    std::memcpy(&info, in, sizeof info);
    const LONGLONG start = info.StartingOffset.QuadPart;
    if (start < 0 || start % disk.sectorSize != 0 || info.Length % disk.sectorSize != 0)
        return fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t offset = static_cast<std::uint64_t>(start);
    // start is not negative and Length has 32 bits, so the sum cannot wrap in 64 bits.
    if (offset + info.Length > lengthOf(disk))
        return fail(ERROR_SECTOR_NOT_FOUND);
    // Injected read faults are asked for once for the whole range, before the first real read.
    // This call may also sleep, when the fault is a delay and not an error.
    if (const int err = detail::transferFaultFor(disk.hostPath, offset, info.Length, false))
        return failErrno(err);
    // Reads go in pieces of 1 MiB at most, and the data is thrown away. A length of 0 gives an
    // empty buffer, and the loop below does not run.
    std::vector<unsigned char> scratch(std::min<DWORD>(info.Length, 1u << 20));
    BufferedFile file(disk.fd);
    for (std::uint64_t at = 0; at < info.Length;) {
        const std::size_t n = std::min<std::uint64_t>(scratch.size(), info.Length - at);
        const ssize_t got = ::pread(file.fd(), scratch.data(), n, static_cast<off_t>(offset + at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failErrno(errno);
        // The file ended before the range did, for instance because it was shortened after its
        // length was taken.
        if (got == 0)
            return fail(ERROR_SECTOR_NOT_FOUND);
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

bool trim(const detail::DiskHandle& disk, LPVOID in, DWORD inSize)
{
    if (!disk.canWrite)
        return fail(ERROR_ACCESS_DENIED);
    if (in == nullptr || inSize < sizeof(DEVICE_MANAGE_DATA_SET_ATTRIBUTES))
        return fail(ERROR_INVALID_PARAMETER);
    DEVICE_MANAGE_DATA_SET_ATTRIBUTES head{};
    std::memcpy(&head, in, sizeof head);
    if (head.Action != DeviceDsmAction_Trim)
        return unsupported();
    // The list must be a whole number of ranges and lie inside the input; the sum is made in 64
    // bits so that a large offset cannot wrap.
    if (head.DataSetRangesLength % sizeof(DEVICE_DATA_SET_RANGE) != 0 ||
        static_cast<std::uint64_t>(head.DataSetRangesOffset) + head.DataSetRangesLength > inSize)
        return fail(ERROR_INVALID_PARAMETER);
    const std::uint64_t length = lengthOf(disk);
    const auto* base = static_cast<const unsigned char*>(in) + head.DataSetRangesOffset;
    // Each range is checked right before it is discarded. If a later one is refused, those before
    // it are already gone.
    for (DWORD i = 0; i < head.DataSetRangesLength / sizeof(DEVICE_DATA_SET_RANGE); ++i) {
        DEVICE_DATA_SET_RANGE range{};
        std::memcpy(&range, base + i * sizeof range, sizeof range);
        if (range.StartingOffset < 0 || range.StartingOffset % disk.sectorSize != 0 ||
            range.LengthInBytes % disk.sectorSize != 0 ||
            static_cast<std::uint64_t>(range.StartingOffset) + range.LengthInBytes > length)
            return fail(ERROR_INVALID_PARAMETER);
        // An empty range is valid and does nothing; fallocate would refuse a length of 0.
        if (range.LengthInBytes == 0)
            continue;
        int rc;
        if (disk.blockDevice) {
            // BLKDISCARD takes the start and the length in bytes, in this order.
            std::uint64_t span[2] = {static_cast<std::uint64_t>(range.StartingOffset), range.LengthInBytes};
            rc = ::ioctl(disk.fd, BLKDISCARD, span);
        } else {
            // Punching a hole frees the blocks of the image, which then read as zeros. KEEP_SIZE
            // leaves the file size alone, so the disk does not appear to shrink.
            rc = ::fallocate(disk.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, range.StartingOffset,
                             static_cast<off_t>(range.LengthInBytes));
        }
        // These two errors mean that the device or file system knows no discard, which is told
        // apart from a discard that failed.
        if (rc != 0)
            return errno == EOPNOTSUPP || errno == ENOTTY ? unsupported() : failErrno(errno);
    }
    return true;
}

// ---- SCSI and ATA -------------------------------------------------------

// SG_IO on a block device; the errno of the ioctl, 0 when it ran.
int sgIo(int fd, ScsiCommand& command)
{
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmdp = const_cast<unsigned char*>(command.cdb);
    io.cmd_len = command.cdbLength;
    // Seen from the device: data in for the host is a transfer from the device. A direction that
    // is neither in nor out moves no data.
    io.dxfer_direction = command.direction == SCSI_IOCTL_DATA_IN    ? SG_DXFER_FROM_DEV
                         : command.direction == SCSI_IOCTL_DATA_OUT ? SG_DXFER_TO_DEV
                                                                    : SG_DXFER_NONE;
    io.dxferp = command.length > 0 ? command.data : nullptr;
    io.dxfer_len = command.length;
    io.sbp = command.sense;
    io.mx_sb_len = sizeof command.sense;
    // SG_IO counts in milliseconds. A timeout of 0 is raised to one second, and 10 seconds become
    // 10000.
    io.timeout = std::max<DWORD>(command.timeOutSeconds, 1) * 1000;
    if (::ioctl(fd, SG_IO, &io) != 0)
        return errno;
    // The host adapter failed to carry the command out, so there is no device status to pass on.
    if (io.host_status != 0)
        return EIO;
    // A check condition is no failure here: the function still returns 0, and the status and sense
    // data tell the caller what the device said.
    command.status = io.status;
    // resid is the part that was not moved: of 512 bytes asked for with a resid of 476, 36 were
    // transferred. A resid below 0 or above the length is not believed, and the full length is
    // reported.
    command.transferred = io.resid >= 0 && static_cast<DWORD>(io.resid) <= command.length
                              ? command.length - static_cast<DWORD>(io.resid)
                              : command.length;
    return 0;
}

// The device's SCSI path: its double, or SG_IO on a block device. False
// with the last error set when it takes no SCSI commands.
bool runScsi(const detail::DiskHandle& disk, ScsiCommand& command)
{
    // A double has the last word. When it refuses, the real device behind the path is not tried.
    if (auto device = doubleFor(disk.hostPath)) {
        if (!device->scsiCommand(command))
            return unsupported();
        return true;
    }
    if (!disk.blockDevice) {
        // An optical drive on an image file: the disc it holds answers.
        auto disc = detail::builtInOpticalDisc(disk.hostPath);
        if (!disc || !disc->scsiCommand(command))
            return unsupported();
        return true;
    }
    const int err = sgIo(disk.fd, command);
    // These errors say that the device has no SG_IO interface. Others are failures of a device
    // that has one and keep their own code.
    if (err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        return unsupported();
    if (err != 0)
        return failErrno(err);
    return true;
}

// ATA PASS-THROUGH (16) through SG_IO, the registers back from the ATA
// status return descriptor.
bool sgAta(const detail::DiskHandle& disk, AtaCommand& command)
{
    const bool in = command.flags & ATA_FLAGS_DATA_IN, out = command.flags & ATA_FLAGS_DATA_OUT;
    const bool ext = command.flags & ATA_FLAGS_48BIT_COMMAND;
    // The protocol field of the pass-through command: 3 without data, 4 for PIO in, 5 for PIO out,
    // 6 for DMA. The DMA flag counts only when data moves.
    const BYTE protocol = (command.flags & ATA_FLAGS_USE_DMA) && (in || out) ? 6 : in ? 4 : out ? 5 : 3;
    BYTE cdb[16] = {0x85};
    // The protocol sits above bit 0, which marks a 48-bit command. PIO in with 48 bits is (4 << 1)
    // | 1 = 9.
    cdb[1] = static_cast<BYTE>((protocol << 1) | (ext ? 1 : 0));
    // 0x20 asks for the registers back even when the command succeeds, 0x08 marks a transfer from
    // the device, and 0x06 says that the sector count register gives the length in blocks.
    cdb[2] = static_cast<BYTE>(0x20 | (in ? 0x08 : 0) | ((in || out) ? 0x06 : 0));
    // The task file runs from features, sector count and the three address registers to device and
    // command. The previous values are the high bytes of a 48-bit command, so each precedes its
    // current partner. Device and command exist once and follow at the end.
    cdb[3] = command.previous[0];
    cdb[4] = command.current[0];
    cdb[5] = command.previous[1];
    cdb[6] = command.current[1];
    cdb[7] = command.previous[2];
    cdb[8] = command.current[2];
    cdb[9] = command.previous[3];
    cdb[10] = command.current[3];
    cdb[11] = command.previous[4];
    cdb[12] = command.current[4];
    cdb[13] = command.current[5];
    cdb[14] = command.current[6];
    ScsiCommand scsi;
    scsi.cdb = cdb;
    scsi.cdbLength = 16;
    scsi.direction = in ? SCSI_IOCTL_DATA_IN : out ? SCSI_IOCTL_DATA_OUT : SCSI_IOCTL_DATA_UNSPECIFIED;
    scsi.data = command.data;
    scsi.length = command.length;
    scsi.timeOutSeconds = command.timeOutSeconds;
    const int err = sgIo(disk.fd, scsi);
    if (err == ENOTTY || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        return unsupported();
    if (err != 0)
        return failErrno(err);
    // Descriptors begin after the 8-byte head of the sense data.
    const unsigned char* d = scsi.sense + 8;
    // The mask drops the top bit, which is not part of the response code. 0x72 is sense data in
    // descriptor format and 0x09 the ATA status return. Without that descriptor a status of 0
    // still counts as success, but the registers stay as they were sent.
    if ((scsi.sense[0] & 0x7F) != 0x72 || d[0] != 0x09)
        return scsi.status == 0 ? (command.length = scsi.transferred, true) : unsupported();
    // The odd positions hold the low bytes of count and address; the high bytes of a 48-bit answer
    // are not passed back. The error register replaces features, and the status register replaces
    // the command.
    command.current[0] = d[3];
    command.current[1] = d[5];
    command.current[2] = d[7];
    command.current[3] = d[9];
    command.current[4] = d[11];
    command.current[5] = d[12];
    command.current[6] = d[13];
    command.length = scsi.transferred;
    return true;
}

bool runAta(const detail::DiskHandle& disk, AtaCommand& command)
{
    if (auto device = doubleFor(disk.hostPath)) {
        if (!device->ataCommand(command))
            return unsupported();
        return true;
    }
    // An image file has no ATA device behind it, so only a double can answer for one.
    if (!disk.blockDevice)
        return unsupported();
    return sgAta(disk, command);
}

bool scsiPassThrough(const detail::DiskHandle& disk, bool direct, LPVOID in, DWORD inSize, LPVOID out,
                     DWORD outSize, DWORD* returned)
{
    if (in == nullptr || inSize < sizeof(SCSI_PASS_THROUGH) || out == nullptr || outSize < sizeof(SCSI_PASS_THROUGH))
        return fail(ERROR_INVALID_PARAMETER);
    auto* head = static_cast<unsigned char*>(in);
    // The direct and the buffered structure agree in their fields and differ in the meaning of
    // one: DataBuffer is a pointer in the direct form and an offset in the buffered form. One type
    // therefore serves both.
    SCSI_PASS_THROUGH_DIRECT spt{};
    std::memcpy(&spt, head, sizeof spt);
    // Length must be the structure's own size, which catches callers built for another layout. The
    // command block has room for 16 bytes, and DataIn knows the values 0 to 2.
    if (spt.Length != sizeof(SCSI_PASS_THROUGH) || spt.CdbLength == 0 || spt.CdbLength > 16 || spt.DataIn > 2)
        return fail(ERROR_INVALID_PARAMETER);
    BYTE* data = nullptr;
    if (spt.DataTransferLength > 0) {
        if (direct) {
            data = static_cast<BYTE*>(spt.DataBuffer);
        } else {
            // In the buffered form the data lies in the caller's own buffer, counted from its
            // start: in the output for a read, in the input for a write. The offset must leave
            // room for the whole transfer there.
            const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(spt.DataBuffer);
            const DWORD room = spt.DataIn == SCSI_IOCTL_DATA_IN ? outSize : inSize;
            if (offset + spt.DataTransferLength > room)
                return fail(ERROR_INVALID_PARAMETER);
            data = (spt.DataIn == SCSI_IOCTL_DATA_IN ? static_cast<BYTE*>(out) : head) + offset;
        }
        if (data == nullptr)
            return fail(ERROR_INVALID_PARAMETER);
    }
    // Sense data goes to the output buffer, so its place is checked against that size before the
    // command runs. A command that has changed the disk cannot then fail for lack of room.
    if (spt.SenseInfoLength > 0 &&
        static_cast<std::uint64_t>(spt.SenseInfoOffset) + spt.SenseInfoLength > outSize)
        return fail(ERROR_INVALID_PARAMETER);
    ScsiCommand command;
    command.cdb = spt.Cdb;
    command.cdbLength = spt.CdbLength;
    command.direction = spt.DataIn;
    command.data = data;
    command.length = spt.DataTransferLength;
    command.timeOutSeconds = spt.TimeOutValue;
    if (!runScsi(disk, command))
        return false;
    auto* result = static_cast<unsigned char*>(out);
    if (result != head)
        std::memcpy(result, head, std::min<DWORD>(inSize, outSize));
    // Only the status and the moved length are replaced in the head. They are written at their
    // field offsets, since the buffer need not be aligned for the structure.
    result[offsetof(SCSI_PASS_THROUGH, ScsiStatus)] = command.status;
    const DWORD transferred = command.transferred;
    std::memcpy(result + offsetof(SCSI_PASS_THROUGH, DataTransferLength), &transferred, 4);
    // Sense data means something only after a status other than 0. At most 32 bytes are copied,
    // however much room the caller offers.
    if (spt.SenseInfoLength > 0 && command.status != 0)
        std::memcpy(result + spt.SenseInfoOffset, command.sense, std::min<std::size_t>(spt.SenseInfoLength, 32));
    // True means that the device was reached. A command it refused also ends here, so callers must
    // look at ScsiStatus too.
    return done(returned, outSize);
}

bool ataPassThrough(const detail::DiskHandle& disk, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    DWORD* returned)
{
    if (in == nullptr || inSize < sizeof(ATA_PASS_THROUGH_DIRECT) || out == nullptr ||
        outSize < sizeof(ATA_PASS_THROUGH_DIRECT))
        return fail(ERROR_INVALID_PARAMETER);
    ATA_PASS_THROUGH_DIRECT apt{};
    std::memcpy(&apt, in, sizeof apt);
    // The data pointer is used as it stands, so a transfer with a length needs one.
    if (apt.Length != sizeof apt || (apt.DataTransferLength > 0 && apt.DataBuffer == nullptr))
        return fail(ERROR_INVALID_PARAMETER);
    AtaCommand command;
    command.flags = apt.AtaFlags;
    std::memcpy(command.previous, apt.PreviousTaskFile, 8);
    std::memcpy(command.current, apt.CurrentTaskFile, 8);
    command.data = static_cast<BYTE*>(apt.DataBuffer);
    command.length = apt.DataTransferLength;
    command.timeOutSeconds = apt.TimeOutValue;
    if (!runAta(disk, command))
        return false;
    // The answer returns in the fields that carried the request: the registers in CurrentTaskFile
    // and the number of bytes moved in DataTransferLength.
    std::memcpy(apt.CurrentTaskFile, command.current, 8);
    apt.DataTransferLength = command.length;
    std::memcpy(out, &apt, sizeof apt);
    return done(returned, sizeof apt);
}

// IDENTIFY through the ATA path; 0xEC or 0xA1.
bool identify(const detail::DiskHandle& disk, BYTE commandCode, BYTE* data)
{
    AtaCommand command;
    command.flags = ATA_FLAGS_DRDY_REQUIRED | ATA_FLAGS_DATA_IN;
    command.current[5] = 0xA0;
    command.current[6] = commandCode;
    command.data = data;
    command.length = 512;
    command.timeOutSeconds = 10;
    // Bit 0 of the ATA status register is the error bit, so a command that was carried but ended
    // with it set counts as failed.
    return runAta(disk, command) && (command.current[6] & 0x01) == 0;
}

bool smartVersion(const detail::DiskHandle& disk, LPVOID out, DWORD outSize, DWORD* returned)
{
    if (out == nullptr || outSize < sizeof(GETVERSIONINPARAMS))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    BYTE data[512];
    GETVERSIONINPARAMS version{};
    version.bVersion = 1;
    version.bRevision = 1;
    version.fCapabilities = 0x07;    // ATA identify, ATAPI identify, SMART commands
    // Whichever identify command is answered tells the kind of drive: bit 0 of the map stands for
    // an ATA disk, bit 4 for an ATAPI drive. The data itself is not used.
    if (identify(disk, 0xEC, data))
        version.bIDEDeviceMap = 0x01;
    else if (identify(disk, 0xA1, data))
        version.bIDEDeviceMap = 0x10;
    else
        return unsupported();
    std::memcpy(out, &version, sizeof version);
    return done(returned, sizeof version);
}

bool smartReceive(const detail::DiskHandle& disk, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                  DWORD* returned)
{
    // 32 bytes are the fixed part of the structure, without the data buffer at its end.
    if (in == nullptr || inSize < 32)
        return fail(ERROR_INVALID_PARAMETER);
    if (out == nullptr || outSize < 16 + 512)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    SENDCMDINPARAMS params{};
    std::memcpy(&params, in, 32);
    const BYTE code = params.irDriveRegs.bCommandReg;
    // Only the two identify commands are carried out here; other command codes are turned down
    // before the device is asked.
    if (code != 0xEC && code != 0xA1)
        return unsupported();
    auto* result = static_cast<unsigned char*>(out);
    // The output is a 16-byte head and the 512 bytes of identify data, 528 in all. It is cleared
    // first, so the head holds zeros apart from the size set below.
    std::memset(result, 0, 16 + 512);
    if (!identify(disk, code, result + 16))
        return unsupported();
    const DWORD size = 512;
    std::memcpy(result, &size, 4);
    return done(returned, 16 + 512);
}

std::string blockSysfsPath(int fd)
{
    const std::string node = sysfsNode(fd);
    if (node.empty())
        return {};
    char real[4096];
    const ssize_t n = ::readlink(node.c_str(), real, sizeof real - 1);
    if (n <= 0)
        return {};
    // readlink does not end the text with a zero, so the string takes its length from the result.
    return std::string(real, static_cast<std::size_t>(n));
}

// Returns the bus type numbers of Windows: 1 SCSI, 3 ATA, 7 USB, 17 NVMe, and 0 for unknown, as
// for an image file without a double.
DWORD busTypeOf(const detail::DiskHandle& disk)
{
    if (auto device = doubleFor(disk.hostPath)) {
        const int type = device->busType();
        if (type >= 0)
            return static_cast<DWORD>(type);
    }
    if (!disk.blockDevice)
        return 0;
    const std::string path = blockSysfsPath(disk.fd);
    // The order matters. The sysfs path names each station on the way to the disk, and USB and ATA
    // disks also pass a SCSI "host", so the general test must come last or they would be reported
    // as SCSI.
    if (path.find("/usb") != std::string::npos)
        return 7;
    if (path.find("/ata") != std::string::npos)
        return 3;
    if (path.find("/nvme") != std::string::npos)
        return 17;
    if (path.find("/host") != std::string::npos)
        return 1;
    return 0;
}

// Whether the device takes SCSI commands: a double stands in for it, or a
// block device answers the SG_IO interface.
bool takesScsi(const detail::DiskHandle& disk)
{
    if (doubleFor(disk.hostPath))
        return true;
    // The version itself does not matter; that the ioctl succeeds shows that the SG interface is
    // there.
    int version = 0;
    return disk.blockDevice && ::ioctl(disk.fd, SG_GET_VERSION_NUM, &version) == 0;
}

void adapterLimits(const detail::DiskHandle& disk, DWORD& maximum, DWORD& alignment)
{
    // The defaults are 2 MiB and alignment to a sector. Alignment is given as a mask: 512-byte
    // sectors give 511.
    maximum = 2u << 20;
    alignment = disk.sectorSize - 1;
    if (auto device = doubleFor(disk.hostPath)) {
        if (device->adapterProperties(maximum, alignment))
            return;
    }
    if (!disk.blockDevice)
        return;
    const std::string node = sysfsNode(disk.fd);
    const unsigned long kb = std::strtoul(detail::readSysfsLine(node + "/queue/max_hw_sectors_kb").c_str(), nullptr, 10);
    // sysfs gives KiB, so 1280 becomes 1310720 bytes; larger values stop at what a DWORD can hold.
    // An unreadable attribute gives 0 and leaves the default.
    if (kb > 0)
        maximum = static_cast<DWORD>(std::min<unsigned long>(kb * 1024, 0xFFFFFFFFul));
    const unsigned long dma = std::strtoul(detail::readSysfsLine(node + "/queue/dma_alignment").c_str(), nullptr, 10);
    // Both are masks of low bits, so the larger one is the stricter, and a buffer that meets it
    // meets both: 511 and 3 give 511.
    alignment = std::max<DWORD>(alignment, static_cast<DWORD>(dma));
}

bool queryProperty(const detail::DiskHandle& disk, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                   DWORD* returned)
{
    if (in == nullptr || inSize < 8)
        return fail(ERROR_INVALID_PARAMETER);
    STORAGE_PROPERTY_QUERY query{};
    // The type and the property are the first 8 bytes, and nothing more is needed. A short query
    // is accepted, and the rest of the structure stays zero.
    std::memcpy(&query, in, std::min<DWORD>(inSize, sizeof query));
    if (query.QueryType != PropertyStandardQuery)
        return unsupported();
    if (query.PropertyId == StorageDeviceProperty) {
        STORAGE_DEVICE_DESCRIPTOR device{};
        device.Version = sizeof device;
        device.Size = sizeof device;
        device.RemovableMedia = disk.floppy;
        device.BusType = busTypeOf(disk);
        // A short buffer gets the beginning of the descriptor as long as Version and Size, 8
        // bytes, fit. A caller can thus ask with a small buffer, read Size and ask again with a
        // large enough one.
        const DWORD n = std::min<DWORD>(outSize, sizeof device);
        if (out == nullptr || n < 8)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(out, &device, n);
        return done(returned, n);
    }
    if (query.PropertyId == StorageAdapterProperty) {
        if (!takesScsi(disk))
            return unsupported();
        STORAGE_ADAPTER_DESCRIPTOR adapter{};
        adapter.Version = sizeof adapter;
        adapter.Size = sizeof adapter;
        adapter.BusType = static_cast<BYTE>(busTypeOf(disk));
        adapterLimits(disk, adapter.MaximumTransferLength, adapter.AlignmentMask);
        // One page more than the transfer fills, as a buffer that does not begin on a page touches
        // an extra one: 2 MiB gives 512 + 1 = 513.
        adapter.MaximumPhysicalPages = adapter.MaximumTransferLength / 4096 + 1;
        const DWORD n = std::min<DWORD>(outSize, sizeof adapter);
        if (out == nullptr || n < 8)
            return fail(ERROR_INSUFFICIENT_BUFFER);
        std::memcpy(out, &adapter, n);
        return done(returned, n);
    }
    return unsupported();
}

bool scsiCapabilities(const detail::DiskHandle& disk, LPVOID out, DWORD outSize, DWORD* returned)
{
    if (!takesScsi(disk))
        return unsupported();
    // Unlike the descriptors of queryProperty, this structure is given whole or not at all.
    if (out == nullptr || outSize < sizeof(IO_SCSI_CAPABILITIES))
        return fail(ERROR_INSUFFICIENT_BUFFER);
    IO_SCSI_CAPABILITIES caps{};
    caps.Length = sizeof caps;
    adapterLimits(disk, caps.MaximumTransferLength, caps.AlignmentMask);
    caps.MaximumPhysicalPages = caps.MaximumTransferLength / 4096 + 1;
    std::memcpy(out, &caps, sizeof caps);
    return done(returned, sizeof caps);
}

bool overlaps(const DiskFault& fault, std::uint64_t offset, std::uint64_t length)
{
    // The end stops at the largest value instead of wrapping, so a fault with a huge length
    // reaches to the end of the disk. Ranges that merely touch do not overlap, as both exclude
    // their end.
    const std::uint64_t end = fault.length > UINT64_MAX - fault.offset ? UINT64_MAX : fault.offset + fault.length;
    return offset < end && offset + length > fault.offset;
}

} // namespace

// Replaces the double already installed for the path; a null pointer removes it and gives the path
// back to the real device.
void installDiskDeviceDouble(const std::string& hostPath, std::shared_ptr<DiskDeviceDouble> device)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (device)
        r.doubles[hostPath] = std::move(device);
    else
        r.doubles.erase(hostPath);
}

// Adds to the faults already set for the path, which stay in force.
void injectDiskFault(const std::string& hostPath, const DiskFault& fault)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.faults.emplace(hostPath, fault);
}

// A path has one open error, so a second call replaces the first, and 0 has the same effect as no
// fault.
void injectOpenFault(const std::string& hostPath, int openError)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.openFaults[hostPath] = openError;
}

void clearDiskFaults(const std::string& hostPath)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // An empty path clears the faults of every path. Device doubles stay installed in either case.
    if (hostPath.empty()) {
        r.faults.clear();
        r.openFaults.clear();
    } else {
        r.faults.erase(hostPath);
        r.openFaults.erase(hostPath);
    }
}

namespace detail {

bool readDriveLayout(int fd, DWORD sectorSize, std::vector<BYTE>& layout)
{
    DiskHandle disk;
    disk.fd = fd;
    disk.sectorSize = sectorSize;
    ParsedLayout parsed;
    if (!parseLayout(disk, parsed))
        return false;
    // Sized by the formula that putLayoutEx checks, so the call below cannot fail for lack of
    // room.
    layout.assign(48 + 144 * parsed.entries.size(), 0);
    DWORD returned = 0;
    return putLayoutEx(parsed, layout.data(), static_cast<DWORD>(layout.size()), &returned);
}

std::uint64_t diskLayoutGeneration()
{
    return gLayoutGeneration.load();
}

// Gives an empty string when the file is missing, unreadable or blank, and callers use that to
// test whether an attribute exists. One read of at most 128 bytes is made, which is ample for
// short attributes, and newlines and spaces at the end are cut so that numbers and names compare
// cleanly.
std::string readSysfsLine(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n > 0)
        text.assign(buffer, static_cast<std::size_t>(n));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// 0 means that no fault is set.
int openFaultFor(const std::string& hostPath)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.openFaults.find(hostPath);
    return it == r.openFaults.end() ? 0 : it->second;
}

int transferFaultFor(const std::string& hostPath, std::uint64_t offset, std::uint64_t length, bool write)
{
    std::uint64_t wait = 0;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto [first, last] = r.faults.equal_range(hostPath);
        for (auto it = first; it != last; ++it) {
            const DiskFault& fault = it->second;
            // An empty transfer is tested as one byte, so that it still meets a fault that covers
            // its offset.
            if (!(write ? fault.writes : fault.reads) || !overlaps(fault, offset, std::max<std::uint64_t>(length, 1)))
                continue;
            // The first fault with an error ends the search, and the delays added up so far are
            // then not waited for.
            if (fault.error != 0)
                return fault.error;
            // Delays of several matching faults add up. The division by 1 MiB rounds up, so a
            // small transfer still waits: 1000 microseconds for each MiB and 4096 bytes give 3.9,
            // which becomes 4.
            wait += (std::uint64_t{fault.microsecondsPerMiB} * length + (1u << 20) - 1) >> 20;
        }
    }
    if (wait != 0) {
        // A slow disk does one transfer at a time, whatever the threads that ask.
        static std::mutex spindle;
        // A mutex of its own, taken after the registry's is released: sleeping transfers queue
        // behind each other, also across paths, but do not hold up registry lookups.
        std::lock_guard one(spindle);
        std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
    return 0;
}

// Returns the bytes that should reach the disk: data itself, or an altered copy when a corrupting
// fault meets the range. The caller's data is never changed. copy must come in empty, since
// content in it is taken for an earlier copy, and it must live as long as the returned pointer is
// used.
const void* writtenBytesFor(const std::string& hostPath, std::uint64_t offset, const void* data,
                            std::size_t count, std::vector<unsigned char>& copy)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.faults.equal_range(hostPath);
    for (auto it = first; it != last; ++it) {
        const DiskFault& fault = it->second;
        if (!fault.corrupts || !overlaps(fault, offset, std::max<std::size_t>(count, 1)))
            continue;
        if (copy.empty())
            copy.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + count);
        const std::uint64_t end = fault.length > UINT64_MAX - fault.offset ? UINT64_MAX : fault.offset + fault.length;
        // Flips the lowest bit of each byte in the overlap. A write of 512 bytes at 4096 with a
        // fault of 2 bytes at 4100 changes copy[4] and copy[5]. Where two such faults overlap, the
        // second flip undoes the first.
        for (std::uint64_t at = std::max(offset, fault.offset); at < std::min<std::uint64_t>(offset + count, end); ++at)
            copy[at - offset] ^= 1;
    }
    return copy.empty() ? data : copy.data();
}

int flushFaultFor(const std::string& hostPath)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto [first, last] = r.faults.equal_range(hostPath);
    // The first fault marked for flushes decides, in the order of injection and whatever its
    // error; offsets play no part.
    for (auto it = first; it != last; ++it)
        if (it->second.flushes)
            return it->second.error;
    return 0;
}

// handled tells an unknown code from a known one that the device refuses. Both may return false
// with ERROR_INVALID_FUNCTION, so a caller that wants to try elsewhere must look at handled and
// not at the error.
bool diskDeviceControl(const DiskHandle& disk, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                       DWORD* returned, bool& handled)
{
    handled = true;
    // Set to 0 before the handler runs, so failures and controls without output report no bytes;
    // handlers with output set it through done.
    if (returned != nullptr)
        *returned = 0;
    switch (code) {
    case IOCTL_STORAGE_QUERY_PROPERTY: return queryProperty(disk, in, inSize, out, outSize, returned);
    case IOCTL_DISK_VERIFY: return verify(disk, in, inSize);
    case IOCTL_DISK_GET_DRIVE_LAYOUT_EX:
    case IOCTL_DISK_GET_DRIVE_LAYOUT: {
        ParsedLayout layout;
        // The table is read from the sectors on each request and not cached, so a layout just
        // written to the disk is seen at once.
        if (!parseLayout(disk, layout))
            return false;
        return code == IOCTL_DISK_GET_DRIVE_LAYOUT_EX ? putLayoutEx(layout, out, outSize, returned)
                                                      : putLayout(layout, out, outSize, returned);
    }
    case IOCTL_DISK_SET_DRIVE_LAYOUT_EX: return setLayoutEx(disk, in, inSize);
    case IOCTL_DISK_SET_DRIVE_LAYOUT: return setLayout(disk, in, inSize);
    case IOCTL_DISK_CREATE_DISK: return createDisk(disk, in, inSize);
    case IOCTL_DISK_UPDATE_PROPERTIES: return tellKernel(disk);
    case IOCTL_STORAGE_MANAGE_DATA_SET_ATTRIBUTES: return trim(disk, in, inSize);
    case SMART_GET_VERSION: return smartVersion(disk, out, outSize, returned);
    case SMART_RCV_DRIVE_DATA: return smartReceive(disk, in, inSize, out, outSize, returned);
    case IOCTL_ATA_PASS_THROUGH_DIRECT: return ataPassThrough(disk, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_PASS_THROUGH: return scsiPassThrough(disk, false, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_PASS_THROUGH_DIRECT: return scsiPassThrough(disk, true, in, inSize, out, outSize, returned);
    case IOCTL_SCSI_GET_CAPABILITIES: return scsiCapabilities(disk, out, outSize, returned);
    default: handled = false; return unsupported();
    }
}

} // namespace detail

} // namespace Tovra::Platform
