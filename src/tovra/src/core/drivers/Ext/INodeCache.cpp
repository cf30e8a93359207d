/*
 * Reads inode records from the source and destination tables and writes them to the destination.
 * One window, inodes_, serves both sides: it holds consecutive inodes of one group and is tagged
 * with its side, so a load for one side displaces the other's. Source reads try the window, then
 * transfers queued ahead, then runs that grow while the reads go forward, and last a plain read
 * through ReadDisk. Destination writes change one table block at a time and must refresh the
 * window and the copy of the last block written, which later reads rely on. The remaining methods
 * pass inodes on as image entries or records, and print them.
 */
#include "tovra/src/core/drivers/Ext/INodeCache.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"
#include "tovra/src/core/base/GError.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace Tovra::Ext {

namespace {

constexpr const char* kClassName = "INodeCache";
constexpr std::uint64_t kLargestInode = 4096;

// Every path that indexes inodes_ or divides by inodeSize_ depends on this test: source reads
// answer false when it fails, destination access raises.
bool usableInodeSize(std::uint64_t size)
{
    return size >= In::kBaseSize && size <= kLargestInode;
}

} // namespace

INodeCache::INodeCache(ExtDriverContext& driver, std::uint64_t inodeSize, const std::uint8_t* sourceSuperBlock)
    : driver_(driver), inodeSize_(inodeSize)
{
    // An unusable size leaves the window empty instead of allocating by an unchecked number.
    inodes_.assign(static_cast<std::size_t>(kCachedInodes * (usableInodeSize(inodeSize) ? inodeSize : 0)), 0);
    if (sourceSuperBlock != nullptr) {
        sourceInodesCount_ = Core::loadLittleEndian32(sourceSuperBlock + Sb::kInodesCount);
        sourceBlocksCount_ = Core::loadLittleEndian32(sourceSuperBlock + Sb::kBlocksCount);
        // Copied, so the caller's buffer need not outlive the constructor; the descriptor table
        // size and the handed-out inode counts are worked out from it later.
        sourceSuperBlock_.assign(sourceSuperBlock, sourceSuperBlock + Sb::kSize);
    }
}

INodeCache::~INodeCache()
{
    dropTableAhead();
}

// A missing device is raised with its side. The result is the count asked for, so failures show as
// exceptions and not as a short count.
std::size_t INodeCache::ReadDisk(int side, void* buffer, std::uint64_t offset, std::size_t count)
{
    Disk::BlockDevice* device = side == kSourceSide ? driver_.getSourceDevice() : driver_.getDestinationDevice();
    if (device == nullptr)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), side);
    // The destination's held writes are newer than its blocks.
    if (side == kSourceSide)
        ExtDriverContext::readBytes(*device, offset, buffer, count);
    else
        driver_.readDestinationBytes(offset, buffer, count);
    return count;
}

