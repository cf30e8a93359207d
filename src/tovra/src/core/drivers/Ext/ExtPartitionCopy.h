// One Linux partition copied by the ext driver: an ext filesystem captured
// into an image as its record stream, rebuilt from that stream or straight
// from a source partition into a new filesystem of the destination's size,
// and a Linux swap partition carried as its header's description. The
// driver derives from it and supplies the image, the status line and the
// questions; everything here reads and writes through those hooks.
#pragma once

#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Cache/StandardCache.h"
#include "tovra/src/core/drivers/Ext/ExtDriverContext.h"
#include "tovra/src/core/drivers/Ext/FileDataBatch.h"
#include "tovra/src/core/drivers/Ext/SpilledTable.h"
#include "tovra/src/core/drivers/Ext/WalkHoldings.h"
#include "tovra/src/core/format/RecordHead/RecordHead.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Tovra::Disk {
class BlockDevice;
}

namespace Tovra {
class Crc32Accumulator;
}

namespace Tovra::Ext {

struct DirEntry;

// Record types of a Linux partition's data in an image.
enum ExtRecordType : std::uint8_t {
    kRecordSkipBytes = 25,
    kRecordJump = 26,
    kRecordBoot = 27,
    kRecordSuperBlock = 28,
    kRecordInode = 29,
    kRecordData = 30,
    kRecordEnd = 31,
    kRecordSkip = 32,
    kRecordSwap = 33,
    kRecordLongSkip = 34,
    kRecordHugeSkip = 37,
    kRecordAttributeBlock = 38,
    kRecordLargeInode = 39,
};
inline constexpr std::uint8_t kRecordElsewhere = 0x80;
inline constexpr std::uint8_t kRecordCrc = 3;
inline constexpr std::uint8_t kRecordCrcSubFile = 8;
// The CRC record right after a boot, superblock, inode, attribute block or
// swap record, over its plain data; older images lack it.
inline constexpr std::uint8_t kRecordCrcSubRecord = 9;
inline constexpr std::uint32_t kRecordDataMax = 0x8000;
inline constexpr std::size_t kRecordBufferBytes = 33500;
inline constexpr std::size_t kSwapRecordBytes = 32;
// The sectors the sizing pass counts for a swap partition.
inline constexpr std::uint64_t kSwapSizingSectors = 80;
// What the progress is handed at once: 1 MiB, or the sectors of 64 counts.
inline constexpr std::uint64_t kProgressSectors = 2048;
inline constexpr std::uint32_t kProgressSteps = 64;
// The largest ext block the records carry whole.
inline constexpr std::uint32_t kLargestCopiedBlock = 16384;

// Image-corruption codes of the ext record stream.
inline constexpr int kExtImageCorrupt = 31020;
inline constexpr int kExtImageJumpsBack = 31021;
inline constexpr int kExtImageFeatures = 31022;
inline constexpr int kExtImageBadRun = 31023;
inline constexpr int kExtImageUnknownInode = 31024;
inline constexpr int kExtImageBadCrcRecord = 18230;
inline constexpr int kExtInvalidDirectoryName = 31013;
inline constexpr int kExtInvalidFileName = 31018;
inline constexpr int kExtUnknownSwapVersion = 31016;

// The header of a swap partition as a capture records it.
struct SwapRecord {
    std::uint32_t pageSize = 0;
    // 0 "SWAP-SPACE", 1 "SWAPSPACE2", -1 none found.
    std::int16_t version = -1;
    std::array<std::uint8_t, 16> uuid{};
};
std::array<std::uint8_t, kSwapRecordBytes> encodeSwapRecord(const SwapRecord& record);
SwapRecord decodeSwapRecord(const std::uint8_t* bytes);

// The swap header of a partition of sectors 512-byte sectors on device; false without a signature.
bool ReadSwapPartition(Disk::BlockDevice& device, std::uint64_t sectors, SwapRecord& record);
// A new swap header for the record on a partition of sectors 512-byte
// sectors: label (at most 15 bytes kept), limitSwap caps version 1 at 2 GiB.
std::vector<std::uint8_t> buildSwapHeader(const SwapRecord& record, std::uint64_t sectors, const std::string& label,
                                          bool limitSwap);

// How canClone finds a source superblock.
enum class SuperBlockVerdict {
    InOrder, // clean, every feature known
    Flawed,  // not cleanly unmounted: the user may go on
    Refused, // features the copy cannot rebuild, a journal to replay, or too large
    Damaged, // counts or group descriptors the volume's checker would reject
};
// What of the superblock the file copy does not take, as "inline_data, quota"; empty when it takes it.
std::string untakenReasons(const std::uint8_t* superblock);
SuperBlockVerdict judgeSuperBlock(const std::uint8_t* superblock);
// The superblock's verdict, then the damage of its counts and of the
// group descriptors on device (ExtVolumeCheck).
SuperBlockVerdict judgeVolume(Disk::BlockDevice& device, const std::uint8_t* superblock);
// Whether a volume of that verdict can be copied file by file.
inline bool copiedByFiles(SuperBlockVerdict verdict)
{
    return verdict == SuperBlockVerdict::InOrder || verdict == SuperBlockVerdict::Flawed;
}

class ExtPartitionCopy : public ExtDriverContext {
public:
    ExtPartitionCopy();
    ~ExtPartitionCopy() override;

