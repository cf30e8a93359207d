#include "Disk/PartitionNode/PartitionNodeGeneric.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/PartitionNode/SizeTextFormatter.h"

#include <vector>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeGeneric";

} // namespace

PartitionNodeGeneric::PartitionNodeGeneric(const std::shared_ptr<BlockDevice>& device, PartitionNodeRole role,
                                           PartitionNodeFormat format, bool hidden, bool readOnly, bool active,
                                           const std::string& name)
    : mDevice(device), mRole(role), mFormat(format), mHidden(hidden), mReadOnly(readOnly), mActive(active), mName(name)
{
    Core::TraceScope scope(kClassName, "constructor");
}

PartitionNodeGeneric::~PartitionNodeGeneric() = default;

PartitionNodeRole PartitionNodeGeneric::getRole() const { return mRole; }
PartitionNodeFormat PartitionNodeGeneric::getFormat() const { return mFormat; }
bool PartitionNodeGeneric::isHidden() const { return mHidden; }
bool PartitionNodeGeneric::isReadOnly() const { return mReadOnly; }
bool PartitionNodeGeneric::isActive() const { return mActive; }
std::string PartitionNodeGeneric::getUniqueId() const { return mName; }
std::shared_ptr<BlockDevice> PartitionNodeGeneric::getBlockDevice() const { return mDevice; }

void PartitionNodeGeneric::setBlockDevice(const std::shared_ptr<BlockDevice>& device)
{
    mDevice = device;
}

std::string PartitionNodeGeneric::getDescription() const
{
    Core::TraceScope scope(kClassName, "getDescription");
    std::string text = formatSizeText(mDevice->getBytesPerBlock() * mDevice->getBlockCount());
    if (!mName.empty()) {
        text += " " + mName;
    }
    return text;
}

void PartitionNodeGeneric::doAccept(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeGeneric(*this);
}

void PartitionNodeGeneric::doUnformat()
{
    Core::TraceScope scope(kClassName, "doUnformat");
    if (mFormat != PartitionNodeFormat::Unformatted && mDevice->getBlockCount() > 0) {
        const std::vector<std::uint8_t> zeros(mDevice->getBytesPerBlock(), 0);
        mDevice->write(0, 1, zeros.data());
    }
}

} // namespace Tovra::Disk