// Answers from the descriptor last read alone, then from the whole table if it is held, then by
// reading the one descriptor. False means that there is no source device or that the descriptor
// would lie past its end; a failing read of the single descriptor raises.
bool INodeCache::ReadGroupDesc(std::uint32_t group, std::uint8_t* descriptor, std::uint32_t descriptorSize)
{
    Core::TraceScope scope(kClassName, "ReadGroupDesc");
    const std::uint64_t offset =
        static_cast<std::uint64_t>(group) * descriptorSize + groupDescriptorTableStart(driver_.getBlockSize());
    if (static_cast<std::int64_t>(offset) == descriptorPosition_) {
        std::memcpy(descriptor, descriptor_.data(), descriptorSize);
        return true;
    }
    Disk::BlockDevice* device = driver_.getSourceDevice();
    if (device == nullptr || offset + descriptorSize > device->getBlockCount() * device->getBytesPerBlock())
        return false;
    const std::uint64_t start = groupDescriptorTableStart(driver_.getBlockSize());
    if (!descriptorsTried_ && !sourceSuperBlock_.empty()) {
        // Set before the read, so that a table that is too large or fails to read is not tried
        // again for each group.
        descriptorsTried_ = true;
        const std::uint64_t bytes = descriptorTableBytes(sourceSuperBlock_.data());
        if (bytes != 0 && bytes <= kMostHeldDescriptorBytes &&
            start + bytes <= device->getBlockCount() * device->getBytesPerBlock()) {
            std::vector<std::uint8_t> table(static_cast<std::size_t>(bytes));
            try {
                ExtDriverContext::readBytesPastCache(*device, start, table.data(), table.size());
                descriptors_ = std::move(table);
            } catch (const Disk::XDiskError&) {
                // Each descriptor is read as it is asked for, and meets the failure itself.
            }
        }
    }
    // With no table held, descriptors_ is empty and the right side is just start, so the test
    // fails and the single read follows.
    if (offset + descriptorSize <= start + descriptors_.size()) {
        std::memcpy(descriptor, descriptors_.data() + (offset - start), descriptorSize);
        return true;
    }
    ReadDisk(kSourceSide, descriptor_.data(), offset, descriptorSize);
    descriptorPosition_ = static_cast<std::int64_t>(offset);
    std::memcpy(descriptor, descriptor_.data(), descriptorSize);
    return true;
}

// Turns an inode number into its byte offset on the source. Numbers start at 1: with 8192 inodes
// per group, inode 8200 is index 7 of group 1. Both inode and inodesPerGroup must be nonzero,
// which ReadInodeFromSrc and readSourceInodes check first. handedOut, where asked for, gets the
// number of leading table entries that may be in use, at most a group's worth.
bool INodeCache::sourceInodeOffset(std::uint32_t inodesPerGroup, std::uint32_t inode, std::uint32_t descriptorSize,
                                   std::uint64_t& offset, std::uint32_t* handedOut)
{
    const std::uint32_t group = (inode - 1) / inodesPerGroup;
    const std::uint32_t index = (inode - 1) % inodesPerGroup;
    // Any size but 64 is taken as 32, which also keeps the read within desc.
    descriptorSize = descriptorSize == 64 ? 64 : 32;
    std::array<std::uint8_t, 64> desc{};
    if (!ReadGroupDesc(group, desc.data(), descriptorSize))
        return false;
    const std::uint32_t table = Core::loadLittleEndian32(desc.data() + Gd::kInodeTable);
    // Block numbers are kept in 32 bits here, so a table whose high half is set is refused rather
    // than cut to a wrong block.
    if (descriptorSize == 64 && Core::loadLittleEndian32(desc.data() + Gd::kInodeTableHigh) != 0)
        return false;
    if (table == 0 || table >= sourceBlocksCount_)
        return false;
    // With the table at block 1000, 4096-byte blocks and 256-byte inodes, index 7 lies at 4096000
    // + 1792 = 4097792.
    offset = static_cast<std::uint64_t>(table) * driver_.getBlockSize() + index * inodeSize_;
    if (handedOut != nullptr)
        *handedOut = std::min(handedOutInodes(sourceSuperBlock_.data(), desc.data(), descriptorSize), inodesPerGroup);
    return true;
}

// Picks how many inodes to read from index, doubling while reads move forward. With 100 inodes
// held from index 0, a miss at 100 to 199 counts as onward; 200 or above, or a step back, starts
// again at kCachedInodes. sourceRun_ keeps the length before it is cut to handedOut, so the caller
// can tell a cut run from a full one. A result of 0 means that index is past the inodes handed
// out.
std::uint32_t INodeCache::sourceRun(std::uint32_t group, std::uint32_t index, std::uint32_t handedOut)
{
    // A read at or a little past the end of the inodes held goes on forward.
    const bool onward = cachedSide_ == kSourceSide && cachedCount_ > 0 &&
                        cachedGroup_ == static_cast<std::int32_t>(group) &&
                        static_cast<std::int32_t>(index) >= firstCachedIndex_ + cachedCount_ &&
                        static_cast<std::int32_t>(index) < firstCachedIndex_ + 2 * cachedCount_;
    const auto longest = static_cast<std::uint32_t>(std::max<std::uint64_t>(kLongestSourceRunBytes / inodeSize_, 1));
    sourceRun_ = onward ? std::min(longest, 2 * std::max<std::uint32_t>(sourceRun_, kCachedInodes)) : kCachedInodes;
    // Past the inodes handed out, the table holds none in use.
    return index < handedOut ? std::min(sourceRun_, handedOut - index) : 0;
}

