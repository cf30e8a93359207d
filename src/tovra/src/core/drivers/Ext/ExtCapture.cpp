// An ext partition captured into an image: boot block, superblock, the
// journal and every inode reachable from the root with the data and
// extended-attribute blocks it owns; the same walk sizes the partition and
// drives a disk-to-disk copy.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/base/GError.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

namespace Tovra::Ext {

namespace {

constexpr const char* kClassName = "DcExt";
// The longest path an inode record carries, and the deepest walk.
constexpr std::size_t kLongestPath = 4095;
// ProcessDirectoryInode recurses once per folder level, so this also bounds how much call stack a
// walk can take. The plan's own stack of folders in planMore stops at the same depth, which keeps
// it from running into a tree the walk will refuse.
constexpr int kDeepestWalk = 1024;
// The largest directory the walk reads whole.
constexpr std::uint64_t kLargestDirectory = 256ull << 20;
// The bytes of file data read ahead at once: the least after a jump, the
// most after reads that went on forward.
constexpr std::uint64_t kLeastWindowBytes = 64 * 1024;
// A window doubles with each read that goes on forward, so it climbs from 64 KiB to 4 MiB in six
// steps. Reaching this size is also what makes readFileData change over to queued transfers.
constexpr std::uint64_t kMostWindowBytes = 4u << 20;
// The transfers queued ahead of the one being moved.
constexpr std::uint64_t kReadAheadDepth = Disk::kReadAheadTransfers;

// The one answer to a volume whose structures contradict themselves. It does not return, so
// callers use it as the last statement of a check and go on as if the condition held.
[[noreturn]] void raiseTraverse()
{
    raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_TRAVERSE_DIRECTORY_STRUCTURE));
}

bool isRegular(std::uint16_t mode)
{
    return (mode & In::kTypeMask) == In::kTypeRegular;
}

bool isSymlink(std::uint16_t mode)
{
    return (mode & In::kTypeMask) == In::kTypeSymlink;
}

// Whether an attribute entry from first to end keeps its value in an inode of
// its own, which the new filesystem would not hold at that number.
bool attributeNamesInode(const std::uint8_t* first, const std::uint8_t* end)
{
    constexpr std::size_t kEntryHead = 16;
    // Entries are a 16-byte head and a name padded to four bytes: a name of 5 gives 16 + 5 + 3 =
    // 24, and masking the low two bits leaves 24 as the step. A head whose first four bytes are
    // zero ends the list, as does a rest too short for another head.
    for (const std::uint8_t* entry = first; entry + kEntryHead <= end && Core::loadLittleEndian32(entry) != 0;
         entry += (kEntryHead + entry[0] + 3) & ~std::size_t{3}) {
        // The four bytes at offset 4 give the inode that keeps the value. Zero means the value
        // lies beside the entries and travels with them.
        if (Core::loadLittleEndian32(entry + 4) != 0)
            return true;
    }
    return false;
}

// A restore takes data for regular files, symbolic links and nothing else: an
// inode of another type or a special file holding blocks is damage.
bool restorableInode(const std::uint8_t* inode, std::uint32_t blockSize)
{
    const std::uint16_t mode = inodeMode(inode);
    switch (mode & In::kTypeMask) {
    case In::kTypeDirectory:
    case In::kTypeRegular:
    case In::kTypeSymlink:
        return true;
    case 0x1000: // fifo
    case 0x2000: // character device
    case 0x6000: // block device
    case 0xC000: // socket
        return HasNoDataBlocks(inode, blockSize);
    default:
        // A type of 0 lands here too, so a name that still points at a cleared inode counts as
        // damage and is not carried over as an empty file.
        return false;
    }
}

} // namespace

// Builds a comma-separated list of what keeps a volume from being copied file by file. An empty
// string is the "can be taken" answer judgeSuperBlock tests for, so anything the copy does not
// handle has to add a reason here, or such a volume would be walked.
std::string untakenReasons(const std::uint8_t* sb)
{
    struct Feature {
        std::uint32_t mask;
        const char* name;
    };
    // Named as mke2fs names them; a bit it has no name for is given in hex.
    static constexpr Feature kIncompatNames[] = {
        {0x1, "compression"},  {0x4, "needs_recovery"},       {0x8, "journal_dev"},  {0x10, "meta_bg"},
        {0x100, "mmp"},        {0x400, "ea_inode"},           {0x1000, "dirdata"},   {0x2000, "metadata_csum_seed"},
        {0x4000, "large_dir"}, {0x8000, "inline_data"},       {0x10000, "encrypt"},  {0x20000, "casefold"},
    };
    static constexpr Feature kRoCompatNames[] = {
        {0x4, "btree_dir"},   {0x80, "snapshot"},          {0x100, "quota"},     {0x200, "bigalloc"},
        {0x800, "replica"},   {0x1000, "read-only"},       {0x2000, "project"},  {0x4000, "shared_blocks"},
        {0x8000, "verity"},   {0x10000, "orphan_present"},
    };
    constexpr std::uint32_t kKnownIncompat =
        Sb::kIncompatFileType | Sb::kIncompatExtents | Sb::kIncompat64Bit | Sb::kIncompatFlexGroups;
    // 0x7B has the bits 0x1, 0x2, 0x8, 0x10, 0x20 and 0x40 but leaves out 0x4, so a volume with
    // that bit is still refused and reported as btree_dir.
    constexpr std::uint32_t kKnownRoCompat = 0x7B | Sb::kRoCompatMetadataChecksums;
    std::string reasons;
    const auto add = [&](const std::string& reason) { reasons += (reasons.empty() ? "" : ", ") + reason; };
    // Works on its own copy of the bits and clears each one as it is reported, so the second loop
    // sees just the nameless ones. Left-over bits 0x108000, for example, come out as "inline_data,
    // 0x100000".
    const auto addFeatures = [&](std::uint32_t bits, const auto& names) {
        for (const Feature& feature : names)
            if ((bits & feature.mask) != 0) {
                add(feature.name);
                bits &= ~feature.mask;
            }
        // Ends as soon as the last bit is cleared, so the shift does not have to run through all
        // 32 places. The longest text, 0x80000000, takes 11 characters with its end and fits the
        // buffer.
        for (std::uint32_t bit = 1; bits != 0; bit <<= 1)
            if ((bits & bit) != 0) {
                char text[16];
                std::snprintf(text, sizeof text, "0x%X", bit);
                add(text);
                bits &= ~bit;
            }
    };
    addFeatures(Core::loadLittleEndian32(sb + Sb::kIncompat) & ~kKnownIncompat, kIncompatNames);
    addFeatures(Core::loadLittleEndian32(sb + Sb::kRoCompat) & ~kKnownRoCompat, kRoCompatNames);
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    // The message works from the raw shift count, because the decoded size may be 0 here: a count
    // of 6 gives 1024 << 6 >> 10, "64 KiB blocks". Capping the count at 32 keeps the 64-bit shift
    // defined when the field holds garbage.
    if (blockSize == 0 || blockSize > kLargestCopiedBlock)
        add(std::to_string(1024ull << std::min<std::uint32_t>(Core::loadLittleEndian32(sb + Sb::kLogBlockSize), 32) >>
                           10) +
            " KiB blocks");
    // A 64-bit volume's high halves, and descriptors of another size than the copy reads.
    if ((Core::loadLittleEndian32(sb + Sb::kIncompat) & Sb::kIncompat64Bit) != 0) {
        // Block numbers are handled in 32 bits throughout the walk, so a count with a high half
        // cannot be taken. The descriptor size is looked at just where the count fits; one reason
        // is enough to refuse.
        if (Core::loadLittleEndian32(sb + Sb::kBlocksCountHigh) != 0)
            add("blocks beyond 2^32");
        else if (Core::loadLittleEndian16(sb + Sb::kDescriptorSize) != 64)
            add("group descriptors of " + std::to_string(Core::loadLittleEndian16(sb + Sb::kDescriptorSize)) +
                " bytes");
    }
    // Inode numbers are divided by the inodes per group to find their table, so a zero there must
    // be caught before a walk begins.
    if (Core::loadLittleEndian32(sb + Sb::kInodesPerGroup) == 0 || Core::loadLittleEndian32(sb + Sb::kInodesCount) == 0)
        add("no inodes");
    return reasons;
}

// Any reason at all refuses the volume. Otherwise the state field must be exactly 1 to count as in
// order: a value of 3, with a further bit set, is already Flawed, and so is 0.
SuperBlockVerdict judgeSuperBlock(const std::uint8_t* sb)
{
    if (!untakenReasons(sb).empty())
        return SuperBlockVerdict::Refused;
    return Core::loadLittleEndian16(sb + Sb::kState) == 1 ? SuperBlockVerdict::InOrder : SuperBlockVerdict::Flawed;
}

// Each file's pieces (bytes, or null for zeros), its CRC once done[i] has
// passed it.
struct ExtPartitionCopy::CrcsAhead {
    // numbers, pieces and values run in parallel, index i being one file in walk order.
    // startCrcsAhead fills and sizes them before the thread starts and nothing resizes them
    // afterwards, which is why the thread can write values without a lock.
    std::vector<std::uint32_t> numbers;
    // The pointers lead into the batch's buffer and own nothing. The batch must therefore keep its
    // blocks in place until the thread is through, which takeBatched sees to by joining before
    // another batch is read.
    std::vector<std::vector<std::pair<const std::uint8_t*, std::uint64_t>>> pieces;
    std::vector<std::uint32_t> values;
    // The number of files finished, counted from the front: values[i] may be read once this is
    // greater than i. The release store here pairs with the acquire load in crcAhead, so the value
    // is visible along with the count.
    std::atomic<std::size_t> done{0};
    // Where crcAhead goes on searching. The worker does not touch it, so it needs no protection.
    std::size_t next = 0;
    std::thread worker;

    void run() noexcept
    {
        static const std::vector<std::uint8_t> zeros(kRecordDataMax, 0);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::uint32_t crc = 0;
            for (const auto& [data, bytes] : pieces[i])
                for (std::uint64_t at = 0; at < bytes;) {
                    // Cut into steps for two reasons: the CRC routine takes a signed 32-bit
                    // length, and the buffer of zeros is just kRecordDataMax long while a run of
                    // zeros can be far longer.
                    const auto n = static_cast<std::int32_t>(std::min<std::uint64_t>(bytes - at, kRecordDataMax));
                    crc = crc32Update(crc, data != nullptr ? data + at : zeros.data(), n);
                    at += static_cast<std::uint64_t>(n);
                }
            // The value has to be stored before the count moves on. The other way round, a walk
            // waiting for this file could wake and read the 0 the slot was filled with.
            values[i] = crc;
            done.store(i + 1, std::memory_order_release);
            done.notify_one();
        }
    }
    // Destroying a thread that is still joinable ends the process, and this one uses the object
    // through a raw pointer, so destruction waits for it. If the thread was never started there is
    // nothing to join.
    ~CrcsAhead()
    {
        if (worker.joinable())
            worker.join();
    }
};

ExtPartitionCopy::ExtPartitionCopy() : record_(kRecordBufferBytes, 0)
{
}

// Defined here, where CrcsAhead is a complete type, because destroying the pointer that owns it
// needs its destructor.
ExtPartitionCopy::~ExtPartitionCopy() = default;

