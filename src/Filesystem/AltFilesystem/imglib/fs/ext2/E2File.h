// One inode of an ext2/ext3 volume: its record, its block tree (direct,
// single, double and triple indirect pointers) and its data.
#pragma once

#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class E2FileSystem;

// Inode fields the engine uses (byte offsets) and mode bits.
namespace E2Inode {
constexpr std::uint32_t kMode = 0;
constexpr std::uint32_t kSizeLow = 4;
constexpr std::uint32_t kAccessTime = 8;
constexpr std::uint32_t kChangeTime = 12;
constexpr std::uint32_t kModifyTime = 16;
constexpr std::uint32_t kDeleteTime = 20;
constexpr std::uint32_t kLinks = 26;
constexpr std::uint32_t kSectors = 28;
constexpr std::uint32_t kFlags = 32;
constexpr std::uint32_t kBlocks = 40;
constexpr std::uint32_t kAttributeBlock = 104;
constexpr std::uint32_t kSizeHigh = 108;

constexpr std::uint16_t kTypeMask = 0xF000;
constexpr std::uint16_t kFifo = 0x1000;
constexpr std::uint16_t kCharDevice = 0x2000;
constexpr std::uint16_t kDirectory = 0x4000;
constexpr std::uint16_t kBlockDevice = 0x6000;
constexpr std::uint16_t kRegular = 0x8000;
constexpr std::uint16_t kSymlink = 0xA000;
constexpr std::uint16_t kSocket = 0xC000;

constexpr std::uint32_t kFlagCompressed = 0x04;
constexpr std::uint32_t kFlagIndexed = 0x1000;

constexpr std::uint32_t kItemInode = 0x0E2170DE;
constexpr std::uint32_t kItemHoles = 0x0E2407E5;
}

class E2File {
public:
    E2File(E2FileSystem& volume, const TransferItemList* items, const EntryRecord* source);
    E2File(const E2File&) = delete;
    E2File& operator=(const E2File&) = delete;

    void open(std::uint32_t inode);
    // Writes the record and changed pointer blocks back (not on a read-only
    // volume, nor for a deleted inode).
    void close();
    bool isOpen() const { return mInode != 0; }
    std::uint32_t inode() const { return mInode; }

    std::uint8_t* record() { return mRecord.data(); }
    const std::uint8_t* record() const { return mRecord.data(); }
    void markDirty() { mDirty = true; }
    // The inode was deleted: nothing more is written for it.
    void detach() { mDetached = true; }

    std::uint16_t mode() const;
    bool isDirectory() const { return (mode() & E2Inode::kTypeMask) == E2Inode::kDirectory; }
    bool isRegular() const { return (mode() & E2Inode::kTypeMask) == E2Inode::kRegular; }
    bool isFastSymlink() const;
    std::uint64_t size() const;
    std::uint64_t largestSize() const;
    // The volume block of a logical block, 0 for a hole.
    std::uint32_t blockAt(std::uint32_t logical) const;
    // Fewer blocks allocated than the size needs.
    bool isSparse() const;
    // Bytes of allocated data from position on.
    std::uint64_t remainingData(std::uint64_t position) const;

    // Holes read as zeros.
    std::uint32_t read(std::uint64_t& position, std::uint32_t count, std::uint8_t* buffer, bool* endOfFile);
    // Never past the size; zero chunks in holes stay holes.
    std::uint32_t write(std::uint64_t& position, std::uint32_t count, const std::uint8_t* buffer);
    // A regular file grows with holes, a directory or link with zeroed blocks.
    void setSize(std::uint64_t size);
    // Grows to size with allocated, zeroed blocks (a journal).
    void allocateTo(std::uint64_t size);
    void appendBlocks(std::uint32_t count, const std::vector<std::uint32_t>* blocks, bool zero);
    void removeListedBlocks(const std::vector<std::uint32_t>& blocks);
    bool usesBlock(std::uint32_t block);
    std::vector<std::uint32_t> dataBlocks() const;
    // Data and pointer blocks, in block order.
    std::vector<std::uint32_t> usedBlocks() const;
    void stat(EntryRecord& record, const std::string& name) const;
    void digest(TreeDigest& digest, std::string line);

    TransferItemList items();
    std::uint32_t readItem(std::uint32_t id, std::uint32_t size, void* buffer, bool& done);
    std::uint32_t writeItem(std::uint32_t id, std::uint32_t count, const void* data);

    static std::uint64_t blocksNeeded(std::uint64_t bytes, std::uint32_t blockSize);
    static std::uint64_t largestSizeFor(std::uint16_t mode, std::uint32_t blockSize);
    static std::uint16_t entryTypeOf(std::uint16_t mode);

private:
    struct PointerBlock {
        bool dirty = false;
        std::vector<std::uint32_t> words;
    };

    std::uint32_t slot(std::uint32_t index) const;
    void setSlot(std::uint32_t index, std::uint32_t block);
    PointerBlock& pointerBlock(std::uint32_t block);
    PointerBlock& newPointerBlock(std::uint32_t block);
    void buildMap();
    void mapTree(std::uint32_t block, int level, std::uint64_t base, std::uint64_t end);
    std::uint32_t allocate();
    void place(std::uint32_t logical, std::uint32_t block);
    void truncateBlocks(std::uint32_t keep);
    bool truncateTree(std::uint32_t block, int level, std::uint64_t base, std::uint32_t keep);
    void freeBlock(std::uint32_t block);
    void addSectors(int blocks);
    void setStoredSize(std::uint64_t size);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> holes() const;
    void layOut();
    void writeZeroBlocks(std::uint32_t first, std::uint32_t count);

    E2FileSystem& mVolume;
    std::uint32_t mInode = 0;
    std::vector<std::uint8_t> mRecord;
    std::vector<std::uint8_t> mData;
    bool mDirty = false;
    bool mDetached = false;
    std::map<std::uint32_t, std::uint32_t> mMap;
    std::map<std::uint32_t, PointerBlock> mPointers;
    std::uint32_t mGoal = 0;

    // Transfer state.
    bool mHonourHoles = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mTransferHoles;
    TransferItemList mItems;
    bool mOverride = false;
    std::uint64_t mOverrideSize = 0;
    std::uint64_t mOverrideTime = 0;
    std::uint32_t mItemId = 0;
    std::uint32_t mItemDone = 0;
};
