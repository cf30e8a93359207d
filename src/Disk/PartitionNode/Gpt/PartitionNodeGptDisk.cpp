#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/Errors/DiskLog.h"
#include "Disk/PartitionNode/NativePartitionLayoutData.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/GptPartitionType.h"
#include "Disk/PartitionNode/Gpt/GptValidation.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kGptDiskRegistered = registerNodeKind<PartitionNodeGptDisk>();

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

namespace {

// The entry array a checked header names, read and checked against its CRC;
// false when it does not fit the disk or does not check.
bool readEntries(BlockDevice& device, const GptHeader& header, std::uint64_t lba, std::uint64_t blocks,
                 std::uint64_t bytes, std::vector<std::uint8_t>& entries)
{
    if (lba == 0 || lba >= device.getBlockCount() || blocks > device.getBlockCount() - lba) {
        return false;
    }
    entries.assign(blocks * device.getBytesPerBlock(), 0);
    device.read(lba, blocks, entries.data());
    return isValidEntryArray(header, entries.data(), bytes);
}

// A header block made from the other copy: its own and alternate LBA and
// its entry-array place set, the CRC recomputed.
std::vector<std::uint8_t> mirroredHeaderBlock(const GptHeader& from, std::uint64_t myLba, std::uint64_t entryLba,
                                              std::uint64_t bytesPerBlock)
{
    GptHeader header(from.getImage());
    header.setMyLba(myLba);
    header.setAlternateLba(from.getMyLba());
    header.setPartitionEntryLba(entryLba);
    std::vector<std::uint8_t> block(bytesPerBlock, 0);
    std::memcpy(block.data(), header.updateCrc(), kGptHeaderSize);
    return block;
}

} // namespace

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
    std::uint64_t bytes = 0;
    std::uint64_t arrayBlocks = 0;
    std::vector<std::uint8_t> entries;
    // A damaged primary header or array is no GPT, whatever the backup
    // holds: a backup left from an earlier layout must not decide what the
    // disk holds, nor be written back over what lies at its start now.
    if (!isValidPrimaryHeader(primary)
        || !gptEntryArrayExtent(primary, static_cast<std::uint32_t>(b), device->getBlockCount(), bytes, arrayBlocks)
        || !readEntries(*device, primary, primary.getPartitionEntryLba(), arrayBlocks, bytes, entries)) {
        return {};
    }
    return loadFromPrimary(disk, blocks01, entries, arrayBlocks, checkAlternateCrc);
}

std::shared_ptr<PartitionNodeGptDisk> PartitionNodeGptDisk::loadFromPrimary(PartitionNodeDisk& disk,
                                                                            const std::vector<std::uint8_t>& blocks01,
                                                                            const std::vector<std::uint8_t>& entries,
                                                                            std::uint64_t arrayBlocks,
                                                                            bool checkAlternateCrc)
{
    const std::shared_ptr<BlockDevice> device = disk.getBlockDevice();
    const std::uint64_t b = device->getBytesPerBlock();
    const GptHeader primary(blocks01.data() + b);
    const std::uint64_t x = primary.getAlternateLba();
    const std::uint64_t n = device->getBlockCount();
    if (x >= n) {
        disk.probeBlockCount(true, false, true);
        if (x < device->getBlockCount()) {
            device->setBlockCount(x + 1, !device->keepsDriveCapacity());
            disk.extentDisk();
        } else {
            device->setBlockCount(n, false);
        }
    }
    if (x >= device->getBlockCount() || x <= primary.getLastUsableLba() || x < 2
        || primary.getFirstUsableLba() > primary.getLastUsableLba() + 1) {
        return {};
    }
    std::vector<std::uint8_t> alternate(b);
    device->read(x, 1, alternate.data());
    // The alternate array is written back at its place: it must lie between
    // the usable area and the alternate header, never over partitions.
    auto placed = [&](const std::vector<std::uint8_t>& block) {
        const std::uint64_t at = GptHeader(block.data()).getPartitionEntryLba();
        return at >= primary.getLastUsableLba() && at < x && arrayBlocks <= x - at;
    };
    if (!validateAlternateHeader(primary, alternate.data(), checkAlternateCrc) || !placed(alternate)) {
        // A damaged backup is rebuilt in memory from the primary, its array
        // right before its header.
        if (arrayBlocks > x - primary.getLastUsableLba() - 1) {
            return {};
        }
        alternate = mirroredHeaderBlock(primary, x, x - arrayBlocks, b);
        logDiskMessage(kClassName,
                       "The backup GPT header at block " + std::to_string(x)
                           + " is damaged; the primary copy at block 1 was used",
                       nullptr);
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
    return mDevice->setNativeDiskLayout(layout.getPlainLayout());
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