// False stands for an inode that can't be located: number out of range, unusable size, bad
// descriptor or an offset past the device. A read error of the last attempt is raised instead. The
// order matters: the window costs no read, and the queued transfers are asked before sourceRun
// changes the run length.
bool INodeCache::ReadInodeFromSrc(std::uint32_t inodesPerGroup, std::uint32_t inode, std::uint8_t* buffer,
                                  std::uint32_t descriptorSize)
{
    Core::TraceScope scope(kClassName, "ReadInodeFromSrc");
    if (!usableInodeSize(inodeSize_) || inodesPerGroup == 0 || inode == 0 || inode > sourceInodesCount_)
        return false;
    const std::uint32_t group = (inode - 1) / inodesPerGroup;
    const std::uint32_t index = (inode - 1) % inodesPerGroup;
    if (fromCache(kSourceSide, group, index, buffer))
        return true;
    std::uint64_t offset = 0;
    std::uint32_t handedOut = 0;
    if (!sourceInodeOffset(inodesPerGroup, inode, descriptorSize, offset, &handedOut))
        return false;
    if (fromTableAhead(group, offset, buffer))
        return true;
    // A longer run is read past the disk cache, whose blocks it would push out.
    const std::uint32_t run = sourceRun(group, index, handedOut);
    const std::uint64_t blockSize = driver_.getBlockSize();
    // Runs that kept going on forward go on in transfers read ahead.
    if (run == sourceRun_ && run * inodeSize_ >= kTableAheadRunBytes && index + run < handedOut &&
        blockSize % inodeSize_ == 0) {
        // The range ends with the last inode handed out, not with the table, so unused entries are
        // not queued.
        startTableAhead(group, offset, offset + (handedOut - index) * inodeSize_);
        if (fromTableAhead(group, offset, buffer))
            return true;
    }
    if (run > static_cast<std::uint32_t>(kCachedInodes)) {
        if (inodes_.size() < run * inodeSize_)
            inodes_.resize(static_cast<std::size_t>(run * inodeSize_));
        // The window is declared empty before its buffer is reused, so a failure can't leave it
        // describing other inodes.
        cachedCount_ = 0;
        if (readSourceInodes(inodesPerGroup, inode, run, inodes_.data(), descriptorSize)) {
            hold(kSourceSide, group, index, run, buffer);
            return true;
        }
        // A run that fails to read leaves the inode to be read alone.
        sourceRun_ = 0;
    }
    Disk::BlockDevice* device = driver_.getSourceDevice();
    const std::uint64_t deviceBytes = device == nullptr ? 0 : device->getBlockCount() * device->getBytesPerBlock();
    if (offset + inodeSize_ > deviceBytes)
        return false;
    // The count stops at the end of the group and of the device: at index 8190 of 8192 at most 2
    // are read. The check above leaves room for at least one.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>({kCachedInodes, inodesPerGroup - index, (deviceBytes - offset) / inodeSize_}));
    // Read past the disk cache, whose spans and reads ahead would take the
    // table's blocks that the runs read; where that fails, through it.
    cachedCount_ = 0;
    if (readSourceInodes(inodesPerGroup, inode, count, inodes_.data(), descriptorSize)) {
        hold(kSourceSide, group, index, count, buffer);
        return true;
    }
    // Here an error is not caught, so the caller learns of the failed read by exception.
    load(kSourceSide, group, index, offset, count, buffer);
    return true;
}