// Sends one record and then its CRC. The length is checked before it is narrowed to 16 bits, since
// a longer buffer would otherwise be cut without notice and the head would state the wrong length.
void ExtPartitionCopy::sendRecord(std::uint8_t type, std::uint8_t subType, std::vector<std::uint8_t>& data)
{
    if (data.size() > kRecordDataMax)
        raiseTraverse();
    std::uint8_t head[kRecordHeadLength];
    encodeRecordHead({type, subType}, head);
    writeRecord(head, data.data(), static_cast<std::uint16_t>(data.size()), true);
    sendRecordCrc(data.data(), static_cast<std::uint16_t>(data.size()));
}

// Sends a record of a plain type. File data moves the progress but gets no CRC of its own, as
// sendFileData closes each file with one CRC over all its data; the boot, superblock, attribute
// and swap records are each followed by theirs.
void ExtPartitionCopy::sendSimple(std::uint8_t type, const std::uint8_t* data, std::uint16_t n, bool compress)
{
    std::uint8_t head[kRecordHeadLength];
    encodeRecordHead({type}, head);
    writeRecord(head, data, n, compress);
    if (type == kRecordData)
        dataProgress(n);
    if (type == kRecordBoot || type == kRecordSuperBlock || type == kRecordAttributeBlock || type == kRecordSwap)
        sendRecordCrc(data, n);
}

// Turns bytes into whole sectors while keeping the remainder. Two pieces of 700 bytes count 1
// sector after the first (700 / 512) and 1 more after the second (1400 / 512 = 2), where rounding
// each piece alone would lose the rest.
void ExtPartitionCopy::dataProgress(std::uint64_t bytes)
{
    fileBytesMoved_ += bytes;
    const std::uint64_t sectors = fileBytesMoved_ / 512;
    if (sectors > fileSectorsCounted_) {
        countSectors(sectors - fileSectorsCounted_);
        fileSectorsCounted_ = sectors;
    }
}

// Makes up the difference between what the file's data counted and what it has allocated: 24
// sectors allocated with 16 counted adds 8. A file that sent more than it has allocated adds 0.
// Both counters then start afresh for the next file.
void ExtPartitionCopy::fileSectorsDone(std::uint64_t sectors)
{
    countSectors(sectors > fileSectorsCounted_ ? sectors - fileSectorsCounted_ : 0);
    fileBytesMoved_ = 0;
    fileSectorsCounted_ = 0;
}

// Reports when enough sectors have gathered or after enough calls. The calls matter for long rows
// of empty files, which add 0 sectors each and would otherwise leave the progress silent.
void ExtPartitionCopy::countSectors(std::uint64_t sectors)
{
    uncountedSectors_ += sectors;
    if (uncountedSectors_ >= kProgressSectors || ++uncountedSteps_ >= kProgressSteps)
        flushProgress();
}

// The counters are cleared before the call, so that if it throws, the same sectors are not left to
// be reported a second time. The walk calls this once more at its end for the sectors still below
// the threshold.
void ExtPartitionCopy::flushProgress()
{
    const std::uint64_t sectors = uncountedSectors_;
    uncountedSectors_ = 0;
    uncountedSteps_ = 0;
    updateSectorCount(sectors);
}

// Only an image carries CRC records. For any other destination this does nothing, so callers need
// not ask.
void ExtPartitionCopy::sendRecordCrc(const std::uint8_t* data, std::uint16_t n)
{
    if (destinationIsImage())
        writeCrcRecord(kRecordCrcSubRecord, crc32Update(0, data, n));
}

// Changes nothing in the record and just returns the length its head states, so data handled
// through this class must be usable as it stands.
std::uint16_t ExtPartitionCopy::decompress(std::uint8_t* record)
{
    return recordLength(record);
}

// Raised with the stored value first and the computed one second. The casts are needed because %lX
// expects an unsigned long, whose size differs from 32 bits on some platforms.
void ExtPartitionCopy::crcDiffers(std::uint32_t stored, std::uint32_t computed, const std::string&)
{
    raiseImageCorruptError(kExtImageCorrupt, "Corruption in image file. CRC32 error: %lX, %lX",
                           static_cast<unsigned long>(stored), static_cast<unsigned long>(computed));
}

// The inode's block count is in 512-byte sectors unless the huge-file flag is set, when it is in
// filesystem blocks: with 4096-byte blocks a count of 10 then means 80 sectors. Progress, sizing
// and the directory check all rely on getting sectors here.
std::uint64_t ExtPartitionCopy::allocatedSectors(const std::uint8_t* inode) const
{
    const std::uint64_t blocks = Core::loadLittleEndian32(inode + In::kBlocks);
    return (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagHugeFile) != 0 ? blocks * (getBlockSize() / 512)
                                                                                   : blocks;
}

// Looks among the inodes kept from an earlier pass first and reads the disk only if the number is
// not there. While a walk is filling the holdings, what it reads is added for the next one. False
// means the inode could not be had.
bool ExtPartitionCopy::readSourceInode(std::uint32_t number, std::uint8_t* inode)
{
    if (takeHeldInode(number, inode))
        return true;
    if (!inodeCache().ReadInodeFromSrc(inodesPerGroup_, number, inode, descriptorSize_))
        return false;
    // adding_ is set only together with walkHoldings_, and both are cleared together when the walk
    // ends, so the pointer needs no test of its own.
    if (adding_)
        walkHoldings_->holdInode(number, inode);
    return true;
}

// Reads the whole group descriptor table, which startHoldings compares to tell whether a volume
// has changed. An empty result stands for "cannot be compared": a table of no size, one above the
// limit, one past the device's end or one that fails to read. Callers then hold nothing.
std::vector<std::uint8_t> ExtPartitionCopy::descriptorsOf(Disk::BlockDevice& device, const std::uint8_t* superblock)
{
    const std::uint64_t bytes = descriptorTableBytes(superblock);
    const std::uint64_t at = groupDescriptorTableStart(superBlockBlockSize(superblock));
    if (bytes == 0 || bytes > kMostHeldDescriptorBytes ||
        at + bytes > device.getBlockCount() * device.getBytesPerBlock())
        return {};
    std::vector<std::uint8_t> descriptors(static_cast<std::size_t>(bytes));
    try {
        readBytesPastCache(device, at, descriptors.data(), descriptors.size());
    } catch (const Disk::XDiskError&) {
        // Nothing is held: the walk meets the failure itself.
        return {};
    }
    return descriptors;
}

// Adds up what the other partitions hold, leaving out the given one, whose own holdings are about
// to be replaced or filled. All partitions share the one limit kMostHeldWalkBytes.
std::size_t ExtPartitionCopy::heldWalkBytes(int index) const
{
    std::size_t bytes = 0;
    for (const auto& [other, walk] : heldWalks_)
        bytes += other != index && walk.held ? walk.held->heldBytes() : 0;
    return bytes;
}

// Gives a volume check an empty store to fill, limited to what the other partitions leave of the
// common budget. Null means nothing is left; holdCheckedInodes accepts that null and keeps
// nothing.
std::unique_ptr<WalkHoldings> ExtPartitionCopy::checkHoldings(int index, const std::uint8_t* superblock) const
{
    const std::size_t others = heldWalkBytes(index);
    if (others >= kMostHeldWalkBytes)
        return nullptr;
    return std::make_unique<WalkHoldings>(InodeSize(superblock), kMostHeldWalkBytes - others);
}

// Keeps a check's inodes together with the superblock and descriptors they were read under. Those
// two are the proof startHoldings asks for later, so without descriptors the inodes are dropped:
// their age could not be judged. An entry already there for the partition is replaced.
void ExtPartitionCopy::holdCheckedInodes(int index, const std::uint8_t* superblock,
                                         std::vector<std::uint8_t> descriptors, std::unique_ptr<WalkHoldings> held)
{
    if (descriptors.empty() || !held)
        return;
    HeldWalk& walk = heldWalks_[index];
    walk.superblock.assign(superblock, superblock + Sb::kSize);
    walk.descriptors = std::move(descriptors);
    walk.held = std::move(held);
}

// Decides where this walk gets held inodes from and whether it adds to them. It needs
// partitionIndex_, mode_, superblock_ and the inode cache set for the volume at hand, so it must
// run after those in DumpLinuxPartition.
void ExtPartitionCopy::startHoldings(bool copyPass)
{
    // Cleared before takenWalk_ is reset, since the pointer may still lead into that very store.
    walkHoldings_ = nullptr;
    holding_ = false;
    adding_ = false;
    takenWalk_.reset();
    // The group descriptors: what allocates or frees an inode or a block changes them.
    Disk::BlockDevice* device = getSourceDevice();
    std::vector<std::uint8_t> descriptors =
        device != nullptr ? descriptorsOf(*device, superblock_.data()) : std::vector<std::uint8_t>();
    auto found = heldWalks_.find(partitionIndex_);
    // Held only of the volume as it is now.
    if (found != heldWalks_.end() &&
        (descriptors.empty() || found->second.superblock != superblock_ || found->second.descriptors != descriptors ||
         !found->second.held || found->second.held->inodeSize() != inodeCache().getInodeSize())) {
        // One difference in superblock, descriptors or inode size drops the whole entry. Going on
        // with it would put old inodes into the image beside data blocks that now belong to
        // something else.
        heldWalks_.erase(found);
        found = heldWalks_.end();
    }
    // A disk copy, whose own buffers are larger, keeps none for its copy
    // walk: its sizing walk takes what the check held, and it goes with it.
    if (copyPass || mode_ != WalkMode::Capture) {
        if (found != heldWalks_.end()) {
            // This walk becomes the owner and the entry leaves the map, so the memory goes when
            // the walk ends and no later walk can find it.
            takenWalk_ = std::move(found->second.held);
            heldWalks_.erase(found);
        }
        // For a copy pass outside a capture the holdings are owned but not used. Otherwise the
        // pointer is null as well when nothing was found, and every inode is then read from the
        // disk.
        walkHoldings_ = copyPass && mode_ != WalkMode::Capture ? nullptr : takenWalk_.get();
        return;
    }
    // The sizing walk goes on with what the volume's check held, or holds anew.
    if (found == heldWalks_.end()) {
        const std::size_t others = heldWalkBytes(partitionIndex_);
        // Without descriptors, or with the budget used up by other partitions, the walk simply
        // runs without holdings.
        if (descriptors.empty() || others >= kMostHeldWalkBytes)
            return;
        holdCheckedInodes(partitionIndex_, superblock_.data(), std::move(descriptors),
                          std::make_unique<WalkHoldings>(inodeCache().getInodeSize(), kMostHeldWalkBytes - others));
        found = heldWalks_.find(partitionIndex_);
    }
    walkHoldings_ = found->second.held.get();
    // The store stays in the map for the copy pass to come, so this walk copies inodes out of it
    // without emptying it, and adds what it reads itself.
    holding_ = true;
    adding_ = true;
}

// A walk whose holdings are still wanted by a later pass uses copyInode. One that owns them as
// their last user goes through takeInode. Without holdings the answer is false and the caller
// reads the disk.
bool ExtPartitionCopy::takeHeldInode(std::uint32_t number, std::uint8_t* inode)
{
    if (walkHoldings_ == nullptr)
        return false;
    return holding_ ? walkHoldings_->copyInode(number, inode) : walkHoldings_->takeInode(number, inode);
}

// Directories are handed out only to the walk that uses the holdings last. During the sizing walk
// this gives null, so that walk reads each folder itself and then adds it.
std::shared_ptr<const std::vector<std::uint8_t>> ExtPartitionCopy::takeHeldDirectory(std::uint32_t number)
{
    return walkHoldings_ != nullptr && !holding_ ? walkHoldings_->takeDirectory(number) : nullptr;
}

