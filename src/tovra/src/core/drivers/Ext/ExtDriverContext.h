// What the ext copy driver's parts share: the source and destination
// partitions with their block reads and writes, the small write-through
// cache of destination blocks, the walks over a destination inode's block
// map and a destination directory, the linking of names into the new
// filesystem's directories and the lookup of paths in it. The driver
// derives from it and supplies its surroundings (status line, progress,
// the image's records and index).
#pragma once

#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "tovra/src/core/drivers/Ext/GatheredWrites.h"
#include "tovra/src/core/drivers/Ext/SpilledTable.h"
#include "TovraImageFile/TovraImageFileCommon/HeldWrites.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra {
class CrcComparisons;
}

namespace Tovra::Ext {

class Ext2FileSystem;
class INodeCache;

// The options the driver reads once.
struct ExtOptions {
    bool noWrite = false;            // "Corvane::noWrite"
    bool convertToExtents = false;   // "ext4::cnvtToExtents"
    bool imageAll = false;           // "Tovra::FlagImageAll"
    bool resizeRequested = false;    // "Tovra::haveResizeMb"
    std::int64_t onlineResizeMb = 0; // "Tovra::onlineResizeMb"
    bool sameReservedBlocks = false; // "Tovra::sameRBlks"
    bool touchSuper = false;         // "Tovra::touchSuper"
};

// Sides of a block read.
enum ExtSide : int {
    kSourceSide = 0,
    kDestinationSide = 1,     // through the destination block cache
    kDestinationUncached = 2, // bypassing it
};

// Block callback results.
inline constexpr int kWalkChanged = 1;
inline constexpr int kWalkAbort = 2;
inline constexpr int kWalkError = 4;

// Block walk flags.
inline constexpr int kWalkZeroPointers = 1;
inline constexpr int kWalkIndirectAfter = 2;
inline constexpr int kWalkNoIndirect = 4;
inline constexpr int kWalkLastOnly = 0x10;

// Directory walk flags.
inline constexpr int kDirEmptyEntries = 1;
inline constexpr int kDirLastBlock = 0x10;

// Error numbers of the walks.
inline constexpr int kErrNameAbsent = 2;
inline constexpr int kErrNameTooLong = 36;
inline constexpr int kErrCorruptDirectory = 66;
inline constexpr int kErrCannotExpand = 74;
inline constexpr int kErrBadIndirect = 84;
inline constexpr int kErrBadDoubleIndirect = 85;

class ExtDriverContext {
public:
    static constexpr int kCacheSlots = 16;

    // A block of a walk: the pointer (changeable), its count (the logical
    // index for a data block, -1 single and -2 double indirect), the block
    // and byte offset that hold the pointer (0 for the inode's own).
    using BlockCallback =
        std::function<int(std::uint32_t& pointer, std::int64_t count, std::uint32_t referringBlock, int offset)>;
    using SimpleBlockCallback = std::function<int(std::uint32_t& pointer, std::int64_t count)>;
    // An entry of a directory block at offset; 1 changed (written back), 2 abort.
    using EntryCallback =
        std::function<int(std::uint8_t* entry, std::uint32_t offset, std::uint32_t blockSize, std::uint8_t* block)>;

    struct LinkHint {
        std::uint32_t blockIndex = 0;
        std::uint32_t offset = 0;
    };

    ExtDriverContext();
    virtual ~ExtDriverContext();
    ExtDriverContext(const ExtDriverContext&) = delete;
    ExtDriverContext& operator=(const ExtDriverContext&) = delete;

    void setSourceDevice(std::shared_ptr<Disk::BlockDevice> device);
    void setDestinationDevice(std::shared_ptr<Disk::BlockDevice> device);
    Disk::BlockDevice* getSourceDevice() const noexcept { return source_.get(); }
    Disk::BlockDevice* getDestinationDevice() const noexcept { return destination_.get(); }
    std::uint32_t getBlockSize() const noexcept { return blockSize_; }
    // The bytes of a destination sector; 0 without a destination.
    std::uint64_t destinationSectorBytes() const;
    // The source's blocks, when a disk copy makes the new filesystem's
    // larger (0: the block size); source reads are of them.
    std::uint32_t getSourceBlockSize() const noexcept { return sourceBlockSize_ != 0 ? sourceBlockSize_ : blockSize_; }
    void setSourceBlockSize(std::uint32_t blockSize) noexcept { sourceBlockSize_ = blockSize; }
    void setBlockSize(std::uint32_t blockSize) noexcept { blockSize_ = blockSize; }

