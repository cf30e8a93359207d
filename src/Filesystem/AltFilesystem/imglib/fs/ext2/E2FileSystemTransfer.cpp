// A volume transfer: the source hands out numbered items, the target is
// laid out from the source's superblock and rebuilt file by file.
#include "Core/ByteOrder.h"
#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/APath.h"
#include "Filesystem/AltFilesystem/imglib/common/Progress.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2Directory.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2File.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2FileSystem.h"
#include "Filesystem/AltFilesystem/imglib/fs/ext2/E2InodeTableCache.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kSource = "src/Filesystem/AltFilesystem/imglib/fs/ext2/e2transfer";

// The read and write paths branch on these same four ids. An id that matches none of them moves no
// bytes, so the call returns 0.
constexpr std::uint32_t kItemBootBlock = 0x000E26B4;
constexpr std::uint32_t kItemSuperBlock = 0x0E25C6E4;
constexpr std::uint32_t kItemAttributeList = 0xE2EAB745;
constexpr std::uint32_t kItemAttributeData = 0xE2EADA7A;

using Tovra::Core::loadLittleEndian16;
using Tovra::Core::loadLittleEndian32;
using Tovra::Core::storeLittleEndian16;
using Tovra::Core::storeLittleEndian32;

// Does nothing without a progress object or with zero steps, which also keeps the division below
// from dividing by zero. The percentage is rounded down, so step 1 of 3 shows 33%. A non-zero
// answer from update() becomes a cancel exception only where the caller passes cancellable as
// true.
void report(Progress* progress, const char* what, std::uint64_t step, std::uint64_t steps, bool cancellable)
{
    if (progress == nullptr || steps == 0) {
        return;
    }
    const std::string text = what + std::to_string(step * 100 / steps) + "%";
    if (progress->update(Progress::kStoredCurrent, text.c_str()) != 0 && cancellable) {
        throw AError(kErrorCancelled, kSource, __LINE__);
    }
}

} // namespace

// The list is built on the first call and kept in mItems. The order matters to the receiving side:
// writeTransferItem lays out the volume when the superblock is complete and refuses attribute data
// before that.
TransferItemList E2FileSystem::getTransferItems()
{
    if (mItems.empty()) {
        mItems.push_back({kItemBootBlock, 1024});
        mItems.push_back({kItemSuperBlock, 1024});
        // Walking the tree is what fills mAttributeBlocks, so the map must be built before the
        // size is taken. With 3 blocks of 4096 bytes the list item is 12 bytes long and the data
        // item 12288.
        buildDirectoryMap();
        if (const std::uint64_t k = mAttributeBlocks.size(); k > 0) {
            mItems.push_back({kItemAttributeList, 4 * k});
            mItems.push_back({kItemAttributeData, static_cast<std::uint64_t>(mBlockSize) * k});
        }
    }
    return mItems;
}

