#include "Filesystem/Ntfs/NTFSFilesystemCursoryDetect.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSUpdateSequenceArray.h"
#include "Filesystem/Status/ClassLog.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char* kClassName = "NTFSFilesystemCursoryDetect";
constexpr std::uint32_t kAttributeEnd = 0xFFFFFFFF;
constexpr std::uint32_t kVolumeName = 0x60;
constexpr std::uint32_t kVolumeInformation = 0x70;
constexpr std::uint32_t kData = 0x80;
constexpr std::uint64_t kVolumeRecord = 3;
constexpr std::uint64_t kBootRecord = 7;

void logFailure(const std::string& text)
{
    writeClassLog(kClassName, 3, (text + "\n").c_str());
}

bool validRecordCode(std::int8_t code)
{
    if (code < 0)
        return code <= -9 && code >= -31;
    return code != 0 && code <= 64 && (code & (code - 1)) == 0;
}

std::vector<std::uint8_t> readBootBlock(const VolumeRef& volume)
{
    Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
    if (!device || device->getBytesPerBlock() < NTFSBootSector::kLength || device->getBlockCount() == 0)
        return {};
    std::vector<std::uint8_t> block(device->getBytesPerBlock());
    if (!device->read(0, 1, block.data()))
        return {};
    return block;
}

enum class Walk { found, end, bad };

// The first attribute of the type in a FILE record whose update sequence
// is undone; its start and length within the record.
// The walk begins at the first attribute, or behind the one at after.
Walk findAttribute(const std::vector<std::uint8_t>& record, std::uint32_t type, std::size_t& start,
                   std::uint32_t& length, std::size_t after = 0, std::uint32_t afterLength = 0)
{
    const std::size_t inUse = std::min<std::size_t>(Core::loadLittleEndian32(&record[24]), record.size());
    std::size_t offset = afterLength != 0 ? after + afterLength : Core::loadLittleEndian16(&record[20]);
    while (true) {
        if (offset + 4 > inUse)
            return Walk::bad;
        const std::uint32_t attributeType = Core::loadLittleEndian32(&record[offset]);
        if (attributeType == kAttributeEnd)
            return Walk::end;
        if (offset + 8 > inUse)
            return Walk::bad;
        length = Core::loadLittleEndian32(&record[offset + 4]);
        if (length < 24 || length > inUse - offset)
            return Walk::bad;
        if (attributeType == type) {
            start = offset;
            return Walk::found;
        }
        offset += length;
    }
}

// The resident value of an attribute, or false when it lies outside it.
bool residentValue(const std::vector<std::uint8_t>& record, std::size_t start, std::uint32_t length,
                   const std::uint8_t*& value, std::uint32_t& valueLength)
{
    if (record[start + 8] != 0)
        return false;
    valueLength = Core::loadLittleEndian32(&record[start + 16]);
    const std::uint32_t valueOffset = Core::loadLittleEndian16(&record[start + 20]);
    if (valueOffset > length || valueLength > length - valueOffset)
        return false;
    value = &record[start + valueOffset];
    return true;
}

// A system record read, its signature checked and its update sequence undone.
bool readSystemRecord(const VolumeRef& volume, std::uint64_t recordNumber, const char* what,
                      std::vector<std::uint8_t>& record)
{
    NTFSRawRecord raw = getSystemMFTRecord(volume, recordNumber);
    if (!raw) {
        logFailure(std::string("Failed to detect NTFS, can't find ") + what);
        return false;
    }
    record = std::move(*raw);
    if (record.size() < 48 || std::memcmp(record.data(), "FILE", 4) != 0) {
        logFailure(std::string("Failed to detect NTFS, bad ") + what);
        return false;
    }
    NTFSUpdateSequenceArray sequence(record.data());
    if (!sequence.isWithin(static_cast<std::uint32_t>(record.size())) || !sequence.unpack()) {
        logFailure(std::string("Failed to detect NTFS, can't unpack ") + what);
        return false;
    }
    return true;
}

} // namespace