// Runs one pass over a partition. The copy pass sends the boot block, the superblock, the journal,
// the root and its tree, then the end record. The sizing pass takes the same route and adds
// allocated sectors to sizingTotal, so that both passes meet the same inodes. A swap partition is
// a single record and returns early.
void ExtPartitionCopy::DumpLinuxPartition(int partitionIndex, bool swap)
{
    Core::TraceScope scope(kClassName, "DumpLinuxPartition");
    partitionIndex_ = partitionIndex;
    Disk::BlockDevice* device = getSourceDevice();
    if (swap) {
        SwapRecord record;
        // Read in the sizing pass too, so a swap partition that cannot be read is reported before
        // anything is written.
        if (device == nullptr ||
            !ReadSwapPartition(*device, device->getBlockCount() * device->getBytesPerBlock() / 512, record))
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_SWAP_PARTITION));
        const std::array<std::uint8_t, kSwapRecordBytes> bytes = encodeSwapRecord(record);
        if (isCopyPass())
            sendSimple(kRecordSwap, bytes.data(), kSwapRecordBytes, false);
        return;
    }
    if (device == nullptr)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), partitionIndex);
    mode_ = isImageCreation() ? WalkMode::Capture : WalkMode::Sizing;
    const bool copyPass = isCopyPass();
    if (copyPass) {
        // The 1024 bytes in front of the ext superblock, which is sent as a record of its own
        // below.
        std::uint8_t boot[1024];
        readBytesPastCache(*device, 0, boot, sizeof boot);
        sendSimple(kRecordBoot, boot, sizeof boot, true);
    }
    superblock_.assign(Sb::kSize, 0);
    // Nothing of the volume's structure is used before this check has passed. The fields taken
    // from the superblock below serve as divisors, limits and block numbers.
    if (!ReadExt2SuperBlock(*device, superblock_.data()) || !copiedByFiles(judgeVolume(*device, superblock_.data())))
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), partitionIndex);
    if (copyPass)
        sendSimple(kRecordSuperBlock, superblock_.data(), Sb::kSize, true);
    const std::uint8_t* sb = superblock_.data();
    const std::uint32_t inodeSize = InodeSize(sb);
    setBlockSize(superBlockBlockSize(sb));
    setInodeCache(std::make_unique<INodeCache>(*this, inodeSize, sb));
    if (inodeSize != In::kBaseSize)
        markLargeInodes();
    inodesPerGroup_ = Core::loadLittleEndian32(sb + Sb::kInodesPerGroup);
    descriptorSize_ = groupDescriptorSize(sb);
    journalInode_ = Core::loadLittleEndian32(sb + Sb::kJournalInode);
    // Block numbers found in inodes, extents and pointer blocks are compared with this count
    // before they are read, so a damaged pointer leads to an error and not to a read outside the
    // volume.
    sourceBlocks_ = Core::loadLittleEndian32(sb + Sb::kBlocksCount);
    // The same object can run more than one walk, sizing and then copying. If these sets outlived
    // a walk, the next would take the root for a folder met twice, and would leave out attribute
    // blocks as already sent.
    sentAttributeBlocks_.clear();
    seenInodes_.clear();
    visitedDirectories_.clear();
    depth_ = 0;
    uncountedSectors_ = 0;
    uncountedSteps_ = 0;
    windowBlocks_ = 0;
    windowSize_ = 0;
    // No read ahead outlives the walk, however it ends.
    const WalkReadsDropped dropped{*this};
    // The holdings need the inode cache made above, whose inode size they compare; the batches
    // need the block size. The guard already stands, so a failure in either call is cleared up as
    // well.
    startHoldings(copyPass);
    startBatches();

    std::vector<std::uint8_t> inode(inodeSize);
    // A journal inode of 0 means the volume has none, or none inside it, and the walk starts at
    // the root.
    if (journalInode_ != 0) {
        if (!readSourceInode(journalInode_, inode.data()))
            raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_ROOT_DIRECTORY));
        // A journal inode cleared or of no data gives no journal to write again.
        if (!isRegular(inodeMode(inode.data())) || InodeFileSize(inode.data()) == 0 ||
            Core::loadLittleEndian16(inode.data() + In::kLinks) == 0)
            raiseTraverse();
        // The attribute block goes out ahead of the inode that names it. The same order is kept
        // for the root and for each entry of the tree.
        CopyAclBlockToFile(inode.data());
        inodeCache().CopyInodeToFile(journalInode_, 0, inode.data(), ".", false);
        if (copyPass && InodeFileSize(inode.data()) != 0) {
            // A journal with a hole cannot be replayed or allocated again.
            journalCopy_ = true;
            // While journalCopy_ is set, SkipBlocks raises on the first hole. No inode number is
            // passed and batchedFile_ is off, so the journal is read through the window and its
            // CRC is taken here.
            sendFileData(inode.data());
            journalCopy_ = false;
        }
        else if (!copyPass)
            sizingTotal += allocatedSectors(inode.data());
    }
    // Inode 2 is the root directory of every ext filesystem.
    if (!readSourceInode(2, inode.data()))
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_ROOT_DIRECTORY));
    if (!isDirectoryMode(inodeMode(inode.data())))
        raiseTraverse();
    CopyAclBlockToFile(inode.data());
    // The root is recorded as its own parent, 2 within 2. The walk below is given an empty path,
    // so that its children are named "/name" and not "//name".
    inodeCache().CopyInodeToFile(2, 2, inode.data(), "/", false);
    if (!ProcessDirectoryInode(inode.data(), "", 2))
        raiseTraverse();
    // On a good end the cache goes before the batches. When an exception leaves the function
    // earlier, the guard drops what the cache still reads ahead.
    setInodeCache(nullptr);
    dropBatches();
    if (copyPass) {
        // Brings out the sectors still below the reporting threshold before the end record closes
        // the partition.
        flushProgress();
        sendSimple(kRecordEnd, nullptr, 0, false);
    }
}

// The order matters: crcsAhead_ goes first because its destructor waits for the thread, which is
// still reading from the batch's buffer. Releasing batch_ first would take the memory away under
// it.
void ExtPartitionCopy::dropBatches() noexcept
{
    crcsAhead_.reset();
    batch_.reset();
    plannedFiles_.clear();
    plannedCrcs_.clear();
    crcBatch_ = 0;
    plannedInodeAt_.clear();
    planStack_.clear();
    planStarted_ = false;
    planStopped_ = false;
    aheadDirectories_.clear();
    aheadDirectoryBytes_ = 0;
    plannedLinked_.clear();
    batchedFile_ = false;
}

// Sets up reading of file data in large sorted batches. With fileBatchBytes at 0 no batch is made,
// and ProcessDirectoryInode then neither plans nor takes batched data. Each limit is at least one
// block, however large the blocks are.
void ExtPartitionCopy::startBatches()
{
    dropBatches();
    if (fileBatchBytes == 0)
        return;
    const std::uint32_t blockSize = getBlockSize();
    batchBlocks_ = std::max<std::uint64_t>(fileBatchBytes / blockSize, 1);
    FileDataBatch::Limits limits;
    limits.batchBlocks = batchBlocks_;
    limits.gapBlocks = std::max<std::uint64_t>(kBatchGapBytes / blockSize, 1);
    limits.readBlocks = std::max<std::uint64_t>(kBatchReadBytes / blockSize, 1);
    // Two batches are held at once (one read ahead): their gaps are kept short.
    limits.bufferBlocks = batchBlocks_ + batchBlocks_ / 4;
    batch_ = std::make_unique<FileDataBatch>(blockSize, limits);
    // The next batch read while the walk moves the current one, where the source can.
    if (auto later = sourceReadsPastCache().later)
        batch_->readAheadWith(std::move(later));
}

// Sends one file's data and, for an image, a CRC over it. The CRC comes from the worker thread if
// the file lay whole in a batch, else it is gathered while the data is sent; both ways must cover
// exactly the same bytes.
void ExtPartitionCopy::sendFileData(const std::uint8_t* inode, std::uint32_t number)
{
    // A planned file's CRC may be taken ahead: its batch is read first.
    std::uint32_t ahead = 0;
    bool taken = false;
    if (batchedFile_ && !plannedCrcs_.empty() && plannedCrcs_.front().number == number) {
        // Taking the first real block makes the batch holding it be read if it is not there yet,
        // and that in turn starts the CRC thread. Pieces of zeros have no block to ask for and are
        // passed over.
        for (const auto& [block, bytes] : plannedCrcs_.front().pieces)
            if (block != kZeroPiece) {
                const std::uint8_t* data = nullptr;
                takeBatched(block, 1, data);
                break;
            }
        // With a null pointer this only asks whether the file's CRC is being taken, without
        // waiting for it. The value is fetched after the data has gone out, when the thread has
        // had time to work.
        taken = crcAhead(number, nullptr);
        // Removed only now, because startCrcsAhead, reached through takeBatched above, looks for
        // the file in this queue. It is removed even when no CRC was found, so that the front
        // keeps step with the walk.
        plannedCrcs_.pop_front();
    }
    Crc32Accumulator crc(taken);
    CopyDataToFile(inode, crc);
    // The bytes were sent uncounted: a CRC taken ahead that went missing is the walk's fault, never a CRC of 0.
    if (taken && !crcAhead(number, &ahead))
        raiseTraverse();
    if (destinationIsImage())
        writeCrcRecord(kRecordCrcSubFile, taken ? ahead : crc.value());
}

// Collects the files that lie whole in the batch just read and starts a thread on their CRCs. A
// file left out here loses nothing but time: sendFileData then takes its CRC as the data passes.
void ExtPartitionCopy::startCrcsAhead()
{
    // The files of the batch before are sent: their CRCs go with it.
    crcsAhead_.reset();
    // Remembers which batch this was, so that takeBatched starts the thread once for each batch
    // and not at every block taken.
    crcBatch_ = batch_->batches();
    auto ahead = std::make_unique<CrcsAhead>();
    const std::uint64_t blockSize = getBlockSize();
    for (const PlannedCrc& planned : plannedCrcs_) {
        // planFrom and planTo are positions in the running count of planned blocks. With a batch
        // of positions 1000 to 2000, a file planned at 1900 to 2100 is left out, since its last
        // blocks are not in memory yet.
        if (planned.planFrom < batch_->batchFrom() || planned.planTo > batch_->batchTo())
            continue;
        std::vector<std::pair<const std::uint8_t*, std::uint64_t>> pieces;
        bool held = true;
        for (const auto& [block, bytes] : planned.pieces) {
            if (block == kZeroPiece) {
                pieces.emplace_back(nullptr, bytes);
                continue;
            }
            // The run's blocks one after another in the batch's buffer.
            const std::uint64_t last = block + (bytes + blockSize - 1) / blockSize - 1;
            // Checks that the run's first and last block are held at the right distance. A run at
            // block 100 of 10000 bytes with 4096-byte blocks has its last block at 100 + 3 - 1 =
            // 102, which must lie 8192 bytes after the first.
            const std::uint8_t* data = batch_->heldBlock(block);
            if (data == nullptr || batch_->heldBlock(last) != data + (last - block) * blockSize) {
                held = false;
                break;
            }
            pieces.emplace_back(data, bytes);
        }
        if (!held)
            continue;
        ahead->numbers.push_back(planned.number);
        ahead->pieces.push_back(std::move(pieces));
    }
    if (ahead->numbers.empty())
        return;
    // Sized before the thread starts, as a vector that grew under it would move the slots it
    // writes to.
    ahead->values.assign(ahead->numbers.size(), 0);
    try {
        // The thread gets the object's plain address. Moving the owning pointer into crcsAhead_
        // below leaves that address unchanged.
        ahead->worker = std::thread([state = ahead.get()] { state->run(); });
    } catch (const std::system_error&) {
        // Without a thread the walk takes the CRCs itself.
        return;
    }
    crcsAhead_ = std::move(ahead);
}

