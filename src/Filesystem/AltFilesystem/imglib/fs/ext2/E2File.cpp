/*
 * Gives byte access to one ext2/ext3 inode by translating logical block numbers to volume blocks.
 * open loads the raw inode record and builds mMap, the data blocks by logical number, and
 * mPointers, the cache of pointer blocks. Reads and writes look blocks up in mMap, and growing or
 * truncating keeps map, pointer blocks, sector count and record in step. Data goes to the volume
 * at once, while the record and changed pointer blocks stay in memory until close writes them.
 * When a file is copied in, writeItem must receive the inode and then any hole list before the
 * data is written.
 */
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"

#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2file";

using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

bool allZero(const std::uint8_t* bytes, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

E2File::E2File(E2FileSystem& volume, const TransferItemList* items, const EntryRecord* source) : mVolume(volume)
{
    if (items != nullptr) {
        mItems = *items;
    }
    if (source != nullptr) {
        // Only a source marked sparse makes write skip holes without taking bytes from the buffer.
        mHonourHoles = (source->attributes & kAttributeSparse) != 0;
        if ((source->flags & kFlagOverride) != 0) {
            // The size and time kept here replace those of the incoming inode in writeItem.
            mOverride = true;
            mOverrideSize = source->size;
            mOverrideTime = source->time;
        }
    }
}

// The record and inode number have to be in place before buildMap, which reads the block slots
// from the one and passes the other to the volume's block checks.
void E2File::open(std::uint32_t inode)
{
    mVolume.checkInode(inode);
    mRecord.assign(mVolume.inodeSize(), 0);
    mVolume.readInode(inode, mRecord.data());
    mInode = inode;
    mDirty = false;
    mDetached = false;
    mData.assign(mVolume.blockSize(), 0);
    mItemId = 0;
    mItemDone = 0;
    buildMap();
}

void E2File::close()
{
    // An inode number of 0 marks a closed file, which makes a second close harmless.
    if (mInode == 0) {
        return;
    }
    // On a read-only volume or for a detached file, changes in memory are dropped without being
    // written.
    if (!mVolume.isReadOnly() && !mDetached) {
        if (mDirty) {
            mVolume.writeInode(mInode, mRecord.data());
        }
        std::vector<std::uint8_t> bytes(mVolume.blockSize());
        for (auto& [block, pointers] : mPointers) {
            if (pointers.dirty) {
                for (std::uint32_t i = 0; i < mVolume.pointersPerBlock(); ++i) {
                    storeLittleEndian32(bytes.data() + 4 * i, pointers.words[i]);
                }
                mVolume.writeBlocks(block, 1, bytes.data());
                // Cleared block by block, so if a later write throws, another close repeats only
                // the pointer blocks still outstanding.
                pointers.dirty = false;
            }
        }
    }
    mMap.clear();
    mPointers.clear();
    mInode = 0;
    mDirty = false;
    mRecord.clear();
    mItems.clear();
}

std::uint16_t E2File::mode() const
{
    return loadLittleEndian16(mRecord.data() + E2Inode::kMode);
}

// A short symlink keeps its target text in the 60 bytes of the block slots. It is recognised by
// having no data blocks: the sector count is 0, or covers just the attribute block, which is 8
// sectors with 4096-byte blocks. Code that treats the slots as block numbers has to ask this
// first.
bool E2File::isFastSymlink() const
{
    if ((mode() & E2Inode::kTypeMask) != E2Inode::kSymlink) {
        return false;
    }
    const std::uint32_t sectors = loadLittleEndian32(mRecord.data() + E2Inode::kSectors);
    const std::uint32_t attributeBlock = loadLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock);
    return sectors == 0 || (attributeBlock != 0 && sectors == mVolume.blockSize() / 512);
}

std::uint64_t E2File::size() const
{
    const std::uint64_t low = loadLittleEndian32(mRecord.data() + E2Inode::kSizeLow);
    // For a directory the high word is not part of the size, and setStoredSize leaves it untouched
    // for the same reason.
    if (isDirectory()) {
        return low;
    }
    return static_cast<std::uint64_t>(loadLittleEndian32(mRecord.data() + E2Inode::kSizeHigh)) << 32 | low;
}

std::uint64_t E2File::largestSizeFor(std::uint16_t mode, std::uint32_t blockSize)
{
    switch (mode & E2Inode::kTypeMask) {
    case E2Inode::kDirectory:
        return 0x7FFFFFFF;
    case E2Inode::kSymlink:
        return 256;
    default:
        // The limits are 16 GiB for blocks up to 1024 bytes, 256 GiB for 2048 and 2 TiB above
        // that.
        return blockSize <= 1024 ? 0x400000000ull : blockSize == 2048 ? 0x4000000000ull : 0x20000000000ull;
    }
}

std::uint64_t E2File::largestSize() const
{
    return largestSizeFor(mode(), mVolume.blockSize());
}

