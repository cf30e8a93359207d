/*
 * Checks that an ext volume's superblock and group descriptors agree with each other and with the
 * size of the device, and describes the first disagreement in words; an empty string means none
 * was found. The order matters: superBlockDamage has to pass before the group count, the
 * descriptor table's size or anything else is computed, because those divide by and allocate from
 * fields it has bounded. volumeDamage keeps that order and then reads the table for
 * descriptorDamage, and judgeVolume folds the outcome into a verdict. A separate scan,
 * untakenInodes, goes through the inodes in use for content that the file copy does not carry, and
 * can hand each one to a collector on the way.
 */
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"

#include "Core/ByteOrder.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/WalkHoldings.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Tovra::Ext {

namespace {

constexpr std::uint32_t kLatestRevision = 1;
constexpr std::uint32_t kFirstOrdinaryInode = 11;
constexpr std::uint32_t kRoCompatBigAlloc = 0x0200;
constexpr std::size_t kReservedBlocksHigh = 0x154;
constexpr std::uint32_t kLargestLogFlex = 31;
// The high halves of a 64-byte descriptor's places.
constexpr std::size_t kBlockBitmapHigh = 0x20;
constexpr std::size_t kInodeBitmapHigh = 0x24;
constexpr std::size_t kInodeTableHigh = 0x28;

std::uint32_t u32(const std::uint8_t* at, std::size_t offset)
{
    return Core::loadLittleEndian32(at + offset);
}

bool isPowerOfTwo(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

bool is64Bit(const std::uint8_t* sb)
{
    return (u32(sb, Sb::kIncompat) & Sb::kIncompat64Bit) != 0;
}

std::uint64_t wide(const std::uint8_t* at, std::size_t low, std::size_t high, bool hasHigh)
{
    // The high word is read only when the layout has one; in a 32-byte descriptor that offset
    // would already belong to the next group.
    return u32(at, low) | (hasHigh ? static_cast<std::uint64_t>(u32(at, high)) << 32 : 0);
}

std::uint64_t blocksCount(const std::uint8_t* sb)
{
    return wide(sb, Sb::kBlocksCount, Sb::kBlocksCountHigh, is64Bit(sb));
}

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    // Rounds up, so 8193 blocks in groups of 8192 make 2 groups. The divisor must not be zero.
    return (a + b - 1) / b;
}

std::string text(const std::string& what, std::uint64_t value)
{
    return what + " " + std::to_string(value);
}

} // namespace

