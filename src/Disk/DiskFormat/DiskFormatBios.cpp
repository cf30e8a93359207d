#include "Disk/DiskFormat/DiskFormatBios.h"

#include "Core/Trace.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/DiskFormat/MbrBootCode.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeMessages.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "DiskFormatBios";

// 446 bytes of boot code: the description's (zero-filled when shorter),
// else the built-in code.
std::vector<std::uint8_t> chooseBootCode(const DiskFormatPropertiesBios& bios)
{
    std::vector<std::uint8_t> code(kMbrBootCodeSize, 0);
    if (bios.isBootCodeAvailable()) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bios.getBootCodeLength()), code.size());
        std::memcpy(code.data(), bios.getBootCode().get(), n);
    } else {
        std::memcpy(code.data(), getBuiltInMbrBootCode(), code.size());
    }
    return code;
}

class SetBootCodeVisitor : public PartitionNodeVisitor {
public:
    explicit SetBootCodeVisitor(const std::uint8_t* bootCode) : mBootCode(bootCode) {}

    void setWindows9xId(std::uint32_t id)
    {
        mSetWindows9xId = true;
        mWindows9xId = id;
    }
    void setWindowsNtId(std::uint32_t id)
    {
        mSetWindowsNtId = true;
        mWindowsNtId = id;
    }

    bool handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& node) override
    {
        PartitionNodeBootRecord& record = *node.getOwnBootRecord();
        if (isPartitionTableSector(record.getSectorData())) {
            // The ids and bytes 444-445 lie inside the code area: the code
            // does not take them.
            std::uint8_t kept[6];
            std::memcpy(kept, record.getSectorData() + 440, sizeof kept);
            const std::uint32_t windows9xId = record.getWindows9xId();
            record.setBootCode(mBootCode);
            std::memcpy(record.getSectorData() + 440, kept, sizeof kept);
            if (!mSetWindows9xId && record.hasWindows9xBootCode()) {
                record.setWindows9xId(windows9xId);
            }
        }
        if (mSetWindows9xId) {
            record.setWindows9xId(mWindows9xId);
        }
        if (mSetWindowsNtId) {
            record.setWindowsNtId(mWindowsNtId);
        }
        record.flush();
        return false;
    }

private:
    const std::uint8_t* mBootCode;
    bool mSetWindows9xId = false;
    std::uint32_t mWindows9xId = 0;
    bool mSetWindowsNtId = false;
    std::uint32_t mWindowsNtId = 0;
};

// The disk's own master boot record (not an overlay, not an extended one).
class Visitor : public PartitionNodeVisitor {
public:
    explicit Visitor(Utilities::PropertySet& description) : mDescription(description) {}

    bool handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& node) override
    {
        const PartitionNodeBootRecord& record = *node.getOwnBootRecord();
        if (node.getLevel() == 0 && record.isMaster() && isPartitionTableSector(record.getSectorData())) {
            DiskFormatPropertiesBios bios;
            bios.setBootCode(record.getSectorData(), kMbrBootCodeSize);
            bios.setWindows9xId(record.getWindows9xId());
            bios.setWindowsNtId(record.getWindowsNtId());
            bios.write(mDescription);
        }
        return false;
    }

private:
    Utilities::PropertySet& mDescription;
};

} // namespace

DiskFormatBios::DiskFormatBios(std::int32_t priority) : DiskFormat(PartitionNodeFormat::BiosDisk, priority) {}

void DiskFormatBios::loadDisk(const PartitionNodePtr& root, bool flag)
{
    Core::TraceScope scope(kClassName, "loadDisk");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || !isUnclaimedDisk(*disk)) {
        return;
    }
    if (const PartitionNodePtr node = PartitionNodeBiosDisk::load(*disk, flag)) {
        disk->addChild(node);
    }
}

bool DiskFormatBios::canFormat() const
{
    return true;
}

void DiskFormatBios::writeAdditionalBootSectors(BlockDevice& area, const DiskFormatPropertiesBios& bios)
{
    const std::uint64_t blockSize = area.getBytesPerBlock();
    std::vector<std::uint8_t> buffer(blockSize, 0);
    for (std::size_t i = 0; i < bios.numberOfAdditionalBootSectors(); ++i) {
        const AdditionalBootCode& code = bios.getAdditionalBootSector(i);
        if (code.bootCodeSize < 0 || static_cast<std::uint64_t>(code.bootCodeSize) > blockSize) {
            throwPartitionGraphError(TOVRA_HERE, ERROR_DISK_DESCRIPTION_DAMAGED);
        }
        std::fill(buffer.begin(), buffer.end(), 0);
        std::memcpy(buffer.data(), code.data.get(), static_cast<std::size_t>(code.bootCodeSize));
        area.write(code.sector, 1, buffer.data());
    }
}

PartitionNodePtr DiskFormatBios::format(const PartitionNodePtr& root, std::int64_t start, std::int64_t count,
                                        const Utilities::PropertySet& description, bool flag)
{
    Core::TraceScope scope(kClassName, "format");
    auto* disk = dynamic_cast<PartitionNodeDisk*>(root.get());
    if (disk == nullptr || start < 0 || count < 2) {
        return {};
    }
    const std::shared_ptr<BlockDevice> device = disk->getBlockDevice();
    auto area = makeWindow(device, start, count);
    const DiskFormatProperties properties(description);
    const DiskFormatPropertiesBios bios(description);
    const std::vector<std::uint8_t> code = chooseBootCode(bios);
    std::uint32_t id9x = bios.is9xIdAvailable() ? bios.getWindows9xId() : 0;
    std::uint32_t idNt = bios.isNtIdAvailable() ? bios.getWindowsNtId() : 0;
    if (properties.isClearSignatureAvailable() && properties.getClearSignature()) {
        id9x = 0;
        idNt = 0;
    }
    auto node = std::make_shared<PartitionNodeBiosDisk>(device, area, code.data(), id9x, idNt, flag);
    disk->addChild(node);
    writeAdditionalBootSectors(*area, bios);
    if (properties.getNotifyOs()) {
        node->updateNativeDiskLayout();
    }
    return node;
}

void DiskFormatBios::applyDiskPropertySet(const PartitionNodePtr& node, const Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "applyDiskPropertySet");
    const DiskFormatProperties properties(description);
    const DiskFormatPropertiesBios bios(description);
    const std::vector<std::uint8_t> code = chooseBootCode(bios);
    SetBootCodeVisitor visitor(code.data());
    const bool clear = properties.isClearSignatureAvailable() && properties.getClearSignature();
    if (clear || !bios.is9xIdPreserved()) {
        visitor.setWindows9xId(clear || !bios.is9xIdAvailable() ? 0 : bios.getWindows9xId());
    }
    if (clear || !bios.isNtIdPreserved()) {
        visitor.setWindowsNtId(clear || !bios.isNtIdAvailable() ? 0 : bios.getWindowsNtId());
    }
    node->accept(visitor);
    writeAdditionalBootSectors(*node->getBlockDevice(), bios);
    auto* biosDisk = dynamic_cast<PartitionNodeBiosDisk*>(node.get());
    if (biosDisk != nullptr && properties.getNotifyOs()) {
        biosDisk->updateNativeDiskLayout();
    }
}

void DiskFormatBios::addDiskProperties(const PartitionNodePtr& node, Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "addDiskProperties");
    Visitor visitor(description);
    node->accept(visitor);
}

} // namespace Tovra::Disk