// Works as a stream: mItemDone remembers how far the current item has been read, and repeated
// calls with the same id carry on from there. Asking for another id starts that item at its
// beginning. A return of 0 means there is nothing more to hand out.
std::uint32_t E2FileSystem::readTransferItem(std::uint32_t id, void* buffer, std::uint32_t count)
{
    if (id != mItemId) {
        mItemId = id;
        mItemDone = 0;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint32_t p = mItemDone;
    std::uint32_t n = 0;
    if (id == kItemBootBlock || id == kItemSuperBlock) {
        // With 1000 bytes already handed out and a count of 512, only the remaining 24 are given.
        n = p >= 1024 ? 0 : std::min(1024 - p, count);
        if (n != 0) {
            std::uint8_t bytes[1024];
            if (id == kItemBootBlock) {
                readBytes(0, 1024, bytes);
            } else {
                std::memcpy(bytes, mSuper.data(), 1024);
            }
            std::memcpy(out, bytes + p, n);
        }
    } else if (id == kItemAttributeList) {
        const auto total = static_cast<std::uint32_t>(4 * mAttributeBlocks.size());
        // Only whole 4-byte numbers are handed out, so p stays a multiple of 4 and p / 4 is the
        // index to resume at. A count of 10 yields 8 bytes.
        n = p >= total ? 0 : std::min(total - p, count) / 4 * 4;
        auto it = mAttributeBlocks.begin();
        std::advance(it, p / 4);
        for (std::uint32_t i = 0; i < n; i += 4, ++it) {
            storeLittleEndian32(out + i, it->first);
        }
    } else if (id == kItemAttributeData) {
        const auto total = static_cast<std::uint32_t>(mBlockSize * mAttributeBlocks.size());
        n = p >= total ? 0 : std::min(total - p, count) / mBlockSize * mBlockSize;
        // The walk has the same order as the list item above, so the nth block here belongs to the
        // nth number there.
        auto it = mAttributeBlocks.begin();
        std::advance(it, p / mBlockSize);
        for (std::uint32_t i = 0; i < n; i += mBlockSize, ++it) {
            checkBlock(it->first);
            readBlocks(it->first, 1, out + i);
            // Bytes 4 to 7 of an attribute block hold its reference count. It is sent as zero
            // because the target keeps its own count, which fixAttributeBlocks stores at the end.
            storeLittleEndian32(out + i + 4, 0);
        }
    }
    mItemDone += n;
    return n;
}

// Keeps its position in the same mItemId and mItemDone pair as the reader, so the pieces of an
// item must arrive in order, and switching to another id and back starts that item again from
// offset 0.
std::uint32_t E2FileSystem::writeTransferItem(std::uint32_t id, const void* data, std::uint32_t count)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    if (id != mItemId) {
        mItemId = id;
        mItemDone = 0;
    }
    const auto* in = static_cast<const std::uint8_t*>(data);
    const std::uint32_t p = mItemDone;
    std::uint32_t n = 0;
    if (id == kItemBootBlock) {
        n = p >= 1024 ? 0 : std::min(1024 - p, count);
        if (n != 0) {
            writeBytes(p, n, in);
        }
    } else if (id == kItemSuperBlock) {
        n = p >= 1024 ? 0 : std::min(1024 - p, count);
        std::memcpy(mSuper.data() + p, in, n);
        // The superblock may come in several pieces, for example 512 and 512 bytes. The layout can
        // only be worked out from the full 1024, so it runs with the last piece and only while it
        // is still pending.
        if (p + n == 1024 && mLayoutPending) {
            layout();
        }
    } else if (id == kItemAttributeList) {
        n = (count + 3) / 4 * 4;
        for (std::uint32_t i = 0; i + 4 <= count; i += 4) {
            // The key is the block number on the source. The empty value, with target 0, means
            // that no block on this volume has been assigned yet.
            mAttributeBlocks.emplace(loadLittleEndian32(in + i), AttributeBlock{});
        }
    } else if (id == kItemAttributeData) {
        if (mLayoutPending) {
            throw AError(kErrorApiMisuse, kSource, __LINE__, "Attribute blocks arrive after the superblock.");
        }
        auto it = mAttributeBlocks.begin();
        // The index is capped at the number of known blocks, since advancing an iterator past the
        // end is undefined.
        std::advance(it, std::min<std::size_t>(p / mBlockSize, mAttributeBlocks.size()));
        // Takes whole blocks only. A tail shorter than a block is left out of n, and the returned
        // count tells the caller so.
        for (; n + mBlockSize <= count && it != mAttributeBlocks.end(); n += mBlockSize, ++it) {
            const std::uint32_t block = allocateBlock(0, false);
            writeBlocks(block, 1, in + n);
            // Pairs the source block with its new place. The use count starts at 0, and
            // fixAttributeBlocks releases a block whose count is still 0 at the end.
            it->second = {block, 0};
        }
        for (const TransferItem& item : mItems) {
            // Once the listed size of the data item has been received, the block and inode
            // allocation cursors go back to the start of the volume.
            if (item.id == kItemAttributeData && p + n >= item.size) {
                mBlockCursor = 0;
                mCurrentBlockGroup = 0;
                mCurrentInodeGroup = 0;
            }
        }
    }
    mItemDone += n;
    return n;
}

