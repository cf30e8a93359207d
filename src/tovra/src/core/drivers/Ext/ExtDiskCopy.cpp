// An ext partition copied disk to disk: the new filesystem is built on the
// destination and filled by the capture's walk. A block-mapped file keeps
// its mapping's shape with every block number replaced; an extent-mapped
// one is placed as a restore places it, in a tree built anew.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtentPlacement.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/drivers/Ext/ReblockedPlacement.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra::Ext {

namespace {

// Copies an ext volume by building a new filesystem on the destination and walking the source's
// directory tree into it. CopyExtPartition prepares the shared state, copies the journal and the
// root, and starts the walk; copyDirectory and CopyExt2File then give each item a new inode and
// link its name under the mapped parent. File data goes one of three ways: by block pointers, by
// extents, or by bytes when the block sizes differ. The inode map and attribute map turn source
// numbers into new ones, so a parent must be copied before its children. The current block size is
// shared state too, switched by NewBlocks.
constexpr const char* kClassName = "DcExt";
// The most bytes a disk copy reads of a run at once.
constexpr std::uint32_t kCopyTransfer = 4u << 20;
// The writes of the new filesystem gathered before they leave in disk order.
constexpr std::size_t kGatheredBytes = 4u << 20;

// The new filesystem's block size while its blocks are written, the
// source's again after.
class NewBlocks {
public:
    // The size to return to is the one in force on entry, so these guards can nest. The destructor
    // sets it back when an exception leaves the scope as well.
    NewBlocks(ExtDriverContext& context, std::uint32_t blockSize) : context_(context), old_(context.getBlockSize())
    {
        context_.setBlockSize(blockSize);
    }
    ~NewBlocks() { context_.setBlockSize(old_); }
    // A copy would set the size back a second time, at a moment when another size may be in force.
    NewBlocks(const NewBlocks&) = delete;
    NewBlocks& operator=(const NewBlocks&) = delete;

private:
    ExtDriverContext& context_;
    std::uint32_t old_;
};

std::uint32_t newBlockSizeOf(ExtPartitionCopy& copy)
{
    return superBlockBlockSize(copy.newFileSystem().superBlock());
}

[[noreturn]] void raiseTraverse()
{
    raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_TRAVERSE_DIRECTORY_STRUCTURE));
}

// The source's file data in transfers of up to kCopyTransfer bytes, read
// past the cache, the next one read while one is written.
Disk::ReadAheadTransfers sourceTransfers(ExtPartitionCopy& copy, std::uint32_t blockSize)
{
    // With 4096 byte blocks a transfer is 1024 blocks; the lower limit of 1 keeps the count from
    // becoming zero.
    return Disk::ReadAheadTransfers(copy.sourceReadsPastCache(), blockSize,
                                    std::max<std::uint32_t>(kCopyTransfer / blockSize, 1));
}

} // namespace

