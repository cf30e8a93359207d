// Directories of the new filesystem: creation, linking of names, growth.
#include "Core/Trace.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/base/GError.h"

#include <cstring>
#include <string>

namespace Tovra::Ext {

namespace {

// Creates directories on the new filesystem and puts names into them. CreateExt2Dir writes a
// directory's blocks and inode, adds a link to the parent and then has LinkFile enter the name
// there. LinkFile goes by the parent's mapping: LinkFileFromDirExtents and growExtentDirectory
// serve extents, WalkDir and ExpandDir serve block pointers, and both ways place the name through
// LinkProcedure. Room comes from NewDirBlock, whose empty entry the next search can fill. A parent
// must be on the new filesystem before a name is linked into it.
constexpr const char* kClassName = "DcExt";
constexpr std::uint32_t kLongestExtent = 32768;
// uid and gid high halves of the Linux inode.
constexpr std::size_t kUidHigh = 120;
constexpr std::size_t kGidHigh = 122;

// What a search carries from entry to entry. placed tells whether the name went in; the changed
// flag cannot, because a mere merge or split of entries sets it too.
struct LinkContext {
    std::string_view name;
    std::uint32_t inode = 0;
    std::uint16_t mode = 0;
    bool fileType = false;
    int placed = 0;
};

// Places the name into the entry at offset of a block, splitting a used
// entry with room behind its own name; 1 changed, 2 done.
int LinkProcedure(LinkContext& link, std::uint8_t* entry, std::uint32_t offset, std::uint32_t blockSize,
                  std::uint8_t* block)
{
    // A name can need two visits. With 8 byte headers and space rounded up to 4 bytes, the ".."
    // entry at offset 12 of a 1024 byte block is 1012 long. For a four letter name need and own
    // are both 12, so the entry is cut to 12 and an empty one of 1000 bytes begins at 24. The walk
    // reaches that one next and writes the name there.
    int result = 0;
    std::uint16_t length = Core::loadLittleEndian16(entry + 4);
    const std::uint32_t next = offset + length;
    if (next + kDirEntryHeader < blockSize && Core::loadLittleEndian32(block + next) == 0) {
        const std::uint16_t nextLength = Core::loadLittleEndian16(block + next + 4);
        // A length shorter than a header, or one that runs past the block's end, is not merged, so
        // the joined record still ends inside the block.
        if (nextLength >= kDirEntryHeader && length + nextLength <= blockSize - offset) {
            length = static_cast<std::uint16_t>(length + nextLength);
            Core::storeLittleEndian16(entry + 4, length);
            result |= kWalkChanged;
        }
    }
    const std::uint32_t need = dirEntrySpace(static_cast<std::uint32_t>(link.name.size()));
    if (Core::loadLittleEndian32(entry) != 0) {
        const std::uint32_t own = dirEntrySpace(entry[6]);
        if (length < need + own)
            return result;
        writeDirEntryHeader(entry + own, 0, static_cast<std::uint16_t>(length - own), 0, 0);
        Core::storeLittleEndian16(entry + 4, static_cast<std::uint16_t>(own));
        return result | kWalkChanged;
    }
    if (length < need)
        return result;
    // The name takes the whole free record, slack included; a later name splits the slack off
    // through the branch above.
    writeDirEntryHeader(entry, link.inode, length, static_cast<std::uint8_t>(link.name.size()),
                        DirEntryFileType(link.mode, link.fileType));
    std::memcpy(entry + kDirEntryHeader, link.name.data(), link.name.size());
    ++link.placed;
    return result | kWalkChanged | kWalkAbort;
}

} // namespace

// Builds the content of a directory block and leaves the writing to the caller. A directory of 0
// asks for an empty block: one unused entry spanning it, since a block of plain zeros would have a
// record length of 0 and could not be stepped through.
std::vector<std::uint8_t> ExtDriverContext::NewDirBlock(std::uint32_t blockSize, std::uint32_t directory,
                                                        std::uint32_t parent) const
{
    std::vector<std::uint8_t> block(blockSize, 0);
    if (directory == 0) {
        writeDirEntryHeader(block.data(), 0, static_cast<std::uint16_t>(blockSize), 0, 0);
        return block;
    }
    const std::uint8_t type = fileTypeInEntries ? 2 : 0;
    writeDirEntryHeader(block.data(), directory, 12, 1, type);
    block[8] = '.';
    // The last record must reach the block's end, so ".." takes what "." leaves: 4084 bytes of a
    // 4096 byte block.
    writeDirEntryHeader(block.data() + 12, parent, static_cast<std::uint16_t>(blockSize - 12), 2, type);
    block[20] = '.';
    block[21] = '.';
    return block;
}

// sourceInode must already name the attribute block on the new filesystem, because its kFileAcl is
// carried over as it stands. When inode equals parent, as for the root, no link is added to a
// parent, and an empty name skips the linking.
void ExtDriverContext::CreateExt2Dir(std::uint32_t parent, std::uint32_t inode, std::string_view name,
                                     const std::uint8_t* sourceInode)
{
    Core::TraceScope scope(kClassName, "CreateExt2Dir");
    if (inode == 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_NO_INODE_GIVEN));
    Ext2FileSystem& fileSystem = newFileSystem();
    INodeCache& cache = inodeCache();
    const std::uint32_t blockSize = getBlockSize();
    const std::string text(name);
    const std::vector<std::uint8_t> first = NewDirBlock(blockSize, inode, parent);
    std::vector<std::uint8_t> node(sourceInode, sourceInode + cache.getInodeSize());
    std::uint8_t* n = node.data();
    const std::uint32_t flags = Core::loadLittleEndian32(sourceInode + In::kFlags);
    const bool attributes = Core::loadLittleEndian32(sourceInode + In::kFileAcl) != 0;

