/*
 * Lays out a new ext2/3/4 filesystem from a source superblock, hands out its blocks and inodes,
 * and writes its metadata. The constructors first settle the geometry and group descriptors in
 * memory, then zero the inode tables on the destination and create the first inodes. While files
 * are copied, the allocation methods move two cursors over the groups and keep the counts in
 * descriptors and superblock in step. Bitmaps, superblock copies and descriptors reach the disk in
 * SyncExt2FileSystem, so it must run after the last allocation. The allocator relies on one rule
 * throughout: the used blocks and inodes of a group form a prefix, and what is free lies behind
 * it.
 */
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"

#include "Core/Trace.h"
#include "Filesystem/Ext/ExtSuperBlock.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/ExtentPlacement.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/base/GError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

namespace Tovra::Ext {

namespace {

constexpr const char* kClassName = "Ext2FileSystem";
// Inode tables are zeroed in pieces of this many blocks: 32 KiB a write with 4096-byte blocks.
constexpr std::uint32_t kScratchBlocks = 8;
// The inode number ext reserves for the blocks kept back for descriptor growth.
constexpr std::uint32_t kResizeInode = 7;
// The superblock's RAID hints, in blocks.
constexpr std::size_t kRaidStride = 0x164;
constexpr std::size_t kRaidStripeWidth = 0x170;
// The fewest blocks of a journal.
constexpr std::uint64_t kLeastJournalBlocks = 1024;

// Free-count halves of the 64-byte descriptor form.
constexpr std::size_t kFreeBlocksHigh = 0x2C;
constexpr std::size_t kFreeInodesHigh = 0x2E;
constexpr std::size_t kUsedDirectoriesHigh = 0x30;

// Division rounded up, for counts of blocks or groups: 10 items at 4 each need 3. b must not be
// zero.
std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// A source superblock whose geometry the layout cannot take raises.
void checkSourceGeometry(const std::uint8_t* sb)
{
    // The later arithmetic divides by these fields and shifts by them, so they are tested before a
    // layout starts. A group may have at most 8 * blockSize blocks because one bitmap block
    // describes it: 32768 with 4096-byte blocks. The flex exponent is kept below 16, which bounds
    // the shift in flexSize.
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    const std::uint32_t inodeSize = InodeSize(sb);
    const std::uint32_t perGroup = Core::loadLittleEndian32(sb + Sb::kBlocksPerGroup);
    const bool usable =
        blockSize >= 1024 && blockSize <= 65536 && inodeSize >= In::kBaseSize && inodeSize <= blockSize &&
        (inodeSize & (inodeSize - 1)) == 0 && perGroup >= 256 && perGroup <= 8 * blockSize && perGroup % 8 == 0 &&
        Core::loadLittleEndian32(sb + Sb::kInodesCount) != 0 &&
        Core::loadLittleEndian32(sb + Sb::kBlocksCount) > Core::loadLittleEndian32(sb + Sb::kFirstDataBlock) &&
        Core::loadLittleEndian32(sb + Sb::kFirstDataBlock) == (blockSize == 1024 ? 1u : 0u) &&
        sb[Sb::kLogGroupsPerFlex] < 16;
    // The geometry is judged before the 64-bit block count is looked at, since the fields above
    // are the ones both block-size forms share.
    if (!usable)
        raiseSystemErrorText(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                             "Unable to access Linux partition: its superblock describes no usable geometry");
    // Block numbers here are 32-bit: a larger source is refused, never cut to its low half.
    if (Filesystem::ExtSuperBlock(sb, Filesystem::ExtSuperBlock::kSize).getBlocksCount() > 0xFFFFFFFFu)
        raiseSystemErrorText(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION),
                             "Unable to access Linux partition: it has blocks beyond 2^32");
}

// The checksum features of a source superblock, which a new filesystem is
// written without: the copy writes no checksums.
std::string clearedFeatureNames(const std::uint8_t* sb)
{
    const std::uint32_t roCompat = Core::loadLittleEndian32(sb + Sb::kRoCompat);
    std::string names;
    // Joins the names with commas: a source with both features gives "metadata_csum,uninit_bg",
    // one with neither gives an empty string.
    auto add = [&names](bool present, const char* name) {
        if (!present)
            return;
        if (!names.empty())
            names += ',';
        names += name;
    };
    add((roCompat & Sb::kRoCompatMetadataChecksums) != 0, "metadata_csum");
    add((roCompat & Sb::kRoCompatGroupChecksums) != 0, "uninit_bg");
    return names;
}

} // namespace

