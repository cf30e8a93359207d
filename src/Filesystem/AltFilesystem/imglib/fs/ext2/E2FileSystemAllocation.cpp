// Allocation of blocks and inodes, the layout of a new volume, its journal,
// root and lost+found, and the reserved regions of inode 1.
#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/ABlockCache.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/AUuid.h"
#include "Filesystem/AltFilesystem/imglib/common/Disk.h"
#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2InodeTableCache.h"

#include <algorithm>
#include <cstring>

namespace {

// Hands out and takes back blocks and inodes, and builds the layout of a new volume on top of
// that. Bit 0 of the bitmaps stands for the first data block or for inode 1, and an allocation or
// release changes the bitmap, the group's free count and the superblock's free count together. A
// format fills a template superblock, derives the geometry from it, sets up the groups, places an
// embedded partition, then creates the journal if asked for, the root and lost+found. The order
// matters because later steps allocate from the bitmaps and descriptors set up by earlier ones.
// Reserved regions are held as blocks of inode 1.
constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2alloc";

using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeBigEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

} // namespace

// Offset 12 of a descriptor is its free block count. The comparison is strict, so a tie goes to
// the lowest group.
std::uint32_t E2FileSystem::mostFreeBlocksGroup() const
{
    std::uint32_t best = 0;
    for (std::uint32_t g = 1; g < mGroupCount; ++g) {
        if (gd16(g, 12) > gd16(best, 12)) {
            best = g;
        }
    }
    return best;
}

// Works as mostFreeBlocksGroup does, on the free inode count at offset 14.
std::uint32_t E2FileSystem::mostFreeInodesGroup() const
{
    std::uint32_t best = 0;
    for (std::uint32_t g = 1; g < mGroupCount; ++g) {
        if (gd16(g, 14) > gd16(best, 14)) {
            best = g;
        }
    }
    return best;
}

// Answers the block of the first clear bit from the goal on, without marking it: allocateBlock
// does that, while reserveSectors uses the search just to probe. A goal outside the volume starts
// at the first data block.
std::uint32_t E2FileSystem::searchBlock(std::uint32_t goal)
{
    const std::uint32_t total = blocksCount() - firstDataBlock();
    const std::uint32_t perGroup = blocksPerGroup();
    std::uint32_t start = goal >= firstDataBlock() && goal < blocksCount() ? goal - firstDataBlock() : 0;
    // In a transfer, a goal in the current group gives way to the place of the last find, so that
    // a series of allocations does not test the same used bits again.
    if (mTransferMode && start / perGroup == mCurrentBlockGroup && mBlockCursor < total) {
        start = mBlockCursor;
    }
    // The first pass runs from start to the end of the volume, the second from bit 0, so a free
    // block before the goal is still found. A search that began at 0 has seen the whole volume and
    // needs no second pass.
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t loaded = ~0u;
        for (std::uint32_t bit = start; bit < total; ++bit) {
            // The bitmap of a group is loaded as the scan enters the group, before one of its bits
            // is read.
            if (bit / perGroup != loaded) {
                loaded = bit / perGroup;
                loadBlockBitmap(loaded);
            }
            // Skips eight used blocks at once: at bit 16 a byte of 0xFF moves bit to 23 and the
            // loop goes on at 24. The last byte of a group fails the group test and is read bit by
            // bit.
            if (bit % 8 == 0 && bit + 8 <= total && (bit + 8) / perGroup == loaded &&
                mBlockBitmap.bytes()[bit / 8] == 0xFF) {
                bit += 7;
                continue;
            }
            if (!mBlockBitmap.test(static_cast<std::int32_t>(bit))) {
                mBlockCursor = bit;
                mCurrentBlockGroup = bit / perGroup;
                return bit + firstDataBlock();
            }
        }
        if (start == 0) {
            break;
        }
        start = 0;
    }
    throw AError(kErrorVolumeFull, kSource, __LINE__, "There are no more blocks available.");
}

// With exact, the goal itself is taken or the call throws. Otherwise the goal is only a hint, and
// 0 asks for the group with the most free blocks.
std::uint32_t E2FileSystem::allocateBlock(std::uint32_t goal, bool exact)
{
    std::uint32_t block = goal;
    if (exact) {
        // Taken exactly only when it is free.
        if (testBlock(goal)) {
            throw AError(kErrorVolumeFull, kSource, __LINE__, "Block " + std::to_string(goal) + " is in use.");
        }
    } else {
        if (goal == 0) {
            goal = firstDataBlock() + mostFreeBlocksGroup() * blocksPerGroup();
        }
        block = searchBlock(goal);
    }
    // The search may end in a later group than the goal's, so the group to update is worked out
    // from the block found.
    const std::uint32_t bit = block - firstDataBlock();
    const std::uint32_t group = bit / blocksPerGroup();
    loadBlockBitmap(group);
    mBlockBitmap.set(static_cast<std::int32_t>(bit));
    mBlockDirty.set(static_cast<std::int32_t>(group));
    // Raising the count to at least 1 before subtracting keeps a count of 0 at 0 instead of
    // wrapping it to 65535.
    setGd16(group, 12, static_cast<std::uint16_t>(std::max(1, static_cast<int>(gd16(group, 12))) - 1));
    setSb32(E2Super::kFreeBlocks, std::max(1u, freeBlocks()) - 1);
    return block;
}

