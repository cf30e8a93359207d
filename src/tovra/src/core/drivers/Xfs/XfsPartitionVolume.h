// A partition's block device as an XFS volume.
#pragma once

#include "tovra/src/core/drivers/Xfs/XfsVolume.h"

#include <memory>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra::Xfs {

class XfsPartitionVolume : public XfsVolume {
public:
    // At most limit blocks of the device are the partition's.
    XfsPartitionVolume(std::shared_ptr<Disk::BlockDevice> device, std::uint64_t limit);
    std::uint32_t bytesPerBlock() const override;
    std::uint64_t blockCount() const override;
    void read(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes) override;
    void write(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) override;
    void writeTaking(std::uint64_t first, std::uint32_t count, Disk::UnfilledPageBytes& bytes) override;
    void readPastCache(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes) override;

private:
    std::shared_ptr<Disk::BlockDevice> device_;
    std::uint64_t limit_;
};

} // namespace Tovra::Xfs