    if (options.convertToExtents || (flags & In::kFlagExtents) != 0) {
        // The directory gets the source's size at once, at least one block, so that names can be
        // linked without growing it: 12288 source bytes on 4096 byte blocks give 3.
        const std::uint32_t count =
            std::max<std::uint32_t>(1, Core::loadLittleEndian32(sourceInode + In::kSize) / blockSize);
        if (count > kLongestExtent)
            raiseSystemError(static_cast<int>(ERROR_LINUX_DIRECTORY_CANNOT_BE_CREATED), text.c_str());
        const std::uint32_t start = fileSystem.AllocateBlocks(count);
        // The inode counts 512 byte sectors, 8 for a block of 4096, unless the huge file flag
        // makes it count whole blocks.
        const std::uint32_t perBlock = (flags & In::kFlagHugeFile) != 0 ? 1 : blockSize / 512;
        Core::storeLittleEndian32(n + In::kBlocks, (count + (attributes ? 1 : 0)) * perBlock);
        // Whole blocks of the new filesystem, which may be larger than the source's.
        Core::storeLittleEndian32(n + In::kSize, count * blockSize);
        // The names are linked anew into plain linear blocks, so the index flag has to go; a
        // reader would otherwise look for a hash tree that is not there.
        Core::storeLittleEndian32(n + In::kFlags, (flags & ~In::kFlagIndex) | In::kFlagExtents);
        std::uint8_t* sb = fileSystem.superBlock();
        Core::storeLittleEndian32(sb + Sb::kIncompat,
                                  Core::loadLittleEndian32(sb + Sb::kIncompat) | Sb::kIncompatExtents);
        std::memset(n + In::kBlock, 0, In::kBlockArea);
        writeExtentHeader(n + In::kBlock, 1, 4, 0);
        writeExtent(n + In::kBlock, 0, 0, static_cast<std::uint16_t>(count), start);
        WriteBlock(start, first.data(), 1);
        const std::vector<std::uint8_t> empty = NewDirBlock(blockSize, 0, 0);
        for (std::uint32_t i = 1; i < count; ++i)
            WriteBlock(start + i, empty.data(), 1);
    } else {
        // The base fields start from zero and the wanted ones are copied back, so the source's
        // flags and block pointers do not come along. Bytes past kBaseSize keep the source's
        // values.
        std::memset(n, 0, In::kBaseSize);
        const std::uint32_t block = fileSystem.AllocateBlock();
        setInodePointer(n, 0, block);
        Core::storeLittleEndian32(n + In::kBlocks, blockSize / 512 * (attributes ? 2 : 1));
        Core::storeLittleEndian32(n + In::kFileAcl, Core::loadLittleEndian32(sourceInode + In::kFileAcl));
        Core::storeLittleEndian32(n + In::kSize, blockSize);
        for (std::size_t field : {In::kMode, In::kUid, In::kGid, kUidHigh, kGidHigh})
            std::memcpy(n + field, sourceInode + field, 2);
        for (std::size_t field : {In::kAtime, In::kCtime, In::kMtime})
            std::memcpy(n + field, sourceInode + field, 4);
        WriteBlock(block, first.data(), 1);
    }
    // One link is the name in the parent, the other the directory's own "."; each subdirectory
    // adds one more through UpdateInode when it is created.
    Core::storeLittleEndian16(n + In::kLinks, 2);
    cache.WriteInode(*this, fileSystem, inode, n);
    if (inode != parent)
        cache.UpdateInode(*this, fileSystem, parent, 1, 0);
    if (!name.empty() && !options.noWrite && LinkFile(parent, name, inode, inodeMode(sourceInode)) != 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_DIRECTORY_CANNOT_BE_CREATED), text.c_str());
    fileSystem.CountDirectory(inode);
}