void E2FileSystem::releaseBlock(std::uint32_t block)
{
    checkBlock(block);
    const std::uint32_t bit = block - firstDataBlock();
    const std::uint32_t group = bit / blocksPerGroup();
    loadBlockBitmap(group);
    // A block that is already free is left alone; otherwise a second release would raise the free
    // counts again.
    if (!mBlockBitmap.test(static_cast<std::int32_t>(bit))) {
        return;
    }
    mBlockBitmap.clear(static_cast<std::int32_t>(bit));
    mBlockDirty.set(static_cast<std::int32_t>(group));
    setGd16(group, 12, static_cast<std::uint16_t>(gd16(group, 12) + 1));
    setSb32(E2Super::kFreeBlocks, freeBlocks() + 1);
}

// Here from is an inode number counted from 1, while bits count from 0: inode 11 is bit 10. The
// inode found is not marked; allocateInode does that.
std::uint32_t E2FileSystem::searchInode(std::uint32_t from)
{
    const std::uint32_t total = mGroupCount * inodesPerGroup();
    std::uint32_t start = from >= 1 && from <= total ? from - 1 : 0;
    for (int pass = 0; pass < 2; ++pass) {
        std::uint32_t loaded = ~0u;
        for (std::uint32_t bit = start; bit < total; ++bit) {
            if (bit / inodesPerGroup() != loaded) {
                loaded = bit / inodesPerGroup();
                loadInodeBitmap(loaded);
            }
            if (!mInodeBitmap.test(static_cast<std::int32_t>(bit))) {
                return bit + 1;
            }
        }
        // The second pass starts at bit 10, which leaves out the reserved inodes 1 to 10. A first
        // pass from bit 10 has already covered the same range.
        if (start == 10) {
            break;
        }
        start = 10;
    }
    throw AError(kErrorVolumeFull, kSource, __LINE__, "There are no more inodes available.");
}

// Outside a transfer, a directory goes by the group with the most free inodes, which spreads
// directories out, and a file goes by the group of its parent. A parent of 0 is handled like a
// directory.
std::uint32_t E2FileSystem::allocateInode(std::uint32_t parent, bool directory)
{
    std::uint32_t group = 0;
    if (mTransferMode) {
        // Inodes per group less the free ones gives those in use: with 2048 per group, 1500 free
        // and a threshold of 500, 548 are in use and the transfer turns to the group with the most
        // free inodes.
        if (inodesPerGroup() - gd16(mCurrentInodeGroup, 14) >= mInodeThreshold) {
            mCurrentInodeGroup = mostFreeInodesGroup();
        }
        group = mCurrentInodeGroup;
    } else if (directory || parent == 0) {
        group = mostFreeInodesGroup();
    } else {
        group = std::min((parent - 1) / inodesPerGroup(), mGroupCount - 1);
    }
    // The floor of 11 keeps the search off the reserved inodes when the group is 0.
    const std::uint32_t inode = searchInode(std::max(group * inodesPerGroup(), 11u));
    const std::uint32_t inodeGroup = (inode - 1) / inodesPerGroup();
    // No bitmap load is needed first, because searchInode has loaded the group in which it found
    // the inode.
    mInodeBitmap.set(static_cast<std::int32_t>(inode - 1));
    mInodeDirty.set(static_cast<std::int32_t>(inodeGroup));
    setGd16(inodeGroup, 14, static_cast<std::uint16_t>(std::max(1, static_cast<int>(gd16(inodeGroup, 14))) - 1));
    if (directory) {
        addGroupDirectories(inodeGroup, 1);
    }
    setSb32(E2Super::kFreeInodes, std::max(1u, freeInodes()) - 1);
    return inode;
}

