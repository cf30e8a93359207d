/*
 * Reads and writes blocks of an ext2 source and destination device, and walks the block maps and
 * directories of destination inodes. A destination write first refreshes any cached copy, then may
 * be kept by heldWrites_, then by the gathering buffer, and otherwise goes to the device. Block
 * and byte reads of the destination lay those pending bytes over what the device returns, so a
 * caller sees its own writes early. The walkers are layered: a directory walk runs on a block
 * walk, which descends through indirect blocks and hands each pointer to a callback that may
 * change it. The devices, blockSize_, the new filesystem and the inode cache have to be set before
 * the operations that use them, and the block cache is sized from blockSize_.
 */
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Ext {

namespace {

constexpr const char* kClassName = "DcExt";
// The area in front of the superblock, which ReadExt2SuperBlock reads from byte 1024 on.
constexpr std::uint64_t kBootBytes = 1024;

} // namespace

// One walk over a destination inode's block map.
struct BlockWalk {
    int flags = 0;
    // Points at the caller's callback without owning it, so a walk must not outlive the WalkBlock2
    // call that set it up.
    const ExtDriverContext::BlockCallback* callback = nullptr;
    // Block number within the file that the next data pointer stands for. It also advances over
    // holes, while the callback gets -1 or -2 in its place for single and double indirect blocks.
    std::int64_t count = 0;
    // Set when an indirect pointer is out of range. An abort asked for by the callback leaves it
    // at 0, so a walk stopped on purpose still returns success.
    int error = 0;
    std::uint32_t pointersPerBlock = 0;
    // With firstDataBlock, bounds the pointers that may be followed: firstDataBlock <= pointer <
    // blocksCount.
    std::uint32_t blocksCount = 0;
    std::uint32_t firstDataBlock = 0;
};

// The writer looks up the device and blockSize_ at the time it runs, not when it is built, so both
// must still fit the held blocks when these leave.
ExtDriverContext::ExtDriverContext()
    : heldWrites_([this](std::uint64_t first, std::uint32_t count, const std::uint8_t* bytes) {
          Disk::BlockDevice& device = sideDevice(kDestinationSide);
          const std::uint64_t perBlock = sectorsPerBlock(device, blockSize_);
          device.write(first * perBlock, count * perBlock, bytes);
      })
{
}

ExtDriverContext::~ExtDriverContext()
{
    // Done in the body, while every member is still alive: the writer given to heldWrites_ uses
    // destination_ and blockSize_.
    holdWritesFor(nullptr);
}

void ExtDriverContext::setSourceDevice(std::shared_ptr<Disk::BlockDevice> device)
{
    source_ = std::move(device);
}

void ExtDriverContext::setDestinationDevice(std::shared_ptr<Disk::BlockDevice> device)
{
    destination_ = std::move(device);
}

// Returns 0 when no destination is set, where sideDevice would raise an error.
std::uint64_t ExtDriverContext::destinationSectorBytes() const
{
    return destination_ ? destination_->getBytesPerBlock() : 0;
}

void ExtDriverContext::createBlockCache()
{
    // The slots lie end to end, slot n starting at n * blockSize_. A new blockSize_ therefore
    // needs a new cache, or tags and offsets no longer match.
    cacheData_.assign(static_cast<std::size_t>(kCacheSlots) * blockSize_, 0);
    cacheUsed_.fill(false);
    nextSlot_ = 0;
}

void ExtDriverContext::dropBlockCache()
{
    cacheData_.clear();
    // clear() alone keeps the capacity; this asks for the memory to be given back.
    cacheData_.shrink_to_fit();
    cacheUsed_.fill(false);
}

void ExtDriverContext::setNewFileSystem(std::unique_ptr<Ext2FileSystem> fileSystem)
{
    fileSystem_ = std::move(fileSystem);
}

void ExtDriverContext::setInodeCache(std::unique_ptr<INodeCache> cache)
{
    inodeCache_ = std::move(cache);
}

INodeCache& ExtDriverContext::inodeCache() const
{
    // The dereference below relies on the raise not returning. Callers get a reference and need no
    // null check of their own.
    if (!inodeCache_)
        raiseInternalError(kExtNotEnoughInodes, "Ext2 filesystem : no inode cache");
    return *inodeCache_;
}

Ext2FileSystem& ExtDriverContext::newFileSystem() const
{
    if (!fileSystem_)
        raiseInternalError(kExtNotEnoughInodes, "Ext2 filesystem : no new filesystem");
    return *fileSystem_;
}

Disk::BlockDevice& ExtDriverContext::sideDevice(int side) const
{
    // Any value other than kSourceSide selects the destination.
    Disk::BlockDevice* device = side == kSourceSide ? source_.get() : destination_.get();
    if (device == nullptr)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), side);
    return *device;
}