std::uint16_t E2File::entryTypeOf(std::uint16_t mode)
{
    switch (mode & E2Inode::kTypeMask) {
    case E2Inode::kFifo:
        return kEntryFifo;
    case E2Inode::kCharDevice:
        return kEntryCharDevice;
    case E2Inode::kDirectory:
        return kEntryDirectory;
    case E2Inode::kBlockDevice:
        return kEntryBlockDevice;
    case E2Inode::kRegular:
        return kEntryFile;
    case E2Inode::kSymlink:
        return kEntrySymlink;
    case E2Inode::kSocket:
        return kEntrySocket;
    default:
        return kEntryOther;
    }
}

// Counts data blocks plus the pointer blocks of a file without holes. With 1024-byte blocks p is
// 256: 13 blocks need one pointer block, giving 14, and 300 blocks need the single one, the double
// root and one leaf under it, giving 303.
std::uint64_t E2File::blocksNeeded(std::uint64_t bytes, std::uint32_t blockSize)
{
    const std::uint64_t b = ceilDiv(bytes, blockSize);
    const std::uint64_t p = blockSize / 4;
    if (b <= 12) {
        return b;
    }
    if (b <= p + 12) {
        return b + 1;
    }
    if (b <= p + p * p + 12) {
        return b + 2 + ceilDiv(b - p - 12, p);
    }
    const std::uint64_t e = b - p * p - p - 12;
    return b + 4 + p + ceilDiv(e, p) + e / (p * p);
}

// Slots 0 to 11 name data blocks directly; 12, 13 and 14 are the roots of the trees with one, two
// and three levels. A slot of 0 means nothing is allocated there.
std::uint32_t E2File::slot(std::uint32_t index) const
{
    return loadLittleEndian32(mRecord.data() + E2Inode::kBlocks + 4 * index);
}

void E2File::setSlot(std::uint32_t index, std::uint32_t block)
{
    storeLittleEndian32(mRecord.data() + E2Inode::kBlocks + 4 * index, block);
    mDirty = true;
}

// Loads a pointer block on first use and serves it from the cache afterwards. The cache entry is
// made only after the check and the read have succeeded, so a failure leaves no empty block
// behind.
E2File::PointerBlock& E2File::pointerBlock(std::uint32_t block)
{
    const auto it = mPointers.find(block);
    if (it != mPointers.end()) {
        return it->second;
    }
    mVolume.checkFileBlock(block, mInode);
    std::vector<std::uint8_t> bytes(mVolume.blockSize());
    mVolume.readBlocks(block, 1, bytes.data());
    PointerBlock& pointers = mPointers[block];
    pointers.words.resize(mVolume.pointersPerBlock());
    for (std::uint32_t i = 0; i < mVolume.pointersPerBlock(); ++i) {
        pointers.words[i] = loadLittleEndian32(bytes.data() + 4 * i);
    }
    return pointers;
}

// For a block just allocated: its words start as zeros and are not read, because the disk still
// holds old contents. The dirty mark gets it written at close.
E2File::PointerBlock& E2File::newPointerBlock(std::uint32_t block)
{
    PointerBlock& pointers = mPointers[block];
    pointers.dirty = true;
    pointers.words.assign(mVolume.pointersPerBlock(), 0);
    return pointers;
}

void E2File::buildMap()
{
    mMap.clear();
    mPointers.clear();
    if (isFastSymlink()) {
        // The slots hold text here, and following them as block numbers would lead to arbitrary
        // blocks.
        return;
    }
    const std::uint64_t end = ceilDiv(size(), mVolume.blockSize());
    const std::uint64_t p = mVolume.pointersPerBlock();
    for (std::uint32_t i = 0; i < 12 && i < end; ++i) {
        if (const std::uint32_t block = slot(i); block != 0) {
            mVolume.checkFileBlock(block, mInode);
            mMap[i] = block;
        }
    }
    // First logical block of each tree. With p = 256 these are 12, 268 and 65804; a tree starting
    // at or past the end of the file is not read.
    const std::uint64_t bases[3] = {12, 12 + p, 12 + p + p * p};
    for (int level = 1; level <= 3; ++level) {
        if (const std::uint32_t block = slot(11 + level); block != 0 && bases[level - 1] < end) {
            mapTree(block, level, bases[level - 1], end);
        }
    }
}

void E2File::mapTree(std::uint32_t block, int level, std::uint64_t base, std::uint64_t end)
{
    // A file cannot use more pointer blocks than the volume has: a tree
    // that loops back on itself is damage.
    if (mPointers.size() > mVolume.blocksCount()) {
        throw AError(kErrorFsLocation, kSource, __LINE__, "The block tree of inode " + std::to_string(mInode) +
                                                              " is damaged.");
    }
    const std::uint64_t p = mVolume.pointersPerBlock();
    // The number of logical blocks one word covers: 1 at level 1, p at level 2, p * p at level 3.
    // With p = 256, word 3 of the double tree starts at 268 + 3 * 256 = 1036.
    std::uint64_t span = 1;
    for (int i = 1; i < level; ++i) {
        span *= p;
    }
    // Copied: the recursion may add to the cache.
    const std::vector<std::uint32_t> words = pointerBlock(block).words;
    for (std::uint32_t j = 0; j < p; ++j) {
        const std::uint64_t logical = base + j * span;
        if (logical >= end) {
            break;
        }
        // A zero word is a hole. It gets no map entry, which is why blockAt answers 0 for it.
        if (words[j] == 0) {
            continue;
        }
        if (level == 1) {
            mVolume.checkFileBlock(words[j], mInode);
            mMap[static_cast<std::uint32_t>(logical)] = words[j];
        } else {
            mapTree(words[j], level - 1, logical, end);
        }
    }
}

