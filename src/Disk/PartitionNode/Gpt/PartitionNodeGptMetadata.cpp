#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kGptHeaderRegistered = registerNodeKind<PartitionNodeGptHeader>();
[[maybe_unused]] const bool kGptRecordRegistered = registerNodeKind<PartitionNodeGptRecord>();


} // namespace

std::uint64_t gptEntryArrayBlocks(std::uint64_t count, std::uint64_t bytesPerBlock)
{
    return (count * kGptEntrySize + bytesPerBlock - 1) / bytesPerBlock;
}

PartitionNodeGptHeader::PartitionNodeGptHeader(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba,
                                               std::uint32_t entryCount, const Utilities::UUID& diskGuid)
    : mDevice(makeWindow(device, lba, 1))
{
    Core::TraceScope scope("PartitionNodeGptHeader", "constructor");
    setMyLba(lba);
    setNumberOfPartitionEntries(entryCount);
    setDiskGuid(diskGuid);
}

PartitionNodeGptHeader::PartitionNodeGptHeader(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba,
                                               const std::uint8_t* image)
    : GptHeader(image), mDevice(makeWindow(device, lba, 1))
{
    Core::TraceScope scope("PartitionNodeGptHeader", "loadConstructor");
}

PartitionNodeGptHeader::PartitionNodeGptHeader(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba,
                                               const std::uint8_t* image, PartitionNodeGptHeader& primary)
    : mDevice(makeWindow(device, lba, 1))
{
    Core::TraceScope scope("PartitionNodeGptHeader", "alternateCopyConstructor");
    if (image != nullptr) {
        static_cast<GptHeader&>(*this) = GptHeader(image);
        linkAlternate(primary);
        primary.linkAlternate(*this);
    } else {
        linkAlternate(primary);
        primary.linkAlternate(*this);
        setMyLba(lba);
        setNumberOfPartitionEntries(primary.getNumberOfPartitionEntries());
        setDiskGuid(primary.getDiskGuid());
    }
}

PartitionNodeGptHeader::~PartitionNodeGptHeader() = default;

PartitionNodeRole PartitionNodeGptHeader::getRole() const { return PartitionNodeRole::VolumeManagement; }
PartitionNodeFormat PartitionNodeGptHeader::getFormat() const { return PartitionNodeFormat::GuidPartitionTableHeader; }
std::shared_ptr<BlockDevice> PartitionNodeGptHeader::getBlockDevice() const { return mDevice; }

void PartitionNodeGptHeader::callbackOnMetaDataBlocks(BlockRangeCallback& callback)
{
    mDevice->callbackOnBlocks(0, mDevice->getBlockCount(), callback);
}

void PartitionNodeGptHeader::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeGptHeader(*this);
}

void PartitionNodeGptHeader::doUnformat()
{
    Core::TraceScope scope("PartitionNodeGptHeader", "doUnformat");
    const std::vector<std::uint8_t> zeros(mDevice->getBytesPerBlock(), 0);
    mDevice->write(0, 1, zeros.data());
}

void PartitionNodeGptHeader::flush()
{
    Core::TraceScope scope("PartitionNodeGptHeader", "flush");
    const std::uint8_t* image = updateCrc();
    std::vector<std::uint8_t> block(std::max<std::uint64_t>(mDevice->getBytesPerBlock(), kGptHeaderSize), 0);
    std::memcpy(block.data(), image, kGptHeaderSize);
    mDevice->write(0, 1, block.data());
}

PartitionNodeGptRecord::PartitionNodeGptRecord(const std::shared_ptr<BlockDevice>& device, std::uint32_t entryCount,
                                               std::uint64_t lba)
    : GptRecord(entryCount), mDevice(makeWindow(device, lba, gptEntryArrayBlocks(entryCount, device->getBytesPerBlock())))
{
    Core::TraceScope scope("PartitionNodeGptRecord", "constructor");
    flush();
}

PartitionNodeGptRecord::PartitionNodeGptRecord(const std::shared_ptr<BlockDevice>& device, std::uint32_t entryCount,
                                               std::uint64_t lba, const std::uint8_t* entries)
    : GptRecord(entryCount, entries),
      mDevice(makeWindow(device, lba, gptEntryArrayBlocks(entryCount, device->getBytesPerBlock())))
{
    Core::TraceScope scope("PartitionNodeGptRecord", "loadConstructor");
}

PartitionNodeGptRecord::PartitionNodeGptRecord(const std::shared_ptr<BlockDevice>& device, std::uint64_t lba,
                                               const PartitionNodeGptRecord& primary, bool writeNow)
    : GptRecord(primary),
      mDevice(makeWindow(device, lba, gptEntryArrayBlocks(primary.getCount(), device->getBytesPerBlock())))
{
    Core::TraceScope scope("PartitionNodeGptRecord", "alternateCopyConstructor");
    if (writeNow) {
        flush();
    }
}

PartitionNodeGptRecord::~PartitionNodeGptRecord() = default;

PartitionNodeRole PartitionNodeGptRecord::getRole() const { return PartitionNodeRole::VolumeManagement; }
PartitionNodeFormat PartitionNodeGptRecord::getFormat() const { return PartitionNodeFormat::GuidPartitionTable; }
std::shared_ptr<BlockDevice> PartitionNodeGptRecord::getBlockDevice() const { return mDevice; }

void PartitionNodeGptRecord::callbackOnMetaDataBlocks(BlockRangeCallback& callback)
{
    mDevice->callbackOnBlocks(0, mDevice->getBlockCount(), callback);
}

void PartitionNodeGptRecord::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeGptRecord(*this);
}

void PartitionNodeGptRecord::flush()
{
    Core::TraceScope scope("PartitionNodeGptRecord", "flush");
    const std::uint64_t blocks = mDevice->getBlockCount();
    if (blocks == 0) {
        return;
    }
    std::vector<std::uint8_t> bytes(blocks * mDevice->getBytesPerBlock(), 0);
    std::memcpy(bytes.data(), getEntries(), getSizeInBytes());
    mDevice->write(0, blocks, bytes.data());
}

void PartitionNodeGptDiskUpdate::flush() const
{
    Core::TraceScope scope("PartitionNodeGptDiskUpdate", "flush");
    primaryHeader->updatePartitionEntryArrayCrc(*primaryRecord);
    primaryHeader->flush();
    primaryRecord->flush();
    alternateHeader->flush();
    alternateRecord->flush();
}

} // namespace Tovra::Disk
