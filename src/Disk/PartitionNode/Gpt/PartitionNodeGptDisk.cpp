#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/DiskFormat/DiskFormatProperties.h"
#include "Disk/Layout/NativePartitionLayoutData.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/GptValidation.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/Neighbours/BlockDeviceCapacity.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeGptDisk";


// The protective entry: type EEh from LBA 1 with FFFFFFFFh sectors, CHS
// 0/0/1 to 1023/255/63.
void setProtectiveEntry(PartitionNodeBootRecord& mbr)
{
    std::uint8_t* e = mbr.getSectorData() + 446;
    const std::uint8_t entry[16] = {0x00, 0x00, 0x02, 0x00, 0xEE, 0xFF, 0xFF, 0xFF,
                                    0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    std::memcpy(e, entry, sizeof entry);
    e[2] = 0x01;
}

} // namespace

PartitionNodeGptDisk::PartitionNodeGptDisk(const std::shared_ptr<BlockDevice>& device, std::uint32_t entryCount,
                                           const Utilities::UUID& diskGuid, const std::uint8_t* bootCode)
    : mDevice(device), mChildren(device)
{
    Core::TraceScope scope(kClassName, "constructor");
    const std::uint64_t n = device->getBlockCount();
    const std::uint64_t b = device->getBytesPerBlock();

    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
    device->getChsGeometry(cylinders, heads, sectorsPerTrack);
    const std::uint64_t track = std::min<std::uint64_t>(std::max<std::uint64_t>(sectorsPerTrack, 1), n);
    const std::vector<std::uint8_t> zeros(track * b, 0);
    device->write(0, track, zeros.data());

    mProtectiveMbr = std::make_shared<PartitionNodeBootRecord>(device, 0, true, 4);
    setProtectiveEntry(*mProtectiveMbr);
    if (bootCode != nullptr) {
        mProtectiveMbr->setBootCode(bootCode);
    }
    mProtectiveMbr->flush();
    mChildren.insertNode(mProtectiveMbr);

    mUpdate.primaryHeader = std::make_shared<PartitionNodeGptHeader>(device, 1, entryCount, diskGuid);
    mUpdate.primaryHeader->setPartitionEntryLba(2);
    mUpdate.primaryRecord = std::make_shared<PartitionNodeGptRecord>(device, entryCount, 2);
    mUpdate.alternateHeader = std::make_shared<PartitionNodeGptHeader>(device, n - 1, nullptr, *mUpdate.primaryHeader);
    const std::uint64_t a = gptEntryArrayBlocks(entryCount, b);
    mUpdate.alternateHeader->setPartitionEntryLba(n - 1 - a);
    mUpdate.alternateRecord = std::make_shared<PartitionNodeGptRecord>(device, n - 1 - a, *mUpdate.primaryRecord, true);
    mUpdate.primaryHeader->setFirstUsableLba(2 + a);
    mUpdate.primaryHeader->setLastUsableLba(n - 1 - a - 1);
    mUpdate.flush();

    mChildren.insertNode(mUpdate.primaryHeader);
    mChildren.insertNode(mUpdate.primaryRecord);
    mChildren.insertNode(mUpdate.alternateHeader);
    mChildren.insertNode(mUpdate.alternateRecord);
    const std::uint64_t first = 2 + a;
    const std::uint64_t last = n - 1 - a - 1;
    mContainer = std::make_shared<PartitionNodeGptPartitionContainer>(makeWindow(device, first, last - first + 1), mUpdate);
    mChildren.insertNode(mContainer);
}

PartitionNodeGptDisk::PartitionNodeGptDisk(const std::shared_ptr<BlockDevice>& device, const std::uint8_t* blocks01,
                                           const std::uint8_t* entries, const std::uint8_t* alternateBlock)
    : mDevice(device), mChildren(device)
{
    Core::TraceScope scope(kClassName, "loadConstructor");
    const std::uint64_t b = device->getBytesPerBlock();
    mProtectiveMbr = std::make_shared<PartitionNodeBootRecord>(device, 0, true, 4, blocks01);
    mChildren.insertNode(mProtectiveMbr);
    mUpdate.primaryHeader = std::make_shared<PartitionNodeGptHeader>(device, 1, blocks01 + b);
    mChildren.insertNode(mUpdate.primaryHeader);
    const GptHeader& primary = *mUpdate.primaryHeader;
    mUpdate.primaryRecord = std::make_shared<PartitionNodeGptRecord>(device, primary.getNumberOfPartitionEntries(),
                                                                     primary.getPartitionEntryLba(), entries);
    mChildren.insertNode(mUpdate.primaryRecord);
    mUpdate.alternateHeader = std::make_shared<PartitionNodeGptHeader>(device, primary.getAlternateLba(),
                                                                       alternateBlock, *mUpdate.primaryHeader);
    mChildren.insertNode(mUpdate.alternateHeader);
    mUpdate.alternateRecord = std::make_shared<PartitionNodeGptRecord>(
        device, mUpdate.alternateHeader->getPartitionEntryLba(), *mUpdate.primaryRecord, false);
    // A damaged alternate array place is no part of the tiling.
    mChildren.insertNode(mUpdate.alternateRecord);

    const std::uint64_t first = primary.getFirstUsableLba();
    std::uint64_t last = primary.getLastUsableLba();
    if (mUpdate.alternateHeader->getPartitionEntryLba() == last) {
        --last;
    }
    const std::uint64_t count = last >= first ? last - first + 1 : 0;
    mContainer = std::make_shared<PartitionNodeGptPartitionContainer>(makeWindow(device, first, count), mUpdate);
    mChildren.insertNode(mContainer);
}