// Copies the inode out of the queued transfers, moving forward through them as needed. False sends
// the caller to its other ways of reading; inodes_ and its window stay as they are.
bool INodeCache::fromTableAhead(std::uint32_t group, std::uint64_t offset, std::uint8_t* buffer)
{
    if (!tableAhead_ || tableAheadEnd_ == 0 || group != tableAheadGroup_)
        return false;
    const std::uint64_t blockSize = driver_.getBlockSize();
    const std::uint64_t block = offset / blockSize;
    // Only onward: a block behind the one handed out, or past those queued, is read its own way.
    if ((tableAt_.data != nullptr && block < tableAt_.first) || block >= tableAheadEnd_)
        return false;
    try {
        // Transfers that end before the block are passed over. With blocks 1000 to 1255 at hand,
        // block 1300 calls next until the transfer reaches past 1300. Running out drops the queue,
        // so the next miss goes back to runs.
        while (tableAt_.data == nullptr || block >= tableAt_.first + tableAt_.count)
            if (!tableAhead_->next(tableAt_)) {
                dropTableAhead();
                return false;
            }
    } catch (const Disk::XDiskError&) {
        // The inode is read again alone, whose failure is its own.
        dropTableAhead();
        return false;
    }
    // The transfer may begin after the block, as when the first one is fetched for a block ahead
    // of the queued range.
    if (block < tableAt_.first)
        return false;
    std::memcpy(buffer, tableAt_.data + (offset - tableAt_.first * blockSize), inodeSize_);
    return true;
}

// Queues the table's blocks from offset to tableEnd. Where the blocks are no whole number of
// device blocks nothing is queued, and the caller goes on with a run.
void INodeCache::startTableAhead(std::uint32_t group, std::uint64_t offset, std::uint64_t tableEnd)
{
    const std::uint64_t blockSize = driver_.getBlockSize();
    Disk::BlockDevice* device = driver_.getSourceDevice();
    if (device == nullptr || device->getBytesPerBlock() == 0 || blockSize % device->getBytesPerBlock() != 0)
        return;
    const std::uint64_t first = offset / blockSize;
    // The end is rounded up to take in a partly used block, then held to the device: a tableEnd of
    // 10000 with 4096-byte blocks gives 3.
    const std::uint64_t end = std::min<std::uint64_t>((tableEnd + blockSize - 1) / blockSize,
                                                      device->getBlockCount() * device->getBytesPerBlock() / blockSize);
    if (!tableAhead_)
        tableAhead_ = std::make_unique<Disk::ReadAheadTransfers>(
            driver_.sourceReadsPastCache(), blockSize, std::max<std::uint64_t>(1, kLongestSourceRunBytes / blockSize));
    // What was queued for an earlier place goes before the new range is added. Since this also
    // zeroes tableAheadEnd_, an empty range below leaves fromTableAhead answering false.
    dropTableAhead();
    if (first >= end)
        return;
    tableAhead_->add(first, end - first);
    // Set after add, so that if add raises the queue still counts as empty.
    tableAheadGroup_ = group;
    tableAheadEnd_ = end;
}

void INodeCache::dropTableAhead() noexcept
{
    if (tableAhead_)
        tableAhead_->clear();
    // The transfer at hand is forgotten along with the queue, so that no later call copies through
    // its old data pointer.
    tableAt_ = {};
    tableAheadEnd_ = 0;
}

