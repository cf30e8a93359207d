// The ext2/3/4 on-disk structures the ext driver reads and writes:
// superblock and group descriptor fields, inodes, directory entries and
// extent nodes, all little-endian, and the small inode functions.
#pragma once

#include "Core/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tovra::Ext {

// Superblock: 1024 bytes at byte 1024 of the partition.
namespace Sb {
inline constexpr std::size_t kSize = 1024;
inline constexpr std::uint16_t kMagicValue = 0xEF53;
inline constexpr std::size_t kInodesCount = 0;
inline constexpr std::size_t kBlocksCount = 4;
inline constexpr std::size_t kReservedBlocks = 8;
inline constexpr std::size_t kFreeBlocks = 12;
inline constexpr std::size_t kFreeInodes = 16;
inline constexpr std::size_t kFirstDataBlock = 20;
inline constexpr std::size_t kLogBlockSize = 24;
inline constexpr std::size_t kLogFragmentSize = 28;
inline constexpr std::size_t kBlocksPerGroup = 32;
inline constexpr std::size_t kFragmentsPerGroup = 36;
inline constexpr std::size_t kInodesPerGroup = 40;
inline constexpr std::size_t kWriteTime = 48;
inline constexpr std::size_t kMagic = 56;
inline constexpr std::size_t kState = 58;
inline constexpr std::size_t kRevisionLevel = 76;
inline constexpr std::size_t kFirstInode = 84;
inline constexpr std::size_t kInodeSize = 88;
inline constexpr std::size_t kCompat = 92;
inline constexpr std::size_t kIncompat = 96;
inline constexpr std::size_t kRoCompat = 100;
inline constexpr std::size_t kPreallocDirectoryBlocks = 205;
inline constexpr std::size_t kReservedGdtBlocks = 206;
inline constexpr std::size_t kJournalInode = 224;
inline constexpr std::size_t kJournalBackup = 268;
inline constexpr std::size_t kJournalBackupSizeHigh = 328;
inline constexpr std::size_t kJournalBackupSize = 332;
inline constexpr std::size_t kDescriptorSize = 254;
inline constexpr std::size_t kBlocksCountHigh = 0x150;
inline constexpr std::size_t kLogGroupsPerFlex = 372;

inline constexpr std::uint32_t kCompatJournal = 0x0004;
inline constexpr std::uint32_t kCompatExtAttr = 0x0008;
inline constexpr std::uint32_t kCompatResizeInode = 0x0010;
inline constexpr std::uint32_t kCompatSparseSuper2 = 0x0200;
inline constexpr std::size_t kBackupGroups = 0x24C;
inline constexpr std::uint32_t kCompatOrphanFile = 0x1000;
inline constexpr std::uint32_t kRoCompatOrphanPresent = 0x10000;
inline constexpr std::size_t kOrphanFileInode = 0x280;
inline constexpr std::uint32_t kIncompatFileType = 0x0002;
inline constexpr std::uint32_t kIncompatRecover = 0x0004;
inline constexpr std::uint32_t kIncompatExtents = 0x0040;
inline constexpr std::uint32_t kIncompat64Bit = 0x0080;
inline constexpr std::uint32_t kIncompatFlexGroups = 0x0200;
inline constexpr std::uint32_t kRoCompatSparseSuper = 0x0001;
inline constexpr std::uint32_t kRoCompatGroupChecksums = 0x0010;
inline constexpr std::uint32_t kRoCompatMetadataChecksums = 0x0400;
} // namespace Sb

// Group descriptor fields (32-byte form; the 64-byte form's high halves).
namespace Gd {
inline constexpr std::size_t kBlockBitmap = 0;
inline constexpr std::size_t kInodeBitmap = 4;
inline constexpr std::size_t kInodeTable = 8;
inline constexpr std::size_t kFreeBlocks = 12;
inline constexpr std::size_t kFreeInodes = 14;
inline constexpr std::size_t kUsedDirectories = 16;
inline constexpr std::size_t kInodeTableHigh = 40;
} // namespace Gd