PartitionNodeGptDisk::~PartitionNodeGptDisk() = default;

std::shared_ptr<PartitionNodeGptDisk> PartitionNodeGptDisk::load(PartitionNodeDisk& disk, bool checkAlternateCrc)
{
    Core::TraceScope scope(kClassName, "load");
    const std::shared_ptr<BlockDevice> device = disk.getBlockDevice();
    const std::uint64_t b = device->getBytesPerBlock();
    if (b < kBootSectorSize || device->getBlockCount() < 4) {
        return {};
    }
    std::vector<std::uint8_t> blocks01(2 * b);
    device->read(0, 2, blocks01.data());
    if (!isProtectiveOrNoMbr(blocks01.data())) {
        return {};
    }
    const GptHeader primary(blocks01.data() + b);
    if (!isValidPrimaryHeader(primary)) {
        return {};
    }
    std::uint64_t bytes = 0;
    std::uint64_t arrayBlocks = 0;
    if (!gptEntryArrayExtent(primary, static_cast<std::uint32_t>(b), device->getBlockCount(), bytes, arrayBlocks)) {
        return {};
    }
    std::vector<std::uint8_t> entries(arrayBlocks * b);
    device->read(primary.getPartitionEntryLba(), arrayBlocks, entries.data());
    if (!isValidEntryArray(primary, entries.data(), bytes)) {
        return {};
    }

    const std::uint64_t x = primary.getAlternateLba();
    const std::uint64_t n = device->getBlockCount();
    if (x >= n) {
        disk.probeBlockCount(true, false, true);
        if (x < device->getBlockCount()) {
            Capacity::setBlockCount(*device, x + 1, !Capacity::keepsDriveCapacity(*device));
            disk.extentDisk();
        } else {
            Capacity::setBlockCount(*device, n, false);
        }
    }
    if (x >= device->getBlockCount() || x <= primary.getLastUsableLba() || x < 2) {
        return {};
    }
    std::vector<std::uint8_t> alternate(b);
    device->read(x, 1, alternate.data());
    if (!validateAlternateHeader(primary, alternate.data(), checkAlternateCrc)) {
        return {};
    }
    // The alternate array is written back at its place: it must lie between
    // the usable area and the alternate header, never over partitions.
    const std::uint64_t alternateArray = GptHeader(alternate.data()).getPartitionEntryLba();
    if (primary.getFirstUsableLba() > primary.getLastUsableLba() + 1 || alternateArray < primary.getLastUsableLba()
        || alternateArray >= x || arrayBlocks > x - alternateArray) {
        return {};
    }
    return std::make_shared<PartitionNodeGptDisk>(makeWindow(device, 0, x + 1), blocks01.data(), entries.data(),
                                                  alternate.data());
}

PartitionNodeRole PartitionNodeGptDisk::getRole() const { return PartitionNodeRole::Disk; }
PartitionNodeFormat PartitionNodeGptDisk::getFormat() const { return PartitionNodeFormat::GptDisk; }
bool PartitionNodeGptDisk::setRoleAndFormat(PartitionNodeRole, PartitionNodeFormat) { return false; }
std::shared_ptr<BlockDevice> PartitionNodeGptDisk::getBlockDevice() const { return mDevice; }
bool PartitionNodeGptDisk::isContainer() const { return true; }
std::uint64_t PartitionNodeGptDisk::getChildCount() const { return mChildren.getNodeCount(); }
PartitionNodePtr PartitionNodeGptDisk::getChild(std::uint64_t index) const { return mChildren.getNode(index); }

std::string PartitionNodeGptDisk::getUniqueId() const
{
    return Utilities::uuidToString(mUpdate.primaryHeader->getDiskGuid());
}

bool PartitionNodeGptDisk::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeGptDiskPre(*this);
}

void PartitionNodeGptDisk::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeGptDiskPost(*this);
}

bool PartitionNodeGptDisk::hasAppleHfsPartition() const
{
    const GptRecord& record = *mUpdate.primaryRecord;
    for (std::uint64_t i = 0; i < record.getCount(); ++i) {
        if (record.isEntryUsed(i) && Utilities::uuidEqual(record.getPartitionTypeGuid(i), GptPartitionType::kAppleHfs)) {
            return true;
        }
    }
    return false;
}

bool PartitionNodeGptDisk::updateNativeDiskLayout()
{
    Core::TraceScope scope(kClassName, "updateNativeDiskLayout");
    if (!mDevice->supportsNativeDiskLayout()) {
        return true;
    }
    if (hasAppleHfsPartition()) {
        return false;
    }
    GptLayoutRecord record;
    std::memcpy(record.protectiveMbr.data(), mProtectiveMbr->getSectorData(), record.protectiveMbr.size());
    mUpdate.alternateHeader->updateCrc();
    mUpdate.primaryHeader->updateCrc();
    record.alternateHeader = *mUpdate.alternateHeader;
    record.primaryHeader = *mUpdate.primaryHeader;
    record.entries = mUpdate.primaryRecord->clone();
    GptPartitionLayoutData layout(record);
    return mDevice->setNativeDiskLayout(layout);
}

bool PartitionNodeGptDisk::applyDiskFormatProperties(const Utilities::PropertySet& description)
{
    Core::TraceScope scope(kClassName, "applyDiskFormatProperties");
    DiskFormatPropertiesGpt gpt;
    gpt.read(description);
    if (!gpt.isGptUuidAvailable()) {
        return false;
    }
    mUpdate.primaryHeader->setDiskGuid(gpt.getGptUuid());
    mUpdate.primaryHeader->flush();
    mUpdate.alternateHeader->flush();
    return true;
}

} // namespace Tovra::Disk