std::uint32_t E2File::blockAt(std::uint32_t logical) const
{
    const auto it = mMap.find(logical);
    return it != mMap.end() ? it->second : 0;
}

// Lists the gaps in the map as pairs of first block and count, relying on the map's ascending
// order. With blocks 0, 1 and 5 mapped in a file of 8 blocks the result is (2, 3) and (6, 2).
std::vector<std::pair<std::uint32_t, std::uint32_t>> E2File::holes() const
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    const auto end = static_cast<std::uint32_t>(ceilDiv(size(), mVolume.blockSize()));
    std::uint32_t next = 0;
    for (const auto& [logical, block] : mMap) {
        if (logical >= end) {
            break;
        }
        if (logical > next) {
            runs.emplace_back(next, logical - next);
        }
        next = logical + 1;
    }
    if (next < end) {
        runs.emplace_back(next, end - next);
    }
    return runs;
}

// Compares the recorded sectors with what a full file of this size would use, pointer and
// attribute blocks included. Ten blocks of 4096 bytes need 80 sectors, so a smaller count means
// holes.
bool E2File::isSparse() const
{
    if (!isRegular()) {
        return false;
    }
    const std::uint32_t attribute = loadLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock) != 0 ? 1 : 0;
    const std::uint64_t expected = (blocksNeeded(size(), mVolume.blockSize()) + attribute) * (mVolume.blockSize() / 512);
    return loadLittleEndian32(mRecord.data() + E2Inode::kSectors) < expected;
}

// Bytes from position to the end that do not lie in holes. For 8 blocks of 1024 bytes with holes
// (2, 3) and (6, 2), position 0 gives 8192 - 3072 - 2048 = 3072.
std::uint64_t E2File::remainingData(std::uint64_t position) const
{
    const std::uint64_t total = size();
    if (position >= total) {
        return 0;
    }
    std::uint64_t remaining = total - position;
    const std::uint64_t bs = mVolume.blockSize();
    for (const auto& [first, count] : holes()) {
        // The hole is clipped to the asked range on both sides, because position may lie inside it
        // and the last block may reach past the file size.
        const std::uint64_t from = std::max<std::uint64_t>(first * bs, position);
        const std::uint64_t to = std::min<std::uint64_t>((static_cast<std::uint64_t>(first) + count) * bs, total);
        if (to > from) {
            remaining -= to - from;
        }
    }
    return remaining;
}

// Copies up to count bytes, stops at the file size and moves position on by the number returned.
// Holes read as zeros, so the result does not show where they are.
std::uint32_t E2File::read(std::uint64_t& position, std::uint32_t count, std::uint8_t* buffer, bool* endOfFile)
{
    const std::uint64_t total = size();
    std::uint32_t done = 0;
    if (isFastSymlink()) {
        const std::uint64_t n = position < total ? std::min<std::uint64_t>(count, total - position) : 0;
        const std::uint64_t area = 60;
        for (std::uint64_t i = 0; i < n; ++i) {
            // The slots end after 60 bytes; a recorded size beyond that yields zeros instead of
            // the fields that follow in the record.
            buffer[i] = position + i < area ? mRecord[E2Inode::kBlocks + position + i] : 0;
        }
        position += n;
        done = static_cast<std::uint32_t>(n);
    } else {
        const std::uint32_t bs = mVolume.blockSize();
        std::uint64_t left = position < total ? std::min<std::uint64_t>(count, total - position) : 0;
        while (left > 0 && position < total) {
            const auto logical = static_cast<std::uint32_t>(position / bs);
            const std::uint32_t offset = static_cast<std::uint32_t>(position % bs);
            const std::uint32_t block = blockAt(logical);
            // The volume reads whole blocks only, so a piece that starts inside a block or ends
            // before its end goes through mData.
            if (offset != 0 || left < bs) {
                const std::uint32_t m = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, bs - offset));
                if (block == 0) {
                    std::memset(buffer + done, 0, m);
                } else {
                    mVolume.readBlocks(block, 1, mData.data());
                    std::memcpy(buffer + done, mData.data() + offset, m);
                }
                position += m;
                done += m;
                left -= m;
                continue;
            }
            // Whole blocks: contiguous runs in one request, holes as zeros.
            std::uint32_t run = 1;
            // The run grows only while another whole block still fits, so the request cannot
            // overrun the caller's buffer. With three and a half blocks left it stops at 3, and
            // the half takes the path above.
            while (left >= static_cast<std::uint64_t>(run + 1) * bs &&
                   (block == 0 ? blockAt(logical + run) == 0 : blockAt(logical + run) == block + run)) {
                ++run;
            }
            const std::uint32_t bytes = run * bs;
            if (block == 0) {
                std::memset(buffer + done, 0, bytes);
            } else {
                mVolume.readBlocks(block, run, buffer + done);
            }
            position += bytes;
            done += bytes;
            left -= bytes;
        }
    }
    if (endOfFile != nullptr) {
        *endOfFile = position >= total;
    }
    return done;
}