// Waits for the thread but keeps its results. crcAhead can still hand out the values afterwards,
// even when the batch they were taken from has made way for the next.
void ExtPartitionCopy::finishCrcsAhead() noexcept
{
    if (crcsAhead_ && crcsAhead_->worker.joinable())
        crcsAhead_->worker.join();
}

// Finds the file among those whose CRC is taken ahead. With crc null it answers at once whether
// the file is there; otherwise it waits until the value is finished and stores it.
bool ExtPartitionCopy::crcAhead(std::uint32_t number, std::uint32_t* crc)
{
    CrcsAhead* ahead = crcsAhead_.get();
    if (ahead == nullptr)
        return false;
    // In walk order: the file is at the last one found or after it.
    std::size_t i = ahead->next;
    while (i < ahead->numbers.size() && ahead->numbers[i] != number)
        ++i;
    if (i == ahead->numbers.size())
        return false;
    // Moved on only when the file was found. A search that runs to the end leaves the position
    // alone, so files further on can still be found.
    ahead->next = i;
    if (crc == nullptr)
        return true;
    // The file at index i is ready once done exceeds i. The wait returns when the count differs
    // from the value last seen, which may be an earlier file's finish, so the count is loaded and
    // compared again.
    for (std::size_t done = ahead->done.load(std::memory_order_acquire); done <= i;
         done = ahead->done.load(std::memory_order_acquire))
        ahead->done.wait(done, std::memory_order_acquire);
    *crc = ahead->values[i];
    return true;
}

// The reader walkExtents uses for the tree blocks below the inode. It reports true whenever it
// returns: a read that fails leaves it as an exception, which planMore catches and the walk itself
// lets through.
std::function<bool(std::uint64_t, std::uint8_t*)> ExtPartitionCopy::sourceNodes()
{
    return [this](std::uint64_t block, std::uint8_t* buffer) {
        ReadBlock(kSourceSide, static_cast<std::uint32_t>(block), buffer, 1);
        return true;
    };
}

// Tells whether a capture sends data records for the inode. An empty regular file needs none, and
// neither does a symbolic link whose target is stored in the inode itself. The plan and the walk
// both ask this, so they agree on which files to expect.
bool ExtPartitionCopy::capturesData(const std::uint8_t* inode) const
{
    const std::uint16_t mode = inodeMode(inode);
    return (isRegular(mode) && InodeFileSize(inode) != 0) ||
           (isSymlink(mode) && !HasNoDataBlocks(inode, getBlockSize()));
}

// Steps to the next name worth visiting and leaves offset behind it. Unused entries, "." and ".."
// are passed over. The walk, the plan and the reading ahead of inodes all go through here, which
// is what keeps their order the same.
ExtPartitionCopy::EntryStep ExtPartitionCopy::nextEntry(const std::vector<std::uint8_t>& content, std::uint64_t size,
                                                        std::uint64_t& offset, DirEntry& entry) const
{
    const std::uint32_t blockSize = getBlockSize();
    while (offset < size && offset + kDirEntryHeader <= content.size()) {
        const std::uint64_t blockStart = offset / blockSize * blockSize;
        if (Core::loadLittleEndian16(content.data() + offset + 4) == 0) {
            // A hole in the directory reads as a block of zeros: its names go on
            // in the next block. Anywhere else the names after it would be lost.
            const std::uint8_t* block = content.data() + blockStart;
            // Only a complete block of zeros, met at its start, counts as a hole. A zero length in
            // the middle of a block would give no way to reach the next entry, and without this
            // test the loop would not advance.
            if (offset != blockStart || blockStart + blockSize > content.size() ||
                std::any_of(block, block + blockSize, [](std::uint8_t byte) { return byte != 0; }))
                return EntryStep::Damaged;
            offset = blockStart + blockSize;
            continue;
        }
        // The entry is read relative to its own block, so that its length can be judged against
        // the block's end; directory entries do not run across blocks.
        if (!readDirEntry(content.data() + blockStart, blockSize, offset - blockStart, entry))
            return EntryStep::Damaged;
        // Moved on before the entry is judged, as deleted entries with inode 0 still have a length
        // that leads to the next one.
        offset += entry.recordLength;
        const std::string_view name(reinterpret_cast<const char*>(entry.name), entry.nameLength);
        if (entry.inode == 0 || entry.nameLength == 0 || name == "." || name == "..")
            continue;
        return EntryStep::Entry;
    }
    return EntryStep::End;
}

// Reads the inodes of the coming entries into plannedInodeAt_ and returns each entry's inode with
// the offset just behind it. Reading them sorted by number turns many small jumps in the inode
// tables into a few longer reads. An empty result means nothing could be looked at from here.
std::vector<std::pair<std::uint64_t, std::uint32_t>> ExtPartitionCopy::readAheadInodes(
    const std::vector<std::uint8_t>& content, std::uint64_t size, std::uint64_t offset)
{
    if (inodesPerGroup_ == 0)
        return {};
    // The next entries up to a directory (where the entries name their
    // types), their inodes read in the inode tables' order.
    const bool typed = (Core::loadLittleEndian32(superblock_.data() + Sb::kIncompat) & Sb::kIncompatFileType) != 0;
    const std::size_t most = typed ? kPlannedEntries : kUntypedPlannedEntries;
    constexpr std::uint8_t kDirectoryType = 2;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    for (std::uint64_t at = offset; entries.size() < most;) {
        DirEntry entry;
        if (nextEntry(content, size, at, entry) != EntryStep::Entry)
            break;
        // Entered before the test for a folder, so the folder's own inode is among those read. The
        // names after it come later, as the walk descends first.
        entries.emplace_back(at, entry.inode);
        if (typed && entry.fileType == kDirectoryType)
            break;
    }
    // Inodes held already (a file of more than one name) are counted once more.
    std::vector<std::uint32_t> numbers;
    numbers.reserve(entries.size());
    for (const auto& entry : entries) {
        // An inode already in memory is not read again; its count of names goes up so that
        // readEntryInode keeps it until the last of them.
        const auto held = plannedInodeAt_.find(entry.second);
        if (held != plannedInodeAt_.end())
            ++held->second.entries;
        else
            numbers.push_back(entry.second);
    }
    std::sort(numbers.begin(), numbers.end());
    std::vector<std::uint32_t> names(numbers.size(), 1);
    std::size_t kept = 0;
    // Folds equal numbers of the sorted list into one with a count: 12, 12, 15 becomes 12 with two
    // names and 15 with one. kept never passes i, so the list can be rewritten in place.
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (kept != 0 && numbers[kept - 1] == numbers[i])
            ++names[kept - 1];
        else {
            names[kept] = 1;
            numbers[kept++] = numbers[i];
        }
    }
    numbers.resize(kept);
    const std::size_t inodeSize = inodeCache().getInodeSize();
    // Those held of a walk or check before are not read again.
    if (walkHoldings_ != nullptr) {
        // The numbers not found in the holdings move down to the front together with their name
        // counts, and just these are read from the disk below.
        std::size_t left = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            AheadInode inode{std::vector<std::uint8_t>(inodeSize), names[i]};
            if (takeHeldInode(numbers[i], inode.bytes.data()))
                plannedInodeAt_.emplace(numbers[i], std::move(inode));
            else {
                names[left] = names[i];
                numbers[left++] = numbers[i];
            }
        }
        numbers.resize(left);
    }
    std::vector<std::uint8_t> run;
    for (std::size_t i = 0; i < numbers.size();) {
        // Numbers close together in one group's table are one read.
        const std::uint32_t start = numbers[i];
        std::size_t j = i + 1;
        // Numbers start at 1, so one is subtracted to find the group: with 8192 inodes to a group,
        // 8192 is the last of group 0 and 8193 the first of group 1. The two lie in different
        // tables and cannot be one read.
        while (j < numbers.size() && numbers[j] - start < kInodeRunMost && numbers[j] - numbers[j - 1] <= kInodeGapMost &&
               (numbers[j] - 1) / inodesPerGroup_ == (start - 1) / inodesPerGroup_)
            ++j;
        const std::uint32_t count = numbers[j - 1] - start + 1;
        run.resize(std::size_t{count} * inodeSize);
        // A single inode is left to the ordinary way below. So is a run that could not be read as
        // a whole, which gives each of its inodes another chance alone.
        const bool together =
            count > 1 && inodeCache().readSourceInodes(inodesPerGroup_, start, count, run.data(), descriptorSize_);
        for (; i < j; ++i) {
            AheadInode inode{std::vector<std::uint8_t>(inodeSize), names[i]};
            // The run holds every inode from start to the last, including those in the gaps, so
            // the place follows from the number and not from the position in the list.
            if (together)
                std::memcpy(inode.bytes.data(), run.data() + std::size_t{numbers[i] - start} * inodeSize, inodeSize);
            bool read = together;
            try {
                read = read || readSourceInode(numbers[i], inode.bytes.data());
            } catch (const Disk::XDiskError&) {
                // Left for the walk to read at its entry, where it meets the failure.
                read = false;
            }
            if (read) {
                if (adding_)
                    walkHoldings_->holdInode(numbers[i], inode.bytes.data());
                plannedInodeAt_.emplace(numbers[i], std::move(inode));
            }
        }
    }
    return entries;
}

// Used by walks that plan no data. It returns the offset up to which inodes are now in memory, and
// the walk calls again once it gets there. A subfolder's walk clears what its parent had read;
// readEntryInode then falls back to reading the parent's remaining inodes singly.
std::uint64_t ExtPartitionCopy::readAheadEntries(const std::vector<std::uint8_t>& content, std::uint64_t size,
                                                 std::uint64_t offset)
{
    // The entries before are behind the walk.
    plannedInodeAt_.clear();
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> entries = readAheadInodes(content, size, offset);
    return entries.empty() ? offset : entries.back().first;
}

std::uint64_t ExtPartitionCopy::walkedSize(const std::uint8_t* directory,
                                           const std::vector<std::uint8_t>& content) const
{
    // Names go on in the blocks preallocated past the size.
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t stated = Core::loadLittleEndian32(directory + In::kSize);
    // With 4096-byte blocks and a stated size of 4096, content of 8192 bytes means a further block
    // was found past the size, and the walk covers all 8192. Otherwise the stated size is the
    // limit.
    return content.size() > (stated + blockSize - 1) / blockSize * blockSize ? content.size() : stated;
}

// Hands a folder read by the plan over to the walk and takes it out of the count of bytes held,
// which lets planMore read further ahead. Null means the plan did not get that far.
std::shared_ptr<const std::vector<std::uint8_t>> ExtPartitionCopy::takeAheadDirectory(std::uint32_t number)
{
    const auto found = aheadDirectories_.find(number);
    if (found == aheadDirectories_.end())
        return nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> content = std::move(found->second);
    aheadDirectories_.erase(found);
    aheadDirectoryBytes_ -= content->size();
    return content;
}

// Reads the next stretch of inodes for a folder being planned and notes how far they reach. Every
// failure is turned into false: the plan is only an advance look and must not end a walk that may
// not even get there.
bool ExtPartitionCopy::readPlannedInodes(PlanFrame& frame)
{
    try {
        const std::vector<std::pair<std::uint64_t, std::uint32_t>> entries =
            readAheadInodes(*frame.content, frame.size, frame.offset);
        if (entries.empty())
            return false;
        // The offset behind the last entry read. planMore asks for more once the frame reaches it.
        frame.inodesTo = entries.back().first;
        return true;
    } catch (...) {
        // The walk meets the failure at its entry.
        return false;
    }
}