// Converts block numbers to device sectors: 4096-byte blocks on 512-byte sectors give 8, so block
// 10 starts at sector 80. Blocks smaller than a sector are refused, since 1024 % 4096 is not 0.
std::uint64_t ExtDriverContext::sectorsPerBlock(const Disk::BlockDevice& device, std::uint32_t blockSize) const
{
    const std::uint64_t bytes = device.getBytesPerBlock();
    if (bytes == 0 || blockSize % bytes != 0)
        raiseInternalError(kExtNotEnoughInodes, "Ext2 filesystem : block size %u on %llu-byte sectors", blockSize,
                           static_cast<unsigned long long>(bytes));
    return blockSize / bytes;
}

void ExtDriverContext::ReadBlock(int side, std::uint32_t first, void* buffer, std::uint32_t count)
{
    Core::TraceScope scope(kClassName, "ReadBlock");
    Disk::BlockDevice& device = sideDevice(side);
    // The two sides can have different block sizes, so the factor must come from the side being
    // read.
    const std::uint64_t perBlock = sectorsPerBlock(device, side == kSourceSide ? getSourceBlockSize() : blockSize_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    // Only destination blocks are cached. Without a cache the whole run is read in one request.
    if (side != kDestinationSide || !hasBlockCache()) {
        if (count != 0)
            device.read(static_cast<std::uint64_t>(first) * perBlock, count * perBlock, out);
        if (side != kSourceSide) {
            // Held and gathered blocks are not on the device yet, so their bytes replace what was
            // just read.
            heldWrites_.overlay(first, count, out);
            if (GatheredWrites* gathered = gatheredInBlocks())
                gathered->overlay(first, count, out);
        }
        return;
    }
    // With the cache each block is looked up separately, and each miss costs one device read of a
    // single block.
    for (std::uint32_t i = 0; i < count; ++i, out += blockSize_) {
        const std::uint32_t block = first + i;
        bool hit = false;
        for (int slot = 0; slot < kCacheSlots && !hit; ++slot) {
            if (cacheUsed_[slot] && cacheTags_[slot] == block) {
                std::memcpy(out, cacheData_.data() + static_cast<std::size_t>(slot) * blockSize_, blockSize_);
                hit = true;
            }
        }
        if (hit)
            continue;
        device.read(static_cast<std::uint64_t>(block) * perBlock, perBlock, out);
        // The overlays come before the copy into the slot, so the cache holds the pending bytes
        // too and a later hit needs no overlay.
        heldWrites_.overlay(block, 1, out);
        if (GatheredWrites* gathered = gatheredInBlocks())
            gathered->overlay(block, 1, out);
        std::memcpy(cacheData_.data() + static_cast<std::size_t>(nextSlot_) * blockSize_, out, blockSize_);
        cacheTags_[nextSlot_] = block;
        cacheUsed_[nextSlot_] = true;
        // Slots are replaced in turn, and a hit does not renew its slot. A block is loaded only
        // after the search found no slot with its tag, so loading never gives it a second one.
        nextSlot_ = (nextSlot_ + 1) % kCacheSlots;
    }
}

void ExtDriverContext::readDestinationBytes(std::uint64_t offset, void* buffer, std::size_t count)
{
    // Works in bytes and bypasses the block cache, so it does not depend on blockSize_. Pending
    // writes are laid over in the same order as in ReadBlock.
    readBytes(sideDevice(kDestinationSide), offset, buffer, count);
    heldWrites_.overlayBytes(offset, count, static_cast<std::uint8_t*>(buffer));
    if (gathered_)
        gathered_->overlayBytes(offset, count, static_cast<std::uint8_t*>(buffer));
}

void ExtDriverContext::gatherWrites(std::size_t bytes)
{
    // Runs this long leave with their memory, for the cache to write behind.
    constexpr std::size_t kTakenRun = 1u << 20;
    // Any earlier buffer is destroyed first, and a size of 0 leaves gathering off.
    gathered_.reset();
    // Both writers capture the block size as unit. Blocks gathered under one size must still land
    // at the right sectors when gatheredInBlocks flushes them after blockSize_ has changed.
    if (bytes != 0)
        gathered_ = std::make_unique<GatheredWrites>(
            blockSize_, bytes,
            [this, unit = blockSize_](std::uint64_t first, std::uint64_t count, const std::uint8_t* data) {
                Disk::BlockDevice& device = sideDevice(kDestinationSide);
                const std::uint64_t perBlock = sectorsPerBlock(device, unit);
                device.write(first * perBlock, count * perBlock, data);
            },
            [this, unit = blockSize_](std::uint64_t first, std::uint64_t count, Disk::UnfilledPageBytes& data) {
                Disk::BlockDevice& device = sideDevice(kDestinationSide);
                const std::uint64_t perBlock = sectorsPerBlock(device, unit);
                device.writeTaking(first * perBlock, count * perBlock, data);
            },
            kTakenRun);
}

// Gives the buffer only if its block numbers mean the same as the current ones. A null result
// tells the caller to deal with the device directly.
GatheredWrites* ExtDriverContext::gatheredInBlocks()
{
    if (!gathered_)
        return nullptr;
    if (gathered_->blockSize() == blockSize_)
        return gathered_.get();
    // Blocks of another size: what is gathered leaves before them.
    gathered_->flush();
    return nullptr;
}

void ExtDriverContext::flushGatheredWrites()
{
    if (gathered_)
        gathered_->flush();
}

void ExtDriverContext::holdWritesFor(CrcComparisons* comparisons)
{
    // The limit and the block size are passed on at each call, so a later change of mostHeldBytes
    // counts only from the next call.
    heldWrites_.mostHeldBytes = mostHeldBytes;
    heldWrites_.holdFor(comparisons, blockSize_);
}

void ExtDriverContext::readSourceOnce(std::uint64_t first, void* buffer, std::uint32_t count)
{
    Disk::BlockDevice& device = sideDevice(kSourceSide);
    const std::uint64_t perBlock = sectorsPerBlock(device, getSourceBlockSize());
    if (count != 0)
        device.read(first * perBlock, count * perBlock, buffer, true);
}

Disk::ReadAheadTransfers::Reads ExtDriverContext::sourceReadsPastCache()
{
    Disk::BlockDevice& device = sideDevice(kSourceSide);
    const std::uint64_t bytes = device.getBytesPerBlock();
    const std::uint64_t blockSize = getSourceBlockSize();
    // Becomes 0 when a block is not a whole number of sectors. Then later stays unset and only now
    // is offered, which raises the error through sectorsPerBlock.
    const std::uint64_t perBlock = bytes != 0 && blockSize % bytes == 0 ? blockSize / bytes : 0;
    Disk::ReadAheadTransfers::Reads reads;
    // The device is captured by reference, so the source device must outlive the returned reads.
    if (perBlock != 0)
        reads.later = [&device, perBlock](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
            return Disk::readAheadPastCache(device, first * perBlock, count * perBlock, buffer);
        };
    // Goes through this context on every call, and the count has to fit in 32 bits.
    reads.now = [this](std::uint64_t first, std::uint64_t count, std::uint8_t* buffer) {
        readSourceOnce(first, buffer, static_cast<std::uint32_t>(count));
    };
    return reads;
}

void ExtDriverContext::WriteBlock(std::uint32_t first, const void* buffer, std::uint32_t count)
{
    Core::TraceScope scope(kClassName, "WriteBlock");
    writeBlocks(first, count, static_cast<const std::uint8_t*>(buffer), nullptr);
}

void ExtDriverContext::writeBlocksTaking(std::uint32_t first, std::uint32_t count, Disk::UnfilledPageBytes& bytes)
{
    Core::TraceScope scope(kClassName, "writeBlocksTaking");
    // Passes the same memory twice, as bytes to copy and as a buffer to hand over. The caller
    // should not count on its contents afterwards.
    writeBlocks(first, count, bytes.data(), &bytes);
}

void ExtDriverContext::writeBlocks(std::uint32_t first, std::uint32_t count, const std::uint8_t* data,
                                   Disk::UnfilledPageBytes* owned)
{
    // With noWrite set the cached copies stay as they are too, so reads keep showing what the
    // device holds.
    if (options.noWrite || count == 0)
        return;
    Disk::BlockDevice& device = sideDevice(kDestinationSide);
    const std::uint64_t perBlock = sectorsPerBlock(device, blockSize_);
    // The cached copies first: the bytes may leave with the write.
    if (hasBlockCache()) {
        for (int slot = 0; slot < kCacheSlots; ++slot) {
            // The subtraction avoids first + count, which could wrap in 32 bits. For first 100 and
            // count 4, tag 102 gives 2 and copies the third block of data, while tag 104 gives 4
            // and is left alone.
            if (cacheUsed_[slot] && cacheTags_[slot] >= first && cacheTags_[slot] - first < count)
                std::memcpy(cacheData_.data() + static_cast<std::size_t>(slot) * blockSize_,
                            data + static_cast<std::size_t>(cacheTags_[slot] - first) * blockSize_, blockSize_);
        }
    }
    // A held write stops here and reaches neither the gathering buffer nor the device for now.
    if (heldWrites_.hold(first, count, data))
        return;
    GatheredWrites* gathered = gatheredInBlocks();
    if (gathered != nullptr && owned != nullptr)
        gathered->write(first, count, *owned);
    else if (gathered != nullptr)
        gathered->write(first, count, data);
    else if (owned != nullptr)
        device.writeTaking(static_cast<std::uint64_t>(first) * perBlock, count * perBlock, *owned);
    else
        device.write(static_cast<std::uint64_t>(first) * perBlock, count * perBlock, data);
}

void ExtDriverContext::writeBootBlock(const std::uint8_t* boot)
{
    if (options.noWrite)
        return;
    // This write goes straight to the device. With sectors above 1024 bytes it also reads back the
    // bytes after the boot area, and those may still be waiting in the gathering buffer.
    flushGatheredWrites();
    Disk::BlockDevice& device = sideDevice(kDestinationSide);
    const std::uint64_t bytes = device.getBytesPerBlock();
    if (bytes == 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), kDestinationSide);
    // Small sectors are covered entirely, such as two of 512 bytes, so nothing needs to be read
    // first.
    if (bytes <= kBootBytes) {
        device.write(0, kBootBytes / bytes, boot);
        return;
    }
    // A 4096-byte sector also holds the superblock, so bytes 1024 to 4095 are read and written
    // back unchanged around the new boot bytes.
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(bytes));
    device.read(0, 1, sector.data());
    std::memcpy(sector.data(), boot, kBootBytes);
    device.write(0, 1, sector.data());
}