// Works in memory and writes nothing to the destination, so refuseDataThatDoesNotFit can build
// layouts just to compare their room. The order matters: options first, then block size, features,
// descriptor size and reserved blocks, and at last the geometry, which depends on them.
Ext2FileSystem::Ext2FileSystem(ExtDriverContext& driver, const std::uint8_t* sourceSuperBlock,
                               std::uint64_t destinationSectors, std::uint32_t newBlockSize, LayoutOnly)
    : driver_(driver)
{
    Core::TraceScope scope("Ext2FileSystem ctor");
    checkSourceGeometry(sourceSuperBlock);
    std::memcpy(superblock_.data(), sourceSuperBlock, superblock_.size());
    std::uint8_t* sb = superblock_.data();
    readOptions();
    // Named from the source's features, before the lines below clear some of them.
    typeText_ = IsExt4(sb) ? "ext4" : HasJournal(sb) ? "ext3" : "ext2";

    const std::uint32_t sourceBlockSize = superBlockBlockSize(sourceSuperBlock);
    if (newBlockSize != 0 && newBlockSize != sourceBlockSize)
        changeBlockSize(newBlockSize);
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    // The names are collected before the bits are cleared; afterwards the superblock no longer
    // tells what was dropped.
    clearedFeatures_ = clearedFeatureNames(sb);
    Core::storeLittleEndian32(sb + Sb::kRoCompat, Core::loadLittleEndian32(sb + Sb::kRoCompat) &
                                                      ~(Sb::kRoCompatGroupChecksums | Sb::kRoCompatMetadataChecksums));
    // Superblock copies go where sparse superblocks put them, and a new
    // filesystem has no orphans to keep a file for.
    Core::storeLittleEndian32(sb + Sb::kCompat, Core::loadLittleEndian32(sb + Sb::kCompat) &
                                                    ~(Sb::kCompatSparseSuper2 | Sb::kCompatOrphanFile));
    Core::storeLittleEndian32(sb + Sb::kRoCompat,
                              Core::loadLittleEndian32(sb + Sb::kRoCompat) & ~Sb::kRoCompatOrphanPresent);
    Core::storeLittleEndian32(sb + Sb::kBackupGroups, 0);
    Core::storeLittleEndian32(sb + Sb::kBackupGroups + 4, 0);
    Core::storeLittleEndian32(sb + Sb::kOrphanFileInode, 0);
    // Needs the final block size and feature bits. The reserved block count in turn depends on how
    // many descriptors fit in a block.
    descriptorSize_ = groupDescriptorSize(sb);
    reservedGdt_ = reservedDescriptorBlocks(descriptorSize_);
    Core::storeLittleEndian16(sb + Sb::kReservedGdtBlocks, static_cast<std::uint16_t>(reservedGdt_));

    // Bytes per inode of the source, taken from the untouched source superblock because the copy
    // may already count in another block size. For example, 1,000,000 blocks of 4096 bytes with
    // 250,000 inodes give 16384. The divisor is nonzero, as checkSourceGeometry has tested.
    const double ratio = static_cast<double>(Core::loadLittleEndian32(sourceSuperBlock + Sb::kBlocksCount)) *
                         sourceBlockSize / Core::loadLittleEndian32(sourceSuperBlock + Sb::kInodesCount);
    // With noWrite_ set, the source's own block count stays, converted if the block size changed.
    // Otherwise the destination decides: 2,097,152 sectors at 8 sectors per 4096-byte block give
    // 262,144 blocks, and a remainder smaller than a block is left unused.
    if (!noWrite_) {
        const std::uint64_t blocks = destinationSectors / (blockSize / 512);
        Core::storeLittleEndian32(sb + Sb::kBlocksCount,
                                  static_cast<std::uint32_t>(std::min<std::uint64_t>(blocks, 0xFFFFFFFFu)));
    }
    // The high halves of a 64-bit filesystem's counts: the new one stays below 2^32 blocks.
    Core::storeLittleEndian32(sb + Sb::kBlocksCountHigh, 0);
    Core::storeLittleEndian32(sb + Sb::kBlocksCountHigh + 4, 0);
    Core::storeLittleEndian32(sb + Sb::kBlocksCountHigh + 8, 0);
    // Five percent of the blocks are reserved unless the source's count is to be kept. The product
    // is formed in 64 bits, as five times a 32-bit count can overflow.
    if (!sameReservedBlocks_)
        Core::storeLittleEndian32(sb + Sb::kReservedBlocks,
                                  static_cast<std::uint32_t>(static_cast<std::uint64_t>(getBlocksCount()) * 5 / 100));
    // Fragments are kept the same size as blocks.
    Core::storeLittleEndian32(sb + Sb::kLogFragmentSize, Core::loadLittleEndian32(sb + Sb::kLogBlockSize));

    // ComputeGeometry sets the group count, table size, descriptor blocks and flex size that
    // BuildGroupDescriptors reads, and may still lower the block count, so the two cannot be
    // swapped.
    ComputeGeometry(ratio, Core::loadLittleEndian32(sourceSuperBlock + Sb::kInodesCount));
    BuildGroupDescriptors();
}

// Delegates the layout, then puts the first structures in place. ZeroInodeTables needs scratch_ to
// be sized already, and must come before the inode writes, which it would otherwise wipe out.
Ext2FileSystem::Ext2FileSystem(ExtDriverContext& driver, const std::uint8_t* sourceSuperBlock,
                               std::uint64_t destinationSectors, std::uint32_t newBlockSize)
    : Ext2FileSystem(driver, sourceSuperBlock, destinationSectors, newBlockSize, LayoutOnly{})
{
    // A check builds the filesystem in memory only: it shows no creation lines.
    if (!imageAll_ && !noWrite_)
        driver_.displayMessage(MSG_LINUX_CREATING_EXT2_FILESYSTEM, typeText_.c_str());
    const std::uint32_t blockSize = superBlockBlockSize(superblock_.data());
    scratch_.assign(static_cast<std::size_t>(kScratchBlocks) * blockSize, 0);
    // Tells the driver whether directory entries of this filesystem carry a file type, as the
    // superblock's feature bit says.
    driver_.fileTypeInEntries =
        (Core::loadLittleEndian32(superblock_.data() + Sb::kIncompat) & Sb::kIncompatFileType) != 0;
    ZeroInodeTables();
    // Inode 1 is the one ext reserves for bad blocks; it gets times but no blocks.
    writeEmptyInode(1);
    // The resize inode takes the first block that is allocated, so blocksForFiles counts one block
    // fewer when descriptor blocks are reserved.
    if (reservedGdt_ != 0)
        CreateResizeInode();
    if (!noWrite_)
        driver_.clearMessage();
}

// Rewrites the fields that depend on the block size while keeping the byte size of the filesystem.
// Going from 1024 to 4096 makes the log 2, the first data block 0 and a group 32768 blocks, and
// turns a count of 1,000,000 blocks into 250,000. The new size should be a power of two of at
// least 1024, since the log is found by doubling.
void Ext2FileSystem::changeBlockSize(std::uint32_t blockSize)
{
    std::uint8_t* sb = superblock_.data();
    // Read before the log field is overwritten, because the scaling below needs the old size.
    const std::uint64_t from = superBlockBlockSize(sb);
    std::uint32_t log = 0;
    while ((1024u << log) < blockSize)
        ++log;
    Core::storeLittleEndian32(sb + Sb::kLogBlockSize, log);
    Core::storeLittleEndian32(sb + Sb::kLogFragmentSize, log);
    Core::storeLittleEndian32(sb + Sb::kFirstDataBlock, blockSize == 1024 ? 1 : 0);
    Core::storeLittleEndian32(sb + Sb::kBlocksPerGroup, 8 * blockSize);
    Core::storeLittleEndian32(sb + Sb::kFragmentsPerGroup, 8 * blockSize);
    // from is 64 bits wide, so the product cannot overflow before the division; a part of a block
    // is rounded away.
    const auto scaled = [&](std::size_t field) {
        Core::storeLittleEndian32(sb + field,
                                  static_cast<std::uint32_t>(Core::loadLittleEndian32(sb + field) * from / blockSize));
    };
    scaled(Sb::kBlocksCount);
    scaled(Sb::kReservedBlocks);
    scaled(Sb::kFreeBlocks);
    // RAID hints count the source's blocks.
    Core::storeLittleEndian16(sb + kRaidStride, 0);
    Core::storeLittleEndian32(sb + kRaidStripeWidth, 0);
}

// The smallest power of two from 1024 up that is below neither the source's block size nor the
// destination's sector. A 1024-byte source on 4096-byte sectors gives 4096, and 0 means that more
// than 65536 would be needed.
std::uint32_t Ext2FileSystem::blockSizeFor(std::uint32_t sourceBlockSize, std::uint64_t sectorBytes)
{
    std::uint64_t size = 1024;
    while (size < sourceBlockSize || size < sectorBytes)
        size *= 2;
    return size > 65536 ? 0 : static_cast<std::uint32_t>(size);
}

// Converts the journal's size in bytes to blocks, rounded up and held to the minimum: 128 MiB in
// 4096-byte blocks is 32768, while 4 MiB in 65536-byte blocks would be 64 and becomes 1024.
std::uint32_t Ext2FileSystem::newJournalBlocks(std::uint64_t bytes, std::uint32_t blockSize)
{
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(ceilDiv(bytes, blockSize), kLeastJournalBlocks, 0xFFFFFFFFu));
}