// Runs ahead of the walk over the same tree in the same order and queues the blocks of the files
// to come. It works on an explicit stack, so it can stop at any entry and go on at the next call.
// Once planStopped_ is set it stays off for the rest of the walk, which then reads for itself.
void ExtPartitionCopy::planMore()
{
    const std::uint32_t blockSize = getBlockSize();
    // Goes on until enough blocks are queued or too many inodes or directory bytes are held. The
    // walk uses these up as it follows, so each call plans a little further.
    while (!planStopped_ && !planStack_.empty() && batch_->plannedBlocks() < kPlannedBatches * batchBlocks_ &&
           plannedInodeAt_.size() < kMostAheadInodes && aheadDirectoryBytes_ < kMostAheadDirectoryBytes) {
        // Adding to or removing from the stack can invalidate this reference, so each branch that
        // does so goes straight on to the next turn of the loop.
        PlanFrame& frame = planStack_.back();
        DirEntry entry;
        // Advanced on a copy, so that the frame stays in front of an entry the plan cannot accept.
        std::uint64_t after = frame.offset;
        const EntryStep step = nextEntry(*frame.content, frame.size, after, entry);
        if (step == EntryStep::End) {
            batch_->endGroup();
            planStack_.pop_back();
            continue;
        }
        // What the walk fails at stops the plan there: the walk meets it itself.
        if (step == EntryStep::Damaged || (frame.offset >= frame.inodesTo && !readPlannedInodes(frame))) {
            planStopped_ = true;
            break;
        }
        const auto found = plannedInodeAt_.find(entry.inode);
        if (found == plannedInodeAt_.end() || !restorableInode(found->second.bytes.data(), blockSize)) {
            planStopped_ = true;
            break;
        }
        frame.offset = after;
        const std::uint32_t number = entry.inode;
        const std::uint8_t* inode = found->second.bytes.data();
        const std::uint16_t mode = inodeMode(inode);
        if (isDirectoryMode(mode)) {
            // The walk goes into a folder before the names after it, and so does the plan.
            const bool met = visitedDirectories_.count(number) != 0 || aheadDirectories_.count(number) != 0 ||
                             std::any_of(planStack_.begin(), planStack_.end(),
                                         [number](const PlanFrame& f) { return f.number == number; });
            // A folder already walked, already read ahead or still open on the stack would be a
            // loop. The walk reports it as damage when it arrives; the plan just stops, or it
            // would go round without end.
            if (met || planStack_.size() >= static_cast<std::size_t>(kDeepestWalk)) {
                planStopped_ = true;
                break;
            }
            std::shared_ptr<const std::vector<std::uint8_t>> content = takeHeldDirectory(number);
            bool ok = content != nullptr;
            try {
                if (!ok)
                    content = std::make_shared<const std::vector<std::uint8_t>>(GetLinuxDirectory(inode, ok));
            } catch (...) {
                ok = false;
            }
            if (!ok) {
                planStopped_ = true;
                break;
            }
            const std::uint64_t size = walkedSize(inode, *content);
            // The content is kept both for the walk, under the folder's number, and in the frame
            // pushed below. The map takes its share before the frame moves the pointer away.
            aheadDirectoryBytes_ += content->size();
            aheadDirectories_.emplace(number, content);
            batch_->endGroup();
            planStack_.push_back({number, std::move(content), size, 0, 0});
            continue;
        }
        const bool linked = Core::loadLittleEndian16(inode + In::kLinks) >= 2;
        // A file of several names is planned once. seenInodes_ has those the walk has already met,
        // plannedLinked_ those queued but not yet reached; a second plan would leave blocks in the
        // batches that nobody takes.
        if (linked && (seenInodes_.count(number) != 0 || !plannedLinked_.insert(number).second))
            continue;
        // Planned as the walk moves data: a capture sends none for an empty file.
        const bool data = mode_ == WalkMode::Capture ? capturesData(inode)
                                                     : isRegular(mode) || !HasNoDataBlocks(inode, blockSize);
        if (!data)
            continue;
        try {
            if (mode_ == WalkMode::Capture) {
                // The position before the file's blocks are added becomes planFrom, and planTo is
                // set once they are in. startCrcsAhead compares the two with the range of a batch.
                PlannedCrc crc{number, batch_->plannedTotal(), 0, {}};
                if (planFile(inode, &crc.pieces)) {
                    crc.planTo = batch_->plannedTotal();
                    // Queued only if planFile accepted the file. The walk compares the front of
                    // this queue with each file it meets, so a name without planned blocks would
                    // hold up those behind it.
                    plannedFiles_.push_back(number);
                    plannedCrcs_.push_back(std::move(crc));
                }
            } else if (planFile(inode))
                plannedFiles_.push_back(number);
        } catch (const Disk::XDiskError&) {
            // A map that fails to read leaves the file to its own reads, which meet the failure.
        }
    }
}

// Gives the walk the inode of an entry, from what was read ahead if it is there, else from the
// holdings or the disk.
bool ExtPartitionCopy::readEntryInode(std::uint32_t number, std::uint8_t* inode)
{
    const auto found = plannedInodeAt_.find(number);
    if (found == plannedInodeAt_.end())
        return readSourceInode(number, inode);
    std::memcpy(inode, found->second.bytes.data(), inodeCache().getInodeSize());
    // Dropped once the walk has met each of its names.
    if (--found->second.entries == 0)
        plannedInodeAt_.erase(found);
    return true;
}