// The parent is given by its source inode number and looked up in mInodeMap, so a directory has to
// be created before anything inside it. The returned handle holds one use of the file, which
// closeFile gives back.
int E2FileSystem::createFromEntry(const EntryRecord& entry, std::uint32_t parent, const TransferItemList& items)
{
    if (isReadOnly() || mLayoutPending) {
        throw AError(kErrorApiMisuse, kSource, __LINE__, "The target is not laid out.");
    }
    const bool directory = entry.type == kEntryDirectory;
    std::vector<std::uint8_t> record(mInodeSize, 0);
    // Both modes carry permissions 0755: 0x41ED is a directory and 0x81ED a regular file.
    storeLittleEndian16(record.data() + E2Inode::kMode, directory ? 0x41ED : 0x81ED);
    std::uint32_t inode = 0;
    const auto source = static_cast<std::uint32_t>(entry.id);
    // Inodes 1 to 10 are reserved in ext2, with the root at 2. They keep their number, while the
    // others get a new one that is recorded in mInodeMap.
    if (source > 10) {
        const auto it = mInodeMap.find(parent);
        if (it == mInodeMap.end()) {
            throw AError(kErrorEntryNotFound, kSource, __LINE__, "The parent was not created first.");
        }
        inode = allocateInode(it->second, directory);
        mInodeMap[source] = inode;
        if ((entry.flags & kFlagExcluded) != 0) {
            // The set holds target numbers, which is what cleanExcluded later compares directory
            // entries with.
            mExcluded.insert(inode);
        }
        if (directory && (entry.flags & kFlagExcluded) != 0) {
            // A subdirectory's ".." counts as a link to its parent. This subdirectory will be
            // removed again, so the parent loses that link now; the count stops at 0 instead of
            // wrapping.
            changeInode(it->second, [](std::uint8_t* bytes) {
                const std::uint16_t links = loadLittleEndian16(bytes + E2Inode::kLinks);
                storeLittleEndian16(bytes + E2Inode::kLinks, static_cast<std::uint16_t>(links > 0 ? links - 1 : 0));
            });
        }
    } else {
        checkInode(source);
        inode = source;
        if (directory) {
            // A reserved inode does not pass through allocateInode, so the directory is added to
            // the count of group 0 here.
            addGroupDirectories(0, 1);
        }
        mInodeMap[source] = source;
    }
    if (directory && (entry.flags & kFlagExcluded) == 0) {
        // The contents of these directories still name source inodes. They are collected here so
        // that fixDirectories can renumber them.
        mFixDirectories.insert(inode);
    }
    writeInode(inode, record.data());
    acquireFile(inode, &items, &entry);
    return registerFile(inode, entry.name);
}

// Missing parent directories are made on the way. An existing regular file at the path is reused
// with its inode, and anything else that has the name is refused.
int E2FileSystem::createForTransfer(const std::string& path, std::uint64_t size, const TransferItemList& items)
{
    if (isReadOnly()) {
        throw AError(kErrorVolumeNotWritable, kSource, __LINE__);
    }
    const auto components = APath(path).componentList();
    if (components.empty() || !isValidName(components.back())) {
        throw AError(kErrorFileCreate, kSource, __LINE__);
    }
    const std::uint32_t directory = makeDirectories(components);
    E2Directory holder(*this);
    holder.open(directory);
    std::uint32_t inode = holder.lookup(components.back());
    holder.close();
    if (inode != 0) {
        E2File& file = acquireFile(inode);
        const bool regular = file.isRegular();
        if (regular) {
            // The old blocks go before the record is replaced.
            file.setSize(0);
            file.setSize(size);
        }
        releaseFile(inode);
        if (!regular) {
            throw AError(kErrorFileCreate, kSource, __LINE__);
        }
    } else {
        inode = allocateInode(directory, false);
        std::vector<std::uint8_t> empty(mInodeSize, 0);
        writeInode(inode, empty.data());
        // The new record has a link count of 0, and addEntry raises it to 1.
        addEntry(directory, inode, components.back(), entryType(1));
    }
    std::vector<std::uint8_t> record(mInodeSize, 0);
    storeLittleEndian16(record.data() + E2Inode::kMode, 0x81ED);
    {
        std::vector<std::uint8_t> old(mInodeSize);
        readInode(inode, old.data());
        // The links the entry gave it stay.
        std::memcpy(record.data() + E2Inode::kLinks, old.data() + E2Inode::kLinks, 2);
    }
    writeInode(inode, record.data());
    acquireFile(inode, &items, nullptr);
    return registerFile(inode, components.back());
}