// Continues right behind the last block handed out, which keeps a growing file contiguous. A goal
// of 0 means none is known, as at the start or after the volume's last block, and then the volume
// suggests one.
std::uint32_t E2File::allocate()
{
    const std::uint32_t block = mVolume.allocateBlock(mGoal != 0 ? mGoal : mVolume.dataGoal(mInode), false);
    mGoal = block + 1 < mVolume.blocksCount() ? block + 1 : 0;
    return block;
}

// The record counts in units of 512 bytes, so one 4096-byte block adds 8. Pointer blocks count as
// well, so each allocation and release has to pass through here. The count stops at 0 instead of
// wrapping.
void E2File::addSectors(int blocks)
{
    const std::int64_t sectors = static_cast<std::int64_t>(loadLittleEndian32(mRecord.data() + E2Inode::kSectors)) +
                                 static_cast<std::int64_t>(blocks) * (mVolume.blockSize() / 512);
    storeLittleEndian32(mRecord.data() + E2Inode::kSectors, static_cast<std::uint32_t>(std::max<std::int64_t>(0, sectors)));
    mDirty = true;
}

// Links an allocated block at a logical position and creates the pointer blocks missing on the
// way. With p = 256, logical 1000 gives index 988, then 732 in the double tree: word 732 / 256 = 2
// of the root and word 220 of the leaf.
void E2File::place(std::uint32_t logical, std::uint32_t block)
{
    const std::uint64_t p = mVolume.pointersPerBlock();
    addSectors(1);
    mMap[logical] = block;
    if (logical < 12) {
        setSlot(logical, block);
        return;
    }
    std::uint64_t index = logical - 12;
    int level = 1;
    std::uint64_t span = 1;
    if (index >= p) {
        index -= p;
        level = 2;
        span = p;
        if (index >= p * p) {
            index -= p * p;
            level = 3;
            span = p * p;
        }
    }
    const std::uint32_t root = 11 + static_cast<std::uint32_t>(level);
    if (slot(root) == 0) {
        const std::uint32_t fresh = allocate();
        // The new block enters the cache before anything links to it, so the walk below finds its
        // zeroed words and does not read the stale block from disk.
        newPointerBlock(fresh);
        addSectors(1);
        setSlot(root, fresh);
    }
    std::uint32_t current = slot(root);
    for (; level > 1; --level) {
        const auto word = static_cast<std::uint32_t>(index / span);
        index %= span;
        span /= p;
        if (pointerBlock(current).words[word] == 0) {
            const std::uint32_t fresh = allocate();
            newPointerBlock(fresh);
            addSectors(1);
            PointerBlock& parent = pointerBlock(current);
            parent.words[word] = fresh;
            // The parent changed too and has to reach the disk, or the new block would be
            // unreachable after the next open.
            parent.dirty = true;
        }
        current = pointerBlock(current).words[word];
    }
    PointerBlock& leaf = pointerBlock(current);
    leaf.words[static_cast<std::uint32_t>(index)] = block;
    leaf.dirty = true;
}

void E2File::freeBlock(std::uint32_t block)
{
    mVolume.releaseBlock(block);
    addSectors(-1);
    // A freed pointer block must leave the cache, or close would write it over whatever the block
    // holds by then. For a data block this does nothing.
    mPointers.erase(block);
}

// Releases everything from logical block keep on under one pointer block and returns true if no
// word is left in it. The block itself is not freed here; the caller does that and clears the
// link.
bool E2File::truncateTree(std::uint32_t block, int level, std::uint64_t base, std::uint32_t keep)
{
    const std::uint64_t p = mVolume.pointersPerBlock();
    std::uint64_t span = 1;
    for (int i = 1; i < level; ++i) {
        span *= p;
    }
    bool empty = true;
    for (std::uint32_t j = 0; j < p; ++j) {
        const std::uint32_t word = pointerBlock(block).words[j];
        if (word == 0) {
            continue;
        }
        const std::uint64_t logical = base + j * span;
        // A subtree wholly below keep stays untouched. With p = 256, base 268 and keep 600, word 0
        // covers 268 to 523 and is skipped, word 1 is entered because it straddles the limit, and
        // word 2 is emptied and dropped.
        if (logical + span <= keep) {
            empty = false;
            continue;
        }
        // The recursion runs before the block is freed, because the words below can only be found
        // while it is still there.
        const bool drop = level == 1 ? logical >= keep : truncateTree(word, level - 1, logical, keep);
        if (drop) {
            freeBlock(word);
            PointerBlock& pointers = pointerBlock(block);
            pointers.words[j] = 0;
            pointers.dirty = true;
        } else {
            empty = false;
        }
    }
    return empty;
}