// Runs the whole copy in a fixed order: check the source, write the boot block, create the new
// filesystem, copy journal, root and tree, then write out what is still held. Errors are raised,
// not returned.
void ExtPartitionCopy::CopyExtPartition(int partitionIndex, std::uint64_t destinationSectors)
{
    Core::TraceScope scope(kClassName, "CopyLinuxPartition");
    partitionIndex_ = partitionIndex;
    Disk::BlockDevice* device = getSourceDevice();
    if (device == nullptr)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), partitionIndex);
    superblock_.assign(Sb::kSize, 0);
    if (!ReadExt2SuperBlock(*device, superblock_.data()) || !copiedByFiles(judgeVolume(*device, superblock_.data())))
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), partitionIndex);
    const std::uint8_t* sb = superblock_.data();
    // Blocks smaller than the destination's sectors become larger ones.
    const std::uint32_t sourceBlockSize = superBlockBlockSize(sb);
    const std::uint32_t newBlockSize = Ext2FileSystem::blockSizeFor(sourceBlockSize, destinationSectorBytes());
    // Zero means that no block size suits both the source and the destination's sectors.
    if (newBlockSize == 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), partitionIndex);
    std::uint8_t boot[1024];
    // The 1024 bytes ahead of the superblock belong to no ext structure and are carried over as
    // they are.
    readBytes(*device, 0, boot, sizeof boot);
    writeBootBlock(boot);
    bootSectorWritten(boot);

    const std::uint32_t inodeSize = InodeSize(sb);
    // The walk reads the source's blocks; the new filesystem is written in its own.
    setBlockSize(sourceBlockSize);
    // A separate source size is set only when the two differ. CopyExt2File compares the sizes to
    // choose between copying whole blocks and copying by bytes.
    setSourceBlockSize(newBlockSize != sourceBlockSize ? sourceBlockSize : 0);
    setInodeCache(std::make_unique<INodeCache>(*this, inodeSize, sb));
    const WalkReadsDropped dropped{*this};
    // Its own buffers leave no room for what a check or sizing walk held.
    heldWalks_.clear();
    inodesPerGroup_ = Core::loadLittleEndian32(sb + Sb::kInodesPerGroup);
    descriptorSize_ = groupDescriptorSize(sb);
    journalInode_ = Core::loadLittleEndian32(sb + Sb::kJournalInode);
    // The upper bound for source block numbers; the copy methods check against it before they
    // read.
    sourceBlocks_ = Core::loadLittleEndian32(sb + Sb::kBlocksCount);
    // What an earlier run left must go, or inode and attribute block numbers of another volume
    // would be found in the maps and give wrong targets.
    seenInodes_.clear();
    visitedDirectories_.clear();
    depth_ = 0;
    uncountedSectors_ = 0;
    uncountedSteps_ = 0;
    resetInodeMap();
    attributeMap_.clear();
    {
        // The block cache and the new filesystem are set up under the new block size; when the
        // guard ends, the source's size is back for the walk.
        const NewBlocks newBlocks(*this, newBlockSize);
        createBlockCache();
        gatherWrites(kGatheredBytes);
        setNewFileSystem(std::make_unique<Ext2FileSystem>(*this, sb, destinationSectors, newBlockSize));
    }
    mode_ = WalkMode::DiskCopy;
    startBatches();

    std::vector<std::uint8_t> inode(inodeSize);
    // Parent 0 marks the journal for CopyExt2File, which then keeps its inode number and links no
    // name for it.
    if (journalInode_ != 0) {
        if (!readSourceInode(journalInode_, inode.data()))
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_ROOT_DIRECTORY));
        CopyExt2File(0, journalInode_, ".", inode.data(), false);
    }
    if (!readSourceInode(2, inode.data()))
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_ROOT_DIRECTORY));
    // CopyAclBlock puts a new block number into inode, while the walk needs the root as the source
    // has it, so a copy is kept first.
    std::vector<std::uint8_t> root = inode;
    {
        const NewBlocks newBlocks(*this, newBlockSize);
        CopyAclBlock(inode.data());
        CreateExt2Dir(2, 2, "", inode.data());
    }
    if (!ProcessDirectoryInode(root.data(), "", 2))
        raiseTraverse();
    dropBatches();
    // Source reading is over, so the new size now stays. What SyncExt2FileSystem writes may still
    // be gathered, hence the flush after it, and the filesystem object is released only at the
    // end.
    setBlockSize(newBlockSize);
    setSourceBlockSize(0);
    flushProgress();
    dropBlockCache();
    newFileSystem().SyncExt2FileSystem();
    flushGatheredWrites();
    gatherWrites(0);
    reportClearedFeatures();
    fileSystemWritten();
    setNewFileSystem(nullptr);
    setInodeCache(nullptr);
}