std::string superBlockDamage(const std::uint8_t* sb, std::uint64_t partitionBytes)
{
    const std::uint32_t revision = u32(sb, Sb::kRevisionLevel);
    if (revision > kLatestRevision)
        return text("revision level", revision);
    const std::uint32_t logBlock = u32(sb, Sb::kLogBlockSize);
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    // A zero block size has to be turned away here, since the checks below divide by it.
    if (blockSize == 0)
        return text("block size field", logBlock);
    const bool bigAlloc = (u32(sb, Sb::kRoCompat) & kRoCompatBigAlloc) != 0;
    // With bigalloc the fragment fields describe clusters, which may be larger than blocks, so
    // they are compared only without it.
    if (!bigAlloc && u32(sb, Sb::kLogFragmentSize) != logBlock)
        return text("fragment size field", u32(sb, Sb::kLogFragmentSize)) + " for block size field " +
               std::to_string(logBlock);
    const std::uint32_t perGroup = u32(sb, Sb::kBlocksPerGroup);
    // One bitmap block has to cover the group, which makes 8 × 4096 = 32768 blocks the most at
    // 4096 bytes. The lower bound also keeps later divisions by this field from being by zero.
    if (perGroup < 256 || perGroup > 8 * blockSize || perGroup % 8 != 0)
        return text("blocks per group", perGroup);
    if (!bigAlloc && u32(sb, Sb::kFragmentsPerGroup) != perGroup)
        return text("fragments per group", u32(sb, Sb::kFragmentsPerGroup)) + " for blocks per group " +
               std::to_string(perGroup);
    const std::uint32_t first = u32(sb, Sb::kFirstDataBlock);
    // The superblock lies at byte 1024, which is block 1 when blocks have 1024 bytes and inside
    // block 0 when they are larger.
    if (first != (blockSize == 1024 ? 1u : 0u))
        return text("first data block", first);
    const std::uint64_t blocks = blocksCount(sb);
    if (blocks <= first)
        return text("block count", blocks);
    // A partition size of 0 means unknown and skips the test. A trailing part of a block doesn't
    // count as room.
    if (partitionBytes != 0 && blocks > partitionBytes / blockSize)
        return text("block count", blocks) + " beyond the partition's " + std::to_string(partitionBytes / blockSize);
    const std::uint64_t reserved = wide(sb, Sb::kReservedBlocks, kReservedBlocksHigh, is64Bit(sb));
    if (reserved > blocks / 2)
        return text("reserved block count", reserved);
    const std::uint32_t inodeSize = InodeSize(sb);
    if (inodeSize < In::kBaseSize || inodeSize > blockSize || !isPowerOfTwo(inodeSize))
        return text("inode size", inodeSize);
    const std::uint64_t perBlock = blockSize / inodeSize;
    const std::uint32_t inodesPerGroup = u32(sb, Sb::kInodesPerGroup);
    // The table must fill at least one block, fit one bitmap block and leave 4 blocks of the group
    // free. With 4096-byte blocks and 256-byte inodes that allows 16 to 32768 inodes. The group
    // has at least 256 blocks by now, so the subtraction can't wrap.
    if (inodesPerGroup < perBlock || inodesPerGroup > 8 * blockSize || inodesPerGroup > perBlock * (perGroup - 4))
        return text("inodes per group", inodesPerGroup);
    const std::uint64_t groups = ceilDiv(blocks - first, perGroup);
    // The product is computed in 64 bits, so one too large for the 32-bit field never matches by
    // wrapping. As each group has at least one inode, a match also proves that the group count
    // fits in 32 bits.
    if (u32(sb, Sb::kInodesCount) != groups * inodesPerGroup)
        return text("inode count", u32(sb, Sb::kInodesCount)) + " for " + std::to_string(groups) + " groups of " +
               std::to_string(inodesPerGroup);
    // Revision 0 has a fixed first inode and doesn't use this field.
    if (revision == 1 &&
        (u32(sb, Sb::kFirstInode) < kFirstOrdinaryInode || u32(sb, Sb::kFirstInode) >= u32(sb, Sb::kInodesCount)))
        return text("first inode", u32(sb, Sb::kFirstInode));
    if (is64Bit(sb)) {
        const std::uint32_t descriptorSize = Core::loadLittleEndian16(sb + Sb::kDescriptorSize);
        if (descriptorSize < 64 || descriptorSize > 1024 || !isPowerOfTwo(descriptorSize))
            return text("descriptor size", descriptorSize);
    }
    if ((u32(sb, Sb::kIncompat) & Sb::kIncompatFlexGroups) != 0 && sb[Sb::kLogGroupsPerFlex] > kLargestLogFlex)
        return text("groups per flexible group field", sb[Sb::kLogGroupsPerFlex]);
    return {};
}

std::uint32_t groupCount(const std::uint8_t* sb)
{
    // Relies on a superblock that superBlockDamage passed: a zero group size would divide by zero,
    // and a first data block beyond the block count would wrap.
    return static_cast<std::uint32_t>(
        ceilDiv(blocksCount(sb) - u32(sb, Sb::kFirstDataBlock), u32(sb, Sb::kBlocksPerGroup)));
}

std::uint64_t descriptorTableBytes(const std::uint8_t* sb)
{
    return static_cast<std::uint64_t>(groupCount(sb)) * groupDescriptorSize(sb);
}