// Reads count inodes of one group into buffer by way of runBuffer_, leaving the window alone.
// buffer is filled after the read succeeded, so it is unchanged when the answer is false.
bool INodeCache::readSourceInodes(std::uint32_t inodesPerGroup, std::uint32_t inode, std::uint32_t count,
                                  std::uint8_t* buffer, std::uint32_t descriptorSize)
{
    Core::TraceScope scope(kClassName, "readSourceInodes");
    // count is compared first so that the subtraction can't wrap. Of 100 inodes, a run of 10 may
    // start at 91 at the latest. The last test keeps the run inside its group, as the next group's
    // table lies elsewhere.
    if (!usableInodeSize(inodeSize_) || inodesPerGroup == 0 || inode == 0 || count == 0 ||
        count > sourceInodesCount_ || inode > sourceInodesCount_ - count + 1 ||
        (inode - 1) % inodesPerGroup + count > inodesPerGroup)
        return false;
    std::uint64_t offset = 0;
    if (!sourceInodeOffset(inodesPerGroup, inode, descriptorSize, offset))
        return false;
    const std::uint64_t blockSize = driver_.getBlockSize();
    const std::uint64_t bytes = std::uint64_t{count} * inodeSize_;
    // Whole blocks around the run are read: at offset 4097792, 20 inodes of 256 bytes end at
    // 4102912, so with 4096-byte blocks first is 1000 and end 1002.
    const std::uint64_t first = offset / blockSize;
    const std::uint64_t end = (offset + bytes + blockSize - 1) / blockSize;
    Disk::BlockDevice* device = driver_.getSourceDevice();
    if (device == nullptr || end > device->getBlockCount() * device->getBytesPerBlock() / blockSize)
        return false;
    if (runBuffer_.size() < (end - first) * blockSize)
        runBuffer_.resize(static_cast<std::size_t>((end - first) * blockSize));
    try {
        driver_.readSourceOnce(first, runBuffer_.data(), static_cast<std::uint32_t>(end - first));
    } catch (const Disk::XDiskError&) {
        // The error becomes false because the caller has another way to read the inode.
        return false;
    }
    std::memcpy(buffer, runBuffer_.data() + (offset - first * blockSize), static_cast<std::size_t>(bytes));
    return true;
}

bool INodeCache::fromCache(int side, std::uint32_t group, std::uint32_t index, std::uint8_t* buffer) const
{
    if (cachedSide_ != side || cachedCount_ <= 0 || cachedGroup_ != static_cast<std::int32_t>(group) ||
        static_cast<std::int32_t>(index) < firstCachedIndex_ ||
        static_cast<std::int32_t>(index) >= firstCachedIndex_ + cachedCount_)
        return false;
    std::memcpy(buffer, inodes_.data() + (index - firstCachedIndex_) * inodeSize_, inodeSize_);
    return true;
}

void INodeCache::load(int side, std::uint32_t group, std::uint32_t index, std::uint64_t offset, std::uint32_t count,
                      std::uint8_t* buffer)
{
    // Emptied first: if ReadDisk raises, the buffer may be partly overwritten and must not answer
    // for the old inodes.
    cachedCount_ = 0;
    ReadDisk(side, inodes_.data(), offset, static_cast<std::size_t>(count * inodeSize_));
    hold(side, group, index, count, buffer);
}

// Tags inodes_, already filled from index onward, as the window and hands out its first record,
// the one asked for.
void INodeCache::hold(int side, std::uint32_t group, std::uint32_t index, std::uint32_t count, std::uint8_t* buffer)
{
    cachedSide_ = side;
    cachedGroup_ = static_cast<std::int32_t>(group);
    firstCachedIndex_ = static_cast<std::int32_t>(index);
    cachedCount_ = static_cast<std::int32_t>(count);
    std::memcpy(buffer, inodes_.data(), inodeSize_);
}

// Finds the table block and the byte within it. With 128-byte inodes and 1024-byte blocks, index
// 35 is byte 4480 of the table: block 4 from its start, offset 384. An inode the filesystem
// doesn't have raises, so the callers need no check of their own.
void INodeCache::destinationSlot(Ext2FileSystem& fileSystem, std::uint32_t inode, std::uint32_t& block,
                                 std::uint32_t& offset) const
{
    if (!usableInodeSize(inodeSize_) || inode == 0 || inode > fileSystem.getInodesCount())
        raiseInternalError(kExtNotEnoughInodes, "Ext2 filesystem : Not enough inodes allocated");
    const std::uint32_t group = fileSystem.GroupOfInode(inode);
    const std::uint64_t index = (inode - 1) % fileSystem.getInodesPerGroup();
    const std::uint32_t blockSize = driver_.getBlockSize();
    block = fileSystem.InodeTableBlock(group) + static_cast<std::uint32_t>(index * inodeSize_ / blockSize);
    offset = static_cast<std::uint32_t>(index * inodeSize_ % blockSize);
}