// An early check that can stop a copy before anything is written. It returns quietly when the
// superblock cannot be read or is refused, since CopyExtPartition examines the source itself and
// raises there.
void ExtPartitionCopy::refuseCopyThatDoesNotFit(std::uint64_t destinationSectors, std::uint64_t sectorBytes)
{
    Core::TraceScope scope(kClassName, "refuseCopyThatDoesNotFit");
    Disk::BlockDevice* device = getSourceDevice();
    std::uint8_t sb[Sb::kSize] = {};
    if (device == nullptr || !ReadExt2SuperBlock(*device, sb) || judgeSuperBlock(sb) == SuperBlockVerdict::Refused)
        return;
    Ext2FileSystem::refuseDataThatDoesNotFit(*this, sb, destinationSectors,
                                             Ext2FileSystem::blockSizeFor(superBlockBlockSize(sb), sectorBytes));
}

void ExtPartitionCopy::copyDirectory(std::uint32_t parent, std::uint32_t number, const std::string& name,
                                     std::uint8_t* inode)
{
    const NewBlocks newBlocks(*this, newBlockSizeOf(*this));
    const std::uint32_t fresh = newFileSystem().AllocateInode();
    const std::uint32_t newParent = mapped(parent, "a directory");
    // The number is mapped here so that the entries inside this directory can find their new
    // parent.
    mapInode(number, fresh);
    // The caller's inode keeps its source block numbers; only the copy receives the new attribute
    // block.
    std::vector<std::uint8_t> copy(inode, inode + inodeCache().getInodeSize());
    CopyAclBlock(copy.data());
    CreateExt2Dir(newParent, fresh, name, copy.data());
}