// The room of a fresh layout before a file is placed. It is read from the superblock's total, so
// calling it later gives what is left then, still less one.
std::uint64_t Ext2FileSystem::blocksForFiles() const
{
    // The resize inode takes its double-indirect block from the free ones.
    const std::uint32_t free = Core::loadLittleEndian32(superblock_.data() + Sb::kFreeBlocks);
    return reservedGdt_ != 0 && free != 0 ? free - 1 : free;
}

std::uint64_t Ext2FileSystem::inodesForFiles() const
{
    return Core::loadLittleEndian32(superblock_.data() + Sb::kFreeInodes);
}

// Compares an estimate of the source's data with the room in the destination's layout, both built
// in memory. The estimate leans to the high side, so that a copy which would run out of blocks
// halfway is refused before it begins.
void Ext2FileSystem::refuseDataThatDoesNotFit(ExtDriverContext& driver, const std::uint8_t* sourceSuperBlock,
                                              std::uint64_t destinationSectors, std::uint32_t newBlockSize)
{
    Core::TraceScope scope(kClassName, "refuseDataThatDoesNotFit");
    const std::uint8_t* sb = sourceSuperBlock;
    const std::uint64_t blockSize = superBlockBlockSize(sb);
    const std::uint64_t sourceBlocks = Core::loadLittleEndian32(sb + Sb::kBlocksCount);
    // The source's own metadata, as a filesystem of its size is laid out:
    // what is used beyond it is files, directories and the journal.
    const Ext2FileSystem source(driver, sb, sourceBlocks * (blockSize / 512), 0, LayoutOnly{});
    const std::uint64_t metadata =
        source.getBlocksCount() - std::min(source.blocksForFiles(), std::uint64_t{source.getBlocksCount()});
    // The free count is capped at the block count, so a superblock with inconsistent numbers gives
    // zero used blocks and not a huge wrapped value. The inode count below is guarded in the same
    // way.
    const std::uint64_t used =
        sourceBlocks - std::min<std::uint64_t>(Core::loadLittleEndian32(sb + Sb::kFreeBlocks), sourceBlocks);
    std::uint64_t data = used > metadata ? used - metadata : 0;
    const std::uint64_t inodes =
        Core::loadLittleEndian32(sb + Sb::kInodesCount) -
        std::min(Core::loadLittleEndian32(sb + Sb::kFreeInodes), Core::loadLittleEndian32(sb + Sb::kInodesCount));
    // Inodes below the first ordinary one are reserved in the new filesystem as well, and
    // inodesForFiles already leaves them out. With a first inode of 11, ten are subtracted.
    const std::uint64_t reserved = std::max<std::uint32_t>(Core::loadLittleEndian32(sb + Sb::kFirstInode), 11) - 1;
    const std::uint64_t files = inodes > reserved ? inodes - reserved : 0;

    const Ext2FileSystem destination(driver, sb, destinationSectors, newBlockSize, LayoutOnly{});
    const std::uint64_t newSize = superBlockBlockSize(destination.superBlock());
    if (newSize != blockSize) {
        // In larger blocks each file and directory may end in a part of one,
        // and the journal is made anew of at least its fewest blocks.
        data = ceilDiv(data * blockSize, newSize) + inodes + (HasJournal(sb) ? kLeastJournalBlocks : 0);
    }
    // Data goes in pieces of a record's size, which a group's last few
    // blocks may not take; a file's runs split at 2048 blocks and at group
    // ends may need extent tree blocks its source did not.
    const std::uint64_t piece = std::max<std::uint64_t>(kLargestPiece / newSize, 1);
    const std::uint64_t groups = static_cast<std::uint64_t>(destination.getGroupCount());
    // Adds up to piece - 1 unusable blocks per group, one tree block per run of data and one more
    // per group. With 100,000 data blocks, 10 groups, pieces of 16 blocks and runs of 2048, that
    // is 100,000 + 150 + 49 + 10 = 100,209.
    const std::uint64_t need =
        data + groups * (piece - 1) + (data + kLongestPlacedRun - 1) / kLongestPlacedRun + groups;
    if (need > destination.blocksForFiles() || files > destination.inodesForFiles())
        raiseSystemError(static_cast<int>(ERROR_LINUX_EXT2_PARTITION_TOO_SMALL), destination.typeText_.c_str());
}

// Takes copies of the driver's options. The layout constructor calls it before the first step that
// depends on one of them.
void Ext2FileSystem::readOptions()
{
    const ExtOptions& options = driver_.options;
    imageAll_ = options.imageAll;
    resizeRequested_ = options.resizeRequested;
    noWrite_ = options.noWrite;
    sameReservedBlocks_ = options.sameReservedBlocks;
    touchSuper_ = options.touchSuper;
    onlineResizeMb_ = options.onlineResizeMb;
}

// Settles how many blocks behind the descriptors are kept for later growth, and makes the
// resize-inode feature bit agree: it is set exactly when the result is not zero.
std::uint32_t Ext2FileSystem::reservedDescriptorBlocks(std::uint32_t descriptorSize)
{
    std::uint8_t* sb = superblock_.data();
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    std::uint64_t reserved = Core::loadLittleEndian16(sb + Sb::kReservedGdtBlocks);
    if (resizeRequested_) {
        if (onlineResizeMb_ <= 0) {
            reserved = 0;
        } else {
            // The descriptor blocks that a filesystem of the requested size needs. For 1,048,576
            // MiB with 4096-byte blocks, 32768 blocks per group and 32-byte descriptors, that is
            // 8192 groups at 128 per block, so 64. A larger number already in the source is kept.
            const std::uint64_t need =
                (static_cast<std::uint64_t>(onlineResizeMb_) * (1u << 20) / blockSize / getBlocksPerGroup()) /
                (blockSize / descriptorSize);
            reserved = std::max(reserved, need);
        }
    } else if ((Core::loadLittleEndian32(sb + Sb::kCompat) & Sb::kCompatResizeInode) == 0) {
        reserved = 0;
    }
    // One block of 4-byte pointers lists the reserved blocks in CreateResizeInode, so there can be
    // no more than it has slots: 1024 with 4096-byte blocks.
    reserved = std::min<std::uint64_t>(reserved, blockSize / 4);
    std::uint32_t compat = Core::loadLittleEndian32(sb + Sb::kCompat) & ~Sb::kCompatResizeInode;
    if (reserved != 0)
        compat |= Sb::kCompatResizeInode;
    Core::storeLittleEndian32(sb + Sb::kCompat, compat);
    return static_cast<std::uint32_t>(reserved);
}