// Works out which blocks of a file are to be read and queues them as runs. For a capture it also
// notes the pieces the CRC covers, in the order they will be sent. False leaves the file out of
// the plan, and nothing of it has been queued then.
bool ExtPartitionCopy::planFile(const std::uint8_t* inode,
                                std::vector<std::pair<std::uint64_t, std::uint64_t>>* crcPieces)
{
    const std::uint32_t blockSize = getBlockSize();
    // The disk copy reads every block mapped; the capture those of written
    // extents within the file's size.
    const bool capture = mode_ == WalkMode::Capture;
    const std::uint64_t size = InodeFileSize(inode);
    // For a capture of 10000 bytes with 4096-byte blocks this is 3. In the other mode there is no
    // limit, and blocks mapped past the size are planned too.
    const std::uint64_t readBlocks = capture ? (size + blockSize - 1) / blockSize : ~std::uint64_t{0};
    // The bytes the capture sends from logical block on (count blocks, none past the size).
    const auto piece = [&](std::uint64_t block, std::uint64_t logical, std::uint64_t count) {
        // The last block counts only up to the file's size: with 10000 bytes, block 2 of the file
        // gives min(4096, 10000 - 8192) = 1808 bytes.
        const std::uint64_t bytes = std::min(count * blockSize, size - logical * blockSize);
        if (crcPieces == nullptr || bytes == 0)
            return;
        auto& pieces = *crcPieces;
        // A piece is lengthened only if the one before ends on a whole block and the new block
        // follows it on the disk. Zeros join with zeros alone. Fewer pieces mean fewer checks when
        // the batch is there.
        if (!pieces.empty() && pieces.back().first != kZeroPiece && block != kZeroPiece &&
            pieces.back().second % blockSize == 0 && pieces.back().first + pieces.back().second / blockSize == block)
            pieces.back().second += bytes;
        else if (!pieces.empty() && pieces.back().first == kZeroPiece && block == kZeroPiece)
            pieces.back().second += bytes;
        else
            pieces.emplace_back(block, bytes);
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    std::uint64_t blocks = 0;
    bool fits = true;
    const auto add = [&](std::uint64_t first, std::uint64_t count) {
        // Damage is left for the file's own reads to meet.
        blocks += count;
        // first is compared before it is subtracted, as the unsigned difference would wrap for a
        // block beyond the volume. A file of too many bytes or too many scattered runs is left to
        // be read by itself.
        if (first >= sourceBlocks_ || count > sourceBlocks_ - first || blocks * blockSize > kMostBatchedFileBytes ||
            runs.size() >= kMostBatchedRuns) {
            fits = false;
            return;
        }
        if (!runs.empty() && runs.back().first + runs.back().second == first)
            runs.back().second += count;
        else
            runs.emplace_back(first, count);
    };
    if ((Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0) {
        const ExtentWalk walked = walkExtents(
            inode + In::kBlock, blockSize, sourceBlocks_,
            sourceNodes(),
            [&](const Extent& extent) {
                if (capture && extent.logical >= readBlocks)
                    return true;
                const std::uint64_t n = std::min<std::uint64_t>(extent.length, readBlocks - extent.logical);
                // An unwritten extent is sent as zeros, so it counts for the CRC, but its blocks
                // are not read: what lies there is not the file's data.
                if (capture && extent.rawLength > kUninitialisedLength) {
                    piece(kZeroPiece, extent.logical, n);
                    return true;
                }
                piece(extent.start, extent.logical, n);
                add(extent.start, n);
                // False ends the extent walk early. The result is then not Done, and the file is
                // refused below.
                return fits;
            });
        if (walked != ExtentWalk::Done)
            return false;
    } else {
        const std::uint64_t p = blockSize / 4;
        // The file's blocks mapped before the pointer met.
        std::uint64_t logical = 0;
        const std::function<void(std::uint32_t, int)> mapped = [&](std::uint32_t block, int level) {
            if (!fits || logical >= readBlocks)
                return;
            if (block == 0) {
                // A missing pointer stands for a hole of all it would map. With 4096-byte blocks p
                // is 1024, which makes 1, 1024, 1048576 or 1073741824 blocks for levels 0 to 3.
                // Holes add no CRC piece, as they are sent as skips.
                logical += level == 0 ? 1 : level == 1 ? p : level == 2 ? p * p : p * p * p;
                return;
            }
            if (level == 0) {
                piece(block, logical, 1);
                add(block, 1);
                ++logical;
                return;
            }
            if (block >= sourceBlocks_) {
                fits = false;
                return;
            }
            std::vector<std::uint8_t> entries(blockSize);
            ReadBlock(kSourceSide, block, entries.data(), 1);
            for (std::uint64_t i = 0; i < p && fits; ++i)
                mapped(Core::loadLittleEndian32(entries.data() + 4 * i), level - 1);
        };
        for (int slot = 0; slot < In::kDirectSlots; ++slot)
            mapped(inodePointer(inode, slot), 0);
        // The slots after the direct ones hold the single, double and triple indirect pointers.
        // Taking them in this order keeps logical, and with it the CRC pieces, in file order.
        for (int level = 1; level <= 3; ++level)
            mapped(inodePointer(inode, In::kIndirectSlot + level - 1), level);
    }
    if (!fits || runs.empty())
        return false;
    // Queued only after the whole map has been gone through. A file refused halfway would
    // otherwise leave part of its blocks in the plan.
    for (const auto& [first, count] : runs)
        batch_->plan(first, count);
    return true;
}

// Files are queued in walk order, so only the front can match. A file that was not planned leaves
// the queue as it is, and the next planned one still finds itself in front.
bool ExtPartitionCopy::takePlanned(std::uint32_t number)
{
    if (plannedFiles_.empty() || plannedFiles_.front() != number)
        return false;
    plannedFiles_.pop_front();
    return true;
}

// Gives a pointer to as many of the wanted blocks as the batch has in a row, and their number,
// which may be less than count; 0 means they are not held. The pointer is good only until another
// batch takes the buffer.
std::uint64_t ExtPartitionCopy::takeBatched(std::uint64_t first, std::uint64_t count, const std::uint8_t*& data)
{
    // The CRCs taken ahead read the batch: done before another is read.
    if (crcsAhead_ && batch_->heldBlock(first) == nullptr)
        finishCrcsAhead();
    // A failed read is reported to the batch as false and not thrown. Batches hold blocks of
    // several files along with gaps between them, so one bad block must not end the walk at a file
    // that does not own it.
    const auto read = [this](std::uint64_t at, std::uint64_t n, std::uint8_t* buffer) {
        try {
            readSourceOnce(at, buffer, static_cast<std::uint32_t>(n));
            return true;
        } catch (const Disk::XDiskError&) {
            return false;
        }
    };
    const std::uint64_t held = batch_->take(first, count, data, read);
    // A batch read: the CRCs of the capture's files it holds whole are taken ahead.
    if (batch_->batches() != crcBatch_ && !plannedCrcs_.empty())
        startCrcsAhead();
    return held;
}

// Like takeBatched, but it does not come back with nothing: blocks not held are read into spare
// and data points there. A failure of that read is let through, as the blocks are now the file's
// own.
std::uint64_t ExtPartitionCopy::batchedBlocks(std::uint64_t first, std::uint64_t count, std::uint8_t* spare,
                                              const std::uint8_t*& data)
{
    if (const std::uint64_t held = takeBatched(first, count, data))
        return held;
    // What the batch does not hold (a block that failed to read) is read alone.
    readSourceOnce(first, spare, static_cast<std::uint32_t>(count));
    data = spare;
    return count;
}

// Returns the blocks as one stretch of memory, either directly from the batch or window or
// gathered in out. Callers must use the returned pointer, since out is filled only when the data
// had to be put together.
const std::uint8_t* ExtPartitionCopy::readCapturedData(std::uint64_t first, std::uint8_t* out, std::uint32_t count,
                                                        std::uint64_t runEnd)
{
    if (!batchedFile_)
        return readFileData(first, out, count, runEnd);
    const std::uint64_t blockSize = getBlockSize();
    const std::uint8_t* data = nullptr;
    std::uint64_t held = takeBatched(first, count, data);
    if (held == count)
        return data;
    // Across the end of a batch, or where a block failed to read: in pieces.
    for (std::uint64_t done = 0; done < count; done += held) {
        // The first round uses what the call above has already found. Later rounds ask for the
        // rest: for 7 blocks of which 3 were held, the second asks for 4 starting at first + 3.
        if (done != 0)
            held = takeBatched(first + done, count - done, data);
        if (held == 0) {
            const auto rest = static_cast<std::uint32_t>(count - done);
            data = readFileData(first + done, out + done * blockSize, rest, runEnd);
            held = rest;
        }
        // readFileData may have read straight into the right place, in which case there is nothing
        // to move.
        if (data != out + done * blockSize)
            std::memmove(out + done * blockSize, data, static_cast<std::size_t>(held * blockSize));
    }
    return out;
}

// Walks one folder and, by calling itself, all below it. For each name it reads the inode, sends
// its record or copies the file, and counts its sectors. False means damage, and it passes up
// through every level to DumpLinuxPartition, which raises the error.
bool ExtPartitionCopy::ProcessDirectoryInode(const std::uint8_t* directory, const std::string& path,
                                             std::uint32_t number)
{
    Core::TraceScope scope(kClassName, "ProcessDirectoryInode");
    // A directory met twice, or too deep a tree, is a damaged filesystem.
    if (!visitedDirectories_.insert(number).second || depth_ >= kDeepestWalk)
        return false;
    // The folder as the plan read it ahead, else read now.
    std::shared_ptr<const std::vector<std::uint8_t>> content = takeAheadDirectory(number);
    if (!content)
        content = takeHeldDirectory(number);
    if (!content) {
        bool ok = false;
        auto read = std::make_shared<const std::vector<std::uint8_t>>(GetLinuxDirectory(directory, ok));
        if (!ok)
            return false;
        content = std::move(read);
        if (adding_)
            walkHoldings_->holdDirectory(number, content);
    }
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t size = walkedSize(directory, *content);
    const bool copyPass = isCopyPass();
    // Each level has its own inode buffer. The call for a subfolder is given this one as its
    // directory, so a shared buffer would be overwritten by the first child.
    std::vector<std::uint8_t> inode(inodeCache().getInodeSize());
    std::uint64_t offset = 0;
    // The entries before plannedTo have their inodes read ahead (a walk that plans no data).
    std::uint64_t plannedTo = 0;
    // A disk copy into larger blocks reads its files its own way.
    const bool planning =
        copyPass && mode_ != WalkMode::Sizing && batch_ != nullptr &&
        (mode_ != WalkMode::DiskCopy || superBlockBlockSize(newFileSystem().superBlock()) == blockSize);
    // The plan starts at the walk's first folder and runs ahead of it from there.
    if (planning && !planStarted_) {
        planStarted_ = true;
        // Only the first folder walked starts the plan. Those below are reached by planMore
        // itself, and a second start would queue their files twice.
        planStack_.push_back({number, content, size, 0, 0});
    }
    for (;;) {
        const std::uint64_t at = offset;
        DirEntry entry;
        const EntryStep step = nextEntry(*content, size, offset, entry);
        if (step == EntryStep::Damaged)
            return false;
        if (step == EntryStep::End)
            break;
        if (planning)
            planMore();
        else if (at >= plannedTo)
            plannedTo = readAheadEntries(*content, size, at);
        const std::string name(reinterpret_cast<const char*>(entry.name), entry.nameLength);
        // Three ways for an entry to end the walk: its inode cannot be had, its type cannot be
        // restored, or one of its attributes keeps the value in another inode, whose number would
        // mean nothing on the restored volume.
        if (!readEntryInode(entry.inode, inode.data()) || !restorableInode(inode.data(), blockSize) ||
            valueInInode(inode.data()))
            return false;
        const std::string child = path + "/" + name;
        if (child.size() > kLongestPath)
            return false;
        const std::uint16_t mode = inodeMode(inode.data());
        fileBegins(child, InodeFileSize(inode.data()));
        bool further = false;
        // Folders are left out because their link count comes from "." and the ".." of their
        // children, not from further names. For other inodes the first name met carries the data,
        // and each later one is marked as a further name.
        if (!isDirectoryMode(mode) && Core::loadLittleEndian16(inode.data() + In::kLinks) >= 2)
            further = !seenInodes_.insert(entry.inode).second;
        const std::uint64_t sectors = allocatedSectors(inode.data());
        if (mode_ == WalkMode::Capture) {
            CopyAclBlockToFile(inode.data());
            inodeCache().CopyInodeToFile(entry.inode, number, inode.data(), child, further);
        }
        if (isDirectoryMode(mode)) {
            if (mode_ == WalkMode::DiskCopy && copyPass)
                copyDirectory(number, entry.inode, name, inode.data());
            ++depth_;
            const bool walked = ProcessDirectoryInode(inode.data(), child, entry.inode);
            --depth_;
            if (!walked)
                return false;
        } else if (mode_ == WalkMode::Capture && copyPass && !further && capturesData(inode.data())) {
            // Set for just this one file. Data that was not planned has to go through the window,
            // as the batch would not have it.
            batchedFile_ = takePlanned(entry.inode);
            sendFileData(inode.data(), entry.inode);
            batchedFile_ = false;
        } else if (mode_ == WalkMode::DiskCopy && copyPass) {
            batchedFile_ = !further && takePlanned(entry.inode);
            // Called for further names as well, unlike in a capture, where the inode record alone
            // carries them. A further name is not looked for in the plan, which has the file once.
            CopyExt2File(number, entry.inode, name, inode.data(), further);
            batchedFile_ = false;
        }
        // Both passes count the same allocated sectors for a name, so the progress ends at the
        // size worked out before. A file with two names counts twice in either.
        if (copyPass)
            fileSectorsDone(sectors);
        else
            sizingTotal += sectors;
        fileEnds();
    }
    return true;
}

// Reads a folder's content whole. ok becomes true only if the map could be followed and agrees
// with the size; callers must discard the content when it is false. Holes are left as zeros, which
// nextEntry recognises.
std::vector<std::uint8_t> ExtPartitionCopy::GetLinuxDirectory(const std::uint8_t* directory, bool& ok)
{
    Core::TraceScope scope(kClassName, "GetLinuxDirectory");
    ok = false;
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t size = Core::loadLittleEndian32(directory + In::kSize);
    const std::uint64_t blocks = (size + blockSize - 1) / blockSize;
    // Checked before the memory is asked for, since a damaged size could call for gigabytes. A
    // folder cannot have more blocks than the volume either.
    if (size > kLargestDirectory || blocks > sourceBlocks_)
        raiseSystemError(static_cast<int>(ERROR_LINUX_DIRECTORY_TOO_LARGE_TO_PROCESS), static_cast<int>(size), 0);
    std::vector<std::uint8_t> content(static_cast<std::size_t>(blocks * blockSize), 0);
    // Every directory holds "." and ".."; one that maps blocks beyond its
    // size would lose their names.
    if (blocks == 0)
        return content;
    if ((Core::loadLittleEndian32(directory + In::kFlags) & In::kFlagExtents) != 0) {
        const ExtentWalk walked = walkExtents(
            directory + In::kBlock, blockSize, sourceBlocks_,
            sourceNodes(),
            [&](const Extent& extent) {
                // An extent past the stated size is refused and not ignored, as the blocks there
                // could hold names. The check also keeps the copy below within content.
                if (std::uint64_t{extent.logical} + extent.length > blocks)
                    return false;
                // Read once, past the disk cache: its read-on would bring in the files' data behind.
                std::uint8_t* into = content.data() + std::uint64_t{extent.logical} * blockSize;
                // The folder's blocks may already lie in a window or transfer read for file data,
                // and then the disk is not asked again.
                if (!copyHeldData(extent.start, extent.length, into))
                    readSourceOnce(extent.start, into, extent.length);
                return true;
            });
        ok = walked == ExtentWalk::Done;
        return content;
    }
    const std::uint32_t p = blockSize / 4;
    // Blocks a kernel preallocated past the size, as many as the superblock
    // allows: e2fsck reads them as the directory's, and an index may name them.
    const std::uint64_t mapped = blocks + superblock_[Sb::kPreallocDirectoryBlocks];
    content.resize(static_cast<std::size_t>(mapped * blockSize), 0);
    std::uint64_t gathered = 0;
    // The number of blocks to keep. It starts at the stated size and grows when a block is found
    // in a slot behind it, so empty slots at the end are cut off again.
    std::uint64_t last = blocks;
    // Takes the pointer for the next slot. Zero is a hole and still uses up the slot, otherwise
    // all later blocks would move forward. Once all slots are looked at, further pointers are
    // accepted and ignored.
    const auto readInto = [&](std::uint32_t pointer) {
        if (gathered < mapped) {
            if (pointer >= sourceBlocks_)
                return false;
            if (pointer != 0) {
                ReadBlock(kSourceSide, pointer, content.data() + gathered * blockSize, 1);
                last = std::max(last, gathered + 1);
            }
            ++gathered;
        }
        return true;
    };
    // Pointer blocks met, also those a kernel left holding no block (a
    // directory that shrank keeps them, and e2fsck counts them its own).
    std::uint64_t pointerBlocks = 0;
    const auto pointerBlock = [&](std::uint32_t block, std::vector<std::uint8_t>& buffer) {
        // The buffer is zeroed first, so a missing pointer block reads as pointers to nothing, and
        // the loops below can go over it like any other.
        buffer.assign(blockSize, 0);
        if (block >= sourceBlocks_)
            return false;
        if (block != 0) {
            ReadBlock(kSourceSide, block, buffer.data(), 1);
            ++pointerBlocks;
        }
        return true;
    };
    for (int slot = 0; slot < In::kDirectSlots; ++slot)
        if (!readInto(inodePointer(directory, slot)))
            return content;
    std::vector<std::uint8_t> single;
    std::vector<std::uint8_t> twice;
    if (!pointerBlock(inodePointer(directory, In::kIndirectSlot), single))
        return content;
    for (std::uint32_t i = 0; i < p; ++i)
        if (!readInto(Core::loadLittleEndian32(single.data() + 4 * i)))
            return content;
    if (!pointerBlock(inodePointer(directory, In::kDoubleSlot), twice))
        return content;
    // Goes through the whole table even when all slots are filled, because the pointer blocks met
    // on the way are needed for the count at the end.
    for (std::uint32_t i = 0; i < p; ++i) {
        if (!pointerBlock(Core::loadLittleEndian32(twice.data() + 4 * i), single))
            return content;
        for (std::uint32_t k = 0; k < p; ++k)
            if (!readInto(Core::loadLittleEndian32(single.data() + 4 * k)))
                return content;
    }
    // The direct, single and double pointers reach 12 + 1024 + 1048576 blocks with 4096-byte
    // blocks. A folder stating more than its pointers reach is refused, not cut short.
    if (gathered < blocks)
        raiseSystemError(static_cast<int>(ERROR_LINUX_DIRECTORY_TOO_LARGE_TO_PROCESS), static_cast<int>(size),
                         static_cast<int>(gathered * blockSize));
    content.resize(static_cast<std::size_t>(last * blockSize));
    // More blocks than those read and their pointer blocks: some lie beyond them.
    const std::uint64_t held =
        last + pointerBlocks + (Core::loadLittleEndian32(directory + In::kFileAcl) != 0 ? 1 : 0);
    // With 2 blocks kept, no pointer blocks and no attribute block, an inode of 16 sectors has 16
    // / 8 = 2 blocks and agrees. At 24 sectors it owns a third block this reading did not find,
    // whose names would be missing.
    ok = allocatedSectors(directory) / (blockSize / 512) <= held;
    return content;
}

// Looks for such attributes in both places they are kept: the space behind the inode's base part
// and the separate attribute block. An attribute block that is missing or unsound gives false, as
// it is not sent either.
bool ExtPartitionCopy::valueInInode(const std::uint8_t* inode)
{
    constexpr std::uint32_t kAttributeMagic = 0xEA020000;
    constexpr std::size_t kBlockHead = 32;
    const std::size_t inodeSize = inodeCache().getInodeSize();
    if (inodeSize > In::kBaseSize + 4) {
        // The field at the start of the larger part tells how much of it is taken by further inode
        // fields; the attributes follow. With a base of 128 and a value of 32 the magic is looked
        // for at 160.
        const std::size_t at = In::kBaseSize + Core::loadLittleEndian16(inode + In::kBaseSize);
        // The offset comes from the disk, so it is compared with the inode's size before the four
        // bytes are read.
        if (at + 4 <= inodeSize && Core::loadLittleEndian32(inode + at) == kAttributeMagic &&
            attributeNamesInode(inode + at + 4, inode + inodeSize))
            return true;
    }
    if (Core::loadLittleEndian32(inode + In::kFileAcl) == 0)
        return false;
    std::vector<std::uint8_t> data(getSourceBlockSize());
    return readAttributeBlock(inode, data.data()) &&
           attributeNamesInode(data.data() + kBlockHead, data.data() + data.size());
}

// Reads the inode's attribute block and tells whether it can be used. It gives false when there is
// none, when the volume does not have the feature, when the number lies outside the volume's data
// or when the content is unsound. The walk treats these alike.
bool ExtPartitionCopy::readAttributeBlock(const std::uint8_t* inode, std::uint8_t* data)
{
    const std::uint32_t block = Core::loadLittleEndian32(inode + In::kFileAcl);
    // Without ext_attr an attribute block is none: e2fsck clears the inode's pointer.
    if (block == 0 || (Core::loadLittleEndian32(superblock_.data() + Sb::kCompat) & Sb::kCompatExtAttr) == 0)
        return false;
    if (block < Core::loadLittleEndian32(superblock_.data() + Sb::kFirstDataBlock) || block >= sourceBlocks_)
        return false;
    ReadBlock(kSourceSide, block, data, 1);
    return soundAttributeBlock(data, getSourceBlockSize());
}

// Sends an attribute block behind its own number in four bytes. Many inodes can share one block,
// so its number is remembered and it goes out once. The sizing pass sends nothing.
void ExtPartitionCopy::CopyAclBlockToFile(const std::uint8_t* inode)
{
    const std::uint32_t block = Core::loadLittleEndian32(inode + In::kFileAcl);
    if (!isCopyPass() || block == 0 || sentAttributeBlocks_.count(block) != 0)
        return;
    const std::uint32_t blockSize = getBlockSize();
    std::vector<std::uint8_t> data(4 + blockSize);
    Core::storeLittleEndian32(data.data(), block);
    // The restore gives an inode whose block is not sent no attribute block.
    if (!readAttributeBlock(inode, data.data() + 4))
        return;
    sendSimple(kRecordAttributeBlock, data.data(), static_cast<std::uint16_t>(data.size()), true);
    // Noted only after it was sent. A block that could not be used is not in the set, so each
    // inode naming it has it examined again.
    sentAttributeBlocks_.insert(block);
}

// Sends the gathered bytes as one data record and adds them to the file's CRC in the same step, so
// that the CRC follows the order of the records. With nothing gathered no empty record is written.
void ExtPartitionCopy::flushPending(Crc32Accumulator& crc)
{
    if (pending_.empty())
        return;
    crc.update(pending_.data(), static_cast<std::int32_t>(pending_.size()));
    sendSimple(kRecordData, pending_.data(), static_cast<std::uint16_t>(pending_.size()), true);
    pending_.clear();
}

// Reads blocks of a file with as few disk reads as it can: from the window if they are in it, then
// from transfers read ahead, then through a new window, and last by themselves. runEnd is where
// the file's consecutive blocks end, and nothing is read ahead beyond it. The returned pointer is
// good until the next read.
const std::uint8_t* ExtPartitionCopy::readFileData(std::uint64_t first, std::uint8_t* out, std::uint32_t count,
                                                   std::uint64_t runEnd)
{
    const std::uint64_t blockSize = getBlockSize();
    if (first >= windowFirst_ && first + count <= windowFirst_ + windowBlocks_)
        return window_.data() + (first - windowFirst_) * blockSize;
    if (const std::uint8_t* ahead = readAheadData(first, out, count))
        return ahead;
    const std::uint64_t least = std::max<std::uint64_t>(1, kLeastWindowBytes / blockSize);
    const std::uint64_t most = std::max<std::uint64_t>(least, kMostWindowBytes / blockSize);
    // A read at or a little past the window's end goes on forward: the next window is larger.
    const bool onward = windowBlocks_ != 0 && first >= windowFirst_ && first <= windowFirst_ + 2 * windowBlocks_;
    // With 4096-byte blocks a jump gives 16 blocks, and each read going on forward gives 32, 64
    // and so on up to 1024. Scattered small files thus cost little reading in vain.
    windowSize_ = onward ? std::min(most, 2 * windowSize_) : least;
    Disk::BlockDevice& device = *getSourceDevice();
    const std::uint64_t deviceBlocks = device.getBlockCount() * device.getBytesPerBlock() / blockSize;
    // The volume's own count may exceed the device, so both limit how far is read.
    const std::uint64_t end = std::min({sourceBlocks_, deviceBlocks, std::max(runEnd, first + count)});
    const std::uint64_t blocks = first < end ? std::min(std::max<std::uint64_t>(count, windowSize_), end - first) : 0;
    // Marked as empty before the buffer is touched. If the read below fails halfway, the old
    // numbers would otherwise vouch for content that is gone.
    windowBlocks_ = 0;
    // Reads that kept going on at the largest window go on from transfers
    // read ahead, so that the disk reads while the data is moved.
    if (onward && windowSize_ == most && count < most && first < end) {
        startReadAhead(first, end);
        if (const std::uint8_t* ahead = readAheadData(first, out, count))
            return ahead;
    }
    if (blocks >= count && count < most) {
        if (window_.size() < blocks * blockSize)
            window_.resize(blocks * blockSize);
        try {
            readSourceOnce(first, window_.data(), static_cast<std::uint32_t>(blocks));
            windowFirst_ = first;
            windowBlocks_ = blocks;
            return window_.data();
        } catch (const Disk::XDiskError&) {
            // Blocks the file does not own may fail to read: the file's own are read alone.
        }
    }
    // The last resort asks for just the wanted blocks. A failure here does concern the file, and
    // so it is not caught.
    ReadBlock(kSourceSide, static_cast<std::uint32_t>(first), out, count);
    return out;
}

// Copies blocks that are already in memory and answers false if they are not all there. It starts
// no reading and moves neither window nor queue, so the order of a file's reads is not disturbed.
bool ExtPartitionCopy::copyHeldData(std::uint64_t first, std::uint64_t count, std::uint8_t* out) const
{
    const std::uint64_t blockSize = getBlockSize();
    const auto holds = [&](std::uint64_t from, std::uint64_t blocks) {
        // Written with subtractions that cannot wrap, as first is known to be at or past from.
        // With 10 blocks held from 100, five blocks from 105 fit (5 <= 10 - 5), while six do not.
        return blocks != 0 && first >= from && count <= blocks && first - from <= blocks - count;
    };
    const std::uint8_t* from = nullptr;
    if (aheadAt_.data != nullptr && holds(aheadAt_.first, aheadAt_.count))
        from = aheadAt_.data + (first - aheadAt_.first) * blockSize;
    else if (holds(windowFirst_, windowBlocks_))
        from = window_.data() + (first - windowFirst_) * blockSize;
    if (from == nullptr)
        return false;
    std::memcpy(out, from, static_cast<std::size_t>(count * blockSize));
    return true;
}

// Starts a queue for the blocks from first up to end. The old one is dropped first, since that
// sets the fields back to zero; no transfer is handed out yet, and readAheadData queues the first
// ones.
void ExtPartitionCopy::startReadAhead(std::uint64_t first, std::uint64_t end)
{
    const std::uint64_t blockSize = getBlockSize();
    if (!ahead_)
        ahead_ = std::make_unique<Disk::ReadAheadTransfers>(
            sourceReadsPastCache(), blockSize, std::max<std::uint64_t>(1, Disk::kReadAheadTransferBytes / blockSize));
    dropReadAhead();
    aheadEnd_ = first;
    aheadLimit_ = end;
    aheadAt_.first = first;
}

ExtPartitionCopy::WalkReadsDropped::~WalkReadsDropped()
{
    // The thread must be through before the batch is cleared below, as it reads from its buffer.
    // This runs on a normal end as well as on an exception.
    copy.finishCrcsAhead();
    copy.walkHoldings_ = nullptr;
    copy.holding_ = false;
    copy.adding_ = false;
    copy.takenWalk_.reset();
    if (copy.batch_)
        copy.batch_->clear();
    copy.dropReadAhead();
    if (INodeCache* cache = copy.getInodeCache())
        cache->dropTableAhead();
}

// With aheadLimit_ at 0 the reading ahead is off, and readAheadData answers null until
// startReadAhead sets a new end.
void ExtPartitionCopy::dropReadAhead() noexcept
{
    if (ahead_)
        ahead_->clear();
    aheadAt_ = {};
    aheadEnd_ = 0;
    aheadLimit_ = 0;
}

// Serves blocks from the queued transfers, which come strictly in order. It returns a pointer into
// the transfer where the blocks lie in one, else gathers them in out. Null means the caller has to
// read otherwise; the queue is then gone.
const std::uint8_t* ExtPartitionCopy::readAheadData(std::uint64_t first, std::uint8_t* out, std::uint32_t count)
{
    if (!ahead_ || aheadLimit_ == 0)
        return nullptr;
    // Only blocks at or past the one handed out, within those queued or to queue.
    if (first < aheadAt_.first || first + count > aheadLimit_) {
        dropReadAhead();
        return nullptr;
    }
    const std::uint64_t blockSize = getBlockSize();
    const std::uint64_t units = ahead_->transferUnits();
    // Far past what is read ahead: a jump, not a run going on.
    if (first >= aheadEnd_ + units) {
        dropReadAhead();
        return nullptr;
    }
    // With a transfer of blocks 1000 to 1255 in hand, a request for 10 blocks from 1250 copies 6,
    // takes the next transfer and copies the other 4. Then out is returned, because no single
    // transfer holds them all.
    std::uint64_t at = first;
    bool copied = false;
    try {
        for (;;) {
            const std::uint64_t handedEnd = aheadAt_.first + aheadAt_.count;
            if (at >= aheadAt_.first && at < handedEnd) {
                const std::uint8_t* from = aheadAt_.data + (at - aheadAt_.first) * blockSize;
                if (first + count <= handedEnd) {
                    if (!copied)
                        return from;
                    std::memcpy(out + (at - first) * blockSize, from, (first + count - at) * blockSize);
                    return out;
                }
                // The blocks at the transfer's end go before the next transfer takes its place.
                std::memcpy(out + (at - first) * blockSize, from, (handedEnd - at) * blockSize);
                at = handedEnd;
                copied = true;
            }
            // The queue kept as long as the transfers the reader holds at once.
            const std::uint64_t want = std::min(aheadLimit_, std::max(at, handedEnd) + kReadAheadDepth * units);
            // Queued in whole transfers except at the end of the run, where the last is shorter.
            // Nothing is queued past aheadLimit_.
            while (aheadEnd_ < want) {
                const std::uint64_t n = std::min(units, want - aheadEnd_);
                ahead_->add(aheadEnd_, n);
                aheadEnd_ += n;
            }
            // Also passes over transfers the request has skipped: the loop takes the next until
            // the wanted block lies in it.
            if (!ahead_->next(aheadAt_)) {
                dropReadAhead();
                return nullptr;
            }
        }
    } catch (const Disk::XDiskError&) {
        // Read again without the transfers: the file's own blocks alone where others fail.
        dropReadAhead();
        return nullptr;
    }
}

// Records a hole of count blocks, choosing a record by size. A hole of none writes nothing, which
// leaves the value 0 in the short record free for another meaning.
void ExtPartitionCopy::SkipBlocks(std::uint64_t count)
{
    if (count == 0)
        return;
    if (journalCopy_)
        raiseTraverse();
    if (count <= 0x10000) {
        std::uint8_t head[kRecordHeadLength];
        // The two bytes hold the low 16 bits: 300 becomes 0x01 and 0x2C, and 65536 becomes 0 and
        // 0. A reader must take 0 as 65536, which is unambiguous since a count of 0 is never
        // written.
        encodeRecordHead(
            {kRecordSkip, 0, RECORD_MAGIC, 0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)},
            head);
        writeRecord(head, nullptr, 0, false);
        return;
    }
    // Holes this long are recorded in an image alone; for another destination no record is made.
    if (!destinationIsImage())
        return;
    // Written as they stand: the count takes the magic's place, or follows a head without one.
    std::uint8_t record[kRecordHeadLength + 8] = {};
    if (count <= 0xFFFFFFFFu) {
        encodeRecordHead({kRecordLongSkip, 0, static_cast<std::uint32_t>(count), 0}, record);
        writeRawRecord(record, kRecordHeadLength);
        return;
    }
    encodeRecordHead({kRecordHugeSkip, 0, 0, 8}, record);
    // The count follows the head as eight bytes, low half first.
    Core::storeLittleEndian32(record + kRecordHeadLength, static_cast<std::uint32_t>(count));
    Core::storeLittleEndian32(record + kRecordHeadLength + 4, static_cast<std::uint32_t>(count >> 32));
    writeRawRecord(record, sizeof record);
}

// Sends the blocks a list of pointers maps and moves position along. Used for the direct pointers
// in the inode and for each lowest pointer block, so position and size carry the file's state from
// one list to the next.
void ExtPartitionCopy::CopyBlockListToFile(const std::uint8_t* pointers, std::uint32_t count, std::uint64_t size,
                                           std::uint64_t& position, Crc32Accumulator& crc)
{
    const std::uint32_t blockSize = getBlockSize();
    std::vector<std::uint8_t> block(blockSize);
    std::uint64_t runNext = 0;
    std::uint64_t runEnd = 0;
    std::uint32_t i = 0;
    while (i < count && position < size) {
        const std::uint32_t pointer = Core::loadLittleEndian32(pointers + 4 * i);
        if (pointer == 0) {
            // The bytes gathered so far lie before the hole, so they must go out before its skip
            // record.
            flushPending(crc);
            std::uint32_t run = 0;
            while (i + run < count && Core::loadLittleEndian32(pointers + 4 * (i + run)) == 0)
                ++run;
            SkipBlocks(run);
            // May go past size when the hole runs beyond the file's end. That ends this loop and
            // those of the callers.
            position += std::uint64_t{run} * blockSize;
            i += run;
            continue;
        }
        if (pointer >= sourceBlocks_)
            raiseTraverse();
        // The blocks the pointers map one after another from this one.
        if (pointer != runNext || pointer >= runEnd) {
            runEnd = pointer;
            // Pointers 50, 51, 52, 90 give a runEnd of 53 at the first block. It is worked out
            // again only when the run is left, so a long list is not searched for every block.
            for (std::uint32_t k = i; k < count && Core::loadLittleEndian32(pointers + 4 * k) == runEnd; ++k)
                ++runEnd;
        }
        runNext = std::uint64_t{pointer} + 1;
        const std::uint8_t* read = readCapturedData(pointer, block.data(), 1, runEnd);
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, size - position));
        pending_.insert(pending_.end(), read, read + take);
        position += take;
        if (pending_.size() >= kRecordDataMax)
            flushPending(crc);
        ++i;
    }
    // Nothing stays pending when a list is done. copyIndirectToFile can therefore write a skip
    // right after without flushing first.
    flushPending(crc);
}