void E2FileSystem::releaseInode(std::uint32_t inode, bool directory)
{
    checkInode(inode);
    const std::uint32_t group = (inode - 1) / inodesPerGroup();
    loadInodeBitmap(group);
    if (!mInodeBitmap.test(static_cast<std::int32_t>(inode - 1))) {
        return;
    }
    mInodeBitmap.clear(static_cast<std::int32_t>(inode - 1));
    mInodeDirty.set(static_cast<std::int32_t>(group));
    setGd16(group, 14, static_cast<std::uint16_t>(gd16(group, 14) + 1));
    // Offset 16 is the group's directory count. It is lowered only when above 0, so that it cannot
    // wrap.
    if (directory && gd16(group, 16) > 0) {
        addGroupDirectories(group, -1);
    }
    setSb32(E2Super::kFreeInodes, freeInodes() + 1);
}

// Suggests where the data of an inode should start and takes nothing. Outside a transfer that is
// the inode's own group: with first data block 0, 16096 inodes and 32768 blocks per group, inode
// 16097 lies in group 1 and gets 32769.
std::uint32_t E2FileSystem::dataGoal(std::uint32_t inode)
{
    std::uint32_t group = 0;
    if (mTransferMode) {
        group = mCurrentBlockGroup;
        // The blocks in use include the group's metadata, which is why layoutGeometry adds the
        // metadata size to this threshold. In a short last group the blocks missing at its end
        // count as used too.
        if (blocksPerGroup() - gd16(group, 12) >= mBlockThreshold) {
            group = group + 1 < mGroupCount ? group + 1 : mostFreeBlocksGroup();
            mCurrentBlockGroup = group;
        }
    } else {
        group = std::min((inode - 1) / inodesPerGroup(), mGroupCount - 1);
    }
    // Computed in 64 bits so that the sum cannot wrap on a very large volume. A goal past the end
    // falls back to the first data block.
    const std::uint64_t goal = firstDataBlock() + static_cast<std::uint64_t>(group) * blocksPerGroup() + 1;
    return goal < blocksCount() ? static_cast<std::uint32_t>(goal) : firstDataBlock();
}

// Reserved regions: the blocks of inode 1.

void E2FileSystem::appendReserved(std::uint32_t first, std::uint32_t count)
{
    // The blocks must already be marked as used: both callers take them with allocateBlock first.
    std::vector<std::uint32_t> blocks(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        blocks[i] = first + i;
    }
    E2File& file = acquireFile(1);
    // Read before the append, so the sum stored below does not depend on whether appendBlocks
    // changes the size. Ten blocks of 4096 bytes add 40960.
    const std::uint64_t size = file.size();
    file.appendBlocks(count, &blocks, false);
    storeLittleEndian32(file.record() + E2Inode::kSizeLow,
                        static_cast<std::uint32_t>(size + static_cast<std::uint64_t>(count) * mBlockSize));
    file.markDirty();
    releaseFile(1);
}

// A start of 0 asks for a search; any other start names the region itself. The answer is the first
// sector of the first block taken, which can lie before an unaligned start.
std::uint64_t E2FileSystem::reserveSectors(std::uint64_t count, std::uint64_t start)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    const std::uint32_t spb = mSectorsPerBlock;
    std::uint32_t first = 0;
    std::uint32_t blocks = 0;
    if (start != 0) {
        first = static_cast<std::uint32_t>(start / spb);
        // An unaligned start needs one block more: with 8 sectors per block, start 20 and count 16
        // give first 2 and 3 blocks, which are sectors 16 to 39.
        blocks = static_cast<std::uint32_t>(ceilDiv(count, spb) + (start % spb != 0 ? 1 : 0));
        // The caller names a free region: every block is tested before
        // any is taken.
        for (std::uint32_t i = 0; i < blocks; ++i) {
            if (first + i >= blocksCount() || testBlock(first + i)) {
                throw AError(kErrorNoSpace, kSource, __LINE__,
                             "Block " + std::to_string(first + i) + " of the region is in use.");
            }
        }
    } else {
        blocks = static_cast<std::uint32_t>(ceilDiv(count, spb));
        std::uint32_t longest = 0;
        std::uint32_t from = firstDataBlock();
        // Takes the first free run that is long enough. The longest run seen is kept so that the
        // error can tell the caller how many contiguous sectors there are.
        for (;;) {
            std::uint32_t candidate = 0;
            try {
                candidate = searchBlock(from);
            } catch (const AError&) {
                candidate = 0;
            }
            // searchBlock wraps round to the start of the volume, so a result below from means
            // that nothing ahead is free. The value 0 stands for a failed search.
            if (candidate == 0 || candidate < from) {
                AError error(kErrorVolumeFull, kSource, __LINE__);
                error.info().setUInt64(kKeyContiguousSectors, static_cast<std::uint64_t>(longest) * spb);
                throw error;
            }
            std::uint32_t run = 1;
            while (run < blocks && candidate + run < blocksCount() && !testBlock(candidate + run)) {
                ++run;
            }
            longest = std::max(longest, run);
            if (run >= blocks) {
                first = candidate;
                break;
            }
            // The block right after the run is in use or past the end, so it is skipped: a free
            // run of 5 at block 100 continues the search at 106.
            from = candidate + run + 1;
            if (from >= blocksCount()) {
                AError error(kErrorVolumeFull, kSource, __LINE__);
                error.info().setUInt64(kKeyContiguousSectors, static_cast<std::uint64_t>(longest) * spb);
                throw error;
            }
        }
    }
    for (std::uint32_t i = 0; i < blocks; ++i) {
        allocateBlock(first + i, true);
    }
    appendReserved(first, blocks);
    return static_cast<std::uint64_t>(first) * spb;
}