// further means that the file's data was copied under another name already, so this call only adds
// a name and a link. Otherwise the file gets a new inode and its data.
void ExtPartitionCopy::CopyExt2File(std::uint32_t parent, std::uint32_t number, const std::string& name,
                                    std::uint8_t* sourceInode, bool further)
{
    Core::TraceScope scope(kClassName, "CopyExt2File");
    const NewBlocks newBlocks(*this, newBlockSizeOf(*this));
    Ext2FileSystem& fileSystem = newFileSystem();
    std::vector<std::uint8_t> buffer(sourceInode, sourceInode + inodeCache().getInodeSize());
    std::uint8_t* inode = buffer.data();
    const bool journal = parent == 0;
    std::uint32_t target = 0;
    if (further)
        target = mapped(number, "a further name");
    else
        target = journal ? number : fileSystem.AllocateInode();
    const std::uint32_t directory = journal ? 0 : mapped(parent, "a file");
    const std::uint16_t mode = inodeMode(inode);
    if (!options.noWrite && directory != 0) {
        const int code = LinkFile(directory, name, target, mode);
        if (code != 0)
            raiseSystemError(static_cast<int>(ERROR_LINUX_FILE_CANNOT_BE_CREATED), name.c_str(),
                             static_cast<int>(target), code);
    }
    if (further) {
        inodeCache().UpdateInode(*this, fileSystem, target, 1, 0);
        return;
    }
    // Only a file with two or more links can turn up again under a further name, so others need no
    // place in the map.
    if (Core::loadLittleEndian16(inode + In::kLinks) >= 2 && !journal)
        mapInode(number, target);
    CopyAclBlock(inode);
    // The count starts at the one name just linked, and each further name adds 1. It thus ends at
    // the number of names copied, whatever the source's inode said.
    Core::storeLittleEndian16(inode + In::kLinks, 1);
    // A short symbolic link keeps its path, and a device its number, where block pointers would
    // be. Taking those bytes for pointers would copy unrelated blocks and destroy the value.
    if ((mode & In::kTypeMask) == In::kTypeRegular || !HasNoDataBlocks(inode, getSourceBlockSize())) {
        if (getSourceBlockSize() != getBlockSize() && journal)
            writeNewJournal(inode);
        else if (getSourceBlockSize() != getBlockSize())
            copyReblocked(inode);
        else if ((Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0)
            CopyExt2FileExtents(inode);
        else
            CopyExt2FileBlocks(inode);
        // The superblock's copy of the journal's block map follows the new blocks.
        if (journal)
            fileSystem.SaveJournalBackup(inode);
    }
    SoundSpecialInode(inode);
    inodeCache().WriteInode(*this, fileSystem, target, inode);
}

// Replaces the inode's attribute block number by that of the copy. Several inodes may share one
// block; the first copies it and the rest find it in the map, so it stays shared.
void ExtPartitionCopy::CopyAclBlock(std::uint8_t* inode)
{
    const std::uint32_t block = Core::loadLittleEndian32(inode + In::kFileAcl);
    if (block == 0)
        return;
    const auto found = attributeMap_.find(block);
    if (found != attributeMap_.end()) {
        Core::storeLittleEndian32(inode + In::kFileAcl, found->second.block);
        return;
    }
    // In a larger block its entries and values keep their offsets.
    std::vector<std::uint8_t> data(std::max(getBlockSize(), getSourceBlockSize()), 0);
    if (!readAttributeBlock(inode, data.data())) {
        // An attribute block that cannot be read costs the file its attributes but does not stop
        // the copy.
        Core::storeLittleEndian32(inode + In::kFileAcl, 0);
        return;
    }
    const std::uint32_t fresh = newFileSystem().AllocateBlock();
    WriteBlock(fresh, data.data(), 1);
    attributeMap_[block] = {fresh, Core::loadLittleEndian32(data.data() + 4), 0};
    Core::storeLittleEndian32(inode + In::kFileAcl, fresh);
}

// Copies the blocks an array of little-endian pointers names and replaces the pointers in place.
// Pointers 100, 101, 102, 0, 200 form runs of 3 and 1; if these land at 900 and 950 the array
// becomes 900, 901, 902, 0, 950. A zero stays a hole.
void ExtPartitionCopy::CopyBlocks(std::uint8_t* pointers, std::uint32_t count)
{
    const std::uint32_t blockSize = getBlockSize();
    if (batchedFile_) {
        for (std::uint32_t i = 0; i < count;) {
            const std::uint32_t first = Core::loadLittleEndian32(pointers + 4 * i);
            std::uint32_t run = first == 0 ? 0 : 1;
            while (run != 0 && run < kCopyTransfer / blockSize && i + run < count &&
                   Core::loadLittleEndian32(pointers + 4 * (i + run)) == first + run)
                ++run;
            if (run == 0) {
                ++i;
                continue;
            }
            // The second test subtracts instead of adding, so a run near the top of the 32 bit
            // range cannot wrap around and pass.
            if (first >= sourceBlocks_ || run > sourceBlocks_ - first)
                raiseTraverse();
            const std::uint32_t fresh = newFileSystem().AllocateBlocks(run);
            copyBatched(first, run, [&](std::uint64_t done, const std::uint8_t* data, std::uint64_t n) {
                WriteBlock(static_cast<std::uint32_t>(fresh + done), data, static_cast<std::uint32_t>(n));
            });
            for (std::uint32_t k = 0; k < run; ++k)
                Core::storeLittleEndian32(pointers + 4 * (i + k), fresh + k);
            i += run;
        }
        return;
    }
    Disk::ReadAheadTransfers transfers = sourceTransfers(*this, blockSize);
    const auto most = static_cast<std::uint32_t>(transfers.transferUnits());
    // The runs of consecutive blocks (slot, blocks), each one transfer.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    std::uint32_t i = 0;
    while (i < count) {
        const std::uint32_t first = Core::loadLittleEndian32(pointers + 4 * i);
        if (first == 0) {
            ++i;
            continue;
        }
        std::uint32_t run = 1;
        while (run < most && i + run < count && Core::loadLittleEndian32(pointers + 4 * (i + run)) == first + run)
            ++run;
        if (first >= sourceBlocks_ || run > sourceBlocks_ - first)
            raiseTraverse();
        // Reads are queued in a first pass over the pointers, and the second pass takes them in
        // the same order. A run is never longer than one transfer, so a count that differs means
        // the two are out of step.
        transfers.add(first, run);
        runs.emplace_back(i, run);
        i += run;
    }
    Disk::ReadAheadTransfers::Transfer t;
    for (const auto& [slot, run] : runs) {
        if (!transfers.next(t) || t.count != run)
            raiseTraverse();
        const std::uint32_t fresh = newFileSystem().AllocateBlocks(run);
        writeBlocksTaking(fresh, run, *t.bytes);
        dataProgress(std::uint64_t{run} * blockSize);
        for (std::uint32_t k = 0; k < run; ++k)
            Core::storeLittleEndian32(pointers + 4 * (slot + k), fresh + k);
    }
}

// One buffer serves successive transfers and only grows. A pointer from an earlier call may dangle
// after the next one, and its content is overwritten in any case.
std::uint8_t* ExtPartitionCopy::transferBuffer(std::uint32_t blocks)
{
    const std::size_t bytes = std::size_t{blocks} * getBlockSize();
    if (copyBuffer_.size() < bytes)
        copyBuffer_.resize(bytes);
    return copyBuffer_.data();
}

// Hands the run to put piece by piece, with the offset in blocks from the run's start.
// batchedBlocks may give fewer blocks than wanted, so the loop advances by what came.
void ExtPartitionCopy::copyBatched(std::uint64_t first, std::uint64_t count,
                                   const std::function<void(std::uint64_t, const std::uint8_t*, std::uint64_t)>& put)
{
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t most = std::max<std::uint32_t>(kCopyTransfer / blockSize, 1);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t want = std::min(count - done, most);
        const std::uint8_t* data = nullptr;
        const std::uint64_t n =
            batchedBlocks(first + done, want, transferBuffer(static_cast<std::uint32_t>(want)), data);
        put(done, data, n);
        dataProgress(n * blockSize);
        done += n;
    }
}