// Follows a pointer block down to the lists of level 1. Like the list itself it stops once
// position reaches size, so pointers behind the file's end are not followed.
void ExtPartitionCopy::copyIndirectToFile(std::uint32_t block, int level, std::uint64_t size, std::uint64_t& position,
                                          Crc32Accumulator& crc)
{
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t p = blockSize / 4;
    std::vector<std::uint8_t> pointers(blockSize, 0);
    if (block != 0) {
        if (block >= sourceBlocks_)
            raiseTraverse();
        ReadBlock(kSourceSide, block, pointers.data(), 1);
    } else if (level < 3) {
        // A missing pointer block is one hole of everything it would map.
        const std::uint64_t blocks = level == 1 ? p : p * p;
        SkipBlocks(blocks);
        position += blocks * blockSize;
        return;
    }
    if (level == 1) {
        CopyBlockListToFile(pointers.data(), static_cast<std::uint32_t>(p), size, position, crc);
        return;
    }
    for (std::uint32_t i = 0; i < p && position < size; ++i)
        copyIndirectToFile(Core::loadLittleEndian32(pointers.data() + 4 * i), level - 1, size, position, crc);
}

// Sends a file's content in order as data and skip records, whichever way its blocks are mapped.
// The CRC covers the data, and the zeros of unwritten extents, but not the skipped holes. planFile
// has to list the same bytes for the CRC taken ahead.
void ExtPartitionCopy::CopyDataToFile(const std::uint8_t* inode, Crc32Accumulator& crc)
{
    Core::TraceScope scope(kClassName, "CopyDataToFile");
    const std::uint64_t size = InodeFileSize(inode);
    const std::uint32_t blockSize = getBlockSize();
    std::uint64_t position = 0;
    pending_.clear();
    if ((Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0) {
        // As many whole blocks as fit in 0x7FFF bytes: 7 with 4096-byte blocks, or 28672 bytes in
        // one record.
        const std::uint32_t chunk = 0x7FFF / blockSize;
        std::uint8_t* data = transferBuffer(chunk);
        const ExtentWalk walked = walkExtents(
            inode + In::kBlock, blockSize, sourceBlocks_,
            sourceNodes(),
            [&](const Extent& extent) {
                // Ends the walk at extents that begin behind the file's end. This is no damage,
                // which is why only Corrupt is tested afterwards.
                if (position >= size)
                    return false;
                const std::uint64_t first = std::uint64_t{extent.logical} * blockSize;
                // An extent starting before what has been sent overlaps the one before or is out
                // of order. Records can only go forward, so the file cannot be written.
                if (first < position)
                    raiseTraverse();
                if (first > position) {
                    SkipBlocks(extent.logical - position / blockSize);
                    position = first;
                }
                // An uninitialised extent reads as zeros.
                const bool unwritten = extent.rawLength > kUninitialisedLength;
                for (std::uint32_t done = 0; done < extent.length && position < size;) {
                    // No block past the file's end.
                    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                        std::min(chunk, extent.length - done), (size - position + blockSize - 1) / blockSize));
                    const std::uint8_t* read = data;
                    if (unwritten)
                        std::fill(data, data + std::size_t{n} * blockSize, 0);
                    else
                        read = readCapturedData(extent.start + done, data, n,
                                                std::uint64_t{extent.start} + extent.length);
                    // The last record is cut to the file's size. For 10000 bytes in one extent of
                    // three 4096-byte blocks that is 10000 and not 12288.
                    const auto take = static_cast<std::uint16_t>(
                        std::min<std::uint64_t>(std::uint64_t{n} * blockSize, size - position));
                    crc.update(read, take);
                    sendSimple(kRecordData, read, take, true);
                    position += take;
                    done += n;
                }
                return true;
            });
        if (walked == ExtentWalk::Corrupt)
            raiseTraverse();
        if (position < size) {
            // What no extent maps at the end is a hole. With 4096 of 10000 bytes sent, (5904 +
            // 4095) / 4096 = 2 blocks are skipped.
            const std::uint64_t left = (size - position + blockSize - 1) / blockSize;
            SkipBlocks(left);
            position += left * blockSize;
        }
        return;
    }
    CopyBlockListToFile(inode + In::kBlock, In::kDirectSlots, size, position, crc);
    // Single, double and triple pointers in turn, each taking over at the position the one before
    // has reached. A small file ends before the first of them.
    for (int level = 1; level <= 3 && position < size; ++level)
        copyIndirectToFile(inodePointer(inode, In::kIndirectSlot + level - 1), level, size, position, crc);
    // Even the triple pointer did not reach the stated size, so the size cannot belong to this
    // map. The error names both the size and how far the blocks went.
    if (position < size)
        raiseSystemError(static_cast<int>(ERROR_LINUX_FILE_TOO_LARGE_TO_PROCESS), static_cast<long long>(size),
                         static_cast<long long>(position));
}

} // namespace Tovra::Ext