std::string descriptorDamage(const std::uint8_t* sb, const std::uint8_t* table, std::size_t bytes)
{
    const std::uint32_t groups = groupCount(sb);
    const std::uint32_t descriptorSize = groupDescriptorSize(sb);
    // Has to come before the loop, which indexes the table by group without further checks.
    if (bytes < static_cast<std::uint64_t>(groups) * descriptorSize)
        return "a descriptor table cut short";
    const std::uint64_t blockSize = superBlockBlockSize(sb);
    const std::uint64_t first = u32(sb, Sb::kFirstDataBlock);
    const std::uint64_t perGroup = u32(sb, Sb::kBlocksPerGroup);
    const std::uint64_t blocks = blocksCount(sb);
    // The length of one group's inode table in blocks: 8192 inodes of 256 bytes in 4096-byte
    // blocks make 512.
    const std::uint64_t tableBlocks =
        ceilDiv(static_cast<std::uint64_t>(u32(sb, Sb::kInodesPerGroup)) * InodeSize(sb), blockSize);
    const bool flex = (u32(sb, Sb::kIncompat) & Sb::kIncompatFlexGroups) != 0;
    const bool high = descriptorSize == 64 && is64Bit(sb);
    // The blocks a superblock copy takes up with what follows it: itself, the descriptor table
    // and, with the resize feature, the blocks reserved for the table's growth. A table of 100
    // descriptors of 32 bytes is 3200 bytes, so one block of 4096.
    const std::uint64_t copyBlocks =
        1 + ceilDiv(static_cast<std::uint64_t>(groups) * descriptorSize, blockSize) +
        ((u32(sb, Sb::kCompat) & Sb::kCompatResizeInode) != 0 ? Core::loadLittleEndian16(sb + Sb::kReservedGdtBlocks)
                                                              : 0);

    // Every run of metadata, first and last block: none may overlap another.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    // Up to four runs for each group: the superblock copy, two bitmaps and the inode table.
    runs.reserve(static_cast<std::size_t>(groups) * 4);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint64_t start = first + g * perGroup;
        // Flexible groups may keep their bitmaps and tables in another group, so any block from
        // the first data block to the volume's end is allowed; otherwise they must lie in their
        // own group, the last of which may be short.
        const std::uint64_t low = flex ? first : start;
        const std::uint64_t last = flex ? blocks - 1 : std::min(start + perGroup, blocks) - 1;
        // Group 0's run starts at block 0 even when the first data block is 1, so that nothing may
        // be placed in the boot block.
        if (groupHasSuperBlock(sb, g))
            runs.emplace_back(g == 0 ? 0 : start, start + copyBlocks - 1);
        const std::uint8_t* d = table + static_cast<std::size_t>(g) * descriptorSize;
        const std::uint64_t blockBitmap = wide(d, Gd::kBlockBitmap, kBlockBitmapHigh, high);
        const std::uint64_t inodeBitmap = wide(d, Gd::kInodeBitmap, kInodeBitmapHigh, high);
        const std::uint64_t inodeTable = wide(d, Gd::kInodeTable, kInodeTableHigh, high);
        const std::string group = "group " + std::to_string(g) + "'s ";
        if (blockBitmap < low || blockBitmap > last)
            return text(group + "block bitmap at block", blockBitmap);
        if (inodeBitmap < low || inodeBitmap > last)
            return text(group + "inode bitmap at block", inodeBitmap);
        // The first two tests keep the subtraction from wrapping; the third makes sure that the
        // whole table fits, not just its first block.
        if (inodeTable < low || inodeTable > last || last - inodeTable + 1 < tableBlocks)
            return text(group + "inode table at block", inodeTable);
        runs.emplace_back(blockBitmap, blockBitmap);
        runs.emplace_back(inodeBitmap, inodeBitmap);
        runs.emplace_back(inodeTable, inodeTable + tableBlocks - 1);
    }
    // Once the runs are sorted by first block, comparing neighbours is enough: if any two overlap,
    // some adjacent pair does too. Runs 10 to 20 and 15 to 15 are reported at block 15.
    std::sort(runs.begin(), runs.end());
    for (std::size_t i = 1; i < runs.size(); ++i)
        if (runs[i].first <= runs[i - 1].second)
            return text("group metadata overlapping at block", runs[i].first);
    return {};
}

std::string volumeDamage(Disk::BlockDevice& device, const std::uint8_t* sb)
{
    // The early return below protects the allocation, whose size comes from superblock fields.
    std::string damage = superBlockDamage(sb, device.getBlockCount() * device.getBytesPerBlock());
    if (!damage.empty())
        return damage;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(descriptorTableBytes(sb)));
    ExtDriverContext::readBytesPastCache(device, groupDescriptorTableStart(superBlockBlockSize(sb)), table.data(),
                                         table.size());
    return descriptorDamage(sb, table.data(), table.size());
}