std::vector<ReservedExtent> E2FileSystem::getReservedExtents()
{
    std::vector<ReservedExtent> extents;
    E2File& file = acquireFile(1);
    // The list is a copy, so it stays valid after the file is released.
    const std::vector<std::uint32_t> blocks = file.dataBlocks();
    releaseFile(1);
    for (std::size_t i = 0; i < blocks.size();) {
        // Joins neighbouring blocks: 50, 51, 52 and 90 with 8 sectors per block become {400, 24}
        // and {720, 8}.
        std::size_t j = i + 1;
        while (j < blocks.size() && blocks[j] == blocks[j - 1] + 1) {
            ++j;
        }
        if (blocks[i] != 0) {
            extents.push_back({static_cast<std::uint64_t>(blocks[i]) * mSectorsPerBlock,
                               static_cast<std::uint64_t>(j - i) * mSectorsPerBlock});
        }
        i = j;
    }
    return extents;
}

// Rounds inward, so a block partly outside the range stays reserved: with 8 sectors per block,
// start 20 and count 24 give blocks 3 and 4, which are sectors 24 to 39.
void E2FileSystem::unreserveSectors(std::uint64_t start, std::uint64_t count)
{
    const std::uint32_t spb = mSectorsPerBlock;
    std::uint64_t first = start / spb + (start % spb != 0 ? 1 : 0);
    std::uint64_t blocks = count / spb;
    if (start % spb != 0 && blocks > 0) {
        --blocks;
    }
    E2File& file = acquireFile(1);
    const std::vector<std::uint32_t> held = file.dataBlocks();
    std::vector<std::uint32_t> listed;
    for (std::uint64_t b = first; b < first + blocks; ++b) {
        // Only blocks held by inode 1 are listed, so blocks of other files in the range are passed
        // over.
        if (std::find(held.begin(), held.end(), static_cast<std::uint32_t>(b)) != held.end()) {
            listed.push_back(static_cast<std::uint32_t>(b));
        }
    }
    try {
        file.removeListedBlocks(listed);
    } catch (...) {
        releaseFile(1);
        throw;
    }
    releaseFile(1);
}

// The layout of a new volume.

void E2FileSystem::fillTemplate()
{
    // The sizes and counts set below describe a sample volume, not the new one: layoutGeometry
    // reads its block size, inode size, use and reserved share, then replaces the counts. Fields
    // not set stay 0, among them the first data block.
    std::memset(mSuper.data(), 0, 1024);
    const std::uint32_t now = nowSeconds();
    storeLittleEndian32(mSuper.data() + E2Super::kInodesCount, 128768);
    storeLittleEndian32(mSuper.data() + E2Super::kBlocksCount, 257032);
    storeLittleEndian32(mSuper.data() + E2Super::kReservedBlocks, 12851);
    storeLittleEndian32(mSuper.data() + E2Super::kFreeBlocks, 252977);
    storeLittleEndian32(mSuper.data() + E2Super::kFreeInodes, 128757);
    storeLittleEndian32(mSuper.data() + E2Super::kLogBlockSize, 2);
    storeLittleEndian32(mSuper.data() + E2Super::kLogFragmentSize, 2);
    storeLittleEndian32(mSuper.data() + E2Super::kBlocksPerGroup, 32768);
    storeLittleEndian32(mSuper.data() + E2Super::kFragmentsPerGroup, 32768);
    storeLittleEndian32(mSuper.data() + E2Super::kInodesPerGroup, 16096);
    storeLittleEndian32(mSuper.data() + E2Super::kWriteTime, now);
    storeLittleEndian32(mSuper.data() + E2Super::kLastCheck, now);
    storeLittleEndian32(mSuper.data() + E2Super::kCreationTime, now);
    storeLittleEndian16(mSuper.data() + E2Super::kMaxMountCount, 25);
    storeLittleEndian16(mSuper.data() + E2Super::kMagic, 0xEF53);
    storeLittleEndian16(mSuper.data() + E2Super::kState, E2Super::kStateValid);
    storeLittleEndian16(mSuper.data() + E2Super::kErrors, 1);
    // In seconds, which makes 180 days.
    storeLittleEndian32(mSuper.data() + E2Super::kCheckInterval, 15552000);
    // With revision 0, hasCompat, hasIncompat and hasRoCompat answer false whatever bits are set,
    // so the feature bits need revision 1.
    storeLittleEndian32(mSuper.data() + E2Super::kRevision, 1);
    storeLittleEndian32(mSuper.data() + E2Super::kFirstInode, 11);
    storeLittleEndian16(mSuper.data() + E2Super::kInodeSize, 128);
    storeLittleEndian32(mSuper.data() + E2Super::kIncompat, E2Super::kIncompatFileType);
    storeLittleEndian32(mSuper.data() + E2Super::kRoCompat, E2Super::kRoCompatSparse);
    AUuid uuid;
    uuid.generate();
    const auto bytes = uuid.bytes();
    std::memcpy(mSuper.data() + E2Super::kUuid, bytes.data(), 16);
}

