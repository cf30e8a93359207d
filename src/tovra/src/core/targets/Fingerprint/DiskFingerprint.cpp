#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Fingerprint/TaggedRecordBuffer.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/ProductIdentity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace Tovra {

using Filesystem::TaggedRecordBuffer;

namespace {

// Texts of the messages of this code; they have no ids of their own.
constexpr const char kMsgFingerprintFailure[] = "Disk identification Failure";   // MSG_FINGERPRINT_FAILURE
constexpr const char kMsgUnknownAction[] = "Unknown action";                     // MSG_UNKNOWN_ACTION
constexpr const char kMsgDiskToDisk[] = "Disk to Disk";                          // MSG_DISK_TO_DISK
constexpr const char kMsgFileToDisk[] = "File to Disk";                          // MSG_FILE_TO_DISK
constexpr const char kMsgPartitionToPartition[] = "Partition to Partition";      // MSG_PARTITION_TO_PARTITION
constexpr const char kMsgFileToPartition[] = "File to Partition";                // MSG_FILE_TO_PARTITION
constexpr const char kTxtHeading[] = "Disk  Last |l Action    Date     Time   Clone-ID\n"; // TXT_DISK_LAST_ACTION_DATE_TIME_CLONE
constexpr const char kMsgEndOfDiagnostics[] = "\n*** End of diagnostics ***\n";  // MSG_END_OF_DIAGNOSTICS
constexpr const char kMsgHasFingerprintError[] = "unknown\n";                    // MSG_HAS_FINGERPRINT_ERROR
constexpr const char kMsgHasFingerprintYes[] = "1\n";                            // MSG_HAS_FINGERPRINT_YES
constexpr const char kMsgHasFingerprintNo[] = "0\n";                             // MSG_HAS_FINGERPRINT_NO
constexpr const char kNotFingerprinted[] = "Not finger-printed";

constexpr const char kInstallationText[] = "Tovra";
constexpr std::uint64_t kSkippedSector = 6;
constexpr std::uint64_t kLastSearchedSector = 62;
constexpr std::size_t kOldRecordOffset = 192;
constexpr std::uint32_t kDiskFormatWithoutFingerprint = 19;
constexpr std::uint8_t kRecordVersion = '2';

constexpr std::size_t kInstallationOffset = 13;
constexpr std::size_t kInstallationSize = 60;
constexpr std::size_t kSerialOffset = 73;
constexpr std::size_t kSerialSize = 20;
constexpr std::size_t kModelOffset = 93;
constexpr std::size_t kModelSize = 40;

void putText(std::uint8_t* field, std::size_t size, const std::string& text)
{
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

std::string getText(const std::uint8_t* field, std::size_t size)
{
    const auto* begin = reinterpret_cast<const char*>(field);
    return std::string(begin, std::find(begin, begin + size, '\0'));
}

bool allZero(const std::vector<std::uint8_t>& sector)
{
    return std::all_of(sector.begin(), sector.end(), [](std::uint8_t b) { return b == 0; });
}

bool holdsOldRecord(const std::vector<std::uint8_t>& sector)
{
    return sector.size() >= kOldRecordOffset + FingerprintRecord::kSize &&
           ((sector[kOldRecordOffset] == 't' && sector[kOldRecordOffset + 1] == 'v') ||
            (sector[kOldRecordOffset] == 'T' && sector[kOldRecordOffset + 1] == 'V'));
}

constexpr std::size_t kMinimumSectorSize = 512;

// The sector buffer: one whole sector of the disk.
std::vector<std::uint8_t> sectorBuffer(const FingerprintDrive& drive)
{
    return std::vector<std::uint8_t>(std::max<std::size_t>(drive.bytesPerSector(), kMinimumSectorSize));
}

// The records of a sector image.
TaggedRecordBuffer recordsOf(const std::vector<std::uint8_t>& sector)
{
    return TaggedRecordBuffer(sector.data(), sector.size());
}

// The data of the fingerprint record, empty without one.
std::vector<std::uint8_t> fingerprintItem(const TaggedRecordBuffer& records)
{
    std::shared_ptr<std::uint8_t[]> data;
    std::uint32_t length = 0;
    if (!records.findRecord(FingerprintRecord::kTag, data, length))
        return {};
    return std::vector<std::uint8_t>(data.get(), data.get() + length);
}

bool readInto(FingerprintDrive& drive, std::uint64_t sector, std::vector<std::uint8_t>& buffer)
{
    try {
        return drive.readSector(sector, buffer.data());
    } catch (...) {
        return false;
    }
}

// The first of sectors 1 to 62 (without 6) whose container holds the
// fingerprint item, with the sector and its container.
struct FoundSector {
    std::uint64_t sector = 0;
    std::vector<std::uint8_t> bytes;
    std::optional<TaggedRecordBuffer> container;
};

std::optional<FoundSector> searchFingerprint(FingerprintDrive& drive)
{
    FoundSector found;
    found.bytes = sectorBuffer(drive);
    for (std::uint64_t sector = 1; sector <= kLastSearchedSector; ++sector) {
        if (sector == kSkippedSector || !readInto(drive, sector, found.bytes))
            continue;
        found.container.emplace(recordsOf(found.bytes));
        if (found.container->hasRecord(FingerprintRecord::kTag)) {
            found.sector = sector;
            return found;
        }
    }
    return std::nullopt;
}

std::uint64_t defaultSectorOf(const FingerprintDrive& drive)
{
    return defaultFingerprintSector(drive.sectorsPerTrack(), drive.firstPartitionStart());
}

const char* actionDescription(const char action[2])
{
    const auto is = [action](const char* code) { return action[0] == code[0] && action[1] == code[1]; };
    if (is("DD"))
        return kMsgDiskToDisk;
    if (is("FD"))
        return kMsgFileToDisk;
    if (is("PP"))
        return kMsgPartitionToPartition;
    if (is("FP"))
        return kMsgFileToPartition;
    return kMsgUnknownAction;
}

void printRecord(int diskNumber, const FingerprintRecord& record)
{
    const std::time_t when = static_cast<std::time_t>(record.time);
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr)
        local = std::tm{};
    char date[32];
    char time[16];
    char clone[16] = "";
    std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
    std::snprintf(time, sizeof time, "%02d:%02d", local.tm_hour, local.tm_min);
    if (record.cloneId != 0)
        std::snprintf(clone, sizeof clone, "%08lx", static_cast<unsigned long>(record.cloneId));
    std::printf("%3d   %-25s  %s  %s  %s\n", diskNumber + 1, actionDescription(record.action), date, time, clone);
}

} // namespace