// Returns the reason that the volume holds something the copy would miss, or an empty string. The
// superblock must have passed superBlockDamage. held may be null; when a reason is returned, it
// has been given only the inodes that came before the one at fault.
std::string untakenInodes(Disk::BlockDevice& device, const std::uint8_t* sb, WalkHoldings* held)
{
    constexpr std::uint32_t kIncompatEaInode = 0x0400;
    constexpr std::uint32_t kFlagEaInode = 0x200000;
    constexpr std::size_t kGroupFlags = 0x12;
    constexpr std::uint16_t kGroupInodesUnused = 0x1;
    constexpr std::size_t kFreeInodesHigh = 0x2E;
    constexpr std::uint64_t kChunkBytes = 1u << 20;
    constexpr std::size_t kCreatorOs = 72;
    constexpr std::uint32_t kCreatorHurd = 1;
    constexpr std::size_t kTranslator = 36;
    // True when the feature is off: only then is an inode flagged as holding attribute values
    // unexpected.
    const bool valueInodes = (u32(sb, Sb::kIncompat) & kIncompatEaInode) == 0;
    const bool translators = u32(sb, kCreatorOs) == kCreatorHurd;
    // With neither condition to look for, the scan ends before any read.
    if (!valueInodes && !translators)
        return {};
    const std::uint64_t blockSize = superBlockBlockSize(sb);
    const std::uint64_t inodeSize = InodeSize(sb);
    const std::uint32_t perGroup = u32(sb, Sb::kInodesPerGroup);
    const std::uint32_t descriptorSize = groupDescriptorSize(sb);
    const bool high = descriptorSize == 64 && is64Bit(sb);
    const bool groupChecksums =
        (u32(sb, Sb::kRoCompat) & (Sb::kRoCompatGroupChecksums | Sb::kRoCompatMetadataChecksums)) != 0;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(descriptorTableBytes(sb)));
    ExtDriverContext::readBytesPastCache(device, groupDescriptorTableStart(blockSize), table.data(), table.size());
    std::vector<std::uint8_t> bitmap((perGroup + 7) / 8);
    std::vector<std::uint8_t> inodes;
    const std::uint32_t groups = groupCount(sb);
    for (std::uint32_t g = 0; g < groups; ++g) {
        const std::uint8_t* d = table.data() + static_cast<std::size_t>(g) * descriptorSize;
        const auto half = [&](std::size_t low, std::size_t upper) -> std::uint32_t {
            return Core::loadLittleEndian16(d + low) |
                   (high ? std::uint32_t{Core::loadLittleEndian16(d + upper)} << 16 : 0);
        };
        // The flag says that this group's inode bitmap was never initialised, so its bits on disk
        // mean nothing. It counts only with a checksum feature enabled.
        if (groupChecksums && (Core::loadLittleEndian16(d + kGroupFlags) & kGroupInodesUnused) != 0)
            continue;
        // Every inode of the group is free, so neither its bitmap nor its table needs reading.
        if (half(Gd::kFreeInodes, kFreeInodesHigh) >= perGroup)
            continue;
        // Inodes past the table's unused tail were never handed out.
        const std::uint64_t span = handedOutInodes(sb, d, descriptorSize);
        ExtDriverContext::readBytesPastCache(device, wide(d, Gd::kInodeBitmap, kInodeBitmapHigh, high) * blockSize,
                                             bitmap.data(), bitmap.size());
        const std::uint64_t tableAt = wide(d, Gd::kInodeTable, kInodeTableHigh, high) * blockSize;
        // Goes through the table in pieces of 1 MiB, 4096 inodes of 256 bytes each, which bounds
        // the buffer. Inodes are no larger than 64 KiB here, so the step is never zero.
        for (std::uint64_t first = 0; first < span; first += kChunkBytes / inodeSize) {
            const std::uint64_t count = std::min<std::uint64_t>(kChunkBytes / inodeSize, span - first);
            bool any = false;
            // A piece without a single inode in use is skipped, which saves reading it.
            for (std::uint64_t i = first; i < first + count && !any; ++i)
                any = (bitmap[i / 8] & (1u << (i % 8))) != 0;
            if (!any)
                continue;
            inodes.resize(static_cast<std::size_t>(count * inodeSize));
            ExtDriverContext::readBytesPastCache(device, tableAt + first * inodeSize, inodes.data(), inodes.size());
            for (std::uint64_t i = 0; i < count; ++i) {
                // A free inode may still carry old flags or a translator word, so only those
                // marked in use are judged.
                if ((bitmap[(first + i) / 8] & (1u << ((first + i) % 8))) == 0)
                    continue;
                const std::uint8_t* inode = inodes.data() + i * inodeSize;
                if (valueInodes && (u32(inode, In::kFlags) & kFlagEaInode) != 0)
                    return "attribute values in inodes without ea_inode";
                // A translator's block is no block the file copy carries.
                if (translators && u32(inode, kTranslator) != 0)
                    return "translators of the Hurd";
                // Held by number, where the number is one of the volume's inodes.
                const std::uint64_t number = std::uint64_t{g} * perGroup + first + i + 1;
                // Inode numbers start at 1: index 11 in group 2, with 8192 per group, is number
                // 16396. The bound also makes the cast to 32 bits lossless. The pointer handed
                // over leads into a buffer that the next piece overwrites.
                if (held != nullptr && number <= u32(sb, Sb::kInodesCount))
                    held->holdInode(static_cast<std::uint32_t>(number), inode);
            }
        }
    }
    return {};
}

SuperBlockVerdict judgeVolume(Disk::BlockDevice& device, const std::uint8_t* superblock)
{
    const SuperBlockVerdict verdict = judgeSuperBlock(superblock);
    // A refused superblock is settled before its fields are used to read the table. Damage found
    // in the volume replaces any other verdict.
    if (verdict == SuperBlockVerdict::Refused || !volumeDamage(device, superblock).empty())
        return verdict == SuperBlockVerdict::Refused ? verdict : SuperBlockVerdict::Damaged;
    return verdict;
}

} // namespace Tovra::Ext