// Changes the boot block only if the text "FreeLoader" is found in it; other boot code stays as it
// was copied. The geometry is read back from the superblock on the disk, so the layout must have
// been written by then.
void E2FileSystem::fixBootBlock()
{
    std::uint8_t boot[1024];
    readBytes(0, 1024, boot);
    bool freeLoader = false;
    for (std::uint32_t i = 0; i + 10 <= 1024 && i < 1014; ++i) {
        if (std::memcmp(boot + i, "FreeLoader", 10) == 0) {
            freeLoader = true;
            break;
        }
    }
    if (!freeLoader) {
        return;
    }
    std::uint8_t super[1024];
    readBytes(1024, 1024, super);
    // The superblock stores the block size as a shift: 2 gives 1024 << 2 = 4096. The cap of 6
    // keeps the result at 65536 or below.
    const std::uint32_t bs = 1024u << std::min(loadLittleEndian32(super + 24), 6u);
    // The copied loader's own block keeps its code; its parameters follow
    // the new geometry.
    boot[3] = 0xFF;
    storeLittleEndian32(boot + 4, static_cast<std::uint32_t>(startSector()));
    // For 4096-byte blocks the values are 8 sectors per block, 1024 block pointers of 4 bytes, 128
    // group descriptors of 32 bytes and, further down, 32 inodes of 128 bytes.
    storeLittleEndian32(boot + 8, bs / 512);
    storeLittleEndian32(boot + 12, bs);
    storeLittleEndian32(boot + 16, bs / 4);
    storeLittleEndian32(boot + 20, bs / 32);
    storeLittleEndian32(boot + 24, loadLittleEndian32(super + 20));
    storeLittleEndian32(boot + 28, loadLittleEndian32(super + 40));
    storeLittleEndian32(boot + 32, bs / 128);
    boot[509] = 0;
    writeBytes(0, 1024, boot);
}

// Rewrites the inode numbers in each collected directory from source to target, block by block and
// in place. It needs the complete mInodeMap, so it can only run after the last entry has been
// created.
void E2FileSystem::fixDirectories()
{
    std::uint64_t step = 0;
    for (const std::uint32_t directory : mFixDirectories) {
        report(progress(), "Fixing up directories: ", ++step, mFixDirectories.size(), true);
        E2File& file = acquireFile(directory);
        try {
            std::vector<std::uint8_t> block(mBlockSize);
            for (std::uint64_t position = 0;;) {
                // read() moves position forward, so the start of the block is kept for writing it
                // back to the same place.
                const std::uint64_t at = position;
                if (file.read(position, mBlockSize, block.data(), nullptr) != mBlockSize) {
                    break;
                }
                for (std::uint32_t offset = 0; offset + 8 <= mBlockSize;) {
                    const std::uint32_t length = loadLittleEndian16(block.data() + offset + 4);
                    // A directory entry has a header of 8 bytes. A shorter length ends the block,
                    // because a length of 0 would keep the loop on the same entry forever.
                    if (length < 8) {
                        break;
                    }
                    const std::uint32_t inode = loadLittleEndian32(block.data() + offset);
                    if (inode > 10) {
                        const auto it = mInodeMap.find(inode);
                        // If source inode 57 became 31, the entry now says 31. A number without a
                        // mapping becomes 0, which marks an unused entry in ext2.
                        storeLittleEndian32(block.data() + offset, it != mInodeMap.end() ? it->second : 0);
                    }
                    offset += length;
                }
                std::uint64_t back = at;
                file.write(back, mBlockSize, block.data());
            }
        } catch (...) {
            releaseFile(directory);
            throw;
        }
        releaseFile(directory);
    }
    // The directories now hold target numbers, so the map has served its purpose.
    mInodeMap.clear();
}

