/*
 * Turns raw little-endian ext2/3/4 bytes into values and back, working on buffers the caller has
 * already read. The superblock functions derive sizes and layout from fields they take as they
 * find them, so a caller must check the superblock before relying on the results. The inode
 * functions change bytes in place and pick their case from the mode stored in the same inode.
 * Directory entries, attribute blocks and extent nodes are checked against the size of their
 * block, and the extent walk builds on the header and entry readers, fetching child nodes through
 * a callback.
 */
#include "tovra/src/core/drivers/Ext/ExtStructures.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Tovra::Ext {

std::uint32_t InodeSize(const std::uint8_t* superblock)
{
    // Revision levels other than 1 get the fixed 128 bytes without a look at the size field. At
    // level 1 the field comes back unchecked, so it can be zero or larger than a block.
    return Core::loadLittleEndian32(superblock + Sb::kRevisionLevel) == 1
               ? Core::loadLittleEndian16(superblock + Sb::kInodeSize)
               : 128u;
}

std::uint32_t superBlockBlockSize(const std::uint8_t* superblock)
{
    const std::uint32_t log = Core::loadLittleEndian32(superblock + Sb::kLogBlockSize);
    // The bound also keeps the shift in range: 0 gives 1024, 6 gives 65536, and 7 gives 0. A
    // caller that divides by the block size has to rule out 0 first.
    return log <= 6 ? 1024u << log : 0u;
}

std::uint32_t groupDescriptorSize(const std::uint8_t* superblock)
{
    return Core::loadLittleEndian16(superblock + Sb::kDescriptorSize) == 64 ? 64u : 32u;
}

std::uint64_t groupDescriptorTableStart(std::uint32_t blockSize)
{
    // The table starts in the block after the superblock's. With 1024-byte blocks the superblock
    // fills block 1, so the table is in block 2, at byte 2048; with 2048-byte blocks it is in
    // block 1, again byte 2048; with 4096-byte blocks, byte 4096.
    return blockSize <= 2048 ? 2048u : blockSize;
}

std::uint32_t handedOutInodes(const std::uint8_t* superblock, const std::uint8_t* descriptor,
                              std::uint32_t descriptorSize)
{
    constexpr std::size_t kUnusedInodes = 0x1C;
    constexpr std::size_t kUnusedInodesHigh = 0x32;
    const std::uint32_t perGroup = Core::loadLittleEndian32(superblock + Sb::kInodesPerGroup);
    // The unused count means something only when one of the checksum features maintains it;
    // otherwise the whole table has to be taken as handed out.
    if ((Core::loadLittleEndian32(superblock + Sb::kRoCompat) &
         (Sb::kRoCompatGroupChecksums | Sb::kRoCompatMetadataChecksums)) == 0)
        return perGroup;
    // The high half lies at byte 50, past the end of a 32-byte descriptor, so reading it there
    // would pick up the next group's bytes.
    const bool high =
        descriptorSize == 64 && (Core::loadLittleEndian32(superblock + Sb::kIncompat) & Sb::kIncompat64Bit) != 0;
    const std::uint32_t unused =
        Core::loadLittleEndian16(descriptor + kUnusedInodes) |
        (high ? std::uint32_t{Core::loadLittleEndian16(descriptor + kUnusedInodesHigh)} << 16 : 0);
    // With 8192 inodes per group and 8000 unused the result is 192. The clamp turns an unused
    // count above perGroup into 0 instead of letting the subtraction wrap.
    return perGroup - std::min(unused, perGroup);
}

namespace {

bool isPowerOf(std::uint32_t value, std::uint32_t base)
{
    // Divides out the base while it goes in evenly: 49 by 7 goes 7, 1 and is a power, while 45 by
    // 3 goes 15, 5 and stops short of 1. A value of 0 skips the loop and is no power.
    while (value > 1 && value % base == 0)
        value /= base;
    return value == 1;
}

} // namespace

bool groupHasSuperBlock(const std::uint8_t* superblock, std::uint32_t group)
{
    if (group == 0)
        return true;
    // This feature has to be tested before the older sparse one, because its two named groups
    // replace the rule of powers. A backup field of 0 adds nothing here, as group 0 has already
    // been answered.
    if ((Core::loadLittleEndian32(superblock + Sb::kCompat) & Sb::kCompatSparseSuper2) != 0)
        return group == Core::loadLittleEndian32(superblock + Sb::kBackupGroups) ||
               group == Core::loadLittleEndian32(superblock + Sb::kBackupGroups + 4);
    if ((Core::loadLittleEndian32(superblock + Sb::kRoCompat) & Sb::kRoCompatSparseSuper) == 0 || group == 1)
        return true;
    return isPowerOf(group, 3) || isPowerOf(group, 5) || isPowerOf(group, 7);
}

