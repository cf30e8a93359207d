// The description of a drive: size, geometry, identity and numbers.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Disk {

class DiskDriveDescriptor {
public:
    // Values of getMediaType.
    static constexpr std::int32_t kFixedDisk = 0;
    static constexpr std::int32_t kFloppy = 1;
    static constexpr std::int32_t kCdDvd = 2;

    DiskDriveDescriptor() = default;
    DiskDriveDescriptor(const DiskDriveDescriptor&) = default;
    DiskDriveDescriptor& operator=(const DiskDriveDescriptor&) = default;
    virtual ~DiskDriveDescriptor();

    virtual std::int64_t getTotalSectors() const = 0;
    virtual std::int64_t getBytesPerSector() const = 0;
    // Does nothing by default.
    virtual void setBytesPerSector(std::int64_t bytesPerSector);
    virtual std::int64_t getCylinders() const = 0;
    virtual std::int64_t getHeads() const = 0;
    virtual std::int64_t getSectorsPerTrack() const = 0;
    // Id kinds are those of the drive back-ends (DiskDriveAccess).
    virtual bool hasId(std::int32_t kind) const = 0;
    virtual std::string getAsciiId(std::int32_t kind) const = 0;
    virtual std::int32_t getNumericId(std::int32_t kind) const = 0;
    virtual std::int32_t getMediaType() const = 0;
    // Defaults: no model, no serial, no external id, user-interface id 0,
    // not removable, no medium flag.
    virtual bool hasModelNumber() const;
    virtual std::string getModelNumber() const;
    virtual bool hasSerialNumber() const;
    virtual std::string getSerialNumber() const;
    virtual bool hasExternalId() const;
    virtual std::int32_t getExternalId() const;
    // The drive's number as the user interface shows it.
    virtual std::int32_t getUserInterfaceId() const;
    virtual bool isRemovable() const;
    virtual bool hasMediumFlag() const;
};

} // namespace Tovra::Disk