std::uint32_t Ext2FileSystem::getBlocksCount() const
{
    return Core::loadLittleEndian32(superblock_.data() + Sb::kBlocksCount);
}
std::uint32_t Ext2FileSystem::getInodesCount() const
{
    return Core::loadLittleEndian32(superblock_.data() + Sb::kInodesCount);
}
std::uint32_t Ext2FileSystem::getInodesPerGroup() const
{
    return Core::loadLittleEndian32(superblock_.data() + Sb::kInodesPerGroup);
}
std::uint32_t Ext2FileSystem::getBlocksPerGroup() const
{
    return Core::loadLittleEndian32(superblock_.data() + Sb::kBlocksPerGroup);
}
std::uint32_t Ext2FileSystem::getFirstDataBlock() const
{
    return Core::loadLittleEndian32(superblock_.data() + Sb::kFirstDataBlock);
}
std::uint32_t Ext2FileSystem::getReservedDescriptorBlocks() const
{
    return reservedGdt_;
}

// Finds how many groups share one area for bitmaps and tables; 1 means that each group holds its
// own. The result may not be a power of two, because it is capped at the group count: sets of 16
// on 5 groups become 5.
std::uint32_t Ext2FileSystem::flexSize(std::uint64_t groups, std::uint64_t tableBlocks, std::uint64_t reserved) const
{
    const std::uint8_t* sb = superblock_.data();
    if ((Core::loadLittleEndian32(sb + Sb::kIncompat) & Sb::kIncompatFlexGroups) == 0)
        return 1;
    // The leader of a set holds the bitmaps and tables of the set: fewer
    // members when there are fewer groups or their metadata would not fit.
    std::uint64_t flex = std::min<std::uint64_t>(1u << sb[Sb::kLogGroupsPerFlex], groups);
    // Halves the set until its metadata, the superblock copy with descriptors and 50 spare blocks
    // fit in one group. With 8192 blocks per group, 512-block tables and 259 reserved, 16 groups
    // need 8533 and are too many, while 8 need 4421 and fit.
    while (flex > 1 && flex * (tableBlocks + 2) + reserved + 50 > getBlocksPerGroup())
        flex /= 2;
    return static_cast<std::uint32_t>(flex);
}

// The value ComputeGeometry settled on, which can be smaller than the superblock's exponent says.
// Code that locates group metadata must use this one.
std::uint32_t Ext2FileSystem::flexSize() const
{
    return layoutFlex_;
}

// Without touchSuper_ the new inodes take the source's last write time, so their stamps do not
// depend on when the copy runs.
std::uint32_t Ext2FileSystem::timeStamp() const
{
    return touchSuper_ ? static_cast<std::uint32_t>(std::time(nullptr))
                       : Core::loadLittleEndian32(superblock_.data() + Sb::kWriteTime);
}

bool Ext2FileSystem::GroupHasSuperBlock(std::uint32_t group) const
{
    return groupHasSuperBlock(superblock_.data(), group);
}

// Derives groups, descriptor blocks and inode tables from the block count. For 262,144 blocks of
// 4096 bytes at 16384 bytes per inode, with 256-byte inodes, it finds 8 groups, 65,536 inodes,
// 8192 per group and tables of 512 blocks. The results are stored on each pass, because a
// shortened filesystem needs them anew.
void Ext2FileSystem::ComputeGeometry(double ratio, std::uint64_t sourceInodes)
{
    Core::TraceScope scope(kClassName, "ComputeGeometry");
    std::uint8_t* sb = superblock_.data();
    const std::uint64_t blockSize = superBlockBlockSize(sb);
    const std::uint64_t inodeSize = InodeSize(sb);
    const std::uint64_t perGroup = getBlocksPerGroup();
    const std::uint64_t first = getFirstDataBlock();
    for (;;) {
        const std::uint64_t blocks = getBlocksCount();
        // No groups are left when the count does not exceed the first data block. That also
        // catches a single group whose too-small tail was cut off in the pass before.
        const std::uint64_t n = blocks > first ? ceilDiv(blocks - first, perGroup) : 0;
        if (n == 0)
            raiseSystemError(static_cast<int>(ERROR_LINUX_EXT2_PARTITION_TOO_SMALL), typeText_.c_str());
        const std::uint64_t g = ceilDiv(n, blockSize / descriptorSize_);
        // A dense source may hold more inodes than blocks: the cap keeps them.
        std::uint64_t inodes =
            std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(static_cast<double>(blockSize * blocks) / ratio)),
                                    std::max<std::uint64_t>(blocks, sourceInodes));
        // Inodes are shared out evenly and rounded up to fill whole table blocks, then down to a
        // multiple of 8 for whole bitmap bytes. If that leaves none, the clamp restores 8; its
        // upper bound is what one bitmap block can describe. The table size is computed again
        // because the number may have changed.
        std::uint64_t perGroupInodes = ceilDiv(inodes, n);
        std::uint64_t tableBlocks = ceilDiv(perGroupInodes * inodeSize, blockSize);
        perGroupInodes = (tableBlocks * blockSize / inodeSize) & ~std::uint64_t{7};
        perGroupInodes = std::clamp<std::uint64_t>(perGroupInodes, 8, 8 * blockSize);
        tableBlocks = ceilDiv(perGroupInodes * inodeSize, blockSize);
        const std::uint64_t flex = flexSize(n, tableBlocks, g + reservedGdt_ + 1);
        layoutFlex_ = static_cast<std::uint32_t>(flex);
        groupCount_ = static_cast<std::int32_t>(n);
        descriptorBlocks_ = static_cast<std::uint32_t>(g);
        inodeTableBlocks_ = static_cast<std::int32_t>(tableBlocks);
        Core::storeLittleEndian32(sb + Sb::kInodesPerGroup, static_cast<std::uint32_t>(perGroupInodes));
        Core::storeLittleEndian32(sb + Sb::kInodesCount, static_cast<std::uint32_t>(perGroupInodes * n));
        Core::storeLittleEndian32(sb + Sb::kFreeInodes, static_cast<std::uint32_t>(perGroupInodes * n));

        const std::uint64_t last = (blocks - first) % perGroup;
        // The last group holds a superblock copy and descriptors only where copies go.
        std::uint64_t overhead = tableBlocks + 2;
        if (GroupHasSuperBlock(static_cast<std::uint32_t>(n - 1)))
            overhead += g + reservedGdt_ + 1;
        // A last group that leads a set of flexible groups holds the
        // bitmaps and tables of the whole set.
        if (n > 1 && flex > 1 && (n - 1) % flex == 0)
            overhead += (flex - 1) * (tableBlocks + 2);
        // A lone group cannot be dropped in favour of the ones before it, so one too small for its
        // own metadata is refused here.
        if (n == 1 && last != 0 && last < overhead + (flex - 1) * (tableBlocks + 2))
            raiseSystemError(static_cast<int>(ERROR_LINUX_EXT2_PARTITION_TOO_SMALL), typeText_.c_str());
        // Zero means that the last group is full. A partial one is kept if at least 50 blocks
        // remain beside its metadata.
        if (last == 0 || last >= overhead + 50)
            return;
        // Cuts off the short last group and starts over. With 300 blocks in it and an overhead of
        // 458, those 300 are given up. The next pass then finds whole groups, or none, so the loop
        // ends after two passes at most.
        Core::storeLittleEndian32(sb + Sb::kBlocksCount, static_cast<std::uint32_t>(blocks - last));
    }
}