// Keeps the first keep logical blocks and frees the rest. The stored size is not changed; callers
// set it afterwards.
void E2File::truncateBlocks(std::uint32_t keep)
{
    for (std::uint32_t i = keep; i < 12; ++i) {
        if (const std::uint32_t block = slot(i); block != 0) {
            freeBlock(block);
            setSlot(i, 0);
        }
    }
    const std::uint64_t p = mVolume.pointersPerBlock();
    const std::uint64_t bases[3] = {12, 12 + p, 12 + p + p * p};
    for (int level = 1; level <= 3; ++level) {
        const std::uint32_t root = 11 + static_cast<std::uint32_t>(level);
        if (const std::uint32_t block = slot(root); block != 0) {
            if (truncateTree(block, level, bases[level - 1], keep)) {
                freeBlock(block);
                setSlot(root, 0);
            }
        }
    }
    mMap.erase(mMap.lower_bound(keep), mMap.end());
    mDirty = true;
}

void E2File::setStoredSize(std::uint64_t size)
{
    storeLittleEndian32(mRecord.data() + E2Inode::kSizeLow, static_cast<std::uint32_t>(size));
    if (!isDirectory()) {
        storeLittleEndian32(mRecord.data() + E2Inode::kSizeHigh, static_cast<std::uint32_t>(size >> 32));
    }
    mDirty = true;
}

void E2File::writeZeroBlocks(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(mVolume.blockSize()) * count, 0);
    mVolume.writeBlocks(first, count, zeros.data());
}

// Places count blocks behind the current size, first from the given list and then from the
// allocator. The size is left alone, so callers must store the new one afterwards; storing it
// earlier would shift the starting block.
void E2File::appendBlocks(std::uint32_t count, const std::vector<std::uint32_t>* blocks, bool zero)
{
    if (isFastSymlink()) {
        std::memset(mRecord.data() + E2Inode::kBlocks, 0, 60);
        mDirty = true;
    }
    const auto start = static_cast<std::uint32_t>(ceilDiv(size(), mVolume.blockSize()));
    std::size_t next = 0;
    std::uint32_t runStart = 0;
    std::uint32_t runLength = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint32_t logical = start + k;
        const auto inHole = std::find_if(mTransferHoles.begin(), mTransferHoles.end(), [&](const auto& run) {
            return logical >= run.first && logical - run.first < run.second;
        });
        // A hole of the source uses up a logical number but no block, neither from the list nor
        // from the allocator.
        if (inHole != mTransferHoles.end()) {
            continue;
        }
        const std::uint32_t block = blocks != nullptr && next < blocks->size() ? (*blocks)[next++] : allocate();
        place(logical, block);
        if (zero) {
            // Adjacent blocks are zeroed together, up to 256 per request. Blocks 100, 101, 102 and
            // 200 cause two writes, of 3 blocks and of 1.
            if (runLength != 0 && block == runStart + runLength && runLength < 256) {
                ++runLength;
            } else {
                if (runLength != 0) {
                    writeZeroBlocks(runStart, runLength);
                }
                runStart = block;
                runLength = 1;
            }
        }
    }
    // The loop writes a run only when the next one begins, so the last run is still pending here.
    if (runLength != 0) {
        writeZeroBlocks(runStart, runLength);
    }
    mDirty = true;
}

// Unlike setSize, this gives a regular file real zeroed blocks when it grows, where setSize would
// leave a hole. It only grows the allocation; blocks are not freed for a smaller size.
void E2File::allocateTo(std::uint64_t newSize)
{
    const std::uint32_t bs = mVolume.blockSize();
    const auto oldBlocks = static_cast<std::uint32_t>(ceilDiv(size(), bs));
    const auto newBlocks = static_cast<std::uint32_t>(ceilDiv(newSize, bs));
    if (newBlocks > oldBlocks) {
        appendBlocks(newBlocks - oldBlocks, nullptr, true);
    }
    setStoredSize(newSize);
}