void E2FileSystem::layoutGeometry()
{
    // The figures of the volume that mSuper describes so far must be taken first, because the same
    // fields are overwritten further down.
    const std::uint32_t bs = 1024u << sb32(E2Super::kLogBlockSize);
    const std::uint32_t isz = revision() == 0 ? 128 : sb16(E2Super::kInodeSize);
    const std::uint64_t oldBlocks = blocksCount();
    const std::uint64_t oldGroups = ceilDiv(oldBlocks - firstDataBlock(), blocksPerGroup());
    const std::uint64_t oldDescriptors = ceilDiv(oldGroups, bs / 32);
    const std::uint64_t oldTable = ceilDiv(static_cast<std::uint64_t>(inodesPerGroup()) * isz, bs);
    // The 3 stands for the superblock and the two bitmaps. The template gives 8 * (1 + 503 + 3) +
    // 252977 = 257033, more than its 257032 blocks, so used becomes 0 instead of wrapping.
    const std::uint64_t overheadUsed = oldGroups * (oldDescriptors + oldTable + 3) + freeBlocks();
    const std::uint64_t used = oldBlocks > overheadUsed ? oldBlocks - overheadUsed : 0;
    const std::uint64_t inodesUsed = static_cast<std::uint64_t>(inodesCount()) - freeInodes() + 10;
    const std::uint64_t reservedPercent = oldBlocks != 0 ? sb32(E2Super::kReservedBlocks) * 100ull / oldBlocks : 0;

    // The block bitmap of a group is one block with one bit per block, so 4096 byte blocks give
    // 32768 blocks per group.
    const std::uint32_t perGroup = 8 * bs;
    const std::uint32_t fragmentSize = 1024u << sb32(E2Super::kLogFragmentSize);
    storeLittleEndian32(mSuper.data() + E2Super::kBlocksPerGroup, perGroup);
    storeLittleEndian32(mSuper.data() + E2Super::kFragmentsPerGroup, bs / fragmentSize * perGroup);
    const std::uint64_t ss = disk()->getSectorSize();
    // Block numbers have 32 bits, so a larger partition is used only up to that limit.
    std::uint64_t blocks = std::min<std::uint64_t>(ss * sectorCount() / bs, 0xFFFFFFFF);
    const std::uint64_t mebibytes = ss * sectorCount() >> 20;
    const std::uint32_t bytesPerInode = mebibytes >= 3 && mebibytes <= 8192 ? 4096 : 8192;
    const std::uint32_t fdb = firstDataBlock();
    std::uint64_t groups = 0;
    std::uint64_t ipg = 0;
    std::uint64_t t = 0;
    std::uint64_t o = 0;
    // Sizes the groups for the current block count and starts again when a poor last group is cut
    // off. The cut leaves whole groups, so there is no third round.
    for (;;) {
        groups = blocks > fdb ? ceilDiv(blocks - fdb, perGroup) : 0;
        if (groups == 0) {
            throw AError(kErrorPartitionTooSmall, kSource, __LINE__);
        }
        const std::uint64_t perInode = std::max<std::uint64_t>(1, bytesPerInode / bs);
        const std::uint64_t inodes = std::max<std::uint64_t>(blocks / perInode, 12);
        ipg = std::min<std::uint64_t>(ceilDiv(inodes, groups), 8ull * bs);
        t = ceilDiv(ipg * isz, bs);
        // Fills up the last inode table block, then rounds down to a multiple of 8 to keep whole
        // bitmap bytes. With 300000 blocks of 4096 bytes, 10 groups need 30000 inodes each; 128
        // byte inodes take 938 table blocks, which hold 30016.
        ipg = bs * t / isz / 8 * 8;
        if (ipg * groups < inodesUsed) {
            throw AError(kErrorPartitionTooSmall, kSource, __LINE__);
        }
        o = ceilDiv(groups, bs / 32) + 3 + t;
        const std::uint64_t rest = (blocks - fdb) % perGroup;
        if (rest != 0) {
            if (groups == 1 && rest < o) {
                throw AError(kErrorPartitionTooSmall, kSource, __LINE__);
            }
            // A last group must hold its metadata and at least 50 more blocks, or it is dropped.
            // If it is the only group, no group is left and the next round throws.
            if (rest < o + 50) {
                blocks -= rest;
                continue;
            }
        }
        break;
    }
    storeLittleEndian32(mSuper.data() + E2Super::kBlocksCount, static_cast<std::uint32_t>(blocks));
    storeLittleEndian32(mSuper.data() + E2Super::kReservedBlocks,
                        static_cast<std::uint32_t>(reservedPercent * blocks / 100));
    storeLittleEndian32(mSuper.data() + E2Super::kInodesPerGroup, static_cast<std::uint32_t>(ipg));
    storeLittleEndian32(mSuper.data() + E2Super::kInodesCount, static_cast<std::uint32_t>(ipg * groups));
    storeLittleEndian32(mSuper.data() + E2Super::kFreeInodes, static_cast<std::uint32_t>(ipg * groups));
    // The thresholds are an even share per group of what is in use. allocateInode and dataGoal
    // compare against them in a transfer to spread the contents over the groups.
    mInodeThreshold = static_cast<std::uint32_t>(ceilDiv(inodesUsed, groups));
    mBlockThreshold = static_cast<std::uint32_t>(ceilDiv(used, groups) + o);
    // Counts the metadata as free for now; layoutGroups lowers the number as it allocates those
    // blocks.
    storeLittleEndian32(mSuper.data() + E2Super::kFreeBlocks, static_cast<std::uint32_t>(blocks - fdb));
    storeLittleEndian16(mSuper.data() + E2Super::kReservedGdtBlocks, 0);
    // The resize inode goes with the reserved descriptor blocks set to 0 above: layoutGroups puts
    // the bitmaps straight after the descriptors and leaves no room for growth.
    storeLittleEndian32(mSuper.data() + E2Super::kCompat, sb32(E2Super::kCompat) & ~E2Super::kCompatResizeInode);
    computeGeometry();
    buildTexts();
    mScratch.assign(mBlockSize, 0);
    const std::uint32_t now = nowSeconds();
    storeLittleEndian32(mSuper.data() + E2Super::kCreationTime, now);
    storeLittleEndian32(mSuper.data() + E2Super::kLastCheck, now);
    mSuperDirty = true;
}

