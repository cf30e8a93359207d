#include "tovra/src/core/drivers/Xfs/XfsPartitionVolume.h"

#include "Disk/BlockDevice/BlockDevice.h"

#include <algorithm>

namespace Tovra::Xfs {

XfsPartitionVolume::XfsPartitionVolume(std::shared_ptr<Disk::BlockDevice> device, std::uint64_t limit)
    : device_(std::move(device)), limit_(limit)
{
}

std::uint32_t XfsPartitionVolume::bytesPerBlock() const
{
    const std::uint64_t size = device_->getBytesPerBlock();
    return size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
}

std::uint64_t XfsPartitionVolume::blockCount() const
{
    return std::min(device_->getBlockCount(), limit_);
}

void XfsPartitionVolume::read(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes)
{
    device_->read(first, count, bytes);
}

void XfsPartitionVolume::write(std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes)
{
    device_->write(first, count, bytes);
}

void XfsPartitionVolume::writeTaking(std::uint64_t first, std::uint32_t count, Disk::UnfilledPageBytes& bytes)
{
    device_->writeTaking(first, count, bytes);
}

void XfsPartitionVolume::readPastCache(std::uint64_t first, std::uint32_t count, std::uint8_t* bytes)
{
    device_->read(first, count, bytes, true);
}

} // namespace Tovra::Xfs