// Must follow fixDirectories: mExcluded holds target inodes, and the listings can be matched
// against it only once they are renumbered. Both loops share one step count, so 2 excluded files
// and 8 directories run through 10 steps.
void E2FileSystem::cleanExcluded()
{
    if (mExcluded.empty()) {
        return;
    }
    const std::uint64_t steps = mExcluded.size() + mFixDirectories.size();
    std::uint64_t step = 0;
    for (const std::uint32_t inode : mExcluded) {
        report(progress(), "Cleaning up excluded files: ", ++step, steps, false);
        E2File& file = acquireFile(inode);
        const bool directory = file.isDirectory();
        // Taken before the field is cleared below, as it is needed later to lower the use count.
        const std::uint32_t attributeBlock = loadLittleEndian32(file.record() + E2Inode::kAttributeBlock);
        try {
            // An excluded file's blocks go back to the volume.
            storeLittleEndian32(file.record() + E2Inode::kAttributeBlock, 0);
            file.setSize(0);
            file.detach();
        } catch (...) {
            releaseFile(inode);
            throw;
        }
        releaseFile(inode);
        std::vector<std::uint8_t> zeros(mInodeSize, 0);
        // The zeros are written after the file has been released, so nothing written while it
        // closes can land on top of them.
        writeInode(inode, zeros.data());
        releaseInode(inode, directory);
        if (attributeBlock != 0) {
            for (auto& [sourceBlock, target] : mAttributeBlocks) {
                if (target.target == attributeBlock && target.count > 0) {
                    // The excluded file no longer uses this block. A count that drops to 0 makes
                    // fixAttributeBlocks release it.
                    --target.count;
                }
            }
        }
    }
    for (const std::uint32_t directory : mFixDirectories) {
        report(progress(), "Cleaning up excluded files: ", ++step, steps, false);
        E2Directory listing(*this);
        listing.open(directory);
        listing.removeInodes(mExcluded);
        listing.close();
    }
}

// Stores the final use counts, so it has to come after cleanExcluded, which can still lower them.
// Blocks that ended up with no user are freed, and entries that never received a target block are
// skipped.
void E2FileSystem::fixAttributeBlocks()
{
    std::uint64_t step = 0;
    std::vector<std::uint8_t> block(mBlockSize);
    for (auto& [source, target] : mAttributeBlocks) {
        report(progress(), "Fixing up attribute blocks: ", ++step, mAttributeBlocks.size(), false);
        if (target.target == 0) {
            continue;
        }
        if (target.count != 0) {
            readBlocks(target.target, 1, block.data());
            storeLittleEndian32(block.data() + 4, target.count);
            writeBlocks(target.target, 1, block.data());
        } else {
            releaseBlock(target.target);
        }
    }
}

// Does nothing unless a transfer is pending and its layout is done, so callers can invoke it
// freely. The order is fixed: entries are renumbered, then excluded files are removed by their new
// numbers, then the remaining attribute counts are written.
void E2FileSystem::finishTransfer()
{
    if (!mTransferPending || mLayoutPending) {
        return;
    }
    // Cleared before the work starts, so a later call returns at once, even if one of the steps
    // throws.
    mTransferPending = false;
    mInodeCache->setDirect();
    fixBootBlock();
    fixDirectories();
    cleanExcluded();
    fixAttributeBlocks();
    // Switched off last, so the steps above still run in transfer mode.
    mTransferMode = false;
}