// With 1024-byte blocks, block 0 lies before group 0, so group 1 starts at 8193; with larger
// blocks the groups start at multiples of the group size.
std::uint32_t Ext2FileSystem::groupFirstBlock(std::uint32_t group) const
{
    return getFirstDataBlock() + group * getBlocksPerGroup();
}

// The length of the last group is set by BuildGroupDescriptors, so this holds once that has run.
std::uint32_t Ext2FileSystem::groupSize(std::uint32_t group) const
{
    return static_cast<std::int32_t>(group) + 1 == groupCount_ ? blocksInLastGroup_ : getBlocksPerGroup();
}

// The group number is not tested here: it must be below groupCount_, the range for which
// descriptors_ is filled.
std::uint8_t* Ext2FileSystem::descriptor(std::uint32_t group)
{
    return descriptors_.data() + static_cast<std::size_t>(group) * descriptorSize_;
}

const std::uint8_t* Ext2FileSystem::descriptor(std::uint32_t group) const
{
    return descriptors_.data() + static_cast<std::size_t>(group) * descriptorSize_;
}

// Joins the two 16-bit halves of the count. The high half exists just in 64-byte descriptors; in
// the 32-byte form that offset would fall into the next group's entry.
std::uint32_t Ext2FileSystem::getFreeBlocks(std::uint32_t group) const
{
    const std::uint8_t* d = descriptor(group);
    std::uint32_t value = Core::loadLittleEndian16(d + Gd::kFreeBlocks);
    if (descriptorSize_ == 64)
        value |= static_cast<std::uint32_t>(Core::loadLittleEndian16(d + kFreeBlocksHigh)) << 16;
    return value;
}

std::uint32_t Ext2FileSystem::getFreeInodes(std::uint32_t group) const
{
    const std::uint8_t* d = descriptor(group);
    std::uint32_t value = Core::loadLittleEndian16(d + Gd::kFreeInodes);
    if (descriptorSize_ == 64)
        value |= static_cast<std::uint32_t>(Core::loadLittleEndian16(d + kFreeInodesHigh)) << 16;
    return value;
}

namespace {

// The counterpart of the joined reads: 70,000 in a wide descriptor is stored as 4464 low and 1
// high. In the narrow form the high half is left alone, since its offset belongs to the next
// descriptor.
void setSplit(std::uint8_t* d, std::size_t low, std::size_t high, bool wide, std::uint32_t value)
{
    Core::storeLittleEndian16(d + low, static_cast<std::uint16_t>(value));
    if (wide)
        Core::storeLittleEndian16(d + high, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

std::uint32_t Ext2FileSystem::getBlockBitmap(std::uint32_t group) const
{
    return Core::loadLittleEndian32(descriptor(group) + Gd::kBlockBitmap);
}

std::uint32_t Ext2FileSystem::InodeTableBlock(std::uint32_t group) const
{
    return Core::loadLittleEndian32(descriptor(group) + Gd::kInodeTable);
}

// The subtraction is unsigned, so a block below the first data block wraps to a huge group number;
// ReleaseBlock tests for that before it uses the result.
std::uint32_t Ext2FileSystem::GroupOfBlock(std::uint32_t block) const
{
    return (block - getFirstDataBlock()) / getBlocksPerGroup();
}

// Inodes count from 1: with 8192 per group, inode 8192 still belongs to group 0 and 8193 is the
// first of group 1. Inode 0 has no group, and CountDirectory sorts it out.
std::uint32_t Ext2FileSystem::GroupOfInode(std::uint32_t inode) const
{
    return (inode - 1) / getInodesPerGroup();
}

// Places a group's metadata in the area of its set, which starts at base: first the block bitmaps
// of the members, then their inode bitmaps, then their tables. With base 100, sets of 4 and
// 10-block tables, member 2 gets 102, 106 and 128. A set of 1 gives base, base + 1 and base + 2.
void Ext2FileSystem::SetGroupDescriptor(std::uint32_t group, std::uint32_t base, std::uint32_t flex,
                                        std::uint32_t freeBlocks, std::uint32_t freeInodes)
{
    std::uint8_t* d = descriptor(group);
    const std::uint32_t member = group % flex;
    Core::storeLittleEndian32(d + Gd::kBlockBitmap, base + member);
    Core::storeLittleEndian32(d + Gd::kInodeBitmap, base + member + flex);
    Core::storeLittleEndian32(d + Gd::kInodeTable,
                              base + 2 * flex + member * static_cast<std::uint32_t>(inodeTableBlocks_));
    const bool wide = descriptorSize_ == 64;
    setSplit(d, Gd::kFreeBlocks, kFreeBlocksHigh, wide, freeBlocks);
    setSplit(d, Gd::kFreeInodes, kFreeInodesHigh, wide, freeInodes);
    // Directories are counted later, one at a time, by CountDirectory.
    setSplit(d, Gd::kUsedDirectories, kUsedDirectoriesHigh, wide, 0);
}

// Gives each group its metadata places and starting free counts, and makes the superblock's totals
// their sum. The leader of a set is charged for the metadata of the full set, even when the last
// set has fewer groups; releaseMissingFlexMembers gives the surplus back at the end.
void Ext2FileSystem::BuildGroupDescriptors()
{
    Core::TraceScope scope(kClassName, "BuildGroupDescriptors");
    std::uint8_t* sb = superblock_.data();
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    const std::uint32_t first = std::max<std::uint32_t>(Core::loadLittleEndian32(sb + Sb::kFirstInode), 11);
    const std::uint32_t f = getFirstDataBlock();
    const std::uint32_t flex = flexSize();
    const std::uint32_t n = static_cast<std::uint32_t>(groupCount_);
    const std::uint32_t g = descriptorBlocks_;
    const std::uint32_t r = reservedGdt_;
    const std::uint32_t perGroup = getBlocksPerGroup();
    const std::uint32_t perGroupInodes = getInodesPerGroup();
    const std::uint64_t setRoom = static_cast<std::uint64_t>(flex) * (inodeTableBlocks_ + 2);
    descriptors_.assign(static_cast<std::size_t>(g) * blockSize, 0);

    std::uint64_t totalFree = 0;
    std::uint64_t totalFreeInodes = 0;
    // Kept across the loop: a leader sets it and the other members of its set reuse it.
    std::uint32_t base = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t size = perGroup;
        if (i + 1 == n) {
            size = (getBlocksCount() - f) % perGroup;
            if (size == 0)
                size = perGroup;
            blocksInLastGroup_ = size;
        }
        std::uint64_t used = 0;
        // The reserved inodes reach past group 0 when its groups are small.
        const std::uint64_t before = static_cast<std::uint64_t>(i) * perGroupInodes;
        // With 11 as the first ordinary inode and 8 inodes per group, ten are reserved: group 0
        // has none free, group 1 has 6 and group 2 all 8.
        const std::uint32_t freeInodes =
            perGroupInodes - static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                 first - 1 > before ? first - 1 - before : 0, perGroupInodes));
        if (i == 0) {
            // Group 0 starts with the superblock's block, the descriptors and the reserved blocks;
            // the bitmaps and tables follow.
            base = f + 1 + g + r;
            used = setRoom + r + g + 1;
        } else {
            const bool copy = GroupHasSuperBlock(i);
            if (i % flex == 0) {
                base = groupFirstBlock(i) + (copy ? g + r + 1 : 0);
                used = setRoom;
            }
            // A member that does not lead its set loses blocks just to a superblock copy. Without
            // one it starts entirely free.
            if (copy)
                used += r + g + 1;
        }
        // Refuses a group with no block left over, and a set whose bitmaps and tables would run
        // past the end of the filesystem.
        if (used >= size || static_cast<std::uint64_t>(base) + setRoom > getBlocksCount())
            raiseSystemError(static_cast<int>(ERROR_LINUX_EXT2_PARTITION_TOO_SMALL), typeText_.c_str());
        const auto freeBlocks = static_cast<std::uint32_t>(size - used);
        SetGroupDescriptor(i, base, flex, freeBlocks, freeInodes);
        totalFree += freeBlocks;
        totalFreeInodes += freeInodes;
    }
    Core::storeLittleEndian32(sb + Sb::kFreeBlocks, static_cast<std::uint32_t>(totalFree));
    Core::storeLittleEndian32(sb + Sb::kFreeInodes, static_cast<std::uint32_t>(totalFreeInodes));
}