// Copies a pointer block and everything below it, and sets pointer to the new block. At level 1
// the entries are data blocks, above that they are pointer blocks one level down. A zero pointer
// is a hole and stays zero.
void ExtPartitionCopy::copyIndirect(std::uint32_t& pointer, int level)
{
    if (pointer == 0)
        return;
    if (pointer >= sourceBlocks_)
        raiseTraverse();
    const std::uint32_t blockSize = getBlockSize();
    std::vector<std::uint8_t> block(blockSize);
    ReadBlock(kSourceSide, pointer, block.data(), 1);
    // Allocated ahead of its children but written after them, because its entries are their new
    // numbers and are known only then.
    const std::uint32_t fresh = newFileSystem().AllocateBlock();
    if (level == 1) {
        CopyBlocks(block.data(), blockSize / 4);
    } else {
        for (std::uint32_t i = 0; i < blockSize / 4; ++i) {
            std::uint32_t entry = Core::loadLittleEndian32(block.data() + 4 * i);
            copyIndirect(entry, level - 1);
            Core::storeLittleEndian32(block.data() + 4 * i, entry);
        }
    }
    WriteBlock(fresh, block.data(), 1);
    pointer = fresh;
}

// Goes through the direct slots first and then the single, double and triple indirect ones, so new
// blocks are allocated in the file's logical order.
void ExtPartitionCopy::CopyExt2FileBlocks(std::uint8_t* inode)
{
    CopyBlocks(inode + In::kBlock, In::kDirectSlots);
    for (int level = 1; level <= 3; ++level) {
        std::uint32_t pointer = inodePointer(inode, In::kIndirectSlot + level - 1);
        copyIndirect(pointer, level);
        setInodePointer(inode, In::kIndirectSlot + level - 1, pointer);
    }
}