void ExtDriverContext::readBytes(Disk::BlockDevice& device, std::uint64_t offset, void* buffer, std::size_t count)
{
    const std::uint64_t bytes = device.getBytesPerBlock();
    if (bytes == 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), 0);
    const std::uint64_t first = offset / bytes;
    // Rounds up to include a partly used last sector. Offset 1000 and count 100 on 512-byte
    // sectors give first 1 and end 3, and the copy below starts at 1000 - 512 = 488.
    const std::uint64_t end = (offset + count + bytes - 1) / bytes;
    // Whole sectors go straight into the caller's buffer.
    if (offset % bytes == 0 && count % bytes == 0) {
        device.read(first, end - first, buffer);
        return;
    }
    std::vector<std::uint8_t> sectors(static_cast<std::size_t>((end - first) * bytes));
    device.read(first, end - first, sectors.data());
    std::memcpy(buffer, sectors.data() + (offset - first * bytes), count);
}

void ExtDriverContext::readBytesPastCache(Disk::BlockDevice& device, std::uint64_t offset, void* buffer,
                                          std::size_t count)
{
    const std::uint64_t bytes = device.getBytesPerBlock();
    if (bytes == 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), 0);
    // Nothing is read for an empty request, though a device without a sector size has already
    // raised an error.
    if (count == 0)
        return;
    const std::uint64_t first = offset / bytes;
    const std::uint64_t end = (offset + count + bytes - 1) / bytes;
    // Into whole pages: a direct transfer takes no other buffer.
    Disk::PageAlignedBytes sectors(static_cast<std::size_t>((end - first) * bytes));
    device.read(first, end - first, sectors.data(), true);
    std::memcpy(buffer, sectors.data() + (offset - first * bytes), count);
}