// The new filesystem's own tables are not the data the operation measured:
// writing them counts no progress, but the screen and Control-C still answer.
void Ext2FileSystem::keepResponsive()
{
    driver_.updateSectorCount(0);
}

// Clears the tables in pieces of up to kScratchBlocks, a 20-block table as 8, 8 and 4, so unused
// inodes read as empty. Afterwards one flag per table block records that it is still zero.
void Ext2FileSystem::ZeroInodeTables()
{
    Core::TraceScope scope(kClassName, "ZeroInodeTables");
    std::fill(scratch_.begin(), scratch_.end(), 0);
    for (std::int32_t group = 0; group < groupCount_; ++group) {
        const std::uint32_t table = InodeTableBlock(static_cast<std::uint32_t>(group));
        for (std::int32_t done = 0; done < inodeTableBlocks_;) {
            const std::uint32_t piece = std::min<std::uint32_t>(kScratchBlocks, inodeTableBlocks_ - done);
            driver_.WriteBlock(table + done, scratch_.data(), piece);
            done += static_cast<std::int32_t>(piece);
        }
        keepResponsive();
    }
    // Set once the tables have been cleared. With noWrite_ the list stays empty, and
    // tableBlockIsZero then answers false.
    if (!noWrite_)
        zeroTableBlocks_.assign(static_cast<std::size_t>(groupCount_) * static_cast<std::size_t>(inodeTableBlocks_), true);
}

// Flags lie group after group, so the index is held to the table's length: a larger one would read
// the flag of the next group. What lies outside the list counts as not zero.
bool Ext2FileSystem::tableBlockIsZero(std::uint32_t group, std::uint32_t index) const
{
    const std::size_t bit = static_cast<std::size_t>(group) * static_cast<std::size_t>(inodeTableBlocks_) + index;
    return index < static_cast<std::uint32_t>(inodeTableBlocks_) && bit < zeroTableBlocks_.size() &&
           zeroTableBlocks_[bit];
}

// To be called when a table block gets content, or tableBlockIsZero would go on reporting it as
// empty.
void Ext2FileSystem::tableBlockWritten(std::uint32_t group, std::uint32_t index)
{
    const std::size_t bit = static_cast<std::size_t>(group) * static_cast<std::size_t>(inodeTableBlocks_) + index;
    if (index < static_cast<std::uint32_t>(inodeTableBlocks_) && bit < zeroTableBlocks_.size())
        zeroTableBlocks_[bit] = false;
}

void Ext2FileSystem::writeEmptyInode(std::uint32_t inode)
{
    INodeCache& cache = driver_.inodeCache();
    std::vector<std::uint8_t> node(static_cast<std::size_t>(cache.getInodeSize()), 0);
    const std::uint32_t now = timeStamp();
    Core::storeLittleEndian32(node.data() + In::kAtime, now);
    Core::storeLittleEndian32(node.data() + In::kCtime, now);
    Core::storeLittleEndian32(node.data() + In::kMtime, now);
    cache.WriteInode(driver_, *this, inode, node.data());
}

// Returns the first block of a run of count blocks that lies within one group. The search starts
// at the group last used and goes round once, so it can fail although enough blocks are free in
// total but spread over several groups.
std::uint32_t Ext2FileSystem::AllocateBlocks(std::uint32_t count)
{
    std::uint8_t* sb = superblock_.data();
    const auto fail = [&] {
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_FIND_FREE_BLOCKS_IN_EXT2), static_cast<int>(count),
                         typeText_.c_str());
    };
    if (Core::loadLittleEndian32(sb + Sb::kFreeBlocks) < count || groupCount_ == 0)
        fail();
    // A group's released blocks lie inside its used prefix: they count as
    // free but are not handed out again.
    const auto room = [&](std::int32_t group) {
        const auto found = releasedBlocks_.find(static_cast<std::uint32_t>(group));
        const std::uint32_t released = found == releasedBlocks_.end() ? 0 : found->second.size();
        return getFreeBlocks(static_cast<std::uint32_t>(group)) - released;
    };
    const std::int32_t start = blockCursor_;
    while (room(blockCursor_) < count) {
        blockCursor_ = (blockCursor_ + 1) % groupCount_;
        if (blockCursor_ == start)
            fail();
    }
    const auto group = static_cast<std::uint32_t>(blockCursor_);
    // The free part is the tail of the group, so the run starts where the used prefix ends. A
    // group at block 32768 with 32768 blocks and 30,000 available gives 35536; after 8 blocks are
    // taken, the next run starts at 35544.
    const std::uint32_t result = groupFirstBlock(group) + groupSize(group) - room(blockCursor_);
    const std::uint32_t freeBlocks = getFreeBlocks(group) - count;
    setSplit(descriptor(group), Gd::kFreeBlocks, kFreeBlocksHigh, descriptorSize_ == 64, freeBlocks);
    // Lowered together with the group's count, so that the total stays the sum over the groups.
    Core::storeLittleEndian32(sb + Sb::kFreeBlocks, Core::loadLittleEndian32(sb + Sb::kFreeBlocks) - count);
    return result;
}