void E2FileSystem::layoutGroups()
{
    const auto groups = static_cast<std::int32_t>(mGroupCount);
    mBlockBitmap = ABitArray(static_cast<std::int32_t>(mGroupCount * blocksPerGroup()));
    mInodeBitmap = ABitArray(static_cast<std::int32_t>(mGroupCount * inodesPerGroup()));
    mBlockLoaded = ABitArray(groups);
    mBlockDirty = ABitArray(groups);
    mInodeLoaded = ABitArray(groups);
    mInodeDirty = ABitArray(groups);
    // Bits past the end of the volume are set so that a search cannot hand them out: with 300000
    // blocks in 10 groups of 32768, these are bits 300000 to 327679.
    for (std::uint32_t bit = blocksCount() - firstDataBlock(); bit < mGroupCount * blocksPerGroup(); ++bit) {
        mBlockBitmap.set(static_cast<std::int32_t>(bit));
    }
    for (std::int32_t bit = 0; bit < 10; ++bit) {
        mInodeBitmap.set(bit);
    }
    // The bitmaps are made here rather than read from the disk, so each group counts as loaded,
    // and as dirty so that it gets written.
    mBlockLoaded.fill(0xFF);
    mBlockDirty.fill(0xFF);
    mInodeLoaded.fill(0xFF);
    mInodeDirty.fill(0xFF);
    mDescriptors.assign(static_cast<std::size_t>(mGroupCount) * 32, 0);
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        const std::uint32_t h = firstDataBlock() + g * blocksPerGroup();
        const std::uint32_t last = std::min(h + blocksPerGroup() - 1, blocksCount() - 1);
        // In a group with a superblock copy, the copy and the descriptors come first. With one
        // descriptor block and first data block 0, group 1 has its bitmaps at 32770 and 32771 and
        // its inode table from 32772; a group without a copy starts with its block bitmap.
        const std::uint32_t bitmap = hasSuperBlockCopy(g) ? h + mDescriptorBlocks + 1 : h;
        setGd32(g, 0, bitmap);
        setGd32(g, 4, bitmap + 1);
        setGd32(g, 8, bitmap + 2);
        setGd16(g, 12, static_cast<std::uint16_t>(last - h + 1));
        setGd16(g, 14, static_cast<std::uint16_t>(inodesPerGroup()));
    }
    for (std::uint32_t g = 0; g < mGroupCount; ++g) {
        const std::uint32_t h = firstDataBlock() + g * blocksPerGroup();
        // Takes the metadata from the group's first block to the end of its inode table.
        // allocateBlock lowers the free counts, so these must have been set before.
        for (std::uint32_t b = h; b < groupInodeTable(g) + mInodeTableBlocks; ++b) {
            allocateBlock(b, true);
        }
    }
    // The reserved inodes were set directly in the bitmap, past allocateInode, so their counts are
    // lowered by hand.
    setGd16(0, 14, static_cast<std::uint16_t>(gd16(0, 14) - 10));
    setSb32(E2Super::kFreeInodes, freeInodes() - 10);
}