// Callers treat a nonzero result as failure and raise it. A block-mapped directory gets two tries:
// one as it stands, one after ExpandDir has added a block.
int ExtDriverContext::LinkFile(std::uint32_t directory, std::string_view name, std::uint32_t inode, std::uint16_t mode)
{
    Core::TraceScope scope(kClassName, "LinkFile");
    if (name.empty() || name.size() > 255)
        return kErrNameTooLong;
    INodeCache& cache = inodeCache();
    std::vector<std::uint8_t> node(static_cast<std::size_t>(cache.getInodeSize()));
    cache.ReadInode(newFileSystem(), directory, node.data());
    if ((Core::loadLittleEndian32(node.data() + In::kFlags) & In::kFlagExtents) != 0)
        return LinkFileFromDirExtents(directory, node.data() + In::kBlock, name, inode, mode);

    LinkContext link{name, inode, mode, fileTypeInEntries, 0};
    const EntryCallback place = [&link](std::uint8_t* entry, std::uint32_t offset, std::uint32_t blockSize,
                                        std::uint8_t* block) {
        return LinkProcedure(link, entry, offset, blockSize, block);
    };
    int result = WalkDir(directory, kDirEmptyEntries | kDirLastBlock, nullptr, place);
    if (result != 0 || link.placed != 0)
        return result;
    result = ExpandDir(directory);
    if (result != 0)
        return result;
    return WalkDir(directory, kDirEmptyEntries | kDirLastBlock, nullptr, place);
}

// Looks for room in the directory's last extent only, reached by the last entry of each tree node.
// If that extent is full the directory grows by a block and the method calls itself once more on
// the new state.
int ExtDriverContext::LinkFileFromDirExtents(std::uint32_t directory, const std::uint8_t* extentRoot,
                                             std::string_view name, std::uint32_t inode, std::uint16_t mode)
{
    Core::TraceScope scope(kClassName, "LinkFileFromDirExtents");
    Ext2FileSystem& fileSystem = newFileSystem();
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t blocks = fileSystem.getBlocksCount();
    std::vector<std::uint8_t> block(blockSize);
    std::vector<std::uint8_t> rootCopy(extentRoot, extentRoot + In::kBlockArea);
    const std::uint8_t* node = rootCopy.data();
    std::size_t nodeBytes = In::kBlockArea;
    ExtentHeader header;
    for (int depth = -1;;) {
        // Each child must be one level shallower than its parent, which ends the descent even
        // where damaged nodes point at each other. The -1 lets the root state any depth.
        if (!readExtentHeader(node, nodeBytes, header) || header.entries == 0 || (depth >= 0 && header.depth != depth))
            return kErrCorruptDirectory;
        if (header.depth == 0)
            break;
        const ExtentIndex index = extentIndexAt(node, header.entries - 1);
        if (index.child >= blocks || index.child < fileSystem.getFirstDataBlock())
            return kErrCorruptDirectory;
        ReadBlock(kDestinationSide, static_cast<std::uint32_t>(index.child), block.data(), 1);
        rootCopy = block;
        node = rootCopy.data();
        nodeBytes = blockSize;
        depth = header.depth - 1;
    }
    const Extent last = extentAt(node, header.entries - 1);
    if (last.start >= blocks || last.length > blocks - last.start)
        return kErrCorruptDirectory;

    LinkContext link{name, inode, mode, fileTypeInEntries, 0};
    // The hint is where this directory's last name went, so linking many names does not reread
    // full blocks. Its block index counts from the start of the last extent and loses its meaning
    // when a new extent becomes the last.
    const auto hint = linkHints.get(directory);
    std::uint32_t index = hint.blockIndex;
    std::uint32_t offset = hint.offset;
    for (; index < last.length; ++index, offset = 0) {
        const auto at = static_cast<std::uint32_t>(last.start + index);
        ReadBlock(kDestinationSide, at, block.data(), 1);
        bool changed = false;
        while (offset < blockSize) {
            DirEntry entry;
            if (!readDirEntry(block.data(), blockSize, offset, entry)) {
                if (changed)
                    WriteBlock(at, block.data(), 1);
                return kErrCorruptDirectory;
            }
            const int result = LinkProcedure(link, block.data() + offset, offset, blockSize, block.data());
            changed = changed || (result & kWalkChanged) != 0;
            if (link.placed != 0) {
                WriteBlock(at, block.data(), 1);
                linkHints.put(directory, LinkHint{index, offset});
                return 0;
            }
            // LinkProcedure may have lengthened the record by a merge or shortened it by a split,
            // so its length is read again. After a split the next step lands on the new empty
            // entry.
            if (!readDirEntry(block.data(), blockSize, offset, entry)) {
                WriteBlock(at, block.data(), 1);
                return kErrCorruptDirectory;
            }
            offset += entry.recordLength;
        }
        if (changed)
            WriteBlock(at, block.data(), 1);
    }
    // The last extent is full: one more block at its end or as a new extent.
    std::uint32_t newIndex = 0;
    const int grown = growExtentDirectory(directory, newIndex);
    if (grown != 0)
        return grown;
    linkHints.put(directory, LinkHint{newIndex, 0});
    // growExtentDirectory changed the extent root in its own copy of the inode, so the root passed
    // in by the caller is out of date.
    std::vector<std::uint8_t> again(static_cast<std::size_t>(inodeCache().getInodeSize()));
    inodeCache().ReadInode(fileSystem, directory, again.data());
    return LinkFileFromDirExtents(directory, again.data() + In::kBlock, name, inode, mode);
}