    // The destination block cache lives while a new filesystem is built.
    void createBlockCache();
    void dropBlockCache();
    bool hasBlockCache() const noexcept { return !cacheData_.empty(); }

    // count blocks from first into buffer; the side is an ExtSide. Past the
    // destination block cache the blocks come in one transfer.
    void ReadBlock(int side, std::uint32_t first, void* buffer, std::uint32_t count);
    // count source blocks from first in one transfer past the disk cache:
    // data read once, which leaves the cached metadata be.
    void readSourceOnce(std::uint64_t first, void* buffer, std::uint32_t count);
    // Source blocks past the disk cache for transfers read ahead: later
    // where the device reads while the caller works, now with readSourceOnce.
    Disk::ReadAheadTransfers::Reads sourceReadsPastCache();
    // count blocks to the destination; refreshes the cached copies. Nothing under no write.
    // While comparisons are in flight the write is held, in order, until
    // every one added before it has passed (the destination's reads see it
    // meanwhile); a held write behind a mismatch is never written.
    void WriteBlock(std::uint32_t first, const void* buffer, std::uint32_t count);
    // The same for count blocks held in bytes, whose memory the
    // destination's cache may take for its write behind where the write is
    // neither held nor gathered, another buffer (or none) left in its place.
    void writeBlocksTaking(std::uint32_t first, std::uint32_t count, Disk::UnfilledPageBytes& bytes);
    // The comparisons that hold writes (none: every write goes at once);
    // writes still held are dropped.
    void holdWritesFor(CrcComparisons* comparisons);
    // Bytes of the writes held; past mostHeldBytes the oldest comparisons are made.
    std::size_t heldWriteBytes() const noexcept { return heldWrites_.heldBytes(); }
    std::size_t mostHeldBytes = 32u << 20;
    // Writes gathered into runs of up to bytes before they leave in disk
    // order (0: each leaves at once); what a failed operation left
    // gathered is dropped.
    void gatherWrites(std::size_t bytes);
    // What is gathered written.
    void flushGatheredWrites();
    // The partition's first 1024 bytes to the destination, the rest of a
    // larger first sector kept. Nothing under no write.
    void writeBootBlock(const std::uint8_t* boot);
    // count bytes from byte offset of the destination, held writes included.
    void readDestinationBytes(std::uint64_t offset, void* buffer, std::size_t count);
    // The 1024 bytes at byte 1024 of the device; true with the ext magic.
    static bool ReadExt2SuperBlock(Disk::BlockDevice& device, std::uint8_t* superblock);
    // A missing inode size (0 at revision 1) taken from the first backup superblock.
    static void takeBackupInodeSize(Disk::BlockDevice& device, std::uint8_t* superblock);
    // count bytes from byte offset of a partition's device.
    static void readBytes(Disk::BlockDevice& device, std::uint64_t offset, void* buffer, std::size_t count);
    // The same read past the disk cache in one transfer: the cache's spans
    // and reads ahead would take the blocks around them in pieces.
    static void readBytesPastCache(Disk::BlockDevice& device, std::uint64_t offset, void* buffer, std::size_t count);

    // Walks of destination inodes; result: an error number, 0 when none.
    int WalkBlock2(std::uint32_t inode, int flags, std::uint8_t* scratch, const BlockCallback& callback);
    int WalkBlock(std::uint32_t inode, int flags, std::uint8_t* scratch, const SimpleBlockCallback& callback);
    int WalkDir(std::uint32_t directory, int flags, std::uint8_t* block, const EntryCallback& callback);

    // Directories of the new filesystem.
    void CreateExt2Dir(std::uint32_t parent, std::uint32_t inode, std::string_view name,
                       const std::uint8_t* sourceInode);
    std::vector<std::uint8_t> NewDirBlock(std::uint32_t blockSize, std::uint32_t directory, std::uint32_t parent) const;
    int LinkFile(std::uint32_t directory, std::string_view name, std::uint32_t inode, std::uint16_t mode);
    int LinkFileFromDirExtents(std::uint32_t directory, const std::uint8_t* extentRoot, std::string_view name,
                               std::uint32_t inode, std::uint16_t mode);
    int ExpandDir(std::uint32_t directory);