// Moves the region, when needed, to a place behind the metadata of its group where it does not
// cross into the next group. It must run before layout allocates the region's blocks.
void E2FileSystem::placeEmbedded()
{
    EmbeddedPartition& region = embedded();
    if (region.start == 0 || region.count == 0) {
        return;
    }
    const std::uint32_t spb = mSectorsPerBlock;
    const std::uint64_t n = region.count / spb;
    const std::uint64_t o = mDescriptorBlocks + 3 + mInodeTableBlocks;
    if (n >= blocksPerGroup() - o) {
        const std::uint64_t room = blocksPerGroup() - o;
        AError error(kErrorNoSpace, kSource, __LINE__,
                     "The embedded partition(s) must fit within a block group (" + std::to_string(room) +
                         " blocks or " + FormatByteSize(room * mBlockSize, "%.2f %s") + " maximum).");
        error.info().setText(kKeyNote,
                             "The embedded partition(s) size is " + FormatByteSize(n * mBlockSize, "%.2f %s"));
        throw error;
    }
    const std::uint64_t h = region.start / spb;
    const std::uint64_t groupStart = firstDataBlock() + h - (h % blocksPerGroup());
    const std::uint64_t metadataEnd = groupStart + o;
    const std::uint64_t candidate = std::max(h, metadataEnd);
    // With first data block 0, 8 sectors per block, 32768 blocks per group and 942 metadata
    // blocks, a small region at block 33000 moves to 32768 + 942 = 33710, sector 269680. A region
    // that would reach the group's end goes to the same place.
    const std::uint64_t placed = candidate + n < groupStart + blocksPerGroup() ? candidate : metadataEnd;
    const std::uint64_t newStart = placed * spb;
    if (newStart == region.start) {
        return;
    }
    if (region.fixed != 0) {
        throw AError(150, kSource, __LINE__);
    }
    // The contents move by the same distance as the region, and before the new start is stored,
    // since the old one is needed for the distance. For a move down the unsigned difference wraps,
    // and the addition wraps it back.
    if (region.moveCount != 0) {
        relocateSectors(region.contentsAt, region.moveCount, region.contentsAt + (newStart - region.start));
    }
    region.start = newStart;
}

void E2FileSystem::layout()
{
    disk()->cache().setSizes(0, 0);
    layoutGeometry();
    layoutGroups();
    placeEmbedded();
    writeSuperBlockCopies();
    writeDescriptorCopies();
    writeBitmaps();
    mInodeCache = std::make_unique<E2InodeTableCache>(*this, true, false);
    std::vector<std::uint8_t> inode(mInodeSize, 0);
    const std::uint32_t now = nowSeconds();
    storeLittleEndian32(inode.data() + E2Inode::kAccessTime, now);
    storeLittleEndian32(inode.data() + E2Inode::kChangeTime, now);
    storeLittleEndian32(inode.data() + E2Inode::kModifyTime, now);
    // Inode 1 is written empty here because appendReserved opens it below.
    writeInode(1, inode.data());
    mLayoutPending = false;
    const EmbeddedPartition& region = embedded();
    if (region.start != 0 && region.count != 0) {
        const auto first = static_cast<std::uint32_t>(region.start / mSectorsPerBlock);
        const auto count = static_cast<std::uint32_t>(ceilDiv(region.count, mSectorsPerBlock));
        // These blocks are fixed, so they are taken before the journal and the root, which could
        // otherwise be given some of them.
        for (std::uint32_t i = 0; i < count; ++i) {
            allocateBlock(first + i, true);
        }
        appendReserved(first, count);
    }
    disk()->cache().setSizes(0x80000, 0x20000);
    if (hasCompat(E2Super::kCompatJournal)) {
        createJournal();
    }
}

