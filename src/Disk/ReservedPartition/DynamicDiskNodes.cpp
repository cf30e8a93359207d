#include "Disk/ReservedPartition/DynamicDiskNodes.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/DynamicDisk/DynamicDiskDatabase.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kDynamicDiskHeaderRegistered = registerNodeKind<PartitionNodeDynamicDiskHeader>();
[[maybe_unused]] const bool kDynamicDiskDatabaseRegistered = registerNodeKind<PartitionNodeDynamicDiskDatabase>();
[[maybe_unused]] const bool kDynamicDiskDataRegistered = registerNodeKind<PartitionNodeDynamicDiskData>();

} // namespace

PartitionNodeDynamicDiskHeader::PartitionNodeDynamicDiskHeader(const std::shared_ptr<BlockDevice>& device,
                                                               const std::uint8_t* header)
    : mDevice(device)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskHeader", "constructor");
    std::memcpy(headerBytes.data(), header, headerBytes.size());
    mFields = readPrivateHeader(headerBytes.data());
}

PartitionNodeDynamicDiskHeader::~PartitionNodeDynamicDiskHeader() = default;

std::shared_ptr<PartitionNodeDynamicDiskHeader> PartitionNodeDynamicDiskHeader::load(
    const std::shared_ptr<BlockDevice>& device, std::uint64_t block)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskHeader", "load");
    if (device == nullptr || block >= device->getBlockCount()) {
        return nullptr;
    }
    const std::uint64_t bytes = device->getBytesPerBlock();
    std::vector<std::uint8_t> buffer(bytes);
    try {
        device->read(block, 1, buffer.data());
        if (!isPrivateHeader(buffer.data(), buffer.size())) {
            return nullptr;
        }
        return std::make_shared<PartitionNodeDynamicDiskHeader>(makeWindow(device, static_cast<std::int64_t>(block), 1),
                                                                buffer.data());
    } catch (const XDiskError&) {
        return nullptr;
    }
}

void PartitionNodeDynamicDiskHeader::callbackOnMetaDataBlocks(BlockRangeCallback& callback)
{
    mDevice->callbackOnBlocks(0, mDevice->getBlockCount(), callback);
}

void PartitionNodeDynamicDiskHeader::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeDynamicDiskHeader(*this);
}

void PartitionNodeDynamicDiskHeader::doUnformat()
{
    Core::TraceScope scope("PartitionNodeDynamicDiskHeader", "doUnformat");
    const std::vector<std::uint8_t> zeros(mDevice->getBytesPerBlock(), 0);
    mDevice->write(0, 1, zeros.data());
}

PartitionNodeDynamicDiskDatabase::PartitionNodeDynamicDiskDatabase(const std::shared_ptr<BlockDevice>& device,
                                                                   std::shared_ptr<DynamicDiskDatabase> database)
    : mDevice(device), mDatabase(std::move(database))
{
    Core::TraceScope scope("PartitionNodeDynamicDiskDatabase", "constructor");
}

PartitionNodeDynamicDiskDatabase::~PartitionNodeDynamicDiskDatabase() = default;

std::shared_ptr<PartitionNodeDynamicDiskDatabase> PartitionNodeDynamicDiskDatabase::load(
    const std::shared_ptr<BlockDevice>& device, std::uint64_t searchCount)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskDatabase", "load");
    std::shared_ptr<DynamicDiskDatabase> database = DynamicDiskDatabase::load(device, searchCount);
    return database != nullptr ? std::make_shared<PartitionNodeDynamicDiskDatabase>(device, std::move(database))
                               : nullptr;
}

void PartitionNodeDynamicDiskDatabase::callbackOnMetaDataBlocks(BlockRangeCallback& callback)
{
    mDevice->callbackOnBlocks(0, mDevice->getBlockCount(), callback);
}

void PartitionNodeDynamicDiskDatabase::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeDynamicDiskDatabase(*this);
}

PartitionNodeDynamicDiskData::PartitionNodeDynamicDiskData(const std::shared_ptr<BlockDevice>& device,
                                                           const std::string& diskId)
    : mDevice(device), mDiskId(diskId), mExtents(device)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskData", "constructor");
}

bool PartitionNodeDynamicDiskData::insertPartition(const PartitionNodePtr& partition)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskData", "insertPartition");
    // Only free space gives way: the collection would cut a partition it
    // overlaps to make room.
    if (!mExtents.overlappingNodes(partition->getStart(), partition->getEnd()).empty()
        || !mExtents.insertNode(partition)) {
        return false;
    }
    mPartitions.push_back(partition);
    return true;
}

void PartitionNodeDynamicDiskData::noteVolumeMissingDisk(const std::string& text)
{
    if (std::find(mMissingDisks.begin(), mMissingDisks.end(), text) != mMissingDisks.end()) {
        return;
    }
    mMissingDisks.push_back(text);
    addLoadError("PartitionNodeDynamicDiskData", 0, text);
}

std::vector<std::string> collectVolumesMissingDisks(const PartitionNode& root)
{
    std::vector<std::string> texts;
    if (const auto* data = dynamic_cast<const PartitionNodeDynamicDiskData*>(&root)) {
        texts = data->getVolumesMissingDisks();
    }
    for (std::uint64_t i = 0; i < root.getChildCount(); ++i) {
        if (const PartitionNodePtr child = root.getChild(i)) {
            const std::vector<std::string> below = collectVolumesMissingDisks(*child);
            texts.insert(texts.end(), below.begin(), below.end());
        }
    }
    return texts;
}

PartitionNodeDynamicDiskData::~PartitionNodeDynamicDiskData() = default;

bool PartitionNodeDynamicDiskData::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeDynamicDiskDataPre(*this);
}

void PartitionNodeDynamicDiskData::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeDynamicDiskDataPost(*this);
}

} // namespace Tovra::Disk