    // The source partition (device set) captured into records, or in the
    // sizing pass only counted into sizingTotal; partitionIndex names it in errors.
    void DumpLinuxPartition(int partitionIndex, bool swap);
    // The record stream at the image position (after the partition header)
    // restored onto the destination partition (device set) of
    // destinationSectors; a stream of neither an ext nor a swap partition,
    // or a damaged one, is an image-corruption error.
    void RestoreLinuxPartition(std::uint64_t destinationSectors, const std::string& swapLabel, bool limitSwap);
    // An ext source partition copied into a new filesystem on the destination.
    void CopyExtPartition(int partitionIndex, std::uint64_t destinationSectors);
    // Before anything is written: a copy of the ext source partition
    // (device set), or a restore of the records at the image position (after
    // the partition header), whose files a new filesystem of
    // destinationSectors cannot hold is refused with
    // ERROR_LINUX_EXT2_PARTITION_TOO_SMALL. What the copy or restore itself
    // refuses (no superblock, a swap partition, features it cannot rebuild)
    // is left to it.
    // The destination's sectors are of sectorBytes.
    void refuseCopyThatDoesNotFit(std::uint64_t destinationSectors, std::uint64_t sectorBytes);
    void refuseRestoreThatDoesNotFit(std::uint64_t destinationSectors, std::uint64_t sectorBytes);
    // A swap source partition's header rebuilt on the destination.
    void CopySwapPartition(std::uint64_t sourceSectors, std::uint64_t destinationSectors, const std::string& label,
                           bool limitSwap);
    // The header for the record on the destination (nothing under no write).
    void writeSwapHeader(const SwapRecord& record, std::uint64_t destinationSectors, const std::string& label,
                         bool limitSwap);

    std::uint64_t sizingTotal = 0;
    // "Tovra::isCRCDirty": no CRC is accumulated or compared.
    bool crcDirty = false;
    // The most files whose CRCs a restore leaves in flight (0: each compared at its file's end).
    std::size_t crcsInFlight = CrcComparisons::kMostPending;
    // Short files' comparisons left in flight beside those.
    static constexpr std::size_t kMostGatheredInFlight = 2048;
    // The captured partition's size in bytes, which bounds a restored
    // superblock's block count (0: unknown).
    std::uint64_t sourcePartitionBytes = 0;
    // The destination partition's number (from 1), named in the notices of a restore or copy.
    int destinationPartition = 0;
    // The file data a capture or disk copy plans ahead of its walk across the
    // files and folders it will visit and reads in disk order at once, the
    // next batch while the walk moves the current one (0: each file read on
    // its own).
    std::uint64_t fileBatchBytes = kFileBatchBytes;
    static constexpr std::uint64_t kFileBatchBytes = 16u << 20;

