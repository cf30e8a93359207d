// The ext2/ext3 engine: superblock, group descriptors, lazily loaded
// bitmaps, inodes, allocation, layout, files, directories and transfers.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/ABitArray.h"
#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"
#include "Filesystem/AltFilesystem/imglib/fs/DirMap.h"
#include "Filesystem/AltFilesystem/imglib/fs/FileSystem.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class E2File;
class E2Directory;
class E2InodeTableCache;

// Superblock fields the engine uses (byte offsets).
namespace E2Super {
constexpr std::uint32_t kInodesCount = 0;
constexpr std::uint32_t kBlocksCount = 4;
constexpr std::uint32_t kReservedBlocks = 8;
constexpr std::uint32_t kFreeBlocks = 12;
constexpr std::uint32_t kFreeInodes = 16;
constexpr std::uint32_t kFirstDataBlock = 20;
constexpr std::uint32_t kLogBlockSize = 24;
constexpr std::uint32_t kLogFragmentSize = 28;
constexpr std::uint32_t kBlocksPerGroup = 32;
constexpr std::uint32_t kFragmentsPerGroup = 36;
constexpr std::uint32_t kInodesPerGroup = 40;
constexpr std::uint32_t kMountTime = 44;
constexpr std::uint32_t kWriteTime = 48;
constexpr std::uint32_t kMaxMountCount = 54;
constexpr std::uint32_t kMagic = 56;
constexpr std::uint32_t kState = 58;
constexpr std::uint32_t kErrors = 60;
constexpr std::uint32_t kLastCheck = 64;
constexpr std::uint32_t kCheckInterval = 68;
constexpr std::uint32_t kCreatorOs = 72;
constexpr std::uint32_t kRevision = 76;
constexpr std::uint32_t kFirstInode = 84;
constexpr std::uint32_t kInodeSize = 88;
constexpr std::uint32_t kGroupNumber = 90;
constexpr std::uint32_t kCompat = 92;
constexpr std::uint32_t kIncompat = 96;
constexpr std::uint32_t kRoCompat = 100;
constexpr std::uint32_t kUuid = 104;
constexpr std::uint32_t kVolumeName = 120;
constexpr std::uint32_t kReservedGdtBlocks = 206;
constexpr std::uint32_t kJournalInode = 224;
constexpr std::uint32_t kCreationTime = 264;

constexpr std::uint32_t kCompatJournal = 0x04;
constexpr std::uint32_t kCompatAttributes = 0x08;
constexpr std::uint32_t kCompatResizeInode = 0x10;
constexpr std::uint32_t kIncompatFileType = 0x02;
constexpr std::uint32_t kIncompatRecover = 0x04;
constexpr std::uint32_t kRoCompatSparse = 0x01;
constexpr std::uint32_t kRoCompatLargeFile = 0x02;

constexpr std::uint16_t kStateValid = 0x01;
constexpr std::uint16_t kStateErrors = 0x02;
}

// Whole units of b needed for a bytes (b > 0).
inline std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

// Puts item into the first empty slot (or a new one) and answers its handle.
template <typename T> int placeInSlot(std::vector<std::unique_ptr<T>>& slots, std::unique_ptr<T> item)
{
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            slots[i] = std::move(item);
            return static_cast<int>(i);
        }
    }
    slots.push_back(std::move(item));
    return static_cast<int>(slots.size() - 1);
}

class E2FileSystem : public FileSystem {
public:
    static constexpr std::uint32_t kRootInode = 2;
    static constexpr std::uint32_t kJournalInode = 8;