bool ExtDriverContext::ReadExt2SuperBlock(Disk::BlockDevice& device, std::uint8_t* superblock)
{
    Core::TraceScope scope(kClassName, "ReadExt2SuperBlock");
    const std::uint64_t bytes = device.getBytesPerBlock();
    // The superblock starts at byte 1024, so a device under 2048 bytes cannot hold it. That and a
    // wrong magic return false rather than raise.
    if (bytes == 0 || device.getBlockCount() * bytes < 2048)
        return false;
    readBytesPastCache(device, 1024, superblock, Sb::kSize);
    if (Core::loadLittleEndian16(superblock + Sb::kMagic) != Sb::kMagicValue)
        return false;
    // May fill in the inode size in the caller's copy; nothing is written to the device.
    takeBackupInodeSize(device, superblock);
    return true;
}

void ExtDriverContext::takeBackupInodeSize(Disk::BlockDevice& device, std::uint8_t* superblock)
{
    // Revision 1 with inode size 0: e2fsck rejects such a superblock and
    // reads the volume by its first backup, so the size is taken from there
    // when the backup describes the same geometry.
    if (Core::loadLittleEndian32(superblock + Sb::kRevisionLevel) != 1 ||
        Core::loadLittleEndian16(superblock + Sb::kInodeSize) != 0)
        return;
    const std::uint32_t blockSize = superBlockBlockSize(superblock);
    // A backup superblock sits at the very start of its group's first block. With first data block
    // 1, 8192 blocks per group and 1024-byte blocks that is block 8193, byte 8389632. The sum is
    // made in 64 bits because two 32-bit fields could wrap.
    const std::uint64_t at = (std::uint64_t{Core::loadLittleEndian32(superblock + Sb::kFirstDataBlock)} +
                              Core::loadLittleEndian32(superblock + Sb::kBlocksPerGroup)) *
                             blockSize;
    // The zero test has to stay first, since the next term divides by blockSize.
    if (blockSize == 0 || at / blockSize >= Core::loadLittleEndian32(superblock + Sb::kBlocksCount) ||
        at + Sb::kSize > device.getBlockCount() * device.getBytesPerBlock())
        return;
    std::uint8_t backup[Sb::kSize];
    readBytes(device, at, backup, sizeof backup);
    // One differing field is enough to distrust the backup and leave the size at 0. The magic is 2
    // bytes wide, the others 4.
    for (const std::size_t field : {Sb::kMagic, Sb::kRevisionLevel, Sb::kLogBlockSize, Sb::kFirstDataBlock,
                                    Sb::kBlocksPerGroup, Sb::kInodesPerGroup, Sb::kInodesCount, Sb::kBlocksCount})
        if (std::memcmp(backup + field, superblock + field, field == Sb::kMagic ? 2 : 4) != 0)
            return;
    const std::uint16_t size = Core::loadLittleEndian16(backup + Sb::kInodeSize);
    // Accepts only powers of two: 256 & 255 is 0, while 200 & 199 is 192 and is refused.
    if (size >= In::kBaseSize && size <= blockSize && (size & (size - 1)) == 0)
        Core::storeLittleEndian16(superblock + Sb::kInodeSize, size);
}