    void sendRecord(std::uint8_t type, std::uint8_t subType, std::vector<std::uint8_t>& data) override;

    // What each partition's sizing walk read, with the superblock it read,
    // by partition: handed on to the copy that walks the same source after
    // it (another copy where the sizing and the copy are made apart).
    struct HeldWalk {
        std::vector<std::uint8_t> superblock;
        std::vector<std::uint8_t> descriptors;
        std::unique_ptr<WalkHoldings> held;
    };
    using HeldWalks = std::map<int, HeldWalk>;
    HeldWalks releaseHeldWalks() noexcept { return std::move(heldWalks_); }
    void adoptHeldWalks(HeldWalks walks) noexcept { heldWalks_ = std::move(walks); }
    // The bytes the holdings of the partitions other than index hold.
    std::size_t heldWalkBytes(int index) const;
    // The source's group descriptors as they are now (empty where the
    // table cannot be read whole): holdings are taken only while they stay.
    static std::vector<std::uint8_t> descriptorsOf(Disk::BlockDevice& device, const std::uint8_t* superblock);
    // The inodes in use the volume's check read before any walk, for the
    // sizing walk of the partition and the copy walk after it.
    void holdCheckedInodes(int index, const std::uint8_t* superblock, std::vector<std::uint8_t> descriptors,
                           std::unique_ptr<WalkHoldings> held);
    // Holdings for the check of partition index, within what the others
    // leave of the budget (null where they leave nothing).
    std::unique_ptr<WalkHoldings> checkHoldings(int index, const std::uint8_t* superblock) const;

protected:
    // The image written: a record whose head the caller filled (type,
    // sub-type, bytes 2 and 3), compressed when asked, scrambled; raw
    // bytes in order after it; the CRC record of a file. Nothing is
    // written when the destination is not an image.
    virtual bool destinationIsImage() const = 0;
    virtual void writeRecord(const std::uint8_t* head, const std::uint8_t* data, std::uint16_t n, bool compress) = 0;
    virtual void writeRawRecord(const std::uint8_t* bytes, std::size_t n) = 0;
    virtual void writeCrcRecord(std::uint8_t subType, std::uint32_t crc) = 0;
    // The capture of an inode size other than 128 marks the image.
    virtual void markLargeInodes() {}

    // The image read: bytes at its position (fewer at its end), the position.
    virtual std::size_t readImage(std::uint8_t* bytes, std::size_t n) = 0;
    virtual std::uint64_t imagePosition() = 0;
    virtual void setImagePosition(std::uint64_t position) = 0;
    // A record's data unscrambled in place; a record (head and data) decompressed in place, its new length.
    virtual void unscramble(std::uint8_t* data, std::size_t n) {}
    virtual std::uint16_t decompress(std::uint8_t* record);

    // A file begins and ends (progress and the status line).
    virtual void fileBegins(const std::string& name, std::uint64_t count) {}
    virtual void fileEnds() {}
    // A stored CRC that differs from the data's.
    virtual void crcDiffers(std::uint32_t stored, std::uint32_t computed, const std::string& path);
    // A line on the "coreLinux" log channel.
    virtual void logLine(const std::string& text) {}
    // REQ_OLD_EXT3_IMAGE: true to restore without the journal.
    virtual bool restoreWithoutJournal() { return false; }
    // The image was written by a version below 750.
    virtual bool imageBefore750() const { return false; }
    // A restore or disk copy wrote the partition's first two sectors.
    virtual void bootSectorWritten(const std::uint8_t* sectors) {}
    // A restore or disk copy wrote and synced the new filesystem, which
    // still answers lookups.
    virtual void fileSystemWritten() {}

private:
    struct AttributeBlock {
        std::uint32_t block = 0;
        std::uint32_t references = 0;
        std::uint32_t seen = 0;
    };
    struct ReadRecord {
        std::uint8_t type = 0;
        std::uint16_t length = 0;
        std::uint64_t count = 0; // blocks of a skip record
        const std::uint8_t* data = nullptr;
    };
    enum class WalkMode { Capture, Sizing, DiskCopy };
    enum class EntryStep { Entry, End, Damaged };