// Inode fields.
namespace In {
inline constexpr std::size_t kMode = 0;
inline constexpr std::size_t kUid = 2;
inline constexpr std::size_t kSize = 4;
inline constexpr std::size_t kAtime = 8;
inline constexpr std::size_t kCtime = 12;
inline constexpr std::size_t kMtime = 16;
inline constexpr std::size_t kDtime = 20;
inline constexpr std::size_t kGid = 24;
inline constexpr std::size_t kLinks = 26;
inline constexpr std::size_t kBlocks = 28;
inline constexpr std::size_t kFlags = 32;
inline constexpr std::size_t kBlock = 40; // 15 pointers, or the extent root
inline constexpr std::size_t kBlockArea = 60;
inline constexpr std::size_t kFileAcl = 104;
inline constexpr std::size_t kSizeHigh = 108;
inline constexpr std::size_t kBaseSize = 128;

inline constexpr int kDirectSlots = 12;
inline constexpr int kIndirectSlot = 12;
inline constexpr int kDoubleSlot = 13;
inline constexpr int kTripleSlot = 14;

inline constexpr std::uint32_t kFlagImmutable = 0x10;
inline constexpr std::uint32_t kFlagAppend = 0x20;
inline constexpr std::uint32_t kFlagIndex = 0x1000;
inline constexpr std::uint32_t kFlagHugeFile = 0x40000;
inline constexpr std::uint32_t kFlagExtents = 0x80000;

inline constexpr std::uint16_t kTypeMask = 0xF000;
inline constexpr std::uint16_t kTypeDirectory = 0x4000;
inline constexpr std::uint16_t kTypeRegular = 0x8000;
inline constexpr std::uint16_t kTypeSymlink = 0xA000;
} // namespace In

inline std::uint32_t inodePointer(const std::uint8_t* inode, int slot)
{
    return Core::loadLittleEndian32(inode + In::kBlock + 4 * slot);
}

inline void setInodePointer(std::uint8_t* inode, int slot, std::uint32_t block)
{
    Core::storeLittleEndian32(inode + In::kBlock + 4 * slot, block);
}

inline std::uint16_t inodeMode(const std::uint8_t* inode)
{
    return Core::loadLittleEndian16(inode + In::kMode);
}

inline bool isDirectoryMode(std::uint16_t mode)
{
    return (mode & In::kTypeMask) == In::kTypeDirectory;
}

// Bytes per inode: the superblock's inode size at revision level 1, else 128.
std::uint32_t InodeSize(const std::uint8_t* superblock);
// Bytes per block, 1024 × 2^log; 0 for a log size beyond 64 KiB blocks.
std::uint32_t superBlockBlockSize(const std::uint8_t* superblock);
// 32 or, when the descriptor-size field says so, 64.
std::uint32_t groupDescriptorSize(const std::uint8_t* superblock);
// Byte offset of the group descriptor table.
std::uint64_t groupDescriptorTableStart(std::uint32_t blockSize);
// The inodes of a group's table handed out so far (descriptor of
// descriptorSize bytes): those before the unused tail that group checksums
// keep, else every one of the group.
std::uint32_t handedOutInodes(const std::uint8_t* superblock, const std::uint8_t* descriptor,
                              std::uint32_t descriptorSize);
// Whether group holds a copy of the superblock and the descriptors: every
// group, or with sparse superblocks 0, 1 and the powers of 3, 5 and 7, or
// the two groups that sparse superblocks 2 name.
bool groupHasSuperBlock(const std::uint8_t* superblock, std::uint32_t group);
bool HasJournal(const std::uint8_t* superblock);
bool IsExt4(const std::uint8_t* superblock);