void ExtPartitionCopy::CopyExt2FileExtents(std::uint8_t* inode)
{
    // The new tree is built in the same inode, so the source's root is set aside before placement
    // begins.
    std::array<std::uint8_t, In::kBlockArea> root{};
    std::memcpy(root.data(), inode + In::kBlock, root.size());
    const std::uint32_t blockSize = getBlockSize();
    // The source's runs placed as the restore places the records of one:
    // piece by piece, into a tree built anew. Each run is queued as the walk
    // meets it and placed when the next one is queued, so that its last
    // transfer is written while the next run's first is read.
    ExtentPlacement placement(*this, newFileSystem(), inode);
    Disk::ReadAheadTransfers transfers = sourceTransfers(*this, blockSize);
    const auto begin = [&](const Extent& extent) {
        // Extents must come in rising logical order without overlap. An extent at 20 after an end
        // of 12 leaves a hole of 8 blocks; one at 10 would overlap and stops the copy.
        if (extent.logical < placement.end())
            raiseTraverse();
        placement.skip(extent.logical - placement.end());
        return extent.rawLength > kUninitialisedLength;
    };
    if (batchedFile_) {
        // A planned file's extents come from the batch, in the walk's order.
        const ExtentWalk walked =
            walkExtents(root.data(), blockSize, sourceBlocks_, sourceNodes(), [&](const Extent& extent) {
                if (extent.length == 0)
                    return true;
                const bool unwritten = begin(extent);
                copyBatched(extent.start, extent.length, [&](std::uint64_t, const std::uint8_t* data, std::uint64_t n) {
                    placement.placeInPieces(data, static_cast<std::uint32_t>(n), unwritten);
                });
                return true;
            });
        // A walk that breaks off would leave the file short, so it is raised instead of finished.
        if (walked != ExtentWalk::Done)
            raiseTraverse();
        placement.finish();
        return;
    }
    const auto place = [&](const Extent& extent) {
        const bool unwritten = begin(extent);
        Disk::ReadAheadTransfers::Transfer t;
        // A long extent arrives as several transfers; they are taken until their counts add up to
        // its length, which leaves the next extent's transfers in the queue.
        for (std::uint64_t done = 0; done < extent.length; done += t.count) {
            if (!transfers.next(t))
                raiseTraverse();
            placement.placeInPieces(t.data, static_cast<std::uint32_t>(t.count), unwritten, t.bytes);
            dataProgress(t.count * blockSize);
        }
    };
    std::optional<Extent> queued;
    const ExtentWalk walked =
        walkExtents(root.data(), blockSize, sourceBlocks_, sourceNodes(), [&](const Extent& extent) {
            if (extent.length == 0)
                return true;
            transfers.add(extent.start, extent.length);
            if (queued)
                place(*queued);
            // Kept by value, because the walk's extent need not outlive this call.
            queued = extent;
            return true;
        });
    if (walked != ExtentWalk::Done)
        raiseTraverse();
    if (queued)
        place(*queued);
    placement.finish();
}

