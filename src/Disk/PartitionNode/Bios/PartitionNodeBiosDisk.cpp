#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"

#include "Disk/PartitionNode/NodeHelpers.h"
#include "Core/Reports/FileStreamInternal.h"
#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/PartitionNode/NativePartitionLayoutData.h"
#include "Disk/PartitionNode/Bios/BiosSystemId.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosSuperdiskDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Bios/MbrBootFile.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"
#include "Disk/StreamDevice/BlockDeviceStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Disk {

namespace {

[[maybe_unused]] const bool kBiosDiskRegistered = registerNodeKind<PartitionNodeBiosDisk, PartitionNodeBiosPartition>();

constexpr const char* kClassName = "PartitionNodeBiosDisk";


// A filesystem boot sector from block 0 (a FAT or NTFS boot record): a jump,
// a sector size, a power-of-two cluster size and reserved sectors.
bool hasFilesystemBootRecord(const std::uint8_t* sector)
{
    if (sector[0] != 0xEB && sector[0] != 0xE9) {
        return false;
    }
    const unsigned bytesPerSector = sector[11] | sector[12] << 8;
    const unsigned sectorsPerCluster = sector[13];
    const unsigned reserved = sector[14] | sector[15] << 8;
    const bool sizes = (bytesPerSector == 512 || bytesPerSector == 1024 || bytesPerSector == 2048
                        || bytesPerSector == 4096)
                       && sectorsPerCluster != 0 && (sectorsPerCluster & (sectorsPerCluster - 1)) == 0;
    const bool ntfs = std::memcmp(sector + 3, "NTFS    ", 8) == 0;
    return sizes && (ntfs || (reserved != 0 && (sector[16] == 1 || sector[16] == 2)));
}

// A signed sector whose four entries are empty and that is a filesystem's
// boot record holds a filesystem, not an empty partition table.
bool isWholeDiskFilesystem(const std::uint8_t* sector)
{
    for (int slot = 0; slot < 4; ++slot) {
        const std::uint8_t* e = sector + 446 + 16 * slot;
        if (std::any_of(e, e + 16, [](std::uint8_t b) { return b != 0; })) {
            return false;
        }
    }
    return hasFilesystemBootRecord(sector);
}

std::vector<std::uint8_t> readBlock(BlockDevice& device, std::uint64_t block)
{
    std::vector<std::uint8_t> bytes(std::max<std::uint64_t>(device.getBytesPerBlock(), kBootSectorSize), 0);
    device.read(block, 1, bytes.data());
    return bytes;
}

// An ext2/3/4 volume from block 0 (its first kilobyte is the boot block,
// zero or boot code without a partition table): the superblock's magic at
// byte 1080 and its block size and block count sane.
bool isWholeDiskExtVolume(BlockDevice& device)
{
    constexpr std::uint64_t kSuperBlock = 1024;
    const std::uint64_t size = device.getBytesPerBlock();
    if (size == 0 || device.getBlockCount() * size < 2 * kSuperBlock)
        return false;
    const std::vector<std::uint8_t> block = readBlock(device, kSuperBlock / size);
    const std::uint8_t* super = block.data() + kSuperBlock % size;
    const auto load32 = [super](std::size_t at) {
        return static_cast<std::uint32_t>(super[at] | super[at + 1] << 8 | super[at + 2] << 16) |
               static_cast<std::uint32_t>(super[at + 3]) << 24;
    };
    const bool magic = super[56] == 0x53 && super[57] == 0xEF;
    return magic && load32(4) != 0 && load32(24) <= 6;
}

void writeZeroBlock(BlockDevice& device, std::uint64_t block)
{
    if (block < device.getBlockCount()) {
        const std::vector<std::uint8_t> zeros(device.getBytesPerBlock(), 0);
        device.write(block, 1, zeros.data());
    }
}

// The disk's boot-code file "MBR.BIN" as a device standing for its block 0:
// only for a disk that lies on exactly one extent of one drive, and a file
// that opens for reading and holds whole blocks, at least one.
std::shared_ptr<BlockDevice> openBootFile(BlockDevice& disk)
{
    const std::vector<DiskExtent> extents = disk.getExtents();
    if (extents.size() != 1 || extents.front().drive == nullptr) {
        return {};
    }
    const std::u16string path = getMbrFilePath(disk, false);
    if (path.empty()) {
        return {};
    }
    const std::uint64_t blockSize = disk.getBytesPerBlock();
    {
        const auto stream = Core::openFileStreamInternal(ExtLib::ucs2ToNarrow(path),
                                                         static_cast<int>(std::ios_base::in | std::ios_base::binary));
        if (!stream) {
            return {};
        }
        const std::int64_t size = stream->sizeGet();
        if (blockSize == 0 || size < static_cast<std::int64_t>(blockSize) ||
            static_cast<std::uint64_t>(size) % blockSize != 0) {
            return {};
        }
    }
    BlockDeviceStreamGeometry geometry;
    geometry.bytesPerSector = blockSize;
    disk.getChsGeometry(geometry.cylinders, geometry.heads, geometry.sectorsPerTrack);
    const DiskDriveDescriptor& drive = *extents.front().drive;
    return BlockDeviceStream::make(path, geometry, 0, 0, 0, drive.getMediaType(), drive.getUserInterfaceId());
}

// Every boot record of the tree but the overlay record, in walk order.
class GetAllBootSectorVisitor : public PartitionNodeVisitor {
public:
    GetAllBootSectorVisitor(BootSectorList& sectors, const PartitionNodeBootRecord* overlay)
        : mSectors(sectors), mOverlay(overlay)
    {
    }