// Visits one indirect block and the data pointers in it. A kWalkChanged bit in the result concerns
// pointer itself, which the caller must store where it came from; changed entries inside the block
// are written back here.
int ExtDriverContext::walkIndirect(BlockWalk& walk, std::uint32_t& pointer, std::uint32_t referring, int offset)
{
    const std::uint32_t p = walk.pointersPerBlock;
    int bits = 0;
    // Reported before the block is read, so a callback that replaces pointer decides which block
    // is followed.
    if ((walk.flags & (kWalkIndirectAfter | kWalkNoIndirect)) == 0)
        bits |= (*walk.callback)(pointer, -1, referring, offset);
    if (pointer == 0 || (bits & kWalkAbort) != 0) {
        // The count still moves past everything the block could map, 256 file blocks at 1024
        // bytes, so later callbacks get the right file position.
        walk.count += p;
        return bits;
    }
    if (pointer >= walk.blocksCount || pointer < walk.firstDataBlock) {
        walk.error = kErrBadIndirect;
        return bits | kWalkError;
    }
    std::vector<std::uint8_t> block(blockSize_);
    ReadBlock(kDestinationSide, pointer, block.data(), 1);
    bool changed = false;
    bool aborted = false;
    for (std::uint32_t i = 0; i < p && !aborted; ++i, ++walk.count) {
        std::uint32_t entry = Core::loadLittleEndian32(block.data() + 4 * i);
        bool visit = entry != 0 || (walk.flags & kWalkZeroPointers) != 0;
        // An entry counts as last if it fills the final position or a zero follows. In 50, 51, 0
        // only 51 is visited.
        if ((walk.flags & kWalkLastOnly) != 0)
            visit = visit && (i + 1 == p || Core::loadLittleEndian32(block.data() + 4 * (i + 1)) == 0);
        if (!visit)
            continue;
        const int result = (*walk.callback)(entry, walk.count, pointer, static_cast<int>(4 * i));
        if ((result & kWalkChanged) != 0) {
            Core::storeLittleEndian32(block.data() + 4 * i, entry);
            changed = true;
        }
        aborted = (result & kWalkAbort) != 0;
    }
    // Also runs after an abort, so changes already accepted are not lost. It precedes the late
    // callback, which thus finds the finished block on the destination.
    if (changed)
        WriteBlock(pointer, block.data(), 1);
    if (aborted)
        return bits | kWalkAbort;
    if ((walk.flags & kWalkIndirectAfter) != 0 && (walk.flags & kWalkNoIndirect) == 0)
        bits |= (*walk.callback)(pointer, -1, referring, offset);
    return bits;
}

