// Inodes of the source filesystem and of the new destination filesystem:
// reads 32 at a time through a small cache (source inodes read in order
// come in runs past it that grow, then in transfers of 1 MiB read ahead
// through the rest of the group's table), writes and link-count updates
// of destination inodes, and the inode record that goes into an image.
#pragma once

#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Cache/StandardCache.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Ext {

class Ext2FileSystem;
class ExtDriverContext;

class INodeCache {
public:
    static constexpr int kCachedInodes = 32;
    // The bytes of the longest run of source inodes read at once, and of
    // the run from which the rest of the group's table is read ahead.
    static constexpr std::uint64_t kLongestSourceRunBytes = 1u << 20;
    static constexpr std::uint64_t kTableAheadRunBytes = 64u << 10;

    // sourceSuperBlock (1024 bytes) bounds the source inodes that can be
    // read; without one (a restore) no source inode is read.
    INodeCache(ExtDriverContext& driver, std::uint64_t inodeSize, const std::uint8_t* sourceSuperBlock = nullptr);
    ~INodeCache();
    INodeCache(const INodeCache&) = delete;
    INodeCache& operator=(const INodeCache&) = delete;

    std::uint64_t getInodeSize() const noexcept { return inodeSize_; }

    // count bytes at byte offset of the source (0) or destination (1) partition.
    std::size_t ReadDisk(int side, void* buffer, std::uint64_t offset, std::size_t count);
    // The descriptor of a source group (32 or 64 bytes).
    bool ReadGroupDesc(std::uint32_t group, std::uint8_t* descriptor, std::uint32_t descriptorSize);
    // A source inode; false for an inode number outside 1..inodes count or
    // a group whose descriptor or inode table cannot be had.
    bool ReadInodeFromSrc(std::uint32_t inodesPerGroup, std::uint32_t inode, std::uint8_t* buffer,
                          std::uint32_t descriptorSize);
    // count source inodes from inode on, all of one group, read at once past
    // the disk cache; false where they are not, or fail to read.
    bool readSourceInodes(std::uint32_t inodesPerGroup, std::uint32_t inode, std::uint32_t count,
                          std::uint8_t* buffer, std::uint32_t descriptorSize);
    // An inode of the new filesystem; an inode number outside it is an internal error.
    bool ReadInode(Ext2FileSystem& fileSystem, std::uint32_t inode, std::uint8_t* buffer);
    void WriteInode(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint32_t inode,
                    const std::uint8_t* buffer);
    void UpdateInode(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint32_t inode, int linkDelta,
                     std::int64_t sizeDelta);
    // The index entry on image creation and, in the copy pass, the record.
    bool CopyInodeToFile(std::uint32_t inode, std::uint32_t parent, const std::uint8_t* buffer, const std::string& name,
                         bool hardLink);
    // The record's data: numbers, the inode as on disk and the name.
    std::vector<std::uint8_t> inodeRecord(std::uint32_t inode, std::uint32_t parent, const std::uint8_t* buffer,
                                          const std::string& name) const;
    static void DumpInode(std::ostream& out, const std::uint8_t* inode);
    // Waits for the source table's reads ahead and drops them.
    void dropTableAhead() noexcept;

private:
    // Where a source inode lies on the device and how many of its group's
    // table were handed out; false where its group's table is unusable.
    bool sourceInodeOffset(std::uint32_t inodesPerGroup, std::uint32_t inode, std::uint32_t descriptorSize,
                           std::uint64_t& offset, std::uint32_t* handedOut = nullptr);
    // The source inodes to read from index of group on: more after reads that went on forward.
    std::uint32_t sourceRun(std::uint32_t group, std::uint32_t index, std::uint32_t handedOut);
    // The source inode at byte offset of group's table from the transfers
    // read ahead through it; false where they do not hold it.
    bool fromTableAhead(std::uint32_t group, std::uint64_t offset, std::uint8_t* buffer);
    // Queues group's table from the block holding offset up to its
    // handed-out inodes (tableEnd bytes) for reading ahead.
    void startTableAhead(std::uint32_t group, std::uint64_t offset, std::uint64_t tableEnd);
    // The table slot of a destination inode: its block and byte offset in it.
    void destinationSlot(Ext2FileSystem& fileSystem, std::uint32_t inode, std::uint32_t& block,
                         std::uint32_t& offset) const;
    // Copies a cached inode of that side; false when the cache does not hold it.
    bool fromCache(int side, std::uint32_t group, std::uint32_t index, std::uint8_t* buffer) const;
    // The count inodes now in inodes_ are those from index of the group on
    // that side; the first is copied out.
    void hold(int side, std::uint32_t group, std::uint32_t index, std::uint32_t count, std::uint8_t* buffer);
    // Fills the cache with count inodes from byte offset and copies the first.
    void load(int side, std::uint32_t group, std::uint32_t index, std::uint64_t offset, std::uint32_t count,
              std::uint8_t* buffer);
    // The destination table block that holds inode: zeros without a read
    // while the creation's zeros are all it holds, the last one written
    // from its copy.
    void readTableBlock(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint32_t inode,
                        std::uint32_t block, std::uint8_t* data);
    // After inode's table block went to the destination with data.
    void tableBlockWritten(Ext2FileSystem& fileSystem, std::uint32_t inode, std::uint32_t block,
                           const std::uint8_t* data, std::size_t blockSize);
    // Refreshes the cached copy of a destination inode.
    void refreshCached(Ext2FileSystem& fileSystem, std::uint32_t inode, const std::uint8_t* buffer);

    ExtDriverContext& driver_;
    std::uint64_t inodeSize_;
    std::int32_t cachedGroup_ = -1;
    std::int32_t firstCachedIndex_ = 0;
    std::int32_t cachedCount_ = 0;
    std::int32_t cachedSide_ = 0;
    std::vector<std::uint8_t> inodes_;
    // The blocks of a run of source inodes read at once.
    Disk::PageAlignedBytes runBuffer_;
    std::int64_t descriptorPosition_ = 0;
    std::array<std::uint8_t, 64> descriptor_{};
    // The source's descriptor table read whole at the first descriptor
    // asked for, where it is not large (else each is read as asked for).
    static constexpr std::uint64_t kMostHeldDescriptorBytes = 1u << 20;
    std::vector<std::uint8_t> descriptors_;
    bool descriptorsTried_ = false;
    // The destination table block written last, as written.
    std::uint32_t lastTableBlock_ = 0;
    std::vector<std::uint8_t> lastTableBytes_;
    std::uint32_t sourceInodesCount_ = 0;
    std::uint64_t sourceBlocksCount_ = 0;
    std::vector<std::uint8_t> sourceSuperBlock_;
    std::uint32_t sourceRun_ = 0;
    // The source table read ahead: the transfer handed out, the group, the block past those queued.
    std::unique_ptr<Disk::ReadAheadTransfers> tableAhead_;
    Disk::ReadAheadTransfers::Transfer tableAt_;
    std::uint32_t tableAheadGroup_ = 0;
    std::uint64_t tableAheadEnd_ = 0;
};

} // namespace Tovra::Ext
