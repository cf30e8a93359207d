// A drive description held in fields.
#pragma once

#include "Disk/Drive/DiskDriveDescriptor.h"

#include <utility>
#include <vector>

namespace Tovra::Disk {

class GenericDiskDriveDescriptor : public DiskDriveDescriptor {
public:
    // Copies another drive's description (no ids, no cylinders, no medium flag).
    explicit GenericDiskDriveDescriptor(const DiskDriveDescriptor& other);
    GenericDiskDriveDescriptor(std::int64_t totalSectors, std::int64_t bytesPerSector, std::int64_t heads,
                               std::int64_t sectorsPerTrack, std::int32_t mediaType, std::int32_t userInterfaceId,
                               bool externalIdPresent, std::int32_t externalId, bool removable,
                               std::string modelNumber, std::string serialNumber);
    GenericDiskDriveDescriptor(const GenericDiskDriveDescriptor& other);
    GenericDiskDriveDescriptor& operator=(const GenericDiskDriveDescriptor&) = default;
    ~GenericDiskDriveDescriptor() override;

    std::int64_t getTotalSectors() const override { return totalSectors; }
    std::int64_t getBytesPerSector() const override { return bytesPerSector; }
    void setBytesPerSector(std::int64_t value) override { bytesPerSector = value; }
    // totalSectors / (sectorsPerTrack x heads).
    std::int64_t getCylinders() const override;
    std::int64_t getHeads() const override { return heads; }
    std::int64_t getSectorsPerTrack() const override { return sectorsPerTrack; }
    bool hasId(std::int32_t kind) const override;
    std::string getAsciiId(std::int32_t kind) const override;
    std::int32_t getNumericId(std::int32_t kind) const override;
    std::int32_t getMediaType() const override { return mediaType; }
    bool hasModelNumber() const override { return !modelNumber.empty(); }
    std::string getModelNumber() const override { return modelNumber; }
    bool hasSerialNumber() const override { return !serialNumber.empty(); }
    std::string getSerialNumber() const override { return serialNumber; }
    bool hasExternalId() const override { return externalIdPresent; }
    std::int32_t getExternalId() const override { return externalId; }
    std::int32_t getUserInterfaceId() const override { return userInterfaceId; }
    bool isRemovable() const override { return removable; }

    // The first entry of a kind keeps answering.
    void addAsciiId(std::int32_t kind, const std::string& value);
    void addNumericId(std::int32_t kind, std::int32_t value);

private:
    std::int64_t totalSectors;
    std::int64_t bytesPerSector;
    std::int64_t heads;
    std::int64_t sectorsPerTrack;
    std::int32_t mediaType;
    std::int32_t userInterfaceId;
    bool externalIdPresent;
    std::int32_t externalId;
    bool removable;
    std::string modelNumber;
    std::string serialNumber;
    std::vector<std::pair<std::int32_t, std::string>> asciiIds;
    std::vector<std::pair<std::int32_t, std::int32_t>> numericIds;
};

} // namespace Tovra::Disk