    void handlePartitionNodeBootRecord(PartitionNodeBootRecord& node) override
    {
        if (&node == mOverlay) {
            return;
        }
        BootSector sector;
        std::memcpy(sector.data(), node.getSectorData(), sector.size());
        mSectors.push_back(sector);
    }

private:
    BootSectorList& mSectors;
    const PartitionNodeBootRecord* mOverlay;
};

} // namespace

PartitionNodeBiosDisk::PartitionNodeBiosDisk(const std::shared_ptr<BlockDevice>& diskDevice,
                                             const std::shared_ptr<BlockDevice>& area, const std::uint8_t* bootCode,
                                             std::uint32_t windows9xId, std::uint32_t windowsNtId, bool useBootFile)
    : PartitionNodeBiosPartition(area, nullptr, 0, 0)
{
    Core::TraceScope scope(kClassName, "ctor");
    // With a boot-code file, block 0 is the file's: the disk's own stays.
    const std::shared_ptr<BlockDevice> bootFile = useBootFile ? openBootFile(*diskDevice) : nullptr;
    const std::shared_ptr<BlockDevice>& recordDevice = bootFile != nullptr ? bootFile : area;
    writeZeroBlock(*area, 1);
    writeZeroBlock(*area, 6);
    writeZeroBlock(*recordDevice, 0);
    mOwnRecord = std::make_shared<PartitionNodeBootRecord>(recordDevice, 0, true, 4);
    if (bootCode != nullptr) {
        mOwnRecord->setBootCode(bootCode);
    }
    mOwnRecord->setWindows9xId(windows9xId);
    mOwnRecord->setWindowsNtId(windowsNtId);
    mOwnRecord->flush();
    mReserved = 1;
    const auto t = static_cast<std::int64_t>(area->getBlockCount());
    mContainer = std::make_shared<PartitionNodeBiosPartitionContainerMaster>(makeWindow(area, 1, t - 1), 1, mOwnRecord, 0);
}

PartitionNodeBiosDisk::PartitionNodeBiosDisk(const std::shared_ptr<BlockDevice>& diskDevice,
                                             const std::shared_ptr<BlockDevice>& area, std::int64_t reservedBlocks,
                                             const std::shared_ptr<PartitionNodeBootRecord>& bootRecord,
                                             const std::shared_ptr<PartitionNodeBootRecord>& overlay,
                                             std::uint64_t reportedCount)
    : PartitionNodeBiosPartition(area, nullptr, 0, 0), mReserved(reservedBlocks), mOwnRecord(bootRecord),
      mOverlay(overlay)
{
    Core::TraceScope scope(kClassName, "loadCtor");
    const auto t = static_cast<std::int64_t>(area->getBlockCount());
    auto master = std::make_shared<PartitionNodeBiosPartitionContainerMaster>(
        makeWindow(area, mReserved, t - mReserved), mReserved, mOwnRecord, 0);
    mContainer = master;
    if (diskDevice->getBlockCount() > reportedCount) {
        const std::int64_t length = master->adjustBlockCount(static_cast<std::int64_t>(reportedCount) - mReserved);
        if (BlockDeviceExtent* extent = area->getExtent(0)) {
            area->setExtentEnd(0, static_cast<std::uint64_t>(extent->getStart() + mReserved + length));
        }
        diskDevice->setBlockCount(static_cast<std::uint64_t>(mReserved + length),
                                !diskDevice->keepsDriveCapacity());
    }
}

