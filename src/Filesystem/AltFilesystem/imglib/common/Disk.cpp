#include "Filesystem/AltFilesystem/imglib/common/Disk.h"

#include "Core/Exception.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"

#include <exception>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/common/disk";

} // namespace

Disk::Disk(std::shared_ptr<Tovra::Disk::PartitionNode> volume) : mVolume(volume), mCache(volume, 0, 0) {}

std::uint32_t Disk::getSectorSize() const
{
    const auto device = mVolume ? mVolume->getBlockDevice() : nullptr;
    return device ? static_cast<std::uint32_t>(device->getBytesPerBlock()) : 0;
}

std::uint64_t Disk::getSectorCount() const
{
    const auto device = mVolume ? mVolume->getBlockDevice() : nullptr;
    return device ? device->getBlockCount() : 0;
}

bool Disk::isWritable(std::uint64_t sector) const
{
    return mVolume && !mVolume->isReadOnly();
}

template <typename Transfer>
void Disk::transfer(std::uint32_t failure, std::uint64_t first, std::uint32_t count, Transfer&& call)
{
    const auto device = mVolume ? mVolume->getBlockDevice() : nullptr;
    bool ok = false;
    try {
        ok = device && call(*device);
    } catch (const Tovra::Core::GeneralException&) {
        ok = false;
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) {
        AError error(failure, kSource, __LINE__);
        error.info().setUInt64(kKeySector, first);
        error.info().setUInt32(kKeySectorCount, count);
        throw error;
    }
}

void Disk::readSectors(std::uint64_t first, std::uint32_t count, void* buffer)
{
    transfer(kErrorDiskRead, first, count,
             [&](Tovra::Disk::BlockDevice& device) { return device.read(first, count, buffer); });
}

void Disk::writeSectors(std::uint64_t first, std::uint32_t count, const void* buffer)
{
    transfer(kErrorDiskWrite, first, count,
             [&](Tovra::Disk::BlockDevice& device) { return device.write(first, count, buffer); });
}