    // An existing volume: read and checked; error 104 when it is bad.
    E2FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount, std::uint32_t flags);
    // A volume to be written: a format, or the target of a transfer.
    E2FileSystem(Disk* disk, std::uint64_t startSector, std::uint64_t sectorCount, const TransferItemList* items,
                 const EmbeddedPartition* embedded);
    ~E2FileSystem() override;

    // Before the first change of a writable volume: a volume that is not
    // clean is refused (107 with the reason); else it is marked in use
    // until its clean close.
    void beginWriting();
    // The format sequence: template, layout, root and lost+found.
    void format(bool journal);

    void shutdown() override;
    std::uint32_t getType() override;
    void getSizeLimits(std::uint64_t& usedBytes, std::uint64_t& largestBytes) override;
    std::uint32_t getFreeSectors() override;
    std::uint32_t getSectorsPerBlock() override { return mSectorsPerBlock; }
    std::string getVolumeLabel() override { return mLabel; }
    void setVolumeLabel(const std::string& label) override;
    std::string getVolumeId() override { return mVolumeId; }
    bool needsCheck() override;
    void setNeedsCheck(bool needed) override;
    std::uint64_t reserveSectors(std::uint64_t count, std::uint64_t start) override;
    std::vector<ReservedExtent> getReservedExtents() override;
    std::uint64_t translateSector(std::uint64_t sector) override { return sector; }
    void unreserveSectors(std::uint64_t start, std::uint64_t count) override;
    int openFileByNumber(std::uint32_t number) override;
    int openFile(const std::string& path) override;
    void closeFile(int handle) override;
    TransferItemList getFileItems(int handle) override;
    std::uint32_t readFileItem(int handle, std::uint32_t id, std::uint32_t size, void* buffer, bool& done) override;
    std::uint32_t writeFileItem(int handle, std::uint32_t id, std::uint32_t count, const void* data) override;
    std::uint32_t readFile(int handle, std::uint32_t count, void* buffer, bool* endOfFile) override;
    std::uint32_t writeFile(int handle, std::uint32_t count, const void* buffer) override;
    void seekFile(int handle, std::int64_t offset, int whence) override;
    void statFile(int handle, EntryRecord& record) override;
    void setFileSize(int handle, std::uint64_t size) override;
    std::uint64_t getFileSector(int handle, std::uint64_t offset) override;
    int openDirectory(const std::string& path) override;
    void closeDirectory(int handle) override;
    bool readDirectory(int handle, EntryRecord& record) override;
    bool isRoot(const EntryRecord& record) override { return record.id == kRootInode; }
    void create(const std::string& path, std::uint64_t size, std::uint64_t time, std::uint16_t attributes,
                bool directory) override;
    void remove(const std::string& path) override;
    int createForTransfer(const std::string& path, std::uint64_t size, const TransferItemList& items) override;
    TransferItemList getTransferItems() override;
    std::uint32_t readTransferItem(std::uint32_t id, void* buffer, std::uint32_t count) override;
    std::uint32_t writeTransferItem(std::uint32_t id, const void* data, std::uint32_t count) override;
    DirMap& buildDirectoryMap() override;
    const SpaceEstimate& getSpaceEstimate() override { return mSpace; }
    int createFromEntry(const EntryRecord& entry, std::uint32_t parent, const TransferItemList& items) override;
    void fixBootBlock() override;
    void walkTree(TreeDigest& digest) override;

    // Geometry.
    std::uint32_t blockSize() const { return mBlockSize; }
    std::uint32_t pointersPerBlock() const { return mPointers; }
    std::uint32_t groupCount() const { return mGroupCount; }
    std::uint32_t inodeSize() const { return mInodeSize; }
    std::uint32_t blocksCount() const { return sb32(E2Super::kBlocksCount); }
    std::uint32_t inodesCount() const { return sb32(E2Super::kInodesCount); }
    std::uint32_t firstDataBlock() const { return sb32(E2Super::kFirstDataBlock); }
    std::uint32_t blocksPerGroup() const { return sb32(E2Super::kBlocksPerGroup); }
    std::uint32_t inodesPerGroup() const { return sb32(E2Super::kInodesPerGroup); }
    std::uint32_t freeBlocks() const { return sb32(E2Super::kFreeBlocks); }
    std::uint32_t freeInodes() const { return sb32(E2Super::kFreeInodes); }
    std::uint32_t revision() const { return sb32(E2Super::kRevision); }
    bool hasCompat(std::uint32_t bit) const { return revision() != 0 && (sb32(E2Super::kCompat) & bit) != 0; }
    bool hasIncompat(std::uint32_t bit) const { return revision() != 0 && (sb32(E2Super::kIncompat) & bit) != 0; }
    bool hasRoCompat(std::uint32_t bit) const { return revision() != 0 && (sb32(E2Super::kRoCompat) & bit) != 0; }
    bool hasSuperBlockCopy(std::uint32_t group) const;
    std::uint32_t descriptorBlocks() const { return mDescriptorBlocks; }
    std::uint32_t inodeTableBlocks() const { return mInodeTableBlocks; }
    std::uint32_t groupBlockBitmap(std::uint32_t g) const { return gd32(g, 0); }
    std::uint32_t groupInodeBitmap(std::uint32_t g) const { return gd32(g, 4); }
    std::uint32_t groupInodeTable(std::uint32_t g) const { return gd32(g, 8); }

    void readBlocks(std::uint32_t block, std::uint32_t count, void* buffer);
    void writeBlocks(std::uint32_t block, std::uint32_t count, const void* buffer);
    // A block or inode number the volume cannot hold is an error (111).
    void checkBlock(std::uint32_t block) const;
    void checkInode(std::uint32_t inode) const;
    // A block the file of the inode maps is refused (111, naming the owner)
    // when it is group metadata or, for any file but the journal, a block of
    // the journal. Only on a volume opened from the disk.
    void checkFileBlock(std::uint32_t block, std::uint32_t inode);
    // What uses a block: group metadata (id 0, "Superblock in group 3" and so
    // on), the journal (id 8, "Journal inode") or the first entry of the tree
    // whose file uses it; false for none.
    bool blockOwner(std::uint32_t block, EntryRecord& record);
    bool testBlock(std::uint32_t block);
    bool testInode(std::uint32_t inode);
    std::uint32_t allocateBlock(std::uint32_t goal, bool exact);
    void releaseBlock(std::uint32_t block);
    std::uint32_t allocateInode(std::uint32_t parent, bool directory);
    void releaseInode(std::uint32_t inode, bool directory);
    std::uint32_t dataGoal(std::uint32_t inode);
    void readInode(std::uint32_t inode, std::uint8_t* record);
    void writeInode(std::uint32_t inode, const std::uint8_t* record);
    void setLargeFile();
    void markSuperBlockDirty() { mSuperDirty = true; }
    void addGroupDirectories(std::uint32_t group, int delta);

    // The open file object of an inode, shared by every user of it; each
    // acquire is matched by a release, the last one writes it back.
    E2File& acquireFile(std::uint32_t inode, const TransferItemList* items = nullptr,
                        const EntryRecord* source = nullptr);
    void releaseFile(std::uint32_t inode);
    // Changes an inode's record, through its open file object when there is one.
    void changeInode(std::uint32_t inode, const std::function<void(std::uint8_t*)>& change);
    // The entry record of an inode, as a directory listing gives it.
    void statInode(std::uint32_t inode, const std::string& name, EntryRecord& record);

    // Path walks; every component but the last must be a directory (92).
    std::uint32_t resolvePath(const std::string& path);
    std::uint32_t makeDirectories(const std::vector<std::string>& components);
    std::uint32_t createInode(std::uint32_t parent, const std::string& name, std::uint64_t size,
                              std::uint32_t unixTime, std::uint16_t mode);
    void addEntry(std::uint32_t directory, std::uint32_t inode, const std::string& name, std::uint8_t type);
    void removeEntry(std::uint32_t parent, std::uint32_t inode, const std::string& name);
    bool isDirectoryOpen(std::uint32_t inode) const;
    // The type byte a directory entry gets on this volume.
    std::uint8_t entryType(std::uint8_t type) const { return hasIncompat(E2Super::kIncompatFileType) ? type : 0; }
    static std::uint32_t nowSeconds();

    // Names a directory entry may carry: 1 to 255 bytes, no "/", "\" or
    // NUL, not "." or "..".
    static bool isValidName(const std::string& name);