// Works like walkIndirect one level up: the entries are indirect blocks, each handed to
// walkIndirect, and this block itself is reported with -2.
int ExtDriverContext::walkDoubleIndirect(BlockWalk& walk, std::uint32_t& pointer, std::uint32_t referring, int offset)
{
    const std::uint32_t p = walk.pointersPerBlock;
    int bits = 0;
    if ((walk.flags & (kWalkIndirectAfter | kWalkNoIndirect)) == 0)
        bits |= (*walk.callback)(pointer, -2, referring, offset);
    if (pointer == 0 || (bits & kWalkAbort) != 0) {
        walk.count += static_cast<std::int64_t>(p) * p;
        return bits;
    }
    if (pointer >= walk.blocksCount || pointer < walk.firstDataBlock) {
        walk.error = kErrBadDoubleIndirect;
        return bits | kWalkError;
    }
    std::vector<std::uint8_t> block(blockSize_);
    ReadBlock(kDestinationSide, pointer, block.data(), 1);
    bool changed = false;
    int stop = 0;
    for (std::uint32_t i = 0; i < p && stop == 0; ++i) {
        std::uint32_t entry = Core::loadLittleEndian32(block.data() + 4 * i);
        bool visit = entry != 0 || (walk.flags & kWalkZeroPointers) != 0;
        if ((walk.flags & kWalkLastOnly) != 0)
            visit = visit && (i + 1 == p || Core::loadLittleEndian32(block.data() + 4 * (i + 1)) == 0);
        if (!visit) {
            // An absent indirect block stands for p file blocks, so the count jumps by that many.
            walk.count += p;
            continue;
        }
        const int result = walkIndirect(walk, entry, pointer, static_cast<int>(4 * i));
        // Here the bit means that the callback replaced the indirect block's own number, so the
        // entry in this block must follow.
        if ((result & kWalkChanged) != 0) {
            Core::storeLittleEndian32(block.data() + 4 * i, entry);
            changed = true;
        }
        stop = result & (kWalkAbort | kWalkError);
    }
    if (changed)
        WriteBlock(pointer, block.data(), 1);
    if (stop != 0)
        return bits | stop;
    if ((walk.flags & kWalkIndirectAfter) != 0 && (walk.flags & kWalkNoIndirect) == 0)
        bits |= (*walk.callback)(pointer, -2, referring, offset);
    return bits;
}