PartitionNodeBiosDisk::PartitionNodeBiosDisk(Kind kind, const std::shared_ptr<BlockDevice>& extent,
                                             const std::shared_ptr<PartitionNodeBootRecord>& holder,
                                             std::uint64_t slot, std::uint64_t level, bool lbaOnly,
                                             const std::uint8_t* sector)
    : PartitionNodeBiosPartition(extent, holder, slot, level)
{
    Core::TraceScope scope(kClassName, sector != nullptr ? "loadConstructor" : "constructor");
    mOwnRecord = sector != nullptr ? std::make_shared<PartitionNodeBootRecord>(extent, 0, false, 2, sector)
                                   : std::make_shared<PartitionNodeBootRecord>(extent, 0, false, 2);
    const auto t = static_cast<std::int64_t>(extent->getBlockCount());
    const std::shared_ptr<BlockDevice> area = makeWindow(extent, 1, t - 1);
    if (kind == Kind::Extended) {
        const bool ownLbaOnly = !isChsSystemId(holder->getSystemId(slot));
        mContainer = std::make_shared<PartitionNodeBiosPartitionContainerExtended>(area, 1, mOwnRecord, level,
                                                                                   ownLbaOnly);
    } else {
        mContainer = std::make_shared<PartitionNodeBiosPartitionContainerAuxiliary>(area, 1, mOwnRecord, level,
                                                                                    lbaOnly);
    }
}

PartitionNodeBiosDisk::~PartitionNodeBiosDisk()
{
    Core::TraceScope scope(kClassName, "destructor");
    mContainer.reset();
    mOverlay.reset();
    mOwnRecord.reset();
}

PartitionNodePtr PartitionNodeBiosDisk::load(PartitionNodeDisk& disk, bool useBootFile)
{
    Core::TraceScope scope(kClassName, "load");
    const std::shared_ptr<BlockDevice> device = disk.getBlockDevice();
    const auto t = static_cast<std::int64_t>(device->getBlockCount());
    if (t < 2) {
        return {};
    }
    const std::shared_ptr<BlockDevice> area = makeWindow(device, 0, t);

    std::int64_t reserved = 1;
    std::shared_ptr<PartitionNodeBootRecord> record;
    std::shared_ptr<PartitionNodeBootRecord> overlay;
    const std::vector<std::uint8_t> block0 = readBlock(*area, 0);
    if (isPartitionTableSector(block0.data()) && !isWholeDiskFilesystem(block0.data())) {
        record = std::make_shared<PartitionNodeBootRecord>(area, 0, true, 4, block0.data());
        if (record->getSystemId(0) == 0x55) {
            const std::vector<std::uint8_t> block1 = readBlock(*area, 1);
            if (isPartitionTableSector(block1.data())) {
                overlay = record;
                record = std::make_shared<PartitionNodeBootRecord>(area, 1, true, 4, block1.data());
                reserved = 2;
            }
        }
    }
    if (useBootFile) {
        // A boot-code file with a valid table stands for the disk's record;
        // the record is read from and flushed to the file from then on.
        if (const std::shared_ptr<BlockDevice> bootFile = openBootFile(*device)) {
            const std::vector<std::uint8_t> fileBlock = readBlock(*bootFile, 0);
            if (isPartitionTableSector(fileBlock.data())) {
                record = std::make_shared<PartitionNodeBootRecord>(bootFile, 0, true, 4, fileBlock.data());
            }
        }
    }
    if (record == nullptr) {
        if (isBootSector(block0.data()) || isWholeDiskFilesystem(block0.data()) || isWholeDiskExtVolume(*area)) {
            return std::make_shared<PartitionNodeBiosSuperdiskDisk>(area);
        }
        return {};
    }

    const std::uint64_t reported = disk.probeBlockCount(true, false, true);
    area->setExtentEnd(0, device->getBlockCount());
    auto node = std::make_shared<PartitionNodeBiosDisk>(device, area, reserved, record, overlay, reported);
    if (reported < device->getBlockCount()) {
        disk.extentDisk();
    }
    return node;
}

