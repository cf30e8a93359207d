// A disk of the peer in the master's disk table: its geometry is the
// slave's record, its sectors travel over the peer link.
#pragma once

#include "Disk/Drive/DiskDrive.h"
#include "tovra/src/core/targets/DiskTable/DriveGeometryRecord.h"

#include <memory>
#include <optional>

namespace Tovra {

class remoteMasterDeviceCommand;

class DiskDriveRemote : public Disk::DiskDrive {
public:
    DiskDriveRemote(Corvane::CorvaneMgr& manager, int localNumber, int homeNumber,
                    std::weak_ptr<remoteMasterDeviceCommand> master);
    ~DiskDriveRemote() override;

    // Fetches the slave's record of its disk into the local slot's record;
    // false when the slave has no disk there.
    bool loadGeometry(DriveGeometryRecord& record);

    std::int64_t getTotalSectors() const override;
    // The slave's disk's: its sectors travel as they lie there.
    std::int64_t getBytesPerSector() const override;
    void setBytesPerSector(std::int64_t) override {}
    std::int64_t getCylinders() const override;
    std::int64_t getHeads() const override;
    std::int64_t getSectorsPerTrack() const override;
    bool hasId(std::int32_t) const override { return false; }
    std::string getAsciiId(std::int32_t) const override { return {}; }
    std::int32_t getNumericId(std::int32_t) const override { return 0; }
    std::int32_t getMediaType() const override { return 0; }
    // The slave's disk takes no writes, as its record says.
    bool hasMediumFlag() const override { return record_ && record_->readOnly(); }
    bool hasModelNumber() const override;
    std::string getModelNumber() const override;
    bool hasExternalId() const override { return true; }
    std::int32_t getExternalId() const override { return localNumber_; }
    std::int32_t getUserInterfaceId() const override { return localNumber_; }
    std::int64_t getNativeTotalSectors() const override { return getTotalSectors(); }
    std::uint64_t getPreferredBlockCount() const override { return 64; }
    bool lock(std::int32_t mode, bool force) override;
    bool unlock(std::int32_t mode) override;
    bool supportsNativeDiskLayout() override { return true; }
    // Writes the cache, then asks the slave whether every write was done.
    void flushCache(std::uint64_t start, std::int64_t count) override;

    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) override;
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    // Only local disks can be verified.
    bool verifyDevice(std::uint64_t start, std::uint64_t count, bool uncached) override;

    int homeNumber() const noexcept { return homeNumber_; }

private:
    std::int64_t entryField(std::size_t offset) const;
    std::shared_ptr<remoteMasterDeviceCommand> master() const;

    int localNumber_;
    int homeNumber_;
    // A copy: the disk table's record goes before the drive at the end.
    std::optional<DriveGeometryRecord> record_;
    std::weak_ptr<remoteMasterDeviceCommand> master_;
};

} // namespace Tovra
