#include "Disk/DiskFormat/DiskFormatGpt.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/PartitionNode/DiskFormatPropertyIds.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeSettings.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Win32/Uuid/UuidServer.h"

#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskFormatGpt";

// The first header the walk reaches (the primary).
class Visitor : public PartitionNodeVisitor {
public:
    explicit Visitor(Utilities::PropertySet& description) : mDescription(description) {}

    void handlePartitionNodeGptHeader(PartitionNodeGptHeader& node) override
    {
        if (mDone) {
            return;
        }
        DiskFormatPropertiesGpt gpt;
        gpt.setGptSlotCount(node.getNumberOfPartitionEntries());
        gpt.setGptUuid(node.getDiskGuid());
        gpt.write(mDescription);
        mDone = true;
    }

private:
    Utilities::PropertySet& mDescription;
    bool mDone = false;
};

} // namespace

DiskFormatGpt::DiskFormatGpt(std::int32_t priority) : DiskFormat(PartitionNodeFormat::GptDisk, priority) {}

void DiskFormatGpt::loadDisk(const PartitionNodePtr& root, bool)
{
    Core::TraceScope scope(kClassName, "loadDisk");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || !isUnclaimedDisk(*disk)) {
        return;
    }
    const bool checkAlternateCrc = !readBoolSetting(Utilities::Keys::kForceNoGptCrcCheck);
    if (const std::shared_ptr<PartitionNodeGptDisk> node = PartitionNodeGptDisk::load(*disk, checkAlternateCrc)) {
        disk->addChild(node);
    }
}

bool DiskFormatGpt::canFormat() const
{
    return true;
}

PartitionNodePtr DiskFormatGpt::format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                                       const Utilities::PropertySet& description, bool)
{
    Core::TraceScope scope(kClassName, "format");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || start < 0 || count <= 0) {
        return {};
    }
    const std::shared_ptr<BlockDevice> device = disk->getBlockDevice();
    auto area = makeWindow(device, start, count);
    const DiskFormatProperties properties(description);
    const DiskFormatPropertiesGpt gpt(description);
    const std::uint32_t slots =
        gpt.isGptSlotCountAvailable() && gpt.getGptSlotCount() != 0 ? gpt.getGptSlotCount() : 128;
    Utilities::UUID guid = gpt.getGptUuid();
    if (!gpt.isGptUuidAvailable() || (properties.isClearSignatureAvailable() && properties.getClearSignature())) {
        Utilities::getUuidServer()->createUuid(guid);
    }
    std::vector<std::uint8_t> code;
    if (description.contains(PID_BOOT_CODE)) {
        const DiskFormatPropertiesBios bios(description);
        code.assign(kMbrBootCodeSize, 0);
        std::memcpy(code.data(), bios.getBootCode().get(),
                    std::min<std::size_t>(code.size(), static_cast<std::size_t>(bios.getBootCodeLength())));
    }
    const std::uint64_t arrayBlocks = gptEntryArrayBlocks(slots, area->getBytesPerBlock());
    if (area->getBlockCount() < 2 * arrayBlocks + 4) {
        return {};
    }
    auto node = std::make_shared<PartitionNodeGptDisk>(area, slots, guid, code.empty() ? nullptr : code.data());
    disk->addChild(node);
    return node;
}

void DiskFormatGpt::applyDiskPropertySet(const PartitionNodePtr& node, const Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "applyDiskPropertySet");
    auto* gptDisk = dynamic_cast<PartitionNodeGptDisk*>(node.get());
    if (gptDisk == nullptr) {
        return;
    }
    gptDisk->applyDiskFormatProperties(description);
    if (DiskFormatProperties(description).getNotifyOs()) {
        gptDisk->updateNativeDiskLayout();
    }
}

void DiskFormatGpt::addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "addDiskProperties");
    Visitor visitor(description);
    node->accept(visitor);
}

} // namespace Tovra::Disk