PartitionNodeRole PartitionNodeBiosDisk::getRole() const
{
    return getBootRecord() == nullptr ? PartitionNodeRole::Disk : PartitionNodeBiosPartition::getRole();
}

PartitionNodeFormat PartitionNodeBiosDisk::getFormat() const
{
    return getBootRecord() == nullptr ? PartitionNodeFormat::BiosDisk : PartitionNodeBiosPartition::getFormat();
}

bool PartitionNodeBiosDisk::isContainer() const { return true; }

std::uint64_t PartitionNodeBiosDisk::getChildCount() const
{
    return mOverlay != nullptr ? 3 : 2;
}

PartitionNodePtr PartitionNodeBiosDisk::getChild(std::uint64_t index) const
{
    if (mOverlay != nullptr) {
        if (index == 0) {
            return mOverlay;
        }
        --index;
    }
    if (index == 0) {
        return mOwnRecord;
    }
    return mContainer;
}

bool PartitionNodeBiosDisk::canSetFinish(std::int64_t newFinish) const
{
    const std::int64_t length = newFinish - getStart();
    if (length <= mReserved) {
        return false;
    }
    const bool saved = mContainer->isResizeAllowed();
    mContainer->allowResize(true);
    const bool answer = mContainer->canSetFinish(length);
    mContainer->allowResize(saved);
    return answer;
}

void PartitionNodeBiosDisk::setFinish(std::int64_t newFinish)
{
    Core::TraceScope scope(kClassName, "setFinish");
    const std::int64_t length = newFinish - getStart();
    mContainer->setFinish(length - mReserved);
    PartitionNode::setFinish(newFinish);
}

bool PartitionNodeBiosDisk::doAcceptPre(PartitionNodeVisitor& visitor)
{
    return visitor.handlePartitionNodeBiosDiskPre(*this);
}

void PartitionNodeBiosDisk::doAcceptPost(PartitionNodeVisitor& visitor)
{
    visitor.handlePartitionNodeBiosDiskPost(*this);
}

bool PartitionNodeBiosDisk::prepareDeleteChild(std::uint64_t)
{
    return mDeleting;
}

bool PartitionNodeBiosDisk::prepareForDeletion()
{
    Core::TraceScope scope(kClassName, "prepareForDeletion");
    if (!mContainer->releaseExtent()) {
        return false;
    }
    mDeleting = true;
    for (std::uint64_t i = 0; i < getChildCount(); ++i) {
        deleteChild(i);
    }
    return true;
}

bool PartitionNodeBiosDisk::prepareForTruncate(std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "truncateContents");
    if (!mContainer->truncateExtent(newCount - mReserved)) {
        return false;
    }
    mContainer->setFinish(newCount - mReserved);
    return true;
}

void PartitionNodeBiosDisk::expandTo(std::int64_t newCount)
{
    Core::TraceScope scope(kClassName, "expandContents");
    mContainer->setFinish(newCount - mReserved);
}

bool PartitionNodeBiosDisk::updateNativeDiskLayout()
{
    Core::TraceScope scope(kClassName, "updateNativeDiskLayout");
    const std::shared_ptr<BlockDevice> device = mOwnRecord->getBlockDevice();
    if (!device->supportsNativeDiskLayout()) {
        return false;
    }
    BootSectorList sectors;
    GetAllBootSectorVisitor visitor(sectors, mOverlay.get());
    accept(visitor);
    NativeMbrBiosPartitionLayoutData layout(sectors);
    return device->setNativeDiskLayout(layout.getPlainLayout());
}

} // namespace Tovra::Disk