int ExtDriverContext::growExtentDirectory(std::uint32_t directory, std::uint32_t& newIndex)
{
    Ext2FileSystem& fileSystem = newFileSystem();
    INodeCache& cache = inodeCache();
    const std::uint32_t blockSize = getBlockSize();
    std::vector<std::uint8_t> inodeBytes(static_cast<std::size_t>(cache.getInodeSize()));
    cache.ReadInode(fileSystem, directory, inodeBytes.data());
    std::uint8_t* root = inodeBytes.data() + In::kBlock;
    ExtentHeader header;
    // Only a directory whose extents lie in its inode grows.
    if (!readExtentHeader(root, In::kBlockArea, header) || header.depth != 0 || header.entries == 0)
        return kErrCannotExpand;
    const Extent last = extentAt(root, header.entries - 1);
    const std::uint32_t block = fileSystem.AllocateBlock();
    // If the last extent is 3 blocks at 500 and the allocator gives 503, it becomes 4 blocks and
    // newIndex is 3. The limit keeps the raw length out of the range that marks an unwritten
    // extent.
    if (block == last.start + last.length && last.rawLength < kLongestExtent) {
        writeExtent(root, header.entries - 1, last.logical, static_cast<std::uint16_t>(last.rawLength + 1), last.start);
        newIndex = last.length;
    } else if (header.entries < header.max) {
        writeExtent(root, header.entries, last.logical + last.length, 1, block);
        Core::storeLittleEndian16(root + 2, static_cast<std::uint16_t>(header.entries + 1));
        newIndex = 0;
    } else {
        fileSystem.ReleaseBlock(block);
        return kErrCannotExpand;
    }
    const std::vector<std::uint8_t> empty = NewDirBlock(blockSize, 0, 0);
    WriteBlock(block, empty.data(), 1);
    std::uint8_t* n = inodeBytes.data();
    Core::storeLittleEndian32(n + In::kSize, Core::loadLittleEndian32(n + In::kSize) + blockSize);
    const bool huge = (Core::loadLittleEndian32(n + In::kFlags) & In::kFlagHugeFile) != 0;
    Core::storeLittleEndian32(n + In::kBlocks,
                              Core::loadLittleEndian32(n + In::kBlocks) + (huge ? 1 : blockSize / 512));
    cache.WriteInode(*this, fileSystem, directory, n);
    return 0;
}

int ExtDriverContext::ExpandDir(std::uint32_t directory)
{
    Core::TraceScope scope(kClassName, "ExpandDir");
    Ext2FileSystem& fileSystem = newFileSystem();
    const std::uint32_t blockSize = getBlockSize();
    bool added = false;
    WalkBlock(directory, kWalkZeroPointers, nullptr, [&](std::uint32_t& pointer, std::int64_t count) {
        if (pointer != 0)
            return 0;
        const std::uint32_t block = fileSystem.AllocateBlock();
        pointer = block;
        // A count of 0 or more is a directory block: it gets an empty entry and ends the walk. A
        // negative count is a pointer block: it is filled with zeros, which read as unused
        // pointers, and the walk goes on to find a place for the directory block itself.
        if (count >= 0) {
            const std::vector<std::uint8_t> empty = NewDirBlock(blockSize, 0, 0);
            WriteBlock(block, empty.data(), 1);
            added = true;
            return kWalkChanged | kWalkAbort;
        }
        const std::vector<std::uint8_t> zeros(blockSize, 0);
        WriteBlock(block, zeros.data(), 1);
        return kWalkChanged;
    });
    if (!added)
        return kErrCannotExpand;
    inodeCache().UpdateInode(*this, fileSystem, directory, 0, blockSize);
    return 0;
}

} // namespace Tovra::Ext