// Copies by byte position, since blocks of two sizes do not match one to one. Both mappings of the
// source are reduced to runs for copyRun, which must receive them in logical order.
void ExtPartitionCopy::copyReblocked(std::uint8_t* inode)
{
    Core::TraceScope scope(kClassName, "copyReblocked");
    const std::uint32_t sourceBlockSize = getSourceBlockSize();
    const std::uint64_t size = InodeFileSize(inode);
    std::array<std::uint8_t, In::kBlockArea> root{};
    std::memcpy(root.data(), inode + In::kBlock, root.size());
    const bool extents = (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0;
    ReblockedPlacement placement(*this, newFileSystem(), inode, extents || options.convertToExtents);
    const std::uint32_t most = std::max<std::uint32_t>(kCopyTransfer / sourceBlockSize, 1);
    // count source blocks from first at the logical block, cut at the file's end.
    const auto copyRun = [&](std::uint64_t logical, std::uint64_t first, std::uint64_t count) {
        const std::uint64_t start = logical * sourceBlockSize;
        if (start >= size)
            return;
        if (start < placement.position() || first >= sourceBlocks_ || count > sourceBlocks_ - first)
            raiseTraverse();
        placement.hole(start - placement.position());
        // With 1024 byte source blocks and a size of 10000, a run of 2 blocks at logical 8 starts
        // at 8192 and has 1808 bytes left. Two blocks are read, but only 1808 bytes are placed.
        std::uint64_t bytes = std::min(count * sourceBlockSize, size - start);
        while (bytes > 0) {
            const auto blocks = static_cast<std::uint32_t>(
                std::min<std::uint64_t>((bytes + sourceBlockSize - 1) / sourceBlockSize, most));
            std::uint8_t* buffer = transferBuffer(blocks);
            readSourceOnce(first, buffer, blocks);
            const std::uint64_t n = std::min<std::uint64_t>(bytes, std::uint64_t{blocks} * sourceBlockSize);
            placement.data(buffer, n);
            dataProgress(n);
            first += blocks;
            bytes -= n;
        }
    };
    if (extents) {
        const ExtentWalk walked =
            walkExtents(root.data(), sourceBlockSize, sourceBlocks_, sourceNodes(), [&](const Extent& extent) {
                // An unwritten extent reads as zeros: a hole.
                if (extent.length != 0 && extent.rawLength <= kUninitialisedLength)
                    copyRun(extent.logical, extent.start, extent.length);
                return true;
            });
        if (walked != ExtentWalk::Done)
            raiseTraverse();
    } else {
        // The mapped blocks in logical order, consecutive ones as one run.
        std::uint64_t runLogical = 0;
        std::uint64_t runFirst = 0;
        std::uint64_t runLength = 0;
        const auto mappedBlock = [&](std::uint64_t logical, std::uint32_t block) {
            // A run continues only if the block follows both in the file and on the disk; a gap in
            // either ends it and has it copied.
            if (runLength != 0 && logical == runLogical + runLength && block == runFirst + runLength) {
                ++runLength;
                return;
            }
            if (runLength != 0)
                copyRun(runLogical, runFirst, runLength);
            runLogical = logical;
            runFirst = block;
            runLength = 1;
        };
        const std::uint64_t perBlock = sourceBlockSize / 4;
        const std::function<void(std::uint32_t, int, std::uint64_t)> walk = [&](std::uint32_t block, int level,
                                                                                std::uint64_t base) {
            // A pointer block whose range begins at or past the file's end is not read at all.
            if (block == 0 || base * sourceBlockSize >= size)
                return;
            if (block >= sourceBlocks_)
                raiseTraverse();
            std::vector<std::uint8_t> entries(sourceBlockSize);
            ReadBlock(kSourceSide, block, entries.data(), 1);
            // The number of logical blocks below one entry: 1 at level 1, and with 1024 byte
            // blocks 256 at level 2 and 65536 at level 3.
            std::uint64_t child = 1;
            for (int i = 1; i < level; ++i)
                child *= perBlock;
            for (std::uint64_t i = 0; i < perBlock; ++i) {
                const std::uint32_t entry = Core::loadLittleEndian32(entries.data() + 4 * i);
                if (entry == 0)
                    continue;
                if (level == 1)
                    mappedBlock(base + i, entry);
                else
                    walk(entry, level - 1, base + i * child);
            }
        };
        const auto pointer = [&root](int slot) { return Core::loadLittleEndian32(root.data() + 4 * slot); };
        for (int slot = 0; slot < In::kDirectSlots; ++slot)
            if (const std::uint32_t block = pointer(slot); block != 0)
                mappedBlock(static_cast<std::uint64_t>(slot), block);
        // The first logical block of each indirect level. With 1024 byte blocks and 12 direct
        // slots these are 12, 268 and 65804.
        std::uint64_t base = In::kDirectSlots;
        std::uint64_t span = perBlock;
        for (int level = 1; level <= 3; ++level) {
            walk(pointer(In::kIndirectSlot + level - 1), level, base);
            base += span;
            span *= perBlock;
        }
        // mappedBlock copies a run only when the next one begins, so the last is still waiting
        // here.
        if (runLength != 0)
            copyRun(runLogical, runFirst, runLength);
    }
    if (!placement.finish())
        raiseTraverse();
}

} // namespace Tovra::Ext