void E2File::setSize(std::uint64_t newSize)
{
    if (newSize > largestSize()) {
        throw AError(kErrorFileTooLarge, kSource, __LINE__);
    }
    const std::uint32_t bs = mVolume.blockSize();
    if (isFastSymlink()) {
        if (newSize < 60) {
            setStoredSize(newSize);
            return;
        }
        // From 60 bytes on, a symlink needs data blocks. The text is cleared because the slots are
        // about to hold block numbers, and the size goes to 0 so that appendBlocks starts at
        // logical block 0.
        std::memset(mRecord.data() + E2Inode::kBlocks, 0, 60);
        setStoredSize(0);
        mMap.clear();
        appendBlocks(static_cast<std::uint32_t>(ceilDiv(newSize, bs)), nullptr, true);
        setStoredSize(newSize);
        return;
    }
    const std::uint64_t oldSize = size();
    const auto oldBlocks = static_cast<std::uint32_t>(ceilDiv(oldSize, bs));
    const auto newBlocks = static_cast<std::uint32_t>(ceilDiv(newSize, bs));
    // Shrinking frees the surplus blocks. Growing a regular file only changes the size and leaves
    // a hole for write to fill, while a directory or other kind gets zeroed blocks at once.
    if (newBlocks < oldBlocks) {
        truncateBlocks(newBlocks);
    } else if (newBlocks > oldBlocks && !isRegular()) {
        appendBlocks(newBlocks - oldBlocks, nullptr, true);
    }
    // The tail of a kept last block is zeroed, so that growing again never
    // shows the old bytes.
    if (newSize < oldSize && newSize % bs != 0) {
        // Shrinking to 5000 bytes with 4096-byte blocks clears bytes 904 to 4095 of block 1. If
        // that block is a hole there is nothing to clear.
        if (const std::uint32_t block = blockAt(static_cast<std::uint32_t>(newSize / bs)); block != 0) {
            mVolume.readBlocks(block, 1, mData.data());
            std::memset(mData.data() + newSize % bs, 0, bs - newSize % bs);
            mVolume.writeBlocks(block, 1, mData.data());
        }
    }
    setStoredSize(newSize);
}

// Stores bytes inside the existing size and does not extend the file, so the size has to be set
// first. At or past the end it returns 0. The result counts bytes taken from the buffer, while
// position may advance further when holes are skipped.
std::uint32_t E2File::write(std::uint64_t& position, std::uint32_t count, const std::uint8_t* buffer)
{
    const std::uint64_t total = size();
    if (position >= total || count == 0) {
        return 0;
    }
    std::uint64_t left = std::min<std::uint64_t>(count, total - position);
    if (mHonourHoles && !holes().empty()) {
        // Skipped holes consume no buffer bytes, so the amount is capped at the data still to
        // come; without the cap the loop would look for more blocks at the end of the file.
        left = std::min(left, remainingData(position));
    }
    std::uint32_t done = 0;
    if (isFastSymlink()) {
        // The slots hold 60 bytes, so 20 bytes written at position 50 store 10.
        const std::uint64_t n = std::min<std::uint64_t>(left, 60 - std::min<std::uint64_t>(position, 60));
        std::memcpy(mRecord.data() + E2Inode::kBlocks + position, buffer, n);
        position += n;
        mDirty = n != 0 || mDirty;
        return static_cast<std::uint32_t>(n);
    }
    const std::uint32_t bs = mVolume.blockSize();
    const auto lastBlock = static_cast<std::uint32_t>(total / bs);
    bool wrote = false;
    while (left > 0) {
        const auto logical = static_cast<std::uint32_t>(position / bs);
        const auto offset = static_cast<std::uint32_t>(position % bs);
        const auto m = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, bs - offset));
        std::uint32_t block = blockAt(logical);
        if (block == 0) {
            if (mHonourHoles && !mTransferHoles.empty()) {
                // A hole of the source carries no bytes in the buffer: position jumps to the next
                // block while done and left stay as they are.
                position = std::min<std::uint64_t>(static_cast<std::uint64_t>(logical + 1) * bs, total);
                continue;
            }
            if (allZero(buffer + done, m)) {
                // Zeros into a hole: the block stays a hole.
                position += m;
                done += m;
                left -= m;
                continue;
            }
            block = allocate();
            place(logical, block);
            // A fresh block still has old disk contents, so the part around a partial write is
            // stored as zeros.
            if (m < bs) {
                std::memset(mData.data(), 0, bs);
                std::memcpy(mData.data() + offset, buffer + done, m);
                mVolume.writeBlocks(block, 1, mData.data());
                wrote = true;
                position += m;
                done += m;
                left -= m;
                continue;
            }
        }
        if (m == bs) {
            // Whole blocks: a contiguous run in one request; holes met on
            // the way take the next free blocks, which usually continue it.
            std::uint32_t run = 1;
            while (left >= static_cast<std::uint64_t>(run + 1) * bs && run < 1024) {
                const std::uint32_t next = blockAt(logical + run);
                if (next == block + run) {
                    ++run;
                    continue;
                }
                // The run ends at a block mapped elsewhere, at a hole that is to be kept, at a
                // block of zeros, or where the following volume block is taken or does not exist.
                if (next != 0 || (mHonourHoles && !mTransferHoles.empty()) ||
                    allZero(buffer + done + run * bs, bs) || mVolume.testBlock(block + run) ||
                    block + run >= mVolume.blocksCount()) {
                    break;
                }
                // The single write below covers consecutive blocks starting at block, so a hole
                // may join the run only with exactly the block behind it.
                const std::uint32_t fresh = mVolume.allocateBlock(block + run, true);
                place(logical + run, fresh);
                mGoal = fresh + 1 < mVolume.blocksCount() ? fresh + 1 : 0;
                ++run;
            }
            mVolume.writeBlocks(block, run, buffer + done);
            wrote = true;
            position += static_cast<std::uint64_t>(run) * bs;
            done += run * bs;
            left -= static_cast<std::uint64_t>(run) * bs;
            continue;
        }
        // The old contents are needed only if bytes around the written piece survive. With a size
        // of 5000 and 4096-byte blocks, 904 bytes written at position 4096 cover all that is left
        // of the file, so the read is skipped.
        if (offset != 0 || position + m < total) {
            mVolume.readBlocks(block, 1, mData.data());
        }
        std::memcpy(mData.data() + offset, buffer + done, m);
        // Clears what lies behind the end of the file in the last block. This also removes
        // leftovers in mData when the read was skipped.
        if (logical == lastBlock && total % bs != 0) {
            std::memset(mData.data() + total % bs, 0, bs - total % bs);
        }
        mVolume.writeBlocks(block, 1, mData.data());
        wrote = true;
        position += m;
        done += m;
        left -= m;
    }
    if (wrote) {
        mDirty = true;
    }
    return done;
}