    // File data read ahead of the walk: each read's longest gap and length,
    // and the largest file planned (larger ones read their own way).
    static constexpr std::uint64_t kBatchGapBytes = 64u << 10;
    static constexpr std::uint64_t kBatchReadBytes = 4u << 20;
    static constexpr std::uint64_t kMostBatchedFileBytes = 4u << 20;
    static constexpr std::size_t kMostBatchedRuns = 4096;
    // The entries whose inodes a plan reads at once, where the entries name
    // their types and where they do not (a directory is known by its inode).
    static constexpr std::size_t kPlannedEntries = 8192;
    static constexpr std::size_t kUntypedPlannedEntries = 64;
    // The most inodes read at once, and the widest gap between two read together.
    static constexpr std::uint32_t kInodeRunMost = 4096;
    static constexpr std::uint32_t kInodeGapMost = 256;
    // How far the plan runs ahead of the walk: the batches planned and not
    // yet read, the entries whose inodes it holds, and the bytes of the
    // folders it has read and the walk has not entered.
    static constexpr std::uint64_t kPlannedBatches = 2;
    static constexpr std::size_t kMostAheadInodes = 16384;
    static constexpr std::uint64_t kMostAheadDirectoryBytes = 16u << 20;
    // The bytes of what the sizing walks hold for the copy walks after them, all partitions together.
    static constexpr std::size_t kMostHeldWalkBytes = 16u << 20;

    // File data moved: its whole sectors count at once.
    void dataProgress(std::uint64_t bytes);
    // A file is done: its sectors not counted during its data are counted.
    void fileSectorsDone(std::uint64_t sectors);
    // Sectors counted go to the progress (and its check for an interrupt)
    // once they reach kProgressSectors or after kProgressSteps counts, so
    // that small files do not paint it each; flushProgress hands on the rest.
    void countSectors(std::uint64_t sectors);
    void flushProgress();

