#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBootRecordRegistered = registerNodeKind<PartitionNodeBootRecord>();

constexpr const char* kClassName = "PartitionNodeBootRecord";

} // namespace

PartitionNodeBootRecord::PartitionNodeBootRecord(const std::shared_ptr<BlockDevice>& device, std::uint64_t block,
                                                 bool isMaster, std::uint64_t slotCount)
    : BiosBootRecord(isMaster, slotCount)
{
    Core::TraceScope scope(kClassName, "constructor");
    mDevice = std::make_shared<BlockDeviceSingleExtent>(device->getManager(), device, block, 1);
}

PartitionNodeBootRecord::PartitionNodeBootRecord(const std::shared_ptr<BlockDevice>& device, std::uint64_t block,
                                                 bool isMaster, std::uint64_t slotCount, const std::uint8_t* sector)
    : BiosBootRecord(isMaster, slotCount, sector)
{
    Core::TraceScope scope(kClassName, "loadConstructor");
    mDevice = std::make_shared<BlockDeviceSingleExtent>(device->getManager(), device, block, 1);
}

PartitionNodeBootRecord::~PartitionNodeBootRecord() = default;

PartitionNodeRole PartitionNodeBootRecord::getRole() const { return PartitionNodeRole::VolumeManagement; }
PartitionNodeFormat PartitionNodeBootRecord::getFormat() const { return PartitionNodeFormat::BiosBootRecord; }
std::shared_ptr<BlockDevice> PartitionNodeBootRecord::getBlockDevice() const { return mDevice; }

void PartitionNodeBootRecord::callbackOnMetaDataBlocks(BlockRangeCallback& callback)
{
    mDevice->callbackOnBlocks(0, mDevice->getBlockCount(), callback);
}

void PartitionNodeBootRecord::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBootRecord(*this);
}

void PartitionNodeBootRecord::doUnformat()
{
    Core::TraceScope scope(kClassName, "doUnformat");
    if (isMaster()) {
        const std::vector<std::uint8_t> zeros(mDevice->getBytesPerBlock(), 0);
        mDevice->write(0, 1, zeros.data());
    }
}

void PartitionNodeBootRecord::flush()
{
    Core::TraceScope scope(kClassName, "flush");
    std::vector<std::uint8_t> block(std::max<std::uint64_t>(mDevice->getBytesPerBlock(), kBootSectorSize), 0);
    std::memcpy(block.data(), getSectorData(), kBootSectorSize);
    mDevice->write(0, 1, block.data());
}

} // namespace Tovra::Disk