bool HasJournal(const std::uint8_t* superblock)
{
    return (Core::loadLittleEndian32(superblock + Sb::kCompat) & Sb::kCompatJournal) != 0;
}

bool IsExt4(const std::uint8_t* superblock)
{
    return (Core::loadLittleEndian32(superblock + Sb::kIncompat) & (Sb::kIncompatExtents | Sb::kIncompatFlexGroups)) !=
           0;
}

std::uint64_t InodeFileSize(const std::uint8_t* inode)
{
    const std::uint64_t low = Core::loadLittleEndian32(inode + In::kSize);
    if (isDirectoryMode(inodeMode(inode)))
        return low;
    return low | static_cast<std::uint64_t>(Core::loadLittleEndian32(inode + In::kSizeHigh)) << 32;
}

void SetInodeFileSize(std::uint8_t* inode, std::uint64_t size)
{
    // The mode must be stored in the inode before the size is, since it decides whether anything
    // is written.
    if (isDirectoryMode(inodeMode(inode)))
        return;
    Core::storeLittleEndian32(inode + In::kSize, static_cast<std::uint32_t>(size));
    Core::storeLittleEndian32(inode + In::kSizeHigh, static_cast<std::uint32_t>(size >> 32));
}

bool HasNoDataBlocks(const std::uint8_t* inode, std::uint32_t blockSize)
{
    const std::uint32_t blocks = Core::loadLittleEndian32(inode + In::kBlocks);
    // Without an attribute block, any counted block is data. With one, the count includes it, so
    // up to one block's worth still means no data: at 4096 bytes per block a count of 8 is 1 block
    // and passes, 16 is 2 and does not.
    if (Core::loadLittleEndian32(inode + In::kFileAcl) == 0)
        return blocks == 0;
    const bool huge = (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagHugeFile) != 0;
    // The floor of 1 keeps the division below valid for a block size under 512, including 0. The
    // huge-file flag means the count is already in blocks rather than 512-byte sectors.
    const std::uint32_t perBlock = blockSize / 512 == 0 ? 1 : blockSize / 512;
    return (huge ? blocks : blocks / perBlock) < 2;
}

void DropAttributeBlock(std::uint8_t* inode, std::uint32_t blockSize)
{
    // An inode without an attribute block stays untouched, so a second call does not lower the
    // count again.
    if (Core::loadLittleEndian32(inode + In::kFileAcl) == 0)
        return;
    Core::storeLittleEndian32(inode + In::kFileAcl, 0);
    const bool huge = (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagHugeFile) != 0;
    const std::uint32_t one = huge || blockSize < 512 ? 1 : blockSize / 512;
    const std::uint32_t blocks = Core::loadLittleEndian32(inode + In::kBlocks);
    // A count smaller than the block being removed becomes 0 rather than wrapping to a huge
    // number.
    Core::storeLittleEndian32(inode + In::kBlocks, blocks >= one ? blocks - one : 0);
}

void SoundSpecialInode(std::uint8_t* inode)
{
    constexpr int kDeviceWords = 4;
    const std::uint16_t type = inodeMode(inode) & In::kTypeMask;
    const bool device = type == 0x1000 || type == 0x2000 || type == 0x6000 || type == 0xC000;
    if (!device && type != In::kTypeSymlink)
        return;
    std::uint32_t flags = Core::loadLittleEndian32(inode + In::kFlags) & ~(In::kFlagImmutable | In::kFlagAppend);
    if (device) {
        flags &= ~(In::kFlagIndex | In::kFlagExtents);
        // Clears bytes 16 to 59 of the pointer area and keeps the first four words, which hold the
        // device numbers. A symbolic link does not come here, because its target or its extent
        // root may lie in that area.
        std::memset(inode + In::kBlock + 4 * kDeviceWords, 0, In::kBlockArea - 4 * kDeviceWords);
    }
    Core::storeLittleEndian32(inode + In::kFlags, flags);
}

std::uint8_t DirEntryFileType(std::uint16_t mode, bool fileTypeInEntries)
{
    // Without the feature this byte is the high half of a 16-bit name length, so anything but 0
    // would make the name appear longer.
    if (!fileTypeInEntries)
        return 0;
    switch (mode & In::kTypeMask) {
    case 0x1000:
        return 5;
    case 0x2000:
        return 3;
    case 0x4000:
        return 2;
    case 0x6000:
        return 4;
    case 0x8000:
        return 1;
    case 0xA000:
        return 7;
    case 0xC000:
        return 6;
    default:
        return 0;
    }
}