bool INodeCache::ReadInode(Ext2FileSystem& fileSystem, std::uint32_t inode, std::uint8_t* buffer)
{
    Core::TraceScope scope(kClassName, "ReadInode");
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    destinationSlot(fileSystem, inode, block, offset);
    const std::uint32_t perGroup = fileSystem.getInodesPerGroup();
    const std::uint32_t group = (inode - 1) / perGroup;
    const std::uint32_t index = (inode - 1) % perGroup;
    if (fromCache(kDestinationSide, group, index, buffer))
        return true;
    const std::uint32_t count = std::min<std::uint32_t>(kCachedInodes, perGroup - index);
    // 0 where an inode is larger than a block; the zero test is then skipped and the table is
    // read.
    const std::uint64_t perBlock = driver_.getBlockSize() / inodeSize_;
    bool zero = perBlock != 0;
    // Every block the window touches must be zero, as the whole window is filled at once. With 16
    // inodes per block, index 30 and 20 inodes, blocks 1 to 3 are asked about.
    for (std::uint64_t b = zero ? index / perBlock : 1; zero && b <= (index + count - 1) / perBlock; ++b)
        zero = fileSystem.tableBlockIsZero(group, static_cast<std::uint32_t>(b));
    if (zero) {
        // Blocks the creation zeroed and nothing wrote since: no read.
        std::fill(inodes_.begin(), inodes_.begin() + static_cast<std::ptrdiff_t>(count * inodeSize_), 0);
        hold(kDestinationSide, group, index, count, buffer);
        return true;
    }
    load(kDestinationSide, group, index, static_cast<std::uint64_t>(block) * driver_.getBlockSize() + offset, count,
         buffer);
    return true;
}

// Fetches the block that a write is about to change. The zero mark is asked first, then the copy
// of the last block written, and the disk is read when neither helps.
void INodeCache::readTableBlock(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint32_t inode,
                                std::uint32_t block, std::uint8_t* data)
{
    const std::uint32_t group = fileSystem.GroupOfInode(inode);
    const std::size_t blockSize = driver.getBlockSize();
    if (fileSystem.tableBlockIsZero(group, block - fileSystem.InodeTableBlock(group)))
        std::fill(data, data + blockSize, 0);
    else if (lastTableBlock_ == block && lastTableBytes_.size() == blockSize)
        std::memcpy(data, lastTableBytes_.data(), blockSize);
    else
        driver.ReadBlock(kDestinationSide, block, data, 1);
}

// Must follow every write of a table block: otherwise the block would still be taken for zero, or
// an outdated copy would be written back over newer inodes. Both callers come here after
// WriteBlock returned.
void INodeCache::tableBlockWritten(Ext2FileSystem& fileSystem, std::uint32_t inode, std::uint32_t block,
                                   const std::uint8_t* data, std::size_t blockSize)
{
    const std::uint32_t group = fileSystem.GroupOfInode(inode);
    fileSystem.tableBlockWritten(group, block - fileSystem.InodeTableBlock(group));
    // New inodes come in increasing numbers: the next one most often
    // lands in the block just written.
    lastTableBytes_.assign(data, data + blockSize);
    lastTableBlock_ = block;
}

// Keeps a later ReadInode from returning the record as it was before the write; does nothing when
// the window is the source's or doesn't hold the inode.
void INodeCache::refreshCached(Ext2FileSystem& fileSystem, std::uint32_t inode, const std::uint8_t* buffer)
{
    const std::uint32_t perGroup = fileSystem.getInodesPerGroup();
    const auto group = static_cast<std::int32_t>((inode - 1) / perGroup);
    const auto index = static_cast<std::int32_t>((inode - 1) % perGroup);
    if (cachedSide_ == kDestinationSide && cachedGroup_ == group && index >= firstCachedIndex_ &&
        index < firstCachedIndex_ + cachedCount_)
        std::memcpy(inodes_.data() + (index - firstCachedIndex_) * inodeSize_, buffer, inodeSize_);
}