private:
    struct OpenFile {
        std::uint32_t inode = 0;
        std::uint64_t position = 0;
        std::string name;
    };
    struct LiveFile {
        std::unique_ptr<E2File> file;
        int users = 0;
    };

    std::uint32_t sb32(std::uint32_t offset) const;
    std::uint16_t sb16(std::uint32_t offset) const;
    void setSb32(std::uint32_t offset, std::uint32_t value);
    void setSb16(std::uint32_t offset, std::uint16_t value);
    std::uint32_t gd32(std::uint32_t group, std::uint32_t offset) const;
    std::uint16_t gd16(std::uint32_t group, std::uint32_t offset) const;
    void setGd32(std::uint32_t group, std::uint32_t offset, std::uint32_t value);
    void setGd16(std::uint32_t group, std::uint32_t offset, std::uint16_t value);

    void readBytes(std::uint64_t offset, std::uint32_t length, std::uint8_t* out);
    void writeBytes(std::uint64_t offset, std::uint32_t length, const std::uint8_t* data);
    void load();
    void computeGeometry();
    void buildTexts();
    void loadBlockBitmap(std::uint32_t group);
    void loadInodeBitmap(std::uint32_t group);
    std::uint32_t searchBlock(std::uint32_t goal);
    std::uint32_t searchInode(std::uint32_t from);
    std::uint32_t mostFreeBlocksGroup() const;
    std::uint32_t mostFreeInodesGroup() const;
    void writeSuperBlockCopies();
    void writePrimarySuperBlock();
    void writeDescriptorCopies();
    void writeBitmaps();
    std::string writeRefusal() const;
    void finishTransfer();

    // Layout.
    void fillTemplate();
    void layoutGeometry();
    void layoutGroups();
    void placeEmbedded();
    void layout();
    void createJournal();
    void createRoot();
    void appendReserved(std::uint32_t first, std::uint32_t count);

    OpenFile& openFileAt(int handle);
    int registerFile(std::uint32_t inode, std::string name);
    E2File& fileOf(int handle);
    void readDirectoryTree(std::uint32_t directory);
    std::vector<EntryRecord> listChildren(std::uint32_t directory);
    // The inode of name in directory, 0 when absent; 92 when directory is a file.
    std::uint32_t lookupIn(std::uint32_t directory, const std::string& name);
    void walkDigest(std::uint32_t directory, const std::string& path, const std::string& indent, TreeDigest& digest);
    void countAttributeBlock(const std::uint8_t* inode);
    // Block owners.
    bool metadataOwner(std::uint32_t block, std::string& name) const;
    bool isJournalBlock(std::uint32_t block);
    // Depth first from directory; the file of except is passed over (its
    // subtree is not); path gets the entry's path.
    bool treeOwner(std::uint32_t directory, const std::string& directoryPath, std::uint32_t block,
                   std::uint32_t except, std::set<std::uint32_t>& visited, EntryRecord& record, std::string& path);
    // The owner of a block other than the file of except, for a message;
    // empty when none is found.
    std::string otherOwner(std::uint32_t block, std::uint32_t except);
    // The blocks of the inode's file (in block order) are claimed for a
    // whole-tree walk; one that an earlier file of the walk claimed is
    // refused (111, naming its owner).
    void claimBlocks(std::uint32_t inode, std::vector<std::uint32_t> blocks);
    void fixDirectories();
    void cleanExcluded();
    void fixAttributeBlocks();

    ABuffer mSuper{1024};
    bool mSuperDirty = false;
    std::vector<std::uint8_t> mDescriptors;
    bool mDescriptorsDirty = false;
    std::uint32_t mBlockSize = 1024;
    std::uint32_t mSectorsPerBlock = 2;
    std::uint32_t mPointers = 256;
    std::uint32_t mGroupCount = 0;
    std::uint32_t mDescriptorBlocks = 0;
    std::uint32_t mInodeTableBlocks = 0;
    std::uint32_t mInodeSize = 128;
    std::unique_ptr<E2InodeTableCache> mInodeCache;
    ABitArray mBlockBitmap;
    ABitArray mBlockLoaded;
    ABitArray mBlockDirty;
    ABitArray mInodeBitmap;
    ABitArray mInodeLoaded;
    ABitArray mInodeDirty;
    std::string mLabel;
    std::string mVolumeId;
    std::vector<std::uint8_t> mScratch;
    bool mShutDown = false;
    bool mWriting = false;

    // Allocation state.
    bool mTransferMode = false;
    bool mLayoutPending = false;
    std::uint32_t mBlockThreshold = 0;
    std::uint32_t mInodeThreshold = 0;
    std::uint32_t mBlockCursor = 0;
    std::uint32_t mCurrentBlockGroup = 0;
    std::uint32_t mCurrentInodeGroup = 0;

    // Open files and directories.
    std::vector<std::unique_ptr<OpenFile>> mFiles;
    std::vector<std::unique_ptr<E2Directory>> mDirectories;
    std::map<std::uint32_t, LiveFile> mLiveFiles;

    // Directory map, space estimate and transfer state.
    std::unique_ptr<DirMap> mDirMap;
    SpaceEstimate mSpace;
    std::set<std::uint32_t> mVisited;
    // Runs of blocks claimed by the files of a walk: first -> end.
    std::map<std::uint32_t, std::uint32_t> mClaimed;
    // The metadata blocks in block order, and the journal's blocks, made on
    // first use; owners are checked only on a volume opened from the disk.
    bool mCheckOwners = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mMetadataRuns;
    bool mJournalKnown = false;
    std::vector<std::uint32_t> mJournalBlocks;
    TransferItemList mItems;
    std::uint32_t mItemId = 0;
    std::uint32_t mItemDone = 0;
    std::map<std::uint32_t, std::uint32_t> mInodeMap;
    std::set<std::uint32_t> mFixDirectories;
    std::set<std::uint32_t> mExcluded;
    struct AttributeBlock {
        std::uint32_t target = 0;
        std::uint32_t count = 0;
    };
    std::map<std::uint32_t, AttributeBlock> mAttributeBlocks;
    bool mTransferPending = false;

    friend class E2File;
    friend class E2Directory;
    friend class E2InodeTableCache;
};