FingerprintDrive::~FingerprintDrive() = default;

std::array<std::uint8_t, FingerprintRecord::kSize> FingerprintRecord::encode() const
{
    std::array<std::uint8_t, kSize> bytes{};
    bytes[0] = 't';
    bytes[1] = 'v';
    bytes[2] = static_cast<std::uint8_t>(action[0]);
    bytes[3] = static_cast<std::uint8_t>(action[1]);
    Core::storeLittleEndian32(&bytes[4], time);
    Core::storeLittleEndian32(&bytes[8], cloneId);
    bytes[12] = kRecordVersion;
    putText(&bytes[kInstallationOffset], kInstallationSize - 1, installation);
    putText(&bytes[kSerialOffset], kSerialSize, serialNumber);
    putText(&bytes[kModelOffset], kModelSize, modelNumber);
    return bytes;
}

FingerprintRecord FingerprintRecord::decodeFields(const std::uint8_t* fromOffset2, std::size_t length)
{
    // Offsets below count from the start of the record.
    std::array<std::uint8_t, kSize> bytes{};
    std::memcpy(bytes.data() + 2, fromOffset2, std::min(length, kSize - 2));
    FingerprintRecord record;
    record.action[0] = static_cast<char>(bytes[2]);
    record.action[1] = static_cast<char>(bytes[3]);
    record.time = Core::loadLittleEndian32(&bytes[4]);
    record.cloneId = Core::loadLittleEndian32(&bytes[8]);
    record.installation = getText(&bytes[kInstallationOffset], kInstallationSize);
    record.serialNumber = getText(&bytes[kSerialOffset], kSerialSize);
    record.modelNumber = getText(&bytes[kModelOffset], kModelSize);
    return record;
}

std::uint64_t defaultFingerprintSector(std::uint32_t sectorsPerTrack, std::optional<std::uint64_t> firstPartitionStart)
{
    std::uint64_t limit = sectorsPerTrack;
    if (firstPartitionStart.has_value() && *firstPartitionStart < limit)
        limit = *firstPartitionStart;
    if (limit <= 1)
        return 0;
    const std::uint64_t sector = limit - 1;
    return sector == kSkippedSector ? kSkippedSector - 1 : sector;
}