void INodeCache::WriteInode(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint32_t inode,
                            const std::uint8_t* buffer)
{
    Core::TraceScope scope(kClassName, "WriteInode");
    if (driver.options.noWrite)
        return;
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    destinationSlot(fileSystem, inode, block, offset);
    // The whole block is read, changed and written back, because the other inodes in it must
    // survive.
    std::vector<std::uint8_t> data(driver.getBlockSize());
    readTableBlock(driver, fileSystem, inode, block, data.data());
    std::memcpy(data.data() + offset, buffer, inodeSize_);
    refreshCached(fileSystem, inode, buffer);
    driver.WriteBlock(block, data.data(), 1);
    tableBlockWritten(fileSystem, inode, block, data.data(), data.size());
}

// Adjusts link count and size in place, with no need for the caller to hold the inode. The size
// fields and block count are left untouched when sizeDelta is 0.
void INodeCache::UpdateInode(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint32_t inode, int linkDelta,
                             std::int64_t sizeDelta)
{
    Core::TraceScope scope(kClassName, "UpdateInode");
    if (driver.options.noWrite)
        return;
    std::uint32_t block = 0;
    std::uint32_t offset = 0;
    destinationSlot(fileSystem, inode, block, offset);
    const std::uint32_t blockSize = driver.getBlockSize();
    std::vector<std::uint8_t> data(blockSize);
    readTableBlock(driver, fileSystem, inode, block, data.data());
    std::uint8_t* node = data.data() + offset;

    const bool directory = isDirectoryMode(inodeMode(node));
    std::uint32_t links = Core::loadLittleEndian16(node + In::kLinks);
    // A directory's count of 1 means that its links are no longer counted, so it stays 1 whatever
    // the delta. One at 64999 that gains a link reaches 65000 and is stored as 1. Other inodes
    // take the delta as it is.
    if (!directory || links != 1) {
        links = static_cast<std::uint16_t>(links + linkDelta);
        if (directory && links >= 65000)
            links = 1;
    }
    Core::storeLittleEndian16(node + In::kLinks, static_cast<std::uint16_t>(links));

    if (sizeDelta != 0) {
        const std::uint64_t size = InodeFileSize(node) + sizeDelta;
        if (directory)
            Core::storeLittleEndian32(node + In::kSize, static_cast<std::uint32_t>(size));
        else
            SetInodeFileSize(node, size);
        // The block count follows from the size alone, as if each block up to it were present and
        // mapped through indirect blocks. d is the data blocks, p the 4-byte pointers in a block,
        // m the indirect blocks and u the data blocks past the direct slots.
        const std::int64_t d = static_cast<std::int64_t>((size + blockSize - 1) / blockSize);
        const std::int64_t p = blockSize / 4;
        std::int64_t m = 0;
        const std::int64_t u = d - In::kDirectSlots;
        if (u > 0) {
            m = 1;
            const std::int64_t w = u - p;
            if (w > 0) {
                // One double indirect block and its leaves, at most p of them. With 1024-byte
                // blocks p is 256; for u = 300, w is 44 and m becomes 1 + 1 + 1 = 3.
                m += std::min((u - 1) / p, p) + 1;
                const std::int64_t x = w - p * p;
                // The triple level adds its root, a middle block for each p * p blocks begun and a
                // leaf for each p begun. With p = 256 and x = 300 that is 1 + 1 + 2 = 4.
                if (x > 0)
                    m += 1 + (w - 1) / (p * p) + (x + p - 1) / p;
            }
        }
        const std::int64_t a = Core::loadLittleEndian32(node + In::kFileAcl) != 0 ? 1 : 0;
        // The field counts 512-byte units, with the attribute block included: 10 data blocks of
        // 4096 bytes and one attribute block give 11 * 8 = 88.
        Core::storeLittleEndian32(node + In::kBlocks, static_cast<std::uint32_t>((d + m + a) * (blockSize / 512)));
    }
    refreshCached(fileSystem, inode, node);
    driver.WriteBlock(block, data.data(), 1);
    tableBlockWritten(fileSystem, inode, block, data.data(), data.size());
}