bool isBootSectorNtfs(const std::uint8_t* bootSector, const VolumeRef& volume)
{
    Core::TraceScope trace(kClassName, "isBootSectorNtfs");
    Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
    if (bootSector == nullptr || !device)
        return false;
    const std::uint8_t* b = bootSector;
    if (std::memcmp(b + NTFSBootSector::kOemId, "NTFS    ", 8) != 0)
        return false;
    if (b[11] != 0 || b[12] > 16 || b[12] * 256u != device->getBytesPerBlock())
        return false;
    const std::uint8_t sectorsPerCluster = b[NTFSBootSector::kSectorsPerCluster];
    if (sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0)
        return false;
    for (std::size_t offset : {14, 15, 16, 17, 18, 19, 20, 22, 23, 32, 33, 34, 35})
        if (b[offset] != 0)
            return false;
    const std::uint64_t blocks = device->getBlockCount();
    if (Core::loadLittleEndian64(b + NTFSBootSector::kNumberSectors) > blocks)
        return false;
    for (std::size_t field : {NTFSBootSector::kMftStartLcn, NTFSBootSector::kMft2StartLcn}) {
        const std::uint64_t lcn = Core::loadLittleEndian64(b + field);
        if (lcn > blocks / sectorsPerCluster)
            return false;
    }
    return validRecordCode(static_cast<std::int8_t>(b[NTFSBootSector::kClustersPerFileRecordSegment])) &&
           validRecordCode(static_cast<std::int8_t>(b[NTFSBootSector::kDefaultClustersPerIndexAllocationBuffer]));
}

NTFSRawRecord getSystemMFTRecord(const VolumeRef& volume, std::uint64_t recordNumber)
{
    Core::TraceScope trace(kClassName, "getSystemMFTRecord");
    const std::vector<std::uint8_t> boot = readBootBlock(volume);
    if (boot.empty())
        return {};
    Disk::BlockDeviceRef device = volume->getBlockDevice();
    const std::uint64_t bytesPerSector = Core::loadLittleEndian16(&boot[NTFSBootSector::kBytesPerSector]);
    const std::uint64_t sectorsPerCluster = boot[NTFSBootSector::kSectorsPerCluster];
    const auto code = static_cast<std::int8_t>(boot[NTFSBootSector::kClustersPerFileRecordSegment]);
    if (bytesPerSector != device->getBytesPerBlock() || sectorsPerCluster == 0 || !validRecordCode(code))
        return {};
    const std::uint64_t recordSize =
        code < 0 ? std::uint64_t{1} << -code : bytesPerSector * sectorsPerCluster * static_cast<std::uint64_t>(code);
    const std::uint64_t sectors = recordSize / bytesPerSector;
    const std::uint64_t mftStart = Core::loadLittleEndian64(&boot[NTFSBootSector::kMftStartLcn]);
    const std::uint64_t blocks = device->getBlockCount();
    if (sectors == 0 || mftStart > blocks / sectorsPerCluster || recordNumber > blocks / sectors)
        return {};
    const std::uint64_t first = recordNumber * sectors + sectorsPerCluster * mftStart;
    if (first >= blocks || sectors > blocks - first)
        return {};
    auto record = std::make_shared<std::vector<std::uint8_t>>(sectors * bytesPerSector);
    if (!device->read(first, sectors, record->data()))
        return {};
    return record;
}

bool looksLikeNTFS(const VolumeRef& volume)
{
    Core::TraceScope trace(kClassName, "looksLikeNTFS");
    const std::vector<std::uint8_t> boot = readBootBlock(volume);
    if (boot.empty() || !isBootSectorNtfs(boot.data(), volume)) {
        logFailure("Failed to detect NTFS, NTFS BPB isn't a boot sector");
        return false;
    }
    NTFSRawRecord mft = getSystemMFTRecord(volume, 0);
    if (!mft) {
        logFailure("Failed to detect NTFS, can't find MFT");
        return false;
    }
    if (mft->size() < 4 || std::memcmp(mft->data(), "FILE", 4) != 0) {
        logFailure("Failed to detect NTFS, MFT record isn't correct");
        return false;
    }
    return true;
}