bool readDirEntry(const std::uint8_t* block, std::size_t blockSize, std::size_t offset, DirEntry& entry)
{
    // The offset is compared first so that the subtraction cannot wrap.
    if (offset > blockSize || blockSize - offset < kDirEntryHeader)
        return false;
    const std::uint8_t* at = block + offset;
    entry.inode = Core::loadLittleEndian32(at);
    entry.recordLength = Core::loadLittleEndian16(at + 4);
    entry.nameLength = at[6];
    entry.fileType = at[7];
    // The name points into the caller's block, has no terminator and lasts only as long as that
    // buffer. The entry is filled in before its lengths are checked, so its fields mean nothing
    // after a false return.
    entry.name = at + kDirEntryHeader;
    return entry.recordLength >= kDirEntryHeader && entry.recordLength >= entry.nameLength + kDirEntryHeader &&
           entry.recordLength <= blockSize - offset;
}

void writeDirEntryHeader(std::uint8_t* at, std::uint32_t inode, std::uint16_t recordLength, std::uint8_t nameLength,
                         std::uint8_t fileType)
{
    Core::storeLittleEndian32(at, inode);
    Core::storeLittleEndian16(at + 4, recordLength);
    at[6] = nameLength;
    at[7] = fileType;
}

bool soundAttributeBlock(const std::uint8_t* block, std::uint32_t blockSize)
{
    constexpr std::uint32_t kAttributeMagic = 0xEA020000;
    constexpr std::size_t kBlockHead = 32;
    constexpr std::size_t kEntryHead = 16;
    // The smallest block has room for the 32-byte head and the 4 zero bytes that end the entry
    // list.
    if (blockSize < kBlockHead + 4 || Core::loadLittleEndian32(block) != kAttributeMagic ||
        Core::loadLittleEndian32(block + 8) != 1)
        return false;
    // The bytes taken so far, a byte at a time: the head, the entries, the values.
    std::vector<bool> taken(blockSize, false);
    // Claims a range of bytes and fails if it leaves the block or touches a byte claimed before.
    // This is how overlaps between entries and values are found.
    const auto take = [&](std::size_t from, std::size_t bytes) {
        if (from > blockSize || bytes > blockSize - from)
            return false;
        for (std::size_t i = from; i < from + bytes; ++i) {
            if (taken[i])
                return false;
            taken[i] = true;
        }
        return true;
    };
    take(0, kBlockHead);
    std::size_t at = kBlockHead;
    while (at + 4 <= blockSize && Core::loadLittleEndian32(block + at) != 0) {
        const std::uint8_t* entry = block + at;
        // The entry's head and name, rounded up to 4: a 5-byte name takes 21 bytes, so 24. At
        // least 16 bytes are added each round, so the loop ends.
        const std::size_t length = (kEntryHead + entry[0] + 3) & ~std::size_t{3};
        if (at + kEntryHead > blockSize || !take(at, length) || entry[1] == 0)
            return false;
        const std::uint32_t valueInode = Core::loadLittleEndian32(entry + 4);
        const std::uint32_t valueSize = Core::loadLittleEndian32(entry + 8);
        const std::uint16_t valueOffset = Core::loadLittleEndian16(entry + 2);
        // A value kept in an inode of its own takes no room here, nor does an empty one. Bounding
        // the size first keeps the rounding from overflowing where size_t has 32 bits.
        if (valueInode == 0 && valueSize != 0 &&
            (valueSize > blockSize || !take(valueOffset, (static_cast<std::size_t>(valueSize) + 3) & ~std::size_t{3})))
            return false;
        at += length;
    }
    // The end mark must be free too; this also fails when the entries ran to the end of the block
    // without one.
    return take(at, 4);
}

bool readExtentHeader(const std::uint8_t* node, std::size_t nodeBytes, ExtentHeader& header)
{
    if (nodeBytes < kExtentHeaderSize || Core::loadLittleEndian16(node) != kExtentMagic)
        return false;
    header.entries = Core::loadLittleEndian16(node + 2);
    header.max = Core::loadLittleEndian16(node + 4);
    header.depth = Core::loadLittleEndian16(node + 6);
    // Capacity follows from the node's size: the 60-byte root has room for (60 - 12) / 12 = 4
    // entries, a 4096-byte block for 340.
    return header.entries <= header.max && header.max <= (nodeBytes - kExtentHeaderSize) / 12 &&
           header.depth <= kMaxExtentDepth;
}