// Lays out inode number, parent number, the raw inode and the name, whose closing zero comes from
// the initial fill. A 128-byte inode named "etc" takes 8 + 128 + 3 + 1 = 140 bytes.
std::vector<std::uint8_t> INodeCache::inodeRecord(std::uint32_t inode, std::uint32_t parent, const std::uint8_t* buffer,
                                                  const std::string& name) const
{
    std::vector<std::uint8_t> record(8 + inodeSize_ + name.size() + 1, 0);
    Core::storeLittleEndian32(record.data(), inode);
    Core::storeLittleEndian32(record.data() + 4, parent);
    std::memcpy(record.data() + 8, buffer, inodeSize_);
    std::memcpy(record.data() + 8 + inodeSize_, name.data(), name.size());
    return record;
}

bool INodeCache::CopyInodeToFile(std::uint32_t inode, std::uint32_t parent, const std::uint8_t* buffer,
                                 const std::string& name, bool hardLink)
{
    Core::TraceScope scope(kClassName, "CopyInodeToFile");
    // Inode 2, the root directory, gets no image entry, but a copy pass still sends its record
    // below. A size past 32 bits is entered as 0xFFFFFFFF.
    if (driver_.isImageCreation() && inode != 2) {
        const std::uint64_t size = InodeFileSize(buffer);
        driver_.addExt2Entry(inode, Core::loadLittleEndian32(buffer + In::kMtime), inodeMode(buffer),
                             size <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(size) : 0xFFFFFFFFu, name, hardLink);
    }
    if (driver_.isCopyPass()) {
        std::vector<std::uint8_t> record = inodeRecord(inode, parent, buffer, name);
        // The record type follows the inode size, 29 for the base size and 39 for others, as the
        // inode's length shifts where the name starts.
        driver_.sendRecord(inodeSize_ == In::kBaseSize ? 29 : 39, hardLink ? 1 : 0, record);
    }
    return true;
}

// Prints the raw fields, so size is the 32-bit low part and owner and group the 16-bit ones. The
// stream's flags are put back at the end, so the caller's number format survives the switches to
// hex.
void INodeCache::DumpInode(std::ostream& out, const std::uint8_t* inode)
{
    const std::ios_base::fmtflags saved = out.flags();
    out << "File mode: 0x" << std::hex << inodeMode(inode) << std::dec << ", "
        << "owner: " << Core::loadLittleEndian16(inode + In::kUid) << ", "
        << "size:  " << Core::loadLittleEndian32(inode + In::kSize) << ", "
        << "atime: " << Core::loadLittleEndian32(inode + In::kAtime) << ", "
        << "ctime: " << Core::loadLittleEndian32(inode + In::kCtime) << ", "
        << "mtime: " << Core::loadLittleEndian32(inode + In::kMtime) << ", "
        << "dtime: " << Core::loadLittleEndian32(inode + In::kDtime) << ", "
        << "group: " << Core::loadLittleEndian16(inode + In::kGid) << ", "
        << "#links: " << Core::loadLittleEndian16(inode + In::kLinks) << ", "
        << "#blocks: " << Core::loadLittleEndian32(inode + In::kBlocks) << ", "
        << "flags: 0x" << std::hex << Core::loadLittleEndian32(inode + In::kFlags) << std::dec << ", "
        << "blocks: { ";
    for (int i = 0; i < 15; ++i)
        out << "[" << i << "]=" << inodePointer(inode, i) << " ";
    out << "}, "
        << "acl: " << Core::loadLittleEndian32(inode + In::kFileAcl) << ", ";
    out.flags(saved);
}

} // namespace Tovra::Ext