bool getVolumeVersion(const VolumeRef& volume, bool& nt351)
{
    Core::TraceScope trace(kClassName, "getVolumeVersion");
    nt351 = false;
    std::vector<std::uint8_t> record;
    if (!readSystemRecord(volume, kBootRecord, "boot file", record))
        return false;
    std::size_t start = 0;
    std::uint32_t length = 0;
    // A resident $DATA is passed over like a bad attribute.
    if (findAttribute(record, kData, start, length) == Walk::found && record[start + 8] != 0 && length >= 56)
        nt351 = Core::loadLittleEndian64(&record[start + 48]) > 8192;
    return true;
}

bool getVolumeVersion(const VolumeRef& volume, std::array<std::uint8_t, 12>& volumeInformation)
{
    Core::TraceScope trace(kClassName, "getVolumeVersion");
    std::vector<std::uint8_t> record;
    if (!readSystemRecord(volume, kVolumeRecord, "volume DASD", record))
        return false;
    std::size_t start = 0;
    std::uint32_t length = 0;
    while (true) {
        const Walk walk = findAttribute(record, kVolumeInformation, start, length, start, length);
        if (walk == Walk::bad) {
            logFailure("Failed to detect NTFS, bad attribute in volume DASD mft entry");
            return false;
        }
        if (walk == Walk::end) {
            logFailure("Failed to detect NTFS, can't find resident volume information in volume DASD");
            return false;
        }
        const std::uint8_t* value = nullptr;
        std::uint32_t valueLength = 0;
        if (residentValue(record, start, length, value, valueLength) && valueLength == 12) {
            std::memcpy(volumeInformation.data(), value, 12);
            return true;
        }
    }
}

bool getVolumeVersion(const VolumeRef& volume, std::uint16_t& version, bool& nt351)
{
    Core::TraceScope trace(kClassName, "getVolumeVersion");
    version = 0;
    nt351 = false;
    std::array<std::uint8_t, 12> information{};
    if (!looksLikeNTFS(volume) || !getVolumeVersion(volume, nt351) || !getVolumeVersion(volume, information))
        return false;
    version = static_cast<std::uint16_t>((information[8] << 8) | information[9]);
    return true;
}

bool getFilesystemFormat(const VolumeRef& volume, FilesystemFormatType& format, bool& dirty)
{
    Core::TraceScope trace(kClassName, "getFilesystemFormat");
    format = fsfUnknown;
    bool nt351 = false;
    std::array<std::uint8_t, 12> information{};
    if (!looksLikeNTFS(volume) || !getVolumeVersion(volume, nt351) || !getVolumeVersion(volume, information))
        return false;
    format = NTFSFilesystem::formatFromVersion((information[8] << 8) | information[9], nt351);
    dirty = (information[10] & 0x01) != 0;
    return true;
}

bool getVolumeLabel(const VolumeRef& volume, std::u16string& label)
{
    Core::TraceScope trace(kClassName, "getVolumeLabel");
    label.clear();
    if (!looksLikeNTFS(volume))
        return false;
    std::vector<std::uint8_t> record;
    if (!readSystemRecord(volume, kVolumeRecord, "volume DASD", record))
        return false;
    std::size_t start = 0;
    std::uint32_t length = 0;
    const Walk walk = findAttribute(record, kVolumeName, start, length);
    const std::uint8_t* value = nullptr;
    std::uint32_t valueLength = 0;
    if (walk == Walk::bad || (walk == Walk::found && !residentValue(record, start, length, value, valueLength))) {
        logFailure("Failed to detect NTFS, bad attribute in volume DASD");
        return false;
    }
    if (walk == Walk::end) {
        logFailure("Failed to detect NTFS, can't find volume label in volume DASD");
        return false;
    }
    for (std::uint32_t i = 0; i < valueLength / 2; ++i)
        label += static_cast<char16_t>(Core::loadLittleEndian16(value + 2 * i));
    return true;
}

} // namespace Tovra::Filesystem
