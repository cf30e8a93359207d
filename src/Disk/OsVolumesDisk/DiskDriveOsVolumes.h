// The running system's volumes presented as the partitions of one GPT disk
// built in memory; partition blocks go to each volume's own device.
#pragma once

#include "Disk/Drive/DiskAsyncIoNormal.h"
#include "Disk/Drive/DiskDrive.h"
#include "Disk/PartitionNode/GptTable/GptHeader.h"
#include "Disk/PartitionNode/GptTable/GptRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Disk {

class DiskDriveOsVolumes : public DiskDrive {
public:
    DiskDriveOsVolumes(Corvane::CorvaneMgr& manager, std::int32_t externalId, std::string name,
                       std::int64_t bytesPerSector);
    ~DiskDriveOsVolumes() override;

    std::int64_t getTotalSectors() const override { return totalSectors_; }
    std::int64_t getBytesPerSector() const override { return bytesPerSector_; }
    void setBytesPerSector(std::int64_t) override {}
    std::int64_t getCylinders() const override { return cylinders_; }
    std::int64_t getHeads() const override { return heads_; }
    std::int64_t getSectorsPerTrack() const override { return sectorsPerTrack_; }
    std::int32_t getMediaType() const override { return kFixedDisk; }
    std::string getModelNumber() const override { return name_; }
    bool hasModelNumber() const override { return !name_.empty(); }
    bool hasExternalId() const override { return externalId_ != 0; }
    std::int32_t getExternalId() const override { return externalId_; }
    std::int32_t getUserInterfaceId() const override { return externalId_; }
    bool isValid() const noexcept { return valid_; }

    std::int64_t getNativeTotalSectors() const override { return totalSectors_; }
    bool canSetTotalSectors() const override { return false; }
    bool setTotalSectors(std::int64_t totalSectors, bool first, bool second) override;
    std::uint64_t getMaximumBlockCount() const override { return static_cast<std::uint64_t>(totalSectors_); }
    bool supportsAsyncIo() const override { return true; }
    bool lock(std::int32_t mode, bool force) override;
    bool unlock(std::int32_t mode) override;

    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool uncached) override;
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool uncached, bool writeThrough,
                     bool verifyAfterWrite) override;
    bool verifyDevice(std::uint64_t, std::uint64_t, bool) override { return true; }
    std::shared_ptr<Utilities::AsyncIo> asyncWriteDevice(std::uint64_t start, std::uint64_t count,
                                                         const void* data, bool uncached) override;

    // The volume holding the block and the block's offset in it.
    std::optional<std::pair<PartitionNodePtr, std::uint64_t>> findVolume(std::uint64_t block) const;

    const std::vector<PartitionNodePtr>& getVolumes() const noexcept { return volumes_; }
    const std::vector<std::int64_t>& getVolumeStarts() const noexcept { return volumeStarts_; }

protected:
    std::shared_ptr<DiskAsyncIo> startAsyncRead(std::uint64_t start, std::uint64_t count, void* buffer) override;
    std::shared_ptr<DiskAsyncIo> startAsyncWrite(std::uint64_t start, std::uint64_t count,
                                                 const void* data) override;

private:
    void addVolume(const PartitionNodePtr& volume);
    void buildLayout(std::size_t bootVolumeCount);
    // The metadata block's bytes (MBR, header, entries) in scratch, or null
    // when the block is none of them; entryBlocksLeft: blocks left in that
    // array.
    const std::uint8_t* metadataBlock(std::uint64_t block, std::vector<std::uint8_t>& scratch,
                                      std::uint64_t& entryBlocksLeft);
    std::optional<std::size_t> findVolumeIndex(std::uint64_t block) const;

    std::int64_t totalSectors_ = 0;
    std::int64_t bytesPerSector_;
    std::int64_t cylinders_ = 0;
    std::int64_t heads_ = 255;
    std::int64_t sectorsPerTrack_ = 63;
    std::string name_;
    std::int32_t externalId_;
    std::int64_t primaryEntriesLba_ = 2;
    std::int64_t backupEntriesLba_ = 0;
    std::vector<PartitionNodePtr> volumes_;
    std::array<std::uint8_t, 512> mbrSector_{};
    GptHeader primaryHeader_;
    GptHeader backupHeader_;
    GptRecord entries_;
    std::vector<std::int64_t> volumeLengths_;
    std::vector<std::int64_t> volumeStarts_;
    std::vector<std::int64_t> volumeSourceStarts_;
    bool valid_ = false;
    std::int64_t firstVolumeLba_ = 0;
};

} // namespace Tovra::Disk