int ExtDriverContext::WalkBlock2(std::uint32_t inode, int flags, std::uint8_t* scratch, const BlockCallback& callback)
{
    Core::TraceScope scope(kClassName, "WalkBlock2");
    Ext2FileSystem& fileSystem = newFileSystem();
    INodeCache& cache = inodeCache();
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(cache.getInodeSize()));
    cache.ReadInode(fileSystem, inode, buffer.data());
    std::uint8_t* node = buffer.data();
    // An inode with extents keeps a tree where the pointers would be, so it is refused before any
    // callback runs.
    if ((Core::loadLittleEndian32(node + In::kFlags) & In::kFlagExtents) != 0)
        return kErrBadIndirect;

    BlockWalk walk;
    walk.flags = flags;
    walk.callback = &callback;
    walk.pointersPerBlock = blockSize_ / 4;
    walk.blocksCount = fileSystem.getBlocksCount();
    walk.firstDataBlock = fileSystem.getFirstDataBlock();
    const bool zeros = (flags & kWalkZeroPointers) != 0;
    bool changed = false;
    bool aborted = false;

    // For the last block only, start is the first direct slot followed by a zero: 10, 11, 12, 0
    // gives slot 2. The final direct slot is compared with the indirect slot, and if that is in
    // use too, no direct slot is visited.
    int start = 0;
    if ((flags & kWalkLastOnly) != 0) {
        start = In::kDirectSlots;
        for (int slot = 0; slot < In::kDirectSlots; ++slot) {
            if (inodePointer(node, slot + 1) == 0) {
                start = slot;
                break;
            }
        }
    }
    for (int slot = start; slot < In::kDirectSlots && !aborted; ++slot, ++walk.count) {
        std::uint32_t pointer = inodePointer(node, slot);
        if (pointer == 0 && !zeros)
            continue;
        const int result = callback(pointer, walk.count, 0, In::kBlock + 4 * slot);
        if ((result & kWalkChanged) != 0) {
            setInodePointer(node, slot, pointer);
            changed = true;
        }
        aborted = (result & kWalkAbort) != 0;
    }

    // Handles one indirect slot of the inode, or just advances the count past it: by 256 for
    // single and 65536 for double at 1024-byte blocks. It does nothing once the walk has stopped.
    const auto level = [&](int slot, bool visit, bool isDouble) {
        if (aborted || walk.error != 0)
            return;
        std::uint32_t pointer = inodePointer(node, slot);
        if (!visit) {
            walk.count += isDouble ? static_cast<std::int64_t>(walk.pointersPerBlock) * walk.pointersPerBlock
                                   : walk.pointersPerBlock;
            return;
        }
        const int result = isDouble ? walkDoubleIndirect(walk, pointer, 0, In::kBlock + 4 * slot)
                                    : walkIndirect(walk, pointer, 0, In::kBlock + 4 * slot);
        if ((result & kWalkChanged) != 0) {
            setInodePointer(node, slot, pointer);
            changed = true;
        }
        aborted = (result & (kWalkAbort | kWalkError)) != 0;
    };
    // When only the last block is wanted, a used double slot means that the file ends beyond the
    // single indirect block, which is then passed over.
    level(In::kIndirectSlot,
          (inodePointer(node, In::kIndirectSlot) != 0 || zeros) &&
              ((flags & kWalkLastOnly) == 0 || inodePointer(node, In::kDoubleSlot) == 0),
          false);
    level(In::kDoubleSlot, inodePointer(node, In::kDoubleSlot) != 0 || zeros, true);

    // The inode is written once, after the walk and even if it was aborted. node was read before
    // the first callback, so a callback should change pointers through its argument and not
    // rewrite this inode itself.
    if (changed)
        cache.WriteInode(*this, fileSystem, inode, node);
    // Triple indirect blocks are not followed. The error comes after the smaller levels were
    // visited and their changes stored, and an aborted walk does not raise it.
    if (!aborted && walk.error == 0 && (inodePointer(node, In::kTripleSlot) != 0 || zeros))
        raiseSystemError(static_cast<int>(ERROR_LINUX_DIR_TOO_LARGE));
    return walk.error;
}