ExtentIndex extentIndexAt(const std::uint8_t* node, int i)
{
    // The index is not checked; it must be below the entry count of a header that readExtentHeader
    // accepted.
    const std::uint8_t* at = node + kExtentHeaderSize + 12 * i;
    ExtentIndex index;
    index.logical = Core::loadLittleEndian32(at);
    // The high 16 bits come after the low word here, but before it in a leaf entry, so the two
    // readers can't share this code.
    index.child = Core::loadLittleEndian32(at + 4) | static_cast<std::uint64_t>(Core::loadLittleEndian16(at + 8)) << 32;
    return index;
}

Extent extentAt(const std::uint8_t* node, int i)
{
    const std::uint8_t* at = node + kExtentHeaderSize + 12 * i;
    Extent extent;
    extent.logical = Core::loadLittleEndian32(at);
    extent.rawLength = Core::loadLittleEndian16(at + 4);
    // A raw length of 32768 is still an ordinary extent of that many blocks; 32769 is an
    // uninitialised extent of 1 block.
    extent.length =
        extent.rawLength > kUninitialisedLength ? extent.rawLength - kUninitialisedLength : extent.rawLength;
    extent.start = Core::loadLittleEndian32(at + 8) | static_cast<std::uint64_t>(Core::loadLittleEndian16(at + 6))
                                                          << 32;
    return extent;
}

void writeExtentHeader(std::uint8_t* node, std::uint16_t entries, std::uint16_t max, std::uint16_t depth)
{
    Core::storeLittleEndian16(node, kExtentMagic);
    Core::storeLittleEndian16(node + 2, entries);
    Core::storeLittleEndian16(node + 4, max);
    Core::storeLittleEndian16(node + 6, depth);
    Core::storeLittleEndian32(node + 8, 0);
}

void writeExtent(std::uint8_t* node, int i, std::uint32_t logical, std::uint16_t length, std::uint64_t start)
{
    std::uint8_t* at = node + kExtentHeaderSize + 12 * i;
    Core::storeLittleEndian32(at, logical);
    // The length is stored raw, so a value above 32768 marks the extent as uninitialised.
    Core::storeLittleEndian16(at + 4, length);
    Core::storeLittleEndian16(at + 6, static_cast<std::uint16_t>(start >> 32));
    Core::storeLittleEndian32(at + 8, static_cast<std::uint32_t>(start));
}

namespace {

ExtentWalk walkNode(const std::uint8_t* node, std::size_t nodeBytes, int expectedDepth, std::uint32_t blockSize,
                    std::uint64_t blocksCount, const std::function<bool(std::uint64_t, std::uint8_t*)>& readNode,
                    const std::function<bool(const Extent&)>& visit)
{
    ExtentHeader header;
    // The root passes -1 and may have any allowed depth; each child must be exactly one level
    // lower. That bounds the recursion even when index entries point back to a node already read.
    if (!readExtentHeader(node, nodeBytes, header) || (expectedDepth >= 0 && header.depth != expectedDepth))
        return ExtentWalk::Corrupt;
    if (header.depth == 0) {
        for (int i = 0; i < header.entries; ++i) {
            const Extent extent = extentAt(node, i);
            // Testing the start first keeps the subtraction from wrapping. With 1000 blocks, an
            // extent at 990 may be 10 long, not 11.
            if (extent.start >= blocksCount || extent.length > blocksCount - extent.start)
                return ExtentWalk::Corrupt;
            if (!visit(extent))
                return ExtentWalk::Stopped;
        }
        return ExtentWalk::Done;
    }
    // One buffer serves all children of this node in turn, while each deeper level has its own, so
    // the parent's entries stay intact during the recursion.
    std::vector<std::uint8_t> child(blockSize);
    for (int i = 0; i < header.entries; ++i) {
        const ExtentIndex index = extentIndexAt(node, i);
        if (index.child >= blocksCount || !readNode(index.child, child.data()))
            return ExtentWalk::Corrupt;
        // A stop or a fault below ends the whole walk at once. Extents visited before a fault was
        // met have already reached the visitor.
        const ExtentWalk result =
            walkNode(child.data(), blockSize, header.depth - 1, blockSize, blocksCount, readNode, visit);
        if (result != ExtentWalk::Done)
            return result;
    }
    return ExtentWalk::Done;
}

} // namespace

ExtentWalk walkExtents(const std::uint8_t* root, std::uint32_t blockSize, std::uint64_t blocksCount,
                       const std::function<bool(std::uint64_t block, std::uint8_t* buffer)>& readNode,
                       const std::function<bool(const Extent&)>& visit)
{
    return walkNode(root, In::kBlockArea, -1, blockSize, blocksCount, readNode, visit);
}

} // namespace Tovra::Ext
