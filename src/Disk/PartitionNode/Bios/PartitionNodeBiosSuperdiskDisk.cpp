#include "Disk/PartitionNode/Bios/PartitionNodeBiosSuperdiskDisk.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosSuperdiskDiskRegistered = registerNodeKind<PartitionNodeBiosSuperdiskDisk>();

constexpr const char* kClassName = "PartitionNodeBiosSuperdiskDisk";

} // namespace

PartitionNodeBiosSuperdiskDisk::PartitionNodeBiosSuperdiskDisk(const std::shared_ptr<BlockDevice>& extent)
    : mDevice(extent)
{
    Core::TraceScope scope(kClassName, "ctor");
    auto window = std::make_shared<BlockDeviceSingleExtent>(extent->getManager(), extent, 0, extent->getBlockCount());
    mVolume = std::make_shared<PartitionNodeGeneric>(window, PartitionNodeRole::Volume, PartitionNodeFormat::Unknown,
                                                     false, false, true, std::string());
}

PartitionNodeBiosSuperdiskDisk::~PartitionNodeBiosSuperdiskDisk()
{
    Core::TraceScope scope(kClassName, "dtor");
    mVolume.reset();
    mDevice.reset();
}

PartitionNodeRole PartitionNodeBiosSuperdiskDisk::getRole() const { return PartitionNodeRole::Disk; }
PartitionNodeFormat PartitionNodeBiosSuperdiskDisk::getFormat() const { return PartitionNodeFormat::BiosSuperdisk; }
bool PartitionNodeBiosSuperdiskDisk::setRoleAndFormat(PartitionNodeRole, PartitionNodeFormat) { return false; }
std::shared_ptr<BlockDevice> PartitionNodeBiosSuperdiskDisk::getBlockDevice() const { return mDevice; }
bool PartitionNodeBiosSuperdiskDisk::isContainer() const { return true; }
std::uint64_t PartitionNodeBiosSuperdiskDisk::getChildCount() const { return 1; }
PartitionNodePtr PartitionNodeBiosSuperdiskDisk::getChild(std::uint64_t) const { return mVolume; }

bool PartitionNodeBiosSuperdiskDisk::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosSuperdiskDiskPre(*this);
}

void PartitionNodeBiosSuperdiskDisk::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosSuperdiskDiskPost(*this);
}

} // namespace Tovra::Disk