    // Capture and the directory walk.
    bool ProcessDirectoryInode(const std::uint8_t* directory, const std::string& path, std::uint32_t number);
    std::vector<std::uint8_t> GetLinuxDirectory(const std::uint8_t* directory, bool& ok);
    bool readSourceInode(std::uint32_t number, std::uint8_t* inode);
    // The reads of a source extent tree's nodes.
    std::function<bool(std::uint64_t, std::uint8_t*)> sourceNodes();
    // Whether the capture sends data records for the inode.
    bool capturesData(const std::uint8_t* inode) const;
    // The next named entry of a directory's content from offset (holes and
    // "." and ".." passed over); offset moves past it.
    EntryStep nextEntry(const std::vector<std::uint8_t>& content, std::uint64_t size, std::uint64_t& offset,
                        DirEntry& entry) const;
    // The walk's holdings: a sizing walk holds what it reads for the copy
    // walk of the same partition, which takes them while the volume's
    // superblock and group descriptors are the ones the sizing walk read.
    void startHoldings(bool copyPass);
    // The held inode or folder the walk takes (false or null where none
    // is): a copy walk takes it, a sizing walk copies it and leaves it.
    bool takeHeldInode(std::uint32_t number, std::uint8_t* inode);
    std::shared_ptr<const std::vector<std::uint8_t>> takeHeldDirectory(std::uint32_t number);
    // A new batch reader for the walk's block size, and the plan dropped.
    void startBatches();
    void dropBatches() noexcept;
    // The inodes of the entries from offset on, up to kPlannedEntries (or
    // kUntypedPlannedEntries) of them or the next directory, read in the
    // inode tables' order for readEntryInode: each entry's offset past it
    // and its inode number.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> readAheadInodes(const std::vector<std::uint8_t>& content,
                                                                       std::uint64_t size, std::uint64_t offset);
    // The same for a walk that plans no data: the offset past the last entry read.
    std::uint64_t readAheadEntries(const std::vector<std::uint8_t>& content, std::uint64_t size, std::uint64_t offset);
    // The bytes of a directory's content the walk reads names from.
    std::uint64_t walkedSize(const std::uint8_t* directory, const std::vector<std::uint8_t>& content) const;
    // The plan goes on ahead of the walk in the order the walk visits the
    // entries (a folder's names before those after it), reading the inodes
    // and folders it passes and planning the files' data, until it holds
    // kPlannedBatches batches not yet read or reaches one of its other
    // bounds. Where it meets what the walk would fail at, it stops.
    void planMore();
    // The entries from the frame's offset up to kPlannedEntries of them (or
    // kUntypedPlannedEntries) or the next directory with their inodes read
    // for the plan and the walk; false where none could be read.
    struct PlanFrame;
    bool readPlannedInodes(PlanFrame& frame);
    // A folder the plan read ahead, handed to the walk entering it (null where it has none).
    std::shared_ptr<const std::vector<std::uint8_t>> takeAheadDirectory(std::uint32_t number);
    // The blocks the file's data is read from planned: every block mapped
    // for a disk copy, those a capture reads for a capture (written, within
    // the file's size); false where the file is too large, too fragmented or
    // damaged to plan. A capture's crcPieces get the pieces its CRC runs
    // over, in order: bytes from a block on, or (block kZeroPiece) zeros.
    bool planFile(const std::uint8_t* inode,
                  std::vector<std::pair<std::uint64_t, std::uint64_t>>* crcPieces = nullptr);
    // A directory entry's inode: the plan's copy, else read.
    bool readEntryInode(std::uint32_t number, std::uint8_t* inode);
    // Whether the file is the next planned, which it then leaves.
    bool takePlanned(std::uint32_t number);
    // A planned file of a capture: its number, its place in the plan and the pieces its CRC runs over.
    struct PlannedCrc {
        std::uint32_t number = 0;
        std::uint64_t planFrom = 0;
        std::uint64_t planTo = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces;
    };
    static constexpr std::uint64_t kZeroPiece = ~std::uint64_t{0};
    // The CRCs of the planned files the batch read last holds whole, taken
    // on a thread of their own while the walk sends the files' data.
    struct CrcsAhead;
    void startCrcsAhead();
    // Waits for the thread, keeping its CRCs: the batch's bytes may then change.
    void finishCrcsAhead() noexcept;
    // Whether the CRC of the capture's planned file number is among those
    // taken ahead, and into crc (not null) that CRC, waiting for it.
    bool crcAhead(std::uint32_t number, std::uint32_t* crc);
    // Up to count blocks of a planned file from first (at least one), data
    // pointing at them; what the batch lacks is read into spare (count blocks).
    std::uint64_t batchedBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* spare,
                                const std::uint8_t*& data);
    // Up to count blocks from first that the batch holds one after another,
    // data pointing at them (reading the next batch where the plan goes on
    // with first); 0 where it holds not first.
    std::uint64_t takeBatched(std::uint64_t first, std::uint64_t count, const std::uint8_t*& data);
    // count source blocks of the capture's current file from first, as
    // readFileData gives them: from the batch for a planned file, what it
    // lacks read as an unplanned file's are.
    const std::uint8_t* readCapturedData(std::uint64_t first, std::uint8_t* out, std::uint32_t count,
                                         std::uint64_t runEnd);
    void CopyDataToFile(const std::uint8_t* inode, Crc32Accumulator& crc);
    void CopyBlockListToFile(const std::uint8_t* pointers, std::uint32_t count, std::uint64_t size,
                             std::uint64_t& position, Crc32Accumulator& crc);
    void copyIndirectToFile(std::uint32_t block, int level, std::uint64_t size, std::uint64_t& position,
                            Crc32Accumulator& crc);
    void SkipBlocks(std::uint64_t count);
    void flushPending(Crc32Accumulator& crc);
    // count source blocks of file data from first: a window of blocks read
    // ahead in one transfer past the disk cache, grown while the reads go
    // on forward through it, never past runEnd (the end of the blocks the
    // file maps one after another from first); a window that fails to read
    // gives way to the blocks asked for alone, read into out. Gives where
    // the bytes are, good until the next read.
    const std::uint8_t* readFileData(std::uint64_t first, std::uint8_t* out, std::uint32_t count,
                                     std::uint64_t runEnd);
    // The blocks from the transfers read ahead of a run of onward reads
    // (null where they are not there: the transfers are dropped).
    const std::uint8_t* readAheadData(std::uint64_t first, std::uint8_t* out, std::uint32_t count);
    void startReadAhead(std::uint64_t first, std::uint64_t end);
    void dropReadAhead() noexcept;
    // Drops the reads ahead of a walk (file data, inode tables) however it ends.
    struct WalkReadsDropped {
        ExtPartitionCopy& copy;
        ~WalkReadsDropped();
    };
    // count source blocks from first copied into out from the file data
    // read already (the window, the transfer handed out), leaving both as
    // they are; false where those do not hold them all.
    bool copyHeldData(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const;
    void CopyAclBlockToFile(const std::uint8_t* inode);
    // The inode's extended-attribute block read into data (a block's bytes);
    // false for none, or one e2fsck would clear: outside the filesystem or
    // not a sound attribute block. Such a block is not copied.
    bool readAttributeBlock(const std::uint8_t* inode, std::uint8_t* data);
    // Whether one of the inode's extended attributes keeps its value in an inode.
    bool valueInInode(const std::uint8_t* inode);
    void sendFileData(const std::uint8_t* inode, std::uint32_t number = 0);
    std::uint64_t allocatedSectors(const std::uint8_t* inode) const;
    void sendSimple(std::uint8_t type, const std::uint8_t* data, std::uint16_t n, bool compress);
    // The record CRC after the record just written, and its check after the record just read.
    void sendRecordCrc(const std::uint8_t* data, std::uint16_t n);
    void checkRecordCrc();
    // The boot block and superblock records that begin an ext partition's records.
    void readBootAndSuperBlock(std::vector<std::uint8_t>& boot, std::vector<std::uint8_t>& superblock);

    // Restore.
    void restoreExt(std::uint64_t destinationSectors);
    void RestoreExt2FileSystem();
    // The records of the files up to the end record.
    void restoreRecords();
    // Names, on the console or the status line, the checksum features the
    // new filesystem was written without.
    void reportClearedFeatures();
    void RestoreExt2Node(std::vector<std::uint8_t>& record, bool further);
    void RestoreExt2Dir(std::vector<std::uint8_t>& record);
    void RestoreExt2File(std::vector<std::uint8_t>& record, bool further);
    void RestoreExt2FileBlocks(std::uint8_t* inode, Crc32Accumulator& crc);
    std::uint32_t WritePindBlock(std::uint64_t& remaining, Crc32Accumulator& crc, std::int64_t& blocks);
    std::uint32_t WriteDindBlock(std::uint64_t& remaining, Crc32Accumulator& crc, std::int64_t& blocks);
    void fillPointers(std::uint8_t* pointers, std::uint32_t count, std::uint32_t& slot, std::uint64_t& remaining,
                      Crc32Accumulator& crc, std::int64_t& blocks);
    void RestoreExt2FileExtents(std::uint8_t* inode, Crc32Accumulator& crc);
    // A file's records in blocks of recordBlockSize_ placed in the new
    // filesystem's larger blocks; a journal's are read, and the journal made anew.
    void restoreReblocked(std::uint8_t* inode, Crc32Accumulator& crc, bool journal);
    // An empty journal of the new filesystem's blocks in the inode.
    void writeNewJournal(std::uint8_t* inode);
    // A data record's bytes padded to whole blocks (the record's own when
    // it is whole blocks, else a copy the next call reuses) and their count;
    // a record that is not whole blocks short of the file's end is corrupt.
    const std::uint8_t* runData(const ReadRecord& record, std::uint64_t remaining, std::uint32_t& blocks);
    std::uint32_t writeDataRun(const ReadRecord& record, std::uint64_t remaining);
    ReadRecord ReadData(Crc32Accumulator& crc);
    bool MatchSkipRecord(std::uint64_t count);
    std::uint32_t QrReadCRC32Entry();
    void FixAclBlockRefCount(AttributeBlock& entry);
    // The next head (a pushed-back one first), jumps followed forward only.
    RecordHead nextHead();
    void readRecordData();
    // The new number of an image or source inode that was given one
    // (0 for 0); one never given one is image corruption.
    std::uint32_t mapped(std::uint32_t imageNumber, const char* what);
    // Whether an inode was given a new number; the number given.
    bool isMapped(std::uint32_t imageNumber);
    void mapInode(std::uint32_t imageNumber, std::uint32_t number);
    // The root and the journal keep their numbers.
    void resetInodeMap();

    // Disk copy.
    // A file's data copied from the source's blocks into the new filesystem's larger ones.
    void copyReblocked(std::uint8_t* inode);
    void CopyExt2File(std::uint32_t parent, std::uint32_t number, const std::string& name, std::uint8_t* inode,
                      bool further);
    void CopyExt2FileBlocks(std::uint8_t* inode);
    void CopyBlocks(std::uint8_t* pointers, std::uint32_t count);
    void copyIndirect(std::uint32_t& pointer, int level);
    void CopyExt2FileExtents(std::uint8_t* inode);
    // count source blocks of a planned file from first, handed to put in
    // pieces (blocks done before, data, blocks) with their progress.
    void copyBatched(std::uint64_t first, std::uint64_t count,
                     const std::function<void(std::uint64_t, const std::uint8_t*, std::uint64_t)>& put);
    // The transfer buffer of at least blocks blocks (the capture's too).
    std::uint8_t* transferBuffer(std::uint32_t blocks);
    void CopyAclBlock(std::uint8_t* inode);
    void copyDirectory(std::uint32_t parent, std::uint32_t number, const std::string& name, std::uint8_t* inode);

    WalkMode mode_ = WalkMode::Capture;
    std::vector<std::uint8_t> superblock_;
    std::uint32_t inodesPerGroup_ = 0;
    std::uint32_t descriptorSize_ = 32;
    std::uint32_t journalInode_ = 0;
    std::set<std::uint32_t> sentAttributeBlocks_;
    std::set<std::uint32_t> seenInodes_;
    std::set<std::uint32_t> visitedDirectories_;
    std::vector<std::uint8_t> pending_;
    // The transfer buffer of a disk copy or capture, grown to the longest
    // run read so far and aligned for a transfer past the disk cache.
    Disk::PageAlignedBytes copyBuffer_;
    // The capture's window of file data read ahead: its first block, its
    // blocks, and the blocks the next one reads.
    Disk::PageAlignedBytes window_;
    std::uint64_t windowFirst_ = 0;
    std::uint64_t windowBlocks_ = 0;
    std::uint64_t windowSize_ = 0;
    // Past a run of onward windows: the transfers read ahead, the one
    // handed out, the end of those queued and the last block to queue.
    std::unique_ptr<Disk::ReadAheadTransfers> ahead_;
    Disk::ReadAheadTransfers::Transfer aheadAt_;
    std::uint64_t aheadEnd_ = 0;
    std::uint64_t aheadLimit_ = 0;
    // The batches of planned file data, the files planned in walk order,
    // and whether the file being moved is one of them.
    std::unique_ptr<FileDataBatch> batch_;
    std::uint64_t batchBlocks_ = 0;
    std::deque<std::uint32_t> plannedFiles_;
    bool batchedFile_ = false;
    // A capture's planned files in walk order, the batch their CRCs were
    // last taken ahead for, and those CRCs (ended before the batch is).
    std::deque<PlannedCrc> plannedCrcs_;
    std::uint64_t crcBatch_ = 0;
    std::unique_ptr<CrcsAhead> crcsAhead_;
    // The inodes of the entries read ahead, by number, with the entries
    // that name each and the walk has not yet met.
    struct AheadInode {
        std::vector<std::uint8_t> bytes;
        std::uint32_t entries = 0;
    };
    std::unordered_map<std::uint32_t, AheadInode> plannedInodeAt_;
    // The plan's place: the folders it is in, from the walk's first, each
    // with its content, the offset of its next entry and the offset up to
    // which its entries' inodes are read.
    struct PlanFrame {
        std::uint32_t number = 0;
        std::shared_ptr<const std::vector<std::uint8_t>> content;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint64_t inodesTo = 0;
    };
    std::vector<PlanFrame> planStack_;
    bool planStarted_ = false;
    bool planStopped_ = false;
    // The folders the plan read and the walk has not entered, their bytes,
    // and the files of more than one name it planned.
    std::unordered_map<std::uint32_t, std::shared_ptr<const std::vector<std::uint8_t>>> aheadDirectories_;
    std::uint64_t aheadDirectoryBytes_ = 0;
    std::set<std::uint32_t> plannedLinked_;
    std::map<int, HeldWalk> heldWalks_;
    // The holdings the walk fills (holding_) or takes from.
    std::unique_ptr<WalkHoldings> takenWalk_;
    WalkHoldings* walkHoldings_ = nullptr;
    bool holding_ = false;
    // Whether what the walk reads is added to them.
    bool adding_ = false;
    static constexpr std::uint64_t kMostHeldDescriptorBytes = 1u << 20;
    // The last data record of a file padded to whole blocks.
    std::vector<std::uint8_t> lastRun_;
    // The inode whose data the restore is reading: logged when a record other than data stands there.
    const std::uint8_t* dataInode_ = nullptr;
    int partitionIndex_ = 0;
    int depth_ = 0;

    std::vector<std::uint8_t> record_;
    bool pushedBack_ = false;
    // While the journal is sent: a hole in it is damage.
    bool journalCopy_ = false;
    // A head read after a record in search of its CRC record, and not one:
    // the next head, so that a pipe or tape need not move back.
    std::uint8_t peekedHead_[kRecordHeadLength] = {};
    bool peeked_ = false;
    // The blocks of the current head when it is a hole record.
    std::uint64_t headCount_ = 0;
    // The new numbers of the directories and the files of more than one
    // name, by their numbers in the image or source.
    SpilledRecords<std::uint32_t> inodeMap_;
    // The files' CRC comparisons in flight while a restore runs, and the
    // shared batches of the short files' CRCs.
    CrcComparisons* fileCrcs_ = nullptr;
    Crc32Gather* fileCrcGather_ = nullptr;
    std::map<std::uint32_t, AttributeBlock> attributeMap_;
    bool rootRestored_ = false;
    bool journalRestored_ = false;
    std::uint64_t sourceBlocks_ = 0;
    // The block size of the records a restore reads.
    std::uint32_t recordBlockSize_ = 0;
    // The current file's data bytes moved, and the sectors counted for them.
    std::uint64_t fileBytesMoved_ = 0;
    std::uint64_t fileSectorsCounted_ = 0;
    // Counted and not yet handed to the progress.
    std::uint64_t uncountedSectors_ = 0;
    std::uint32_t uncountedSteps_ = 0;
};

} // namespace Tovra::Ext
