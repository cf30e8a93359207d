#include "Disk/ReservedPartition/DynamicDiskNodes.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Disk {

PartitionNodeDynamicDiskHeader::PartitionNodeDynamicDiskHeader(const std::shared_ptr<BlockDevice>& device,
                                                               const std::uint8_t* header)
    : mDevice(device)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskHeader", "constructor");
    std::memcpy(mHeader.data(), header, mHeader.size());
    mFields = readPrivateHeader(mHeader.data());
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

void PartitionNodeDynamicDiskHeader::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeDynamicDiskHeader(*this);
}

PartitionNodeDynamicDiskDatabase::PartitionNodeDynamicDiskDatabase(const std::shared_ptr<BlockDevice>& device)
    : mDevice(device)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskDatabase", "constructor");
}

PartitionNodeDynamicDiskDatabase::~PartitionNodeDynamicDiskDatabase() = default;

std::shared_ptr<PartitionNodeDynamicDiskDatabase> PartitionNodeDynamicDiskDatabase::load(
    const std::shared_ptr<BlockDevice>& device, std::uint64_t searchCount)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskDatabase", "load");
    if (device == nullptr || device->getBlockCount() < 2) {
        return nullptr;
    }
    // The count comes from the disk: never past the area, nor past its first
    // MiB (a whole database area; its tables of contents lie at its start), so
    // a hostile header cannot make the scan read the whole disk.
    const std::uint64_t firstMiB = std::max<std::uint64_t>(2, (1u << 20) / device->getBytesPerBlock());
    const std::uint64_t last =
        std::min<std::uint64_t>({searchCount, device->getBlockCount() - 1, firstMiB - 1});
    std::vector<std::uint8_t> buffer(device->getBytesPerBlock());
    for (std::uint64_t k = 1; k <= last; ++k) {
        try {
            device->read(k, 1, buffer.data());
        } catch (const XDiskError&) {
            continue;
        }
        if (isTableOfContentsBlock(buffer.data(), buffer.size())) {
            return std::make_shared<PartitionNodeDynamicDiskDatabase>(device);
        }
    }
    return nullptr;
}

void PartitionNodeDynamicDiskDatabase::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeDynamicDiskDatabase(*this);
}

PartitionNodeDynamicDiskData::PartitionNodeDynamicDiskData(const std::shared_ptr<BlockDevice>& device,
                                                           const std::string& diskId)
    : mDevice(device), mDiskId(diskId)
{
    Core::TraceScope scope("PartitionNodeDynamicDiskData", "constructor");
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
