// The disk fingerprint: a record in an unused sector of a disk's first track
// saying which action wrote the disk, when and from which image; and the
// -FINGER and -HASFINGERPRINT queries over all disks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

// A disk as the fingerprint code sees it: its drive data and sector access.
class FingerprintDrive {
public:
    virtual ~FingerprintDrive();

    virtual int diskNumber() const = 0; // 0-based
    virtual std::uint32_t bytesPerSector() const = 0;
    virtual std::uint32_t sectorsPerTrack() const = 0;
    // The start of the first partition (entries sorted), none without partitions.
    virtual std::optional<std::uint64_t> firstPartitionStart() const = 0;
    // Sectors that hold partitioning data (the GPT header and entry array).
    virtual bool isPartitioningSector(std::uint64_t sector) const = 0;
    // One sector of bytesPerSector() bytes; false on failure.
    virtual bool readSector(std::uint64_t sector, std::uint8_t* buffer) = 0;
    virtual bool writeSector(std::uint64_t sector, const std::uint8_t* buffer) = 0;
    virtual std::string serialNumber() const = 0;
    virtual std::string modelNumber() const = 0;
};

// The fingerprint item (tag 1 of the sector's container), 133 bytes.
struct FingerprintRecord {
    static constexpr std::size_t kSize = 133;
    static constexpr std::uint16_t kTag = 1;

    char action[2] = {' ', ' '};
    std::uint32_t time = 0;
    std::uint32_t cloneId = 0;
    std::string installation; // at most 59 characters
    std::string serialNumber; // at most 20 characters
    std::string modelNumber;  // at most 40 characters

    std::array<std::uint8_t, kSize> encode() const;
    // From the bytes from offset 2 on (the magic is tested by the caller).
    static FingerprintRecord decodeFields(const std::uint8_t* fromOffset2, std::size_t length);
};

// The default fingerprint sector: the sector before the first partition or
// the end of the first track, never sector 6; 0 when the disk takes none.
std::uint64_t defaultFingerprintSector(std::uint32_t sectorsPerTrack, std::optional<std::uint64_t> firstPartitionStart);

// Stamps the destination after an operation ("DD", "FD", "PP", "FP"); the
// clone id is the source image's fingerprint for actions beginning with "F".
// Never raises. Nothing is written into a sector that holds other data.
struct FingerprintOptions {
    bool noFingerprint = false; // "Tovra::FlagNoFingerPrint"
    bool imageLvm = false;      // "Tovra::FlagImageLVM"
    std::uint32_t diskFormat = 0;
};
void FingerPrint(std::uint32_t sourceImageFingerprint, FingerprintDrive& destination, const char* actionName,
                 const FingerprintOptions& options = {});

class ClonePoint;
// The same for the destination point's disk after an operation, with the
// options the destination's settings give.
void FingerPrint(ClonePoint& source, ClonePoint& destination, const char* actionName);

// 0 no fingerprint (or the disk takes none), 1 found, 2 the default sector
// cannot be read; with print set one line goes to the standard output.
int FingerDisk(FingerprintDrive& drive, bool print);

// Mode 1 lists every disk (-FINGER), mode 2 answers "1", "0" or "unknown"
// (-HASFINGERPRINT); 1 when a disk has a fingerprint, 0 when disks were read
// and none has one, 2 when no disk could be read.
int DisplayDisksFingerDetails(int mode);

// The default fingerprint sector of the disk with the 0-based number, 0 when
// its drive data cannot be read.
int fingerprintSector(int diskIndex);

// The application disk table the queries walk.
void initialiseFingerprintDiskTable();
void removeFingerprintDiskTable();
std::vector<std::shared_ptr<FingerprintDrive>>& fingerprintDiskTable();

} // namespace Tovra
