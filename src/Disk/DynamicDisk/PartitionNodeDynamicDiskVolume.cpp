#include "Disk/DynamicDisk/PartitionNodeDynamicDiskVolume.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/CompoundDevice/BlockDeviceMirrored.h"
#include "Disk/CompoundDevice/BlockDeviceRaid5.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskComponent.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/PartitionNode/SizeTextFormatter.h"

#include <algorithm>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeDynamicDiskVolume";

const char* layoutWord(PartitionNodeDynamicDiskVolume::Layout layout)
{
    switch (layout) {
    case PartitionNodeDynamicDiskVolume::Layout::Raid:
        return "Raid    ";
    case PartitionNodeDynamicDiskVolume::Layout::Mirror:
        return "Mirror  ";
    case PartitionNodeDynamicDiskVolume::Layout::Spanned:
        return "Spanned ";
    case PartitionNodeDynamicDiskVolume::Layout::Striped:
        return "Striped ";
    case PartitionNodeDynamicDiskVolume::Layout::Simple:
        return "Simple  ";
    }
    return "";
}

} // namespace

PartitionNodeDynamicDiskVolume::PartitionNodeDynamicDiskVolume(const std::shared_ptr<BlockDevice>& device,
                                                               std::shared_ptr<DynamicDiskVolume> record,
                                                               std::string name, Layout layout)
    : mDevice(device), mRecord(std::move(record)), mName(std::move(name)), mLayout(layout)
{
    Core::TraceScope scope(kClassName, "constructor");
}

PartitionNodeDynamicDiskVolume::~PartitionNodeDynamicDiskVolume()
{
    Core::TraceScope scope(kClassName, "destructor");
}

std::shared_ptr<PartitionNodeDynamicDiskVolume> PartitionNodeDynamicDiskVolume::make(
    const std::shared_ptr<DynamicDiskVolume>& volume, const std::string& name, const ComponentList& components)
{
    Core::TraceScope scope(kClassName, "make");
    if (volume == nullptr || components.empty()) {
        return nullptr;
    }
    if (components.size() == 1) {
        const PartitionNodeDynamicDiskComponent& c = *components.front();
        const std::shared_ptr<BlockDevice> device = c.getBlockDevice();
        if (volume->isRaid5()) {
            // Parity needs a second column.
            if (!c.isStriped() || c.getColumnCount() < 2) {
                return nullptr;
            }
            auto raid = std::make_shared<BlockDeviceRaid5>(device->getManager(), device,
                                                           static_cast<std::int64_t>(c.getStripeSize()),
                                                           static_cast<std::int64_t>(c.getColumnCount()));
            return std::make_shared<PartitionNodeDynamicDiskVolume>(raid, volume, name, Layout::Raid);
        }
        const Layout layout = c.isStriped() ? Layout::Striped : c.isSpanned() ? Layout::Spanned : Layout::Simple;
        return std::make_shared<PartitionNodeDynamicDiskVolume>(
            makeWindow(device, 0, static_cast<std::int64_t>(device->getBlockCount())), volume, name, layout);
    }
    const std::uint64_t blocks = components.front()->getBlockDevice()->getBlockCount();
    BlockDeviceRefList members;
    for (const auto& c : components) {
        if (c->getBlockDevice()->getBlockCount() != blocks) {
            return nullptr;
        }
        // A half on a disk that is not present is left out.
        if (c->isComplete()) {
            members.push_back(c->getBlockDevice());
        }
    }
    if (members.empty()) {
        for (const auto& c : components) {
            members.push_back(c->getBlockDevice());
        }
    }
    auto mirror = std::make_shared<BlockDeviceMirrored>(members.front()->getManager(), members.begin(), members.end());
    return std::make_shared<PartitionNodeDynamicDiskVolume>(mirror, volume, name, Layout::Mirror);
}

bool PartitionNodeDynamicDiskVolume::isReadable(const ComponentList& components)
{
    const auto complete = [](const auto& c) { return c->isComplete(); };
    return components.size() == 1 ? complete(components.front())
                                   : std::any_of(components.begin(), components.end(), complete);
}

PartitionNodeRole PartitionNodeDynamicDiskVolume::getRole() const
{
    return roleFromBiosSystemId(static_cast<std::uint8_t>(mRecord->getPartitionType()));
}

PartitionNodeFormat PartitionNodeDynamicDiskVolume::getFormat() const
{
    return formatFromBiosSystemId(static_cast<std::uint8_t>(mRecord->getPartitionType()));
}

std::string PartitionNodeDynamicDiskVolume::getDescription() const
{
    std::string text = formatSizeText(mDevice->getBlockCount() * mDevice->getBytesPerBlock());
    const std::string& hint = mRecord->getDriveHint();
    text += hint.empty() ? "    " : " " + hint + " ";
    text += layoutWord(mLayout);
    text += " " + mName;
    return text;
}

} // namespace Tovra::Disk