// The list follows logical order and leaves holes out without a trace, so indexes into it are not
// logical block numbers once the file has a hole.
std::vector<std::uint32_t> E2File::dataBlocks() const
{
    std::vector<std::uint32_t> blocks;
    for (const auto& [logical, block] : mMap) {
        blocks.push_back(block);
    }
    return blocks;
}

// Data and pointer blocks together, in ascending block order. The attribute block is not included.
std::vector<std::uint32_t> E2File::usedBlocks() const
{
    std::vector<std::uint32_t> blocks = dataBlocks();
    for (const auto& [block, pointers] : mPointers) {
        blocks.push_back(block);
    }
    std::sort(blocks.begin(), blocks.end());
    return blocks;
}

// Drops the listed blocks and closes the file up around the others. A file on blocks 50, 51 and 52
// with 51 listed ends up as 50 and 52 at logical 0 and 1, two whole blocks long. Holes vanish as
// well.
void E2File::removeListedBlocks(const std::vector<std::uint32_t>& listed)
{
    std::vector<std::uint32_t> blocks = dataBlocks();
    for (const std::uint32_t block : listed) {
        const auto it = std::find(blocks.begin(), blocks.end(), block);
        if (it != blocks.end()) {
            blocks.erase(it);
        }
    }
    truncateBlocks(0);
    setStoredSize(0);
    // The truncation freed the kept blocks too. They are claimed again before appendBlocks
    // allocates pointer blocks, which could otherwise land on data that is to be kept; that data
    // is also why nothing is zeroed.
    for (const std::uint32_t block : blocks) {
        mVolume.allocateBlock(block, true);
    }
    appendBlocks(static_cast<std::uint32_t>(blocks.size()), &blocks, false);
    setStoredSize(static_cast<std::uint64_t>(blocks.size()) * mVolume.blockSize());
    buildMap();
}

bool E2File::usesBlock(std::uint32_t block)
{
    if (mPointers.count(block) != 0) {
        return true;
    }
    return std::any_of(mMap.begin(), mMap.end(), [&](const auto& entry) { return entry.second == block; });
}

void E2File::stat(EntryRecord& record, const std::string& name) const
{
    record = EntryRecord();
    record.id = mInode;
    record.size = size();
    record.time = EntryRecord::fromUnixSeconds(loadLittleEndian32(mRecord.data() + E2Inode::kModifyTime));
    record.type = entryTypeOf(mode());
    if ((loadLittleEndian32(mRecord.data() + E2Inode::kFlags) & E2Inode::kFlagCompressed) != 0) {
        record.attributes |= kAttributeCompressed;
    }
    // Read-only here means that none of owner, group and others has write permission.
    if ((mode() & 0222) == 0) {
        record.attributes |= kAttributeReadOnly;
    }
    if (isSparse()) {
        record.attributes |= kAttributeSparse;
    }
    if (isFastSymlink()) {
        record.flags |= kFlagFastSymlink;
    }
    // Inodes 1 to 10 are reserved by ext2.
    if (mInode <= 10) {
        record.flags |= kFlagReserved;
    }
    record.name = name;
}

// Sums the inode and the data separately and adds both to the line. Bytes 40 to 99 of the record,
// the block slots, are left out, and so is the attribute block number when there is one, because
// these depend on where blocks were placed.
void E2File::digest(TreeDigest& digest, std::string line)
{
    digest.reset();
    digest.add(mRecord.data(), 40);
    if (loadLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock) != 0) {
        digest.add(mRecord.data() + 100, 4);
        digest.add(mRecord.data() + 108, 20);
    } else {
        digest.add(mRecord.data() + 100, 28);
    }
    line += "  inode=" + Unsigned64ToHexText(digest.value(), 1);
    if (!(isDirectory() && digest.skipDirectoryData())) {
        digest.reset();
        std::vector<std::uint8_t> chunk(0x80000);
        std::uint64_t position = 0;
        for (;;) {
            const std::uint32_t n = read(position, static_cast<std::uint32_t>(chunk.size()), chunk.data(),
                                         nullptr);
            if (n == 0) {
                break;
            }
            digest.add(chunk.data(), n);
        }
        line += " data=" + Unsigned64ToHexText(digest.value(), 1);
    }
    digest.emitLine(line);
}