void E2FileSystem::createJournal()
{
    // The journal grows with the volume: 300000 blocks get 8192 journal blocks, and the check
    // below then wants at least 16384 free.
    const std::uint32_t blocks = blocksCount() <= 32767 ? 1024 : blocksCount() < 262144 ? 4096 : 8192;
    if (blocks * 2 > freeBlocks()) {
        throw AError(kErrorPartitionTooSmall, kSource, __LINE__, "The volume has no room for a journal.");
    }
    std::vector<std::uint8_t> inode(mInodeSize, 0);
    const std::uint32_t now = nowSeconds();
    // A regular file that only its owner may read and write.
    storeLittleEndian16(inode.data() + E2Inode::kMode, 0x8180);
    storeLittleEndian16(inode.data() + E2Inode::kLinks, 1);
    storeLittleEndian32(inode.data() + E2Inode::kAccessTime, now);
    storeLittleEndian32(inode.data() + E2Inode::kChangeTime, now);
    storeLittleEndian32(inode.data() + E2Inode::kModifyTime, now);
    writeInode(kJournalInode, inode.data());
    E2File& file = acquireFile(kJournalInode);
    try {
        file.allocateTo(static_cast<std::uint64_t>(blocks) * mBlockSize);
        std::vector<std::uint8_t> super(mBlockSize, 0);
        // The journal's own superblock is big endian, unlike the rest of the volume. Its start
        // field at offset 28 stays 0, which marks the journal as empty.
        storeBigEndian32(super.data(), 0xC03B3998);
        storeBigEndian32(super.data() + 4, 4);
        storeBigEndian32(super.data() + 12, mBlockSize);
        storeBigEndian32(super.data() + 16, blocks);
        storeBigEndian32(super.data() + 20, 1);
        storeBigEndian32(super.data() + 24, 1);
        std::memcpy(super.data() + 48, mSuper.data() + E2Super::kUuid, 16);
        storeBigEndian32(super.data() + 64, 1);
        std::uint64_t position = 0;
        file.write(position, mBlockSize, super.data());
        // The superblock names the journal and keeps a copy of its block map.
        setSb32(E2Super::kJournalInode, kJournalInode);
        // Marks the backup at offset 268 as present: 60 bytes of block map, then the high and low
        // size words. It must follow allocateTo, which gives the inode its blocks.
        mSuper.data()[253] = 1;
        std::memcpy(mSuper.data() + 268, file.record() + E2Inode::kBlocks, 60);
        storeLittleEndian32(mSuper.data() + 268 + 60, loadLittleEndian32(file.record() + E2Inode::kSizeHigh));
        storeLittleEndian32(mSuper.data() + 268 + 64, loadLittleEndian32(file.record() + E2Inode::kSizeLow));
    } catch (...) {
        releaseFile(kJournalInode);
        throw;
    }
    releaseFile(kJournalInode);
}

void E2FileSystem::createRoot()
{
    std::vector<std::uint8_t> inode(mInodeSize, 0);
    const std::uint32_t time = sb32(E2Super::kMountTime);
    // A directory with permissions 0755.
    storeLittleEndian16(inode.data() + E2Inode::kMode, 0x41ED);
    storeLittleEndian32(inode.data() + E2Inode::kAccessTime, time);
    storeLittleEndian32(inode.data() + E2Inode::kChangeTime, time);
    storeLittleEndian32(inode.data() + E2Inode::kModifyTime, time);
    writeInode(kRootInode, inode.data());
    E2File& root = acquireFile(kRootInode);
    try {
        root.setSize(mBlockSize);
    } catch (...) {
        releaseFile(kRootInode);
        throw;
    }
    releaseFile(kRootInode);
    addEntry(kRootInode, kRootInode, ".", entryType(2));
    // The root is its own parent, so both entries name the same inode.
    addEntry(kRootInode, kRootInode, "..", entryType(2));
    // The root's inode was reserved by layoutGroups and not taken through allocateInode, so its
    // directory is counted here.
    addGroupDirectories(0, 1);
    createInode(kRootInode, "lost+found", 0, time, 0x41C0);
    mDescriptorsDirty = true;
}

void E2FileSystem::format(bool journal)
{
    fillTemplate();
    if (journal) {
        // Set after fillTemplate, which clears the superblock, and before layout, which creates
        // the journal only when it finds this bit.
        storeLittleEndian32(mSuper.data() + E2Super::kCompat, E2Super::kCompatJournal);
    }
    layout();
    createRoot();
    mSuperDirty = true;
}
