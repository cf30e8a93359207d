// The stored description of a drive: what its descriptor answers, written
// to and read from a property set, and itself a descriptor.
#pragma once

#include "Disk/Drive/DiskDriveDescriptor.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra::Disk {

class DiskProperties : public DiskDriveDescriptor {
public:
    // Id kinds taken from a drive, in the order taken.
    static constexpr std::int32_t kAsciiIdKinds[] = {1, 2, 3, 11, 12, 13, 14, 110};
    static constexpr std::int32_t kNumericIdKinds[] = {101, 102, 103};

    // Empty: zeros, no texts, no ids; the start of read.
    DiskProperties();
    explicit DiskProperties(const DiskDriveDescriptor& drive);
    DiskProperties(const DiskProperties&) = default;
    DiskProperties& operator=(const DiskProperties&) = default;
    ~DiskProperties() override;

    // Empties the set and stores the description in it.
    void write(Utilities::PropertySet& set) const;
    // Restores the description; the id lists are appended to. A set that
    // lacks a value the description always holds is an XDiskError.
    void read(const Utilities::PropertySet& set);

    std::int64_t getTotalSectors() const override { return totalSectors; }
    std::int64_t getBytesPerSector() const override { return bytesPerSector; }
    std::int64_t getCylinders() const override { return cylinders; }
    std::int64_t getHeads() const override { return heads; }
    std::int64_t getSectorsPerTrack() const override { return sectorsPerTrack; }
    bool hasId(std::int32_t kind) const override;
    // The first entry of the kind; empty or 0 for a kind not held.
    std::string getAsciiId(std::int32_t kind) const override;
    std::int32_t getNumericId(std::int32_t kind) const override;
    std::int32_t getMediaType() const override { return mediaType; }
    bool hasModelNumber() const override { return modelNumberPresent; }
    std::string getModelNumber() const override { return modelNumber; }
    bool hasSerialNumber() const override { return serialNumberPresent; }
    std::string getSerialNumber() const override { return serialNumber; }
    bool hasExternalId() const override { return externalIdPresent; }
    std::int32_t getExternalId() const override { return externalId; }
    std::int32_t getUserInterfaceId() const override { return userInterfaceId; }
    bool isRemovable() const override { return removable; }

    const std::vector<std::pair<std::int32_t, std::string>>& getAsciiIds() const noexcept { return asciiIds; }
    const std::vector<std::pair<std::int32_t, std::int32_t>>& getNumericIds() const noexcept { return numericIds; }

private:
    std::int64_t totalSectors = 0;
    std::int64_t bytesPerSector = 0;
    std::int64_t cylinders = 0;
    std::int64_t heads = 0;
    std::int64_t sectorsPerTrack = 0;
    bool modelNumberPresent = false;
    std::string modelNumber;
    bool serialNumberPresent = false;
    std::string serialNumber;
    bool externalIdPresent = false;
    std::int32_t externalId = 0;
    std::int32_t userInterfaceId = 0;
    bool removable = false;
    std::int32_t mediaType = 0;
    std::vector<std::pair<std::int32_t, std::string>> asciiIds;
    std::vector<std::pair<std::int32_t, std::int32_t>> numericIds;
};

} // namespace Tovra::Disk