    // Paths in the new filesystem: 0 absent, 2 for an empty path.
    std::uint32_t StringToInode(const char* path);
    int openNamedFile(std::uint32_t root, std::uint32_t base, const char* path, std::size_t length, bool follow,
                      int linkCount, std::uint8_t* block, std::uint32_t& result);
    int lookupParent(std::uint32_t root, std::uint32_t base, const char* path, std::size_t length, int linkCount,
                     std::uint8_t* block, const char*& last, std::size_t& lastLength, std::uint32_t& directory);
    int lookupFile(std::uint32_t directory, const char* name, std::size_t length, std::uint8_t* block,
                   std::uint32_t& result);
    int LookupFileInDirExtents(const std::uint8_t* extentRoot, const char* name, std::size_t length,
                               std::uint32_t& result);
    int followLink(std::uint32_t root, std::uint32_t directory, std::uint32_t inode, int linkCount, std::uint8_t* block,
                   std::uint32_t& result);

    Ext2FileSystem* getNewFileSystem() const noexcept { return fileSystem_.get(); }
    void setNewFileSystem(std::unique_ptr<Ext2FileSystem> fileSystem);
    INodeCache* getInodeCache() const noexcept { return inodeCache_.get(); }
    void setInodeCache(std::unique_ptr<INodeCache> cache);
    // The cache; an internal error when there is none.
    INodeCache& inodeCache() const;
    // The new filesystem; an internal error when there is none.
    Ext2FileSystem& newFileSystem() const;

    // The status line (nothing shown by default).
    virtual void displayMessage(std::uint32_t messageId, const char* text) {}
    // A message whose arguments are a number and a text.
    virtual void displayNumberedMessage(std::uint32_t messageId, int number, const char* text) {}
    virtual void clearMessage() {}
    // Progress: sectors done.
    virtual void updateSectorCount(std::uint64_t sectors) {}

    // The image side of an inode record: whether the operation creates an
    // image and runs its copy pass, the file index entry, and the record
    // sent (compressed when the driver's level says so).
    virtual bool isImageCreation() const = 0;
    virtual bool isCopyPass() const = 0;
    virtual void addExt2Entry(std::uint32_t inode, std::uint32_t mtime, std::uint16_t mode, std::uint32_t size,
                              const std::string& name, bool hardLink) = 0;
    virtual void sendRecord(std::uint8_t type, std::uint8_t subType, std::vector<std::uint8_t>& data) = 0;

    ExtOptions options;
    // The new filesystem stores a file type in directory entries.
    bool fileTypeInEntries = false;
    // Where the last name went into each extent-mapped directory (zeros: its start).
    SpilledRecords<LinkHint> linkHints;

private:
    Disk::BlockDevice& sideDevice(int side) const;
    // The gathered writes when they are in blocks of the current size;
    // otherwise they are written, and none is given.
    GatheredWrites* gatheredInBlocks();
    // WriteBlock, and writeBlocksTaking where owned holds data.
    void writeBlocks(std::uint32_t first, std::uint32_t count, const std::uint8_t* data,
                     Disk::UnfilledPageBytes* owned);
    std::uint64_t sectorsPerBlock(const Disk::BlockDevice& device, std::uint32_t blockSize) const;
    int walkIndirect(struct BlockWalk& walk, std::uint32_t& pointer, std::uint32_t referring, int offset);
    int walkDoubleIndirect(struct BlockWalk& walk, std::uint32_t& pointer, std::uint32_t referring, int offset);
    int growExtentDirectory(std::uint32_t directory, std::uint32_t& newIndex);
    int processDirectoryBlock(std::uint32_t& pointer, std::int64_t count, int flags, std::uint8_t* block,
                              const EntryCallback& callback, int& error);

    std::shared_ptr<Disk::BlockDevice> source_;
    std::shared_ptr<Disk::BlockDevice> destination_;
    std::uint32_t blockSize_ = 1024;
    std::uint32_t sourceBlockSize_ = 0;
    std::vector<std::uint8_t> cacheData_;
    std::array<std::uint32_t, kCacheSlots> cacheTags_{};
    std::array<bool, kCacheSlots> cacheUsed_{};
    int nextSlot_ = 0;
    std::unique_ptr<Ext2FileSystem> fileSystem_;
    std::unique_ptr<INodeCache> inodeCache_;
    HeldWrites heldWrites_;
    std::unique_ptr<GatheredWrites> gathered_;
};

} // namespace Tovra::Ext