std::uint32_t Ext2FileSystem::AllocateBlock()
{
    if (blockCursor_ >= groupCount_)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_SINGLE_FREE_BLOCK_IN_EXT2), typeText_.c_str());
    return AllocateBlocks(1);
}

// Hands out inodes in rising order and does not come back to a group once it is used up.
std::uint32_t Ext2FileSystem::AllocateInode()
{
    std::uint8_t* sb = superblock_.data();
    for (;;) {
        if (inodeCursor_ >= groupCount_)
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_FIND_FREE_INODE_IN_EXT2), typeText_.c_str());
        const auto group = static_cast<std::uint32_t>(inodeCursor_);
        const std::uint32_t freeInodes = getFreeInodes(group);
        if (freeInodes == 0) {
            ++inodeCursor_;
            continue;
        }
        // The inverse of the free count, numbered from 1: group 0 with 8192 inodes and 8182 free
        // gives inode 11, the first after ten reserved ones.
        const std::uint32_t result = getInodesPerGroup() * (group + 1) - freeInodes + 1;
        setSplit(descriptor(group), Gd::kFreeInodes, kFreeInodesHigh, descriptorSize_ == 64, freeInodes - 1);
        Core::storeLittleEndian32(sb + Sb::kFreeInodes, Core::loadLittleEndian32(sb + Sb::kFreeInodes) - 1);
        if (freeInodes == 1)
            ++inodeCursor_;
        // The journal's number is passed over but stays counted as used, and the loop takes the
        // next one. A journal in the reserved range is not met here.
        if (result != Core::loadLittleEndian32(sb + Sb::kJournalInode))
            return result;
    }
}

// Marks a block of a group's used prefix as free again; a number outside the groups is ignored.
// The block goes on a list as well, by which AllocateBlocks leaves it out and writeBitmaps clears
// its bit. Release a block once: a second entry would count it twice.
void Ext2FileSystem::ReleaseBlock(std::uint32_t block)
{
    const std::uint32_t group = GroupOfBlock(block);
    if (block < getFirstDataBlock() || static_cast<std::int32_t>(group) >= groupCount_)
        return;
    releasedBlocks_[group].push_back(block);
    setSplit(descriptor(group), Gd::kFreeBlocks, kFreeBlocksHigh, descriptorSize_ == 64, getFreeBlocks(group) + 1);
    std::uint8_t* sb = superblock_.data();
    Core::storeLittleEndian32(sb + Sb::kFreeBlocks, Core::loadLittleEndian32(sb + Sb::kFreeBlocks) + 1);
}

// Adds one directory to the group that holds its inode, not to the one that holds its blocks.
void Ext2FileSystem::CountDirectory(std::uint32_t inode)
{
    const std::uint32_t group = GroupOfInode(inode);
    if (inode == 0 || static_cast<std::int32_t>(group) >= groupCount_)
        return;
    std::uint8_t* d = descriptor(group);
    std::uint32_t used = Core::loadLittleEndian16(d + Gd::kUsedDirectories);
    if (descriptorSize_ == 64)
        used |= static_cast<std::uint32_t>(Core::loadLittleEndian16(d + kUsedDirectoriesHigh)) << 16;
    setSplit(d, Gd::kUsedDirectories, kUsedDirectoriesHigh, descriptorSize_ == 64, used + 1);
}

// Builds the inode that owns the reserved descriptor blocks, which keeps them from being taken for
// file data. Its double-indirect block points to the reserved blocks of group 0, and each of these
// serves as an indirect block listing its counterparts in the groups with superblock copies.
void Ext2FileSystem::CreateResizeInode()
{
    Core::TraceScope scope(kClassName, "CreateResizeInode");
    if (!noWrite_)
        driver_.displayMessage(MSG_CREATING_RESIZE_INODE, nullptr);
    INodeCache& cache = driver_.inodeCache();
    const std::uint32_t blockSize = superBlockBlockSize(superblock_.data());
    const std::uint32_t p = blockSize / 4;
    const std::uint32_t f = getFirstDataBlock();
    const std::uint32_t g = descriptorBlocks_;
    std::vector<std::uint8_t> node(static_cast<std::size_t>(cache.getInodeSize()), 0);
    // A regular file that its owner can read and write, octal 0600.
    Core::storeLittleEndian16(node.data() + In::kMode, 0x8180);
    const std::uint32_t now = timeStamp();
    Core::storeLittleEndian32(node.data() + In::kAtime, now);
    Core::storeLittleEndian32(node.data() + In::kCtime, now);
    Core::storeLittleEndian32(node.data() + In::kMtime, now);
    Core::storeLittleEndian16(node.data() + In::kLinks, 1);
    // The reach of 12 direct blocks, one indirect block of p pointers and one double-indirect of p
    // * p: 1,049,612 blocks for 4096-byte blocks, where p is 1024. The size is nominal;
    // In::kBlocks below counts what is really held.
    SetInodeFileSize(node.data(),
                     static_cast<std::uint64_t>(blockSize) * (static_cast<std::uint64_t>(p) * (p + 1) + 12));
    // Counted in 512-byte sectors, beginning with the double-indirect block itself.
    std::uint32_t blocks = blockSize / 512;
    const std::uint32_t doubleIndirect = AllocateBlock();
    setInodePointer(node.data(), In::kDoubleSlot, doubleIndirect);

    std::vector<std::uint8_t> block(blockSize, 0);
    for (std::uint32_t k = 0; k < reservedGdt_; ++k)
        Core::storeLittleEndian32(block.data() + 4 * ((k + g) % p), f + g + k + 1);
    driver_.WriteBlock(doubleIndirect, block.data(), 1);
    for (std::uint32_t k = 0; k < reservedGdt_; ++k) {
        std::fill(block.begin(), block.end(), 0);
        std::uint32_t entry = 0;
        for (std::int32_t j = 1; j < groupCount_ && entry < p; ++j) {
            if (!GroupHasSuperBlock(static_cast<std::uint32_t>(j)))
                continue;
            // The same place within the backup group: for 32768 blocks per group, reserved block 2
            // has its counterpart in group 1 at 32770.
            Core::storeLittleEndian32(block.data() + 4 * entry++, j * getBlocksPerGroup() + f + g + k + 1);
            blocks += blockSize / 512;
        }
        blocks += blockSize / 512;
        driver_.WriteBlock(f + g + k + 1, block.data(), 1);
    }
    Core::storeLittleEndian32(node.data() + In::kBlocks, blocks);
    // Written last, when the sector count is complete.
    cache.WriteInode(driver_, *this, kResizeInode, node.data());
}

// Keeps the journal inode's block map and size in the superblock, from where ext tools can find
// the journal if its inode is damaged. It has to run before SyncExt2FileSystem writes the
// superblock, and does nothing unless the filesystem is ext4.
void Ext2FileSystem::SaveJournalBackup(const std::uint8_t* journalInode)
{
    std::uint8_t* sb = superblock_.data();
    if (!IsExt4(sb))
        return;
    std::memcpy(sb + Sb::kJournalBackup, journalInode + In::kBlock, In::kBlockArea);
    Core::storeLittleEndian32(sb + Sb::kJournalBackupSizeHigh, Core::loadLittleEndian32(journalInode + In::kSizeHigh));
    Core::storeLittleEndian32(sb + Sb::kJournalBackupSize, Core::loadLittleEndian32(journalInode + In::kSize));
}