// The file size; a directory's is its 32-bit size alone.
std::uint64_t InodeFileSize(const std::uint8_t* inode);
// Both halves; a directory's size is left as it is.
void SetInodeFileSize(std::uint8_t* inode, std::uint64_t size);
// No data blocks of its own (a short symbolic link's target lies in the pointers).
bool HasNoDataBlocks(const std::uint8_t* inode, std::uint32_t blockSize);
// Takes the inode's attribute block (of blockSize bytes) out of it and of its block count.
void DropAttributeBlock(std::uint8_t* inode, std::uint32_t blockSize);
// A special file (device, fifo, socket, symbolic link) as e2fsck leaves it:
// without the immutable or append-only flag, and a device, fifo or socket
// without the index or extents flag or words past its device numbers.
void SoundSpecialInode(std::uint8_t* inode);
// The directory-entry file type of a mode; 0 without file types in entries.
std::uint8_t DirEntryFileType(std::uint16_t mode, bool fileTypeInEntries);

// One directory entry, as it lies in its block.
struct DirEntry {
    std::uint32_t inode = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t nameLength = 0;
    std::uint8_t fileType = 0;
    const std::uint8_t* name = nullptr;
};

inline constexpr std::size_t kDirEntryHeader = 8;

// The entry at offset; false when its header or record leaves the block,
// or its record is shorter than 8 bytes or than its name.
bool readDirEntry(const std::uint8_t* block, std::size_t blockSize, std::size_t offset, DirEntry& entry);
void writeDirEntryHeader(std::uint8_t* at, std::uint32_t inode, std::uint16_t recordLength, std::uint8_t nameLength,
                         std::uint8_t fileType);
// Bytes an entry of that name length occupies: 8 and the name padded to 4.
inline std::uint32_t dirEntrySpace(std::uint32_t nameLength)
{
    return (nameLength + 11) & ~3u;
}

// Whether an extended-attribute block of blockSize bytes is sound as e2fsck
// reads one: its magic, one block, and entries and values that lie inside
// it without overlapping, each entry named in a name space.
bool soundAttributeBlock(const std::uint8_t* block, std::uint32_t blockSize);

// Extent nodes: a 12-byte header and 12-byte index or leaf entries.
inline constexpr std::uint16_t kExtentMagic = 0xF30A;
inline constexpr std::uint16_t kExtentHeaderSize = 12;
// The kernel builds trees of depth 5 at most; e2fsck reads deeper ones, and so does the walk.
inline constexpr std::uint16_t kMaxExtentDepth = 32;
inline constexpr std::uint32_t kUninitialisedLength = 32768;

struct ExtentHeader {
    std::uint16_t entries = 0;
    std::uint16_t max = 0;
    std::uint16_t depth = 0;
};

struct ExtentIndex {
    std::uint32_t logical = 0;
    std::uint64_t child = 0; // 48-bit block number
};

struct Extent {
    std::uint32_t logical = 0;
    std::uint32_t length = 0; // in blocks, the uninitialised mark taken off
    std::uint16_t rawLength = 0;
    std::uint64_t start = 0; // 48-bit block number
};

// The header of a node of nodeBytes bytes; false for a bad magic, more
// entries than room, room beyond the node, or a depth above kMaxExtentDepth.
bool readExtentHeader(const std::uint8_t* node, std::size_t nodeBytes, ExtentHeader& header);
ExtentIndex extentIndexAt(const std::uint8_t* node, int i);
Extent extentAt(const std::uint8_t* node, int i);
void writeExtentHeader(std::uint8_t* node, std::uint16_t entries, std::uint16_t max, std::uint16_t depth);
void writeExtent(std::uint8_t* node, int i, std::uint32_t logical, std::uint16_t length, std::uint64_t start);

enum class ExtentWalk {
    Done,    // every extent visited
    Stopped, // the visitor asked to stop
    Corrupt, // a bad node, depth or block number
};

// Visits the leaf extents under an extent root (the inode's 60 bytes) in
// order. readNode reads block into a buffer of blockSize bytes (false:
// unreadable, corrupt). Nodes and extents must lie below blocksCount.
ExtentWalk walkExtents(const std::uint8_t* root, std::uint32_t blockSize, std::uint64_t blocksCount,
                       const std::function<bool(std::uint64_t block, std::uint8_t* buffer)>& readNode,
                       const std::function<bool(const Extent&)>& visit);

} // namespace Tovra::Ext