TransferItemList E2File::items()
{
    // A list passed to the constructor is kept; otherwise it is built on first use. Each hole
    // takes 8 bytes, a first block and a count, and a file without holes has just the inode item.
    if (mItems.empty()) {
        mItems.push_back({E2Inode::kItemInode, mVolume.inodeSize()});
        if (const auto runs = holes(); !runs.empty()) {
            mItems.push_back({E2Inode::kItemHoles, 8 * runs.size()});
        }
    }
    return mItems;
}

// Hands out each known item whole in a single call. A repeated call for the same id returns 0, as
// does a buffer that is too small; asking for another id starts afresh.
std::uint32_t E2File::readItem(std::uint32_t id, std::uint32_t size, void* buffer, bool& done)
{
    done = true;
    if (id != mItemId) {
        mItemId = id;
        mItemDone = 0;
    }
    if (id == E2Inode::kItemInode) {
        if (mItemDone != 0 || size < mRecord.size()) {
            return 0;
        }
        std::memcpy(buffer, mRecord.data(), mRecord.size());
        mItemDone = static_cast<std::uint32_t>(mRecord.size());
        return mItemDone;
    }
    if (id == E2Inode::kItemHoles) {
        const auto runs = holes();
        if (mItemDone != 0 || size < 8 * runs.size()) {
            return 0;
        }
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::size_t i = 0; i < runs.size(); ++i) {
            storeLittleEndian32(out + 8 * i, runs[i].first);
            storeLittleEndian32(out + 8 * i + 4, runs[i].second);
        }
        mItemDone = static_cast<std::uint32_t>(8 * runs.size());
        return mItemDone;
    }
    return size;
}

std::uint32_t E2File::writeItem(std::uint32_t id, std::uint32_t count, const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (id == E2Inode::kItemInode) {
        std::memcpy(mRecord.data(), bytes, std::min<std::size_t>(count, mRecord.size()));
        // The attribute block number belongs to the source volume. It is replaced by the block
        // recorded as its target, whose use count goes up, or cleared if there is none.
        if (const std::uint32_t old = loadLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock); old != 0) {
            auto& map = mVolume.mAttributeBlocks;
            const auto it = map.find(old);
            if (it != map.end() && it->second.target != 0) {
                storeLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock, it->second.target);
                ++it->second.count;
            } else {
                storeLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock, 0);
            }
        }
        // This has to follow the copy of the record, which would otherwise overwrite the size and
        // time again, and precede layOut, which places blocks by the stored size.
        if (mOverride) {
            setStoredSize(mOverrideSize);
            storeLittleEndian32(mRecord.data() + E2Inode::kModifyTime,
                                static_cast<std::uint32_t>(EntryRecord::toUnixSeconds(mOverrideTime)));
        }
        mDirty = true;
        // A single item means that no hole list follows, so the blocks can be placed now.
        // Otherwise layOut waits for the holes, since it must not allocate blocks inside them.
        if (mItems.size() == 1) {
            layOut();
        }
        return count;
    }
    if (id == E2Inode::kItemHoles) {
        // With an overridden size the source's holes are not used, so every block gets placed. An
        // incomplete record at the end of the list is ignored.
        if (!mOverride) {
            for (std::uint32_t i = 0; i + 8 <= count; i += 8) {
                mTransferHoles.emplace_back(loadLittleEndian32(bytes + i), loadLittleEndian32(bytes + i + 4));
            }
        }
        layOut();
        return count;
    }
    return count;
}

// Turns the copied inode into one with blocks on this volume. The symlink test has to come before
// the sector count is cleared, because it relies on that count, and an inline target must keep its
// slots.
void E2File::layOut()
{
    const std::uint64_t recorded = size();
    if (recorded == 0 || isFastSymlink()) {
        return;
    }
    // The source's block numbers mean nothing here.
    std::memset(mRecord.data() + E2Inode::kBlocks, 0, 60);
    // The count restarts at 0 because place adds each block again, and the size goes to 0 so that
    // appendBlocks begins at the first logical block.
    storeLittleEndian32(mRecord.data() + E2Inode::kSectors, 0);
    setStoredSize(0);
    mMap.clear();
    mPointers.clear();
    // Every block that is not a hole of the source is placed now; its data
    // follows through writes.
    appendBlocks(static_cast<std::uint32_t>(ceilDiv(recorded, mVolume.blockSize())), nullptr, !isRegular());
    setStoredSize(recorded);
    // The attribute block was part of the count cleared above and is not placed by appendBlocks,
    // so it is added back.
    if (loadLittleEndian32(mRecord.data() + E2Inode::kAttributeBlock) != 0) {
        addSectors(1);
    }
}