// Frees the bitmap and table places set aside for groups the last set does not have. With 20
// groups in sets of 16, group 16 leads the last set and members 4 to 15 are missing. Meant to run
// once, as each call adds to the free counts.
void Ext2FileSystem::releaseMissingFlexMembers()
{
    const std::uint32_t flex = flexSize();
    const auto n = static_cast<std::uint32_t>(groupCount_);
    if (flex <= 1 || n % flex == 0)
        return;
    const std::uint32_t leader = (n - 1) / flex * flex;
    // The leader is member 0, so its block bitmap is also the start of the set's area.
    const std::uint32_t bitmap = getBlockBitmap(leader);
    for (std::uint32_t j = n % flex; j < flex; ++j) {
        ReleaseBlock(bitmap + j);
        ReleaseBlock(bitmap + flex + j);
        for (std::int32_t k = 0; k < inodeTableBlocks_; ++k)
            ReleaseBlock(bitmap + 2 * flex + j * inodeTableBlocks_ + k);
    }
}

void Ext2FileSystem::writeBitmaps(std::uint32_t group, std::uint32_t groupBlocks)
{
    const std::uint32_t blockSize = superBlockBlockSize(superblock_.data());
    std::vector<std::uint8_t> bitmap(blockSize, 0);
    const auto mark = [&](std::uint32_t from, std::uint32_t to) {
        for (std::uint32_t bit = from; bit < to && bit < 8 * blockSize; ++bit)
            bitmap[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    };
    const auto found = releasedBlocks_.find(group);
    const std::uint32_t released = found == releasedBlocks_.end() ? 0 : found->second.size();
    // Rebuilds the bitmap from the counts. With 32768 blocks and 30,000 free, 100 of them
    // released, 2868 bits are set first; clearing the released ones leaves 2768, which matches the
    // free count.
    mark(0, released + groupBlocks - getFreeBlocks(group));
    if (found != releasedBlocks_.end()) {
        for (std::uint32_t block : found->second) {
            const std::uint32_t bit = (block - getFirstDataBlock()) % getBlocksPerGroup();
            bitmap[bit / 8] &= static_cast<std::uint8_t>(~(1u << (bit % 8)));
        }
    }
    // The bits past the group's end are set, as fsck expects of them.
    mark(groupBlocks, 8 * blockSize);
    driver_.WriteBlock(getBlockBitmap(group), bitmap.data(), 1);

    std::fill(bitmap.begin(), bitmap.end(), 0);
    // Inodes are handed out in order, so the used ones are a prefix too; the bits past the group's
    // inodes are set like those past its blocks.
    mark(0, getInodesPerGroup() - getFreeInodes(group));
    mark(getInodesPerGroup(), 8 * blockSize);
    driver_.WriteBlock(Core::loadLittleEndian32(descriptor(group) + Gd::kInodeBitmap), bitmap.data(), 1);
    keepResponsive();
}

// For groups of full length; the last one goes through WriteLastGroup with its own size.
void Ext2FileSystem::WriteGroupBitmaps(std::uint32_t group)
{
    writeBitmaps(group, getBlocksPerGroup());
}

// In a backup group the superblock sits at the very start of its block, unlike the primary with
// its 1024-byte offset in larger blocks. The descriptors follow directly behind it.
void Ext2FileSystem::WriteBackupSuperBlock(std::uint32_t group)
{
    const std::uint32_t blockSize = superBlockBlockSize(superblock_.data());
    std::vector<std::uint8_t> block(blockSize, 0);
    std::memcpy(block.data(), superblock_.data(), superblock_.size());
    const std::uint32_t at = group * getBlocksPerGroup() + getFirstDataBlock();
    driver_.WriteBlock(at, block.data(), 1);
    driver_.WriteBlock(at + 1, descriptors_.data(), descriptorBlocks_);
}

void Ext2FileSystem::WritePrimaryMetadata()
{
    const std::uint32_t blockSize = superBlockBlockSize(superblock_.data());
    const std::uint32_t superBlockBlock = blockSize == 1024 ? 1 : 0;
    std::vector<std::uint8_t> block(blockSize, 0);
    // With blocks above 1024 bytes, the first 1024 bytes of this block lie before the superblock
    // and may hold a boot sector. The block is read first so that they survive the write.
    driver_.ReadBlock(kDestinationUncached, superBlockBlock, block.data(), 1);
    std::memcpy(block.data() + (blockSize == 1024 ? 0 : 1024), superblock_.data(), superblock_.size());
    driver_.WriteBlock(superBlockBlock, block.data(), 1);
    driver_.WriteBlock(getFirstDataBlock() + 1, descriptors_.data(), descriptorBlocks_);
    // A single group is also the last one, and WriteLastGroup writes its bitmaps with the right
    // length.
    if (groupCount_ > 1)
        WriteGroupBitmaps(0);
}

// Uses the length BuildGroupDescriptors found, so that the bits behind a short group are set.
// Group 0 is left out of the backup copy, as it holds the primary.
void Ext2FileSystem::WriteLastGroup()
{
    const auto last = static_cast<std::uint32_t>(groupCount_ - 1);
    if (groupCount_ != 1 && GroupHasSuperBlock(last))
        WriteBackupSuperBlock(last);
    writeBitmaps(last, blocksInLastGroup_);
    driver_.clearMessage();
}

// Writes the finished counts and maps to the destination; blocks or inodes allocated after it
// would be missing from them. With noWrite_ it leaves the destination alone.
void Ext2FileSystem::SyncExt2FileSystem()
{
    Core::TraceScope scope(kClassName, "SyncExt2FileSystem");
    if (noWrite_)
        return;
    // The stamp and the released blocks must be in place before the first write, so that the
    // primary superblock, its copies and the bitmaps agree.
    driver_.displayMessage(MSG_LINUX_SYNCING_EXT2_FILESYSTEM, typeText_.c_str());
    if (touchSuper_)
        Core::storeLittleEndian32(superblock_.data() + Sb::kWriteTime, static_cast<std::uint32_t>(std::time(nullptr)));
    releaseMissingFlexMembers();
    WritePrimaryMetadata();
    // The groups between the first and the last; with one or two groups there are none.
    for (std::int32_t group = 1; group + 1 < groupCount_; ++group) {
        if (GroupHasSuperBlock(static_cast<std::uint32_t>(group)))
            WriteBackupSuperBlock(static_cast<std::uint32_t>(group));
        WriteGroupBitmaps(static_cast<std::uint32_t>(group));
    }
    WriteLastGroup();
}

} // namespace Tovra::Ext
