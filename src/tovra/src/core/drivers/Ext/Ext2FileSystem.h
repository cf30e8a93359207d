// The new ext filesystem a restore or disk copy builds on the destination
// partition: the source's features and parameters at the destination's
// size. Blocks and inodes are handed out in increasing order per group, so
// each group's used blocks are a prefix of it; the bitmaps, descriptor
// tables and superblock copies are written at the sync.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Ext {

class ExtDriverContext;

class Ext2FileSystem {
public:
    // Lays out and writes the group metadata of a filesystem of
    // destinationSectors 512-byte sectors and blocks of blockSize bytes (0:
    // the source's); the driver's inode cache must exist.
    Ext2FileSystem(ExtDriverContext& driver, const std::uint8_t* sourceSuperBlock, std::uint64_t destinationSectors,
                   std::uint32_t blockSize = 0);
    // Refuses (ERROR_LINUX_EXT2_PARTITION_TOO_SMALL) before anything is
    // written the files of the source superblock's filesystem that a new
    // filesystem of destinationSectors and blocks of blockSize bytes (0: the
    // source's) cannot hold: its used blocks beyond its own metadata, and
    // its inodes in use.
    static void refuseDataThatDoesNotFit(ExtDriverContext& driver, const std::uint8_t* sourceSuperBlock,
                                         std::uint64_t destinationSectors, std::uint32_t blockSize = 0);
    // The block size of a new filesystem on sectors of sectorBytes: the
    // smallest one of at least the source's and of a sector (0 for none
    // up to 64 KiB).
    static std::uint32_t blockSizeFor(std::uint32_t sourceBlockSize, std::uint64_t sectorBytes);
    // The blocks of the journal a new filesystem of blocks of blockSize
    // bytes gets for a source journal of bytes, when the block size changes.
    static std::uint32_t newJournalBlocks(std::uint64_t bytes, std::uint32_t blockSize);
    Ext2FileSystem(const Ext2FileSystem&) = delete;
    Ext2FileSystem& operator=(const Ext2FileSystem&) = delete;

    std::uint32_t AllocateBlocks(std::uint32_t count);
    std::uint32_t AllocateBlock();
    std::uint32_t AllocateInode();
    void ReleaseBlock(std::uint32_t block);
    void CountDirectory(std::uint32_t inode);
    std::uint32_t GroupOfBlock(std::uint32_t block) const;
    std::uint32_t GroupOfInode(std::uint32_t inode) const;
    std::uint32_t InodeTableBlock(std::uint32_t group) const;
    void SyncExt2FileSystem();
    void SaveJournalBackup(const std::uint8_t* journalInode);

    const std::uint8_t* superBlock() const noexcept { return superblock_.data(); }
    std::uint8_t* superBlock() noexcept { return superblock_.data(); }
    std::int32_t getGroupCount() const noexcept { return groupCount_; }
    std::uint32_t getDescriptorBlocks() const noexcept { return descriptorBlocks_; }
    std::int32_t getInodeTableBlocks() const noexcept { return inodeTableBlocks_; }
    std::uint32_t getBlocksInLastGroup() const noexcept { return blocksInLastGroup_; }
    std::uint32_t getBlocksCount() const;
    std::uint32_t getInodesCount() const;
    std::uint32_t getInodesPerGroup() const;
    std::uint32_t getBlocksPerGroup() const;
    std::uint32_t getFirstDataBlock() const;
    std::uint32_t getReservedDescriptorBlocks() const;
    std::uint32_t getFreeBlocks(std::uint32_t group) const;
    std::uint32_t getFreeInodes(std::uint32_t group) const;
    std::uint32_t getBlockBitmap(std::uint32_t group) const;
    const std::string& getTypeText() const noexcept { return typeText_; }
    // The source's checksum features, which the new filesystem lacks, as
    // tune2fs names them ("metadata_csum"); empty when none.
    const std::string& getClearedFeatures() const noexcept { return clearedFeatures_; }
    bool GroupHasSuperBlock(std::uint32_t group) const;
    // Whether block index of group's inode table still holds the zeros the
    // creation wrote (no inode written into it since), so that it needs no
    // read; false where the tables were not written (nothing is written).
    bool tableBlockIsZero(std::uint32_t group, std::uint32_t index) const;
    void tableBlockWritten(std::uint32_t group, std::uint32_t index);

private:
    struct LayoutOnly {};
    // The layout computed in memory; nothing written, the driver untouched.
    Ext2FileSystem(ExtDriverContext& driver, const std::uint8_t* sourceSuperBlock, std::uint64_t destinationSectors,
                   std::uint32_t blockSize, LayoutOnly);
    // The copied superblock's geometry in blocks of blockSize bytes.
    void changeBlockSize(std::uint32_t blockSize);
    // The blocks and inodes a new layout leaves for files.
    std::uint64_t blocksForFiles() const;
    std::uint64_t inodesForFiles() const;
    void readOptions();
    std::uint32_t reservedDescriptorBlocks(std::uint32_t descriptorSize);
    void ComputeGeometry(double ratio, std::uint64_t sourceInodes);
    void BuildGroupDescriptors();
    void SetGroupDescriptor(std::uint32_t group, std::uint32_t base, std::uint32_t flex, std::uint32_t freeBlocks,
                            std::uint32_t freeInodes);
    void ZeroInodeTables();
    void writeEmptyInode(std::uint32_t inode);
    void CreateResizeInode();
    void releaseMissingFlexMembers();
    void WritePrimaryMetadata();
    void WriteBackupSuperBlock(std::uint32_t group);
    void WriteGroupBitmaps(std::uint32_t group);
    void WriteLastGroup();
    void writeBitmaps(std::uint32_t group, std::uint32_t groupBlocks);
    std::uint32_t groupSize(std::uint32_t group) const;
    std::uint32_t groupFirstBlock(std::uint32_t group) const;
    std::uint8_t* descriptor(std::uint32_t group);
    const std::uint8_t* descriptor(std::uint32_t group) const;
    std::uint32_t flexSize() const;
    std::uint32_t flexSize(std::uint64_t groups, std::uint64_t tableBlocks, std::uint64_t reserved) const;
    std::uint32_t timeStamp() const;
    void keepResponsive();

    std::array<std::uint8_t, 1024> superblock_{};
    std::int32_t groupCount_ = 0;
    std::uint32_t descriptorBlocks_ = 0;
    std::vector<std::uint8_t> descriptors_;
    std::int32_t inodeTableBlocks_ = 0;
    std::uint32_t blocksInLastGroup_ = 0;
    std::int32_t inodeCursor_ = 0;
    std::int32_t blockCursor_ = 0;
    std::string typeText_;
    std::string clearedFeatures_;
    std::vector<std::uint8_t> scratch_;
    // One bit per inode table block, in group order: zeros on the destination.
    std::vector<bool> zeroTableBlocks_;
    ExtDriverContext& driver_;
    std::map<std::uint32_t, std::list<std::uint32_t>> releasedBlocks_;
    bool imageAll_ = false;
    bool resizeRequested_ = false;
    bool noWrite_ = false;
    bool sameReservedBlocks_ = false;
    bool touchSuper_ = false;
    std::int64_t onlineResizeMb_ = 0;
    std::uint32_t descriptorSize_ = 32;
    std::uint32_t reservedGdt_ = 0;
    std::uint32_t layoutFlex_ = 1;
};

} // namespace Tovra::Ext