void FingerPrint(std::uint32_t sourceImageFingerprint, FingerprintDrive& destination, const char* actionName,
                 const FingerprintOptions& options)
{
    Core::TraceScope scope("FingerPrint");
    try {
        const std::uint64_t defaultSector = defaultSectorOf(destination);
        if (options.noFingerprint || options.imageLvm || defaultSector == 0 ||
            options.diskFormat == kDiskFormatWithoutFingerprint)
            return;

        std::optional<FoundSector> found = searchFingerprint(destination);
        if (!found) {
            found.emplace();
            found->sector = defaultSector;
            found->bytes = sectorBuffer(destination);
            if (!readInto(destination, defaultSector, found->bytes))
                return;
            // Only a sector that is free or already ours takes the record:
            // boot loaders and partitioning data live in the first track too.
            found->container.emplace(recordsOf(found->bytes));
            const bool ours = found->container->isValid() || holdsOldRecord(found->bytes);
            if (destination.isPartitioningSector(defaultSector) || (!ours && !allZero(found->bytes))) {
                showStatusOrConsole(kMsgFingerprintFailure);
                return;
            }
        } else if (destination.isPartitioningSector(found->sector)) {
            showStatusOrConsole(kMsgFingerprintFailure);
            return;
        }

        FingerprintRecord record;
        const std::string action = actionName != nullptr ? actionName : "";
        record.action[0] = action.size() > 0 ? action[0] : ' ';
        record.action[1] = action.size() > 1 ? action[1] : ' ';
        record.time = static_cast<std::uint32_t>(std::time(nullptr));
        record.cloneId = record.action[0] == 'F' ? sourceImageFingerprint : 0;
        record.installation = kInstallationText;
        record.serialNumber = destination.serialNumber();
        record.modelNumber = destination.modelNumber();
        const auto bytes = record.encode();
        found->container->setRecord(FingerprintRecord::kTag, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        std::size_t written = 0;
        found->container->serialize(found->bytes.data(), written);
        if (!destination.writeSector(found->sector, found->bytes.data()))
            showStatusOrConsole(kMsgFingerprintFailure);
    } catch (...) {
        // A fingerprint is never worth failing the operation.
    }
}

int FingerDisk(FingerprintDrive& drive, bool print)
{
    Core::TraceScope scope("FingerDisk");
    const std::uint64_t defaultSector = defaultSectorOf(drive);
    if (defaultSector == 0)
        return 0;

    std::optional<FingerprintRecord> record;
    if (std::optional<FoundSector> found = searchFingerprint(drive)) {
        const std::vector<std::uint8_t> item = fingerprintItem(*found->container);
        if (item.size() >= 2)
            record = FingerprintRecord::decodeFields(item.data() + 2, item.size() - 2);
    }
    if (!record) {
        std::vector<std::uint8_t> sector = sectorBuffer(drive);
        if (!readInto(drive, defaultSector, sector))
            return 2;
        const std::vector<std::uint8_t> item = fingerprintItem(recordsOf(sector));
        if (item.size() >= 2) {
            record = FingerprintRecord::decodeFields(item.data() + 2, item.size() - 2);
        } else if (holdsOldRecord(sector)) {
            record = FingerprintRecord::decodeFields(sector.data() + kOldRecordOffset + 2, FingerprintRecord::kSize - 2);
        } else {
            if (print)
                std::printf("%3d   %s\n", drive.diskNumber() + 1, kNotFingerprinted);
            return 0;
        }
    }
    if (print)
        printRecord(drive.diskNumber(), *record);
    return 1;
}

int DisplayDisksFingerDetails(int mode)
{
    Core::TraceScope scope("DisplayDisksFingerDetails");
    if (mode == 1) {
        std::printf("\n\n");
        std::printf("%s", ExpandProductTokens(kTxtHeading));
        std::printf("------------------------------------------------------------\n");
    }
    bool nothingRead = true;
    bool found = false;
    for (const std::shared_ptr<FingerprintDrive>& drive : fingerprintDiskTable()) {
        if (drive == nullptr)
            continue;
        const int result = FingerDisk(*drive, mode == 1);
        if (result == 0 || result == 1)
            nothingRead = false;
        if (result == 1)
            found = true;
    }
    const int answer = nothingRead ? 2 : (found ? 1 : 0);
    if (mode == 1) {
        std::printf("%s", kMsgEndOfDiagnostics);
    } else if (mode == 2) {
        std::printf("%s", nothingRead ? kMsgHasFingerprintError : (found ? kMsgHasFingerprintYes : kMsgHasFingerprintNo));
    }
    std::fflush(stdout);
    return answer;
}

int fingerprintSector(int diskIndex)
{
    for (const std::shared_ptr<FingerprintDrive>& drive : fingerprintDiskTable()) {
        if (drive != nullptr && drive->diskNumber() == diskIndex)
            return static_cast<int>(defaultSectorOf(*drive));
    }
    return 0;
}

} // namespace Tovra