int ExtDriverContext::WalkBlock(std::uint32_t inode, int flags, std::uint8_t* scratch,
                                const SimpleBlockCallback& callback)
{
    // Drops the referring block and offset for callbacks that need only the pointer and count.
    return WalkBlock2(inode, flags, scratch,
                      [&callback](std::uint32_t& pointer, std::int64_t count, std::uint32_t, int) {
                          return callback(pointer, count);
                      });
}

int ExtDriverContext::processDirectoryBlock(std::uint32_t& pointer, std::int64_t count, int flags, std::uint8_t* block,
                                            const EntryCallback& callback, int& error)
{
    // Negative counts mark indirect blocks, which hold block numbers and not directory entries.
    if (count < 0 || pointer == 0)
        return 0;
    Ext2FileSystem& fileSystem = newFileSystem();
    if (pointer >= fileSystem.getBlocksCount() || pointer < fileSystem.getFirstDataBlock()) {
        error = kErrCorruptDirectory;
        // Both bits are needed: the walkers test a callback's result only for kWalkAbort, and the
        // cause travels separately through error.
        return kWalkAbort | kWalkError;
    }
    ReadBlock(kDestinationSide, pointer, block, 1);
    bool changed = false;
    int result = 0;
    std::uint32_t offset = 0;
    while (offset < blockSize_) {
        DirEntry entry;
        if (!readDirEntry(block, blockSize_, offset, entry)) {
            error = kErrCorruptDirectory;
            result = kWalkAbort | kWalkError;
            break;
        }
        if (entry.inode != 0 || (flags & kDirEmptyEntries) != 0) {
            const int got = callback(block + offset, offset, blockSize_, block);
            // Noted before the abort test, so an entry changed by the same call that ends the walk
            // is still written.
            changed = changed || (got & kWalkChanged) != 0;
            if ((got & kWalkAbort) != 0) {
                result = kWalkAbort;
                break;
            }
            // The callback may have split or merged the record, so its length is read and checked
            // again before stepping on.
            if (!readDirEntry(block, blockSize_, offset, entry)) {
                error = kErrCorruptDirectory;
                result = kWalkAbort | kWalkError;
                break;
            }
        }
        offset += entry.recordLength;
    }
    if (changed)
        WriteBlock(pointer, block, 1);
    return result;
}

int ExtDriverContext::WalkDir(std::uint32_t directory, int flags, std::uint8_t* block, const EntryCallback& callback)
{
    Core::TraceScope scope(kClassName, "WalkDir");
    std::vector<std::uint8_t> own;
    // A caller may lend its own buffer, which must hold blockSize_ bytes and is overwritten for
    // each block read.
    if (block == nullptr) {
        own.resize(blockSize_);
        block = own.data();
    }
    int error = 0;
    const int walkError =
        WalkBlock(directory, flags & kDirLastBlock, nullptr, [&](std::uint32_t& pointer, std::int64_t count) {
            return processDirectoryBlock(pointer, count, flags, block, callback, error);
        });
    // A corrupt directory block only looks like an abort to the block walk, which may then return
    // 0, so the error noted here comes first.
    return error != 0 ? error : walkError;
}

} // namespace Tovra::Ext
