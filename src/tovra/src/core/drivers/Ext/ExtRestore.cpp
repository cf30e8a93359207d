// An ext partition rebuilt from its record stream: a new filesystem of the
// destination's size, then every directory, file, link and special file of
// the stream, each file's data in new contiguous blocks mapped by block
// pointers or a new extent tree. A damaged stream is an image-corruption
// error; nothing of it is taken on trust.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"
#include "tovra/src/core/drivers/Ext/Ext2FileSystem.h"
#include "tovra/src/core/drivers/Ext/ExtentPlacement.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ext/ExtPartitionCopy.h"
#include "tovra/src/core/drivers/Ext/ExtStructures.h"
#include "tovra/src/core/drivers/Ext/ExtVolumeCheck.h"
#include "tovra/src/core/drivers/Ext/INodeCache.h"
#include "tovra/src/core/drivers/Ext/ReblockedPlacement.h"
#include "tovra/src/core/base/GError.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>

namespace Tovra::Ext {

namespace {

constexpr const char* kClassName = "DcExt";
// restoreExt masks the superblock's feature words with the complements of these two constants, so
// a single bit outside them refuses the image.
constexpr std::uint32_t kSupportedIncompat =
    Sb::kIncompatFileType | Sb::kIncompatExtents | Sb::kIncompat64Bit | Sb::kIncompatFlexGroups;
constexpr std::uint32_t kSupportedRoCompat = 0x7B | Sb::kRoCompatMetadataChecksums;

[[noreturn]] void corrupt(const char* what)
{
    raiseImageCorruptError(kExtImageCorrupt, "Corrupt Linux partition data in image file: %s", what);
}

[[noreturn]] void badRun(std::uint32_t length)
{
    raiseImageCorruptError(kExtImageBadRun, "Corrupt Linux partition data in image file: a run record of %u bytes",
                           static_cast<unsigned>(length));
}

// The journal superblock a new journal begins with (its fields big-endian),
// and where the filesystem's UUID stands in its superblock.
constexpr std::uint32_t kJournalMagic = 0xC03B3998;
constexpr std::uint32_t kJournalSuperBlockV2 = 4;
constexpr std::size_t kSuperBlockUuid = 0x68;

// The three types differ in how the count is stored; nextHead leaves it in headCount_ for all of
// them, in blocks of the image.
bool isSkip(std::uint8_t type)
{
    return type == kRecordSkip || type == kRecordLongSkip || type == kRecordHugeSkip;
}

// Types listed here go through decompress in readRecordData. Others, such as the swap record, are
// used as they stand after unscramble.
bool isCompressed(std::uint8_t type)
{
    return type == kRecordBoot || type == kRecordSuperBlock || type == kRecordInode || type == kRecordData ||
           type == kRecordAttributeBlock || type == kRecordLargeInode;
}

// Saturates instead of wrapping. With 4096-byte blocks a count of 2^52 would wrap to 0 bytes and a
// file's remaining length would not fall; here it gives the largest value, which callers cut down
// to what remains.
std::uint64_t bytesOf(std::uint64_t blocks, std::uint32_t blockSize)
{
    return blocks > ~std::uint64_t{0} / blockSize ? ~std::uint64_t{0} : blocks * blockSize;
}

} // namespace

// Leaves the next record's head in record_ with jumps and skips already resolved, and a hole's
// count in headCount_. A record's data is not read here, except the count of a huge hole;
// readRecordData must follow before another head is asked for.
RecordHead ExtPartitionCopy::nextHead()
{
    std::uint8_t* head = record_.data();
    // The head is still in record_ and headCount_ still holds its count, so nothing is read again.
    // That matters for a huge hole, whose eight count bytes have already left the image.
    if (pushedBack_) {
        pushedBack_ = false;
        return decodeRecordHead(head);
    }
    const auto readExact = [this](std::uint8_t* bytes, std::size_t n) {
        if (readImage(bytes, n) != n)
            corrupt("the image ends inside the partition");
    };
    RecordHead h;
    for (;;) {
        std::uint64_t at = imagePosition();
        // The peeked head was read by checkRecordCrc, so the image stands just past it. Moving at
        // back to where the head began keeps the forward test and relative skips measured from the
        // right place.
        if (peeked_) {
            peeked_ = false;
            at -= kRecordHeadLength;
            std::memcpy(head, peekedHead_, kRecordHeadLength);
        } else {
            readExact(head, kRecordHeadLength);
        }
        h = decodeRecordHead(head);
        std::uint64_t to = 0;
        if (h.type == kRecordJump) {
            to = h.wide();
        } else if (h.type == kRecordSkipBytes) {
            // The bytes skipped stand in place of the magic.
            setImagePosition(at + kRecordHeadLength + h.magic);
            continue;
        } else if ((h.type & kRecordElsewhere) != 0) {
            // Here the head is in place and its data lies elsewhere: eight little-endian bytes
            // after the head give the position.
            std::uint8_t where[8];
            readExact(where, sizeof where);
            to = Core::loadLittleEndian64(where);
        } else {
            break;
        }
        // A jump must lead forward, or the stream never ends.
        if (to <= at)
            raiseImageCorruptError(kExtImageJumpsBack, "Record at %llu jumps back to %llu",
                                   static_cast<unsigned long long>(at), static_cast<unsigned long long>(to));
        setImagePosition(to);
        // After a plain jump the loop goes on to read a head at the new position. A record stored
        // elsewhere already has its head, and the position now stands at its data, so the loop
        // ends.
        if (h.type != kRecordJump) {
            h.type = static_cast<std::uint8_t>(h.type & 0x7F);
            // The cleared type is written back because readRecordData and a pushed-back read
            // decode the head from record_ again; with the flag left in, they would see a
            // different type.
            head[0] = h.type;
            break;
        }
    }
    headCount_ = 0;
    // A short hole stores its count in two bytes, high byte first: 0x01 and 0x2C give 300. Zero
    // stands for 65536, which does not fit in them.
    if (h.type == kRecordSkip) {
        headCount_ = static_cast<std::uint32_t>(h.byte2 << 8 | h.byte3);
        if (headCount_ == 0)
            headCount_ = 0x10000;
    } else if (h.type == kRecordLongSkip) {
        headCount_ = h.magic;
    } else if (h.type == kRecordHugeSkip) {
        std::uint8_t count[8];
        if (h.length != sizeof count || readImage(count, sizeof count) != sizeof count)
            corrupt("a hole record of the wrong length");
        headCount_ = Core::loadLittleEndian64(count);
    }
    return h;
}

// Needs the head that nextHead left in record_. The data is unscrambled before it is decompressed,
// and both happen in place behind the head.
void ExtPartitionCopy::readRecordData()
{
    std::uint8_t* head = record_.data();
    const RecordHead h = decodeRecordHead(head);
    const std::uint16_t length = h.length;
    // The length is tested before the read, so an oversized record cannot write past record_.
    if (length > kRecordBufferBytes - kRecordHeadLength || readImage(head + kRecordHeadLength, length) != length)
        corrupt("a record leaves the image");
    unscramble(head + kRecordHeadLength, length);
    // The head's length becomes the decompressed one. Callers must therefore ask recordLength
    // afterwards; the length in a RecordHead taken earlier is the stored one.
    if (isCompressed(h.type) && length != 0)
        setRecordLength(head, decompress(head));
    if (recordLength(head) > kRecordBufferBytes - kRecordHeadLength)
        corrupt("a record larger than its buffer");
}

// Must run directly after readRecordData: it takes the next record from the image and computes
// over the decompressed bytes in record_.
void ExtPartitionCopy::checkRecordCrc()
{
    const std::uint16_t length = recordLength(record_.data());
    // A buffer of its own, because callers still use the contents of record_ after the check.
    std::uint8_t crcRecord[kRecordHeadLength + 20];
    if (readImage(crcRecord, kRecordHeadLength) != kRecordHeadLength)
        corrupt("the image ends inside the partition");
    const RecordHead crcHead = decodeRecordHead(crcRecord);
    if (crcHead.type != kRecordCrc || crcHead.subType != kRecordCrcSubRecord) {
        // An older image's: the record has none.
        std::memcpy(peekedHead_, crcRecord, kRecordHeadLength);
        // The head already taken belongs to the next record; with this flag nextHead uses the
        // saved copy instead of reading on and losing it.
        peeked_ = true;
        return;
    }
    std::uint8_t* data = crcRecord + kRecordHeadLength;
    if (crcHead.length != 20 || readImage(data, 20) != 20)
        corrupt("a CRC record of the wrong length");
    unscramble(data, 20);
    const std::uint32_t stored = Core::loadLittleEndian32(data);
    // The CRC is stored twice. Copies that differ mean the CRC record itself is damaged, which is
    // reported as corruption and not as a data mismatch.
    if (stored != Core::loadLittleEndian32(data + 4))
        corrupt("a CRC record whose copies differ");
    const std::uint32_t computed = crc32Update(0, record_.data() + kRecordHeadLength, length);
    // With crcDirty set the mismatch is ignored, but the CRC record is still consumed and its form
    // checked, so the stream stays in step.
    if (!crcDirty && stored != computed)
        crcDiffers(stored, computed, std::string());
}

// Translates an image inode number to the one given in the new filesystem. 0 passes through as 0;
// a number not in the map is an image error, so a record cannot refer to an inode that has not
// come yet.
std::uint32_t ExtPartitionCopy::mapped(std::uint32_t imageNumber, const char* what)
{
    if (!isMapped(imageNumber))
        raiseImageCorruptError(kExtImageUnknownInode,
                               "Corrupt Linux partition data in image file: %s names inode %u, never delivered", what,
                               static_cast<unsigned>(imageNumber));
    return imageNumber == 0 ? 0 : inodeMap_.get(imageNumber);
}

bool ExtPartitionCopy::isMapped(std::uint32_t imageNumber)
{
    // No inode is given number 0: a record of 0 is one never given a number.
    return imageNumber == 0 || inodeMap_.get(imageNumber) != 0;
}

void ExtPartitionCopy::mapInode(std::uint32_t imageNumber, std::uint32_t number)
{
    inodeMap_.put(imageNumber, number);
}

void ExtPartitionCopy::resetInodeMap()
{
    // The root and the journal keep their numbers, so they are entered up front and are not
    // allocated when their records arrive.
    inodeMap_.clear();
    mapInode(2, 2);
    if (journalInode_ != 0)
        mapInode(journalInode_, journalInode_);
}

// The first record decides what is restored: a boot record starts an ext filesystem, a swap record
// of acceptable length a swap area, and anything else is an error.
void ExtPartitionCopy::RestoreLinuxPartition(std::uint64_t destinationSectors, const std::string& swapLabel,
                                             bool limitSwap)
{
    Core::TraceScope scope(kClassName, "CopyLinuxPartition");
    // Read-ahead state left from an earlier partition would otherwise be taken for this one's
    // first record.
    pushedBack_ = false;
    peeked_ = false;
    dataInode_ = nullptr;
    const RecordHead head = nextHead();
    const std::uint16_t length = head.length;
    if (head.type == kRecordBoot) {
        restoreExt(destinationSectors);
        return;
    }
    if (head.type == kRecordSwap && length <= kSwapRecordBytes) {
        readRecordData();
        checkRecordCrc();
        // Zero-filled, so a record shorter than kSwapRecordBytes leaves the fields it lacks at 0.
        std::uint8_t bytes[kSwapRecordBytes] = {};
        std::memcpy(bytes, record_.data() + kRecordHeadLength, length);
        writeSwapHeader(decodeSwapRecord(bytes), destinationSectors, swapLabel, limitSwap);
        // An older image's swap record ends the partition: the head read after it is the next one's.
        if (peeked_) {
            peeked_ = false;
            // The peeked head was consumed from the image, so dropping the flag alone would lose
            // it; the position steps back by its length.
            setImagePosition(imagePosition() - kRecordHeadLength);
        }
        return;
    }
    raiseImageCorruptError(kExtImageCorrupt,
                           "Corrupt Linux partition data in image file: it begins with record %d of length %d",
                           static_cast<int>(head.type), static_cast<int>(length));
}

// The caller must already have read the boot record's head. Each of the two records is read,
// checked for length and then for CRC, in that order. On return peeked_ may be set, with the
// following record's head saved.
void ExtPartitionCopy::readBootAndSuperBlock(std::vector<std::uint8_t>& boot, std::vector<std::uint8_t>& superblock)
{
    readRecordData();
    if (recordLength(record_.data()) != 1024)
        corrupt("a boot block of the wrong length");
    checkRecordCrc();
    // Copied because the superblock record is read into the same record_ buffer.
    boot.assign(record_.begin() + kRecordHeadLength, record_.begin() + kRecordHeadLength + 1024);

    const RecordHead head = nextHead();
    if (head.type != kRecordSuperBlock)
        raiseImageCorruptError(kExtImageCorrupt,
                               "Corrupt Linux partition data in image file: record %d where the superblock is due",
                               static_cast<int>(head.type));
    readRecordData();
    if (recordLength(record_.data()) != Sb::kSize)
        corrupt("a superblock of the wrong length");
    checkRecordCrc();
    superblock.assign(record_.begin() + kRecordHeadLength, record_.begin() + kRecordHeadLength + Sb::kSize);
}

// Every refusal in this method comes before writeBootBlock, the first write. After that the block
// sizes, the inode cache and the new filesystem are set up in turn, because RestoreExt2FileSystem
// reaches all of them through the object.
void ExtPartitionCopy::restoreExt(std::uint64_t destinationSectors)
{
    // Written once the superblock has passed: a refused one leaves the destination as it was.
    std::vector<std::uint8_t> boot;
    readBootAndSuperBlock(boot, superblock_);
    std::uint8_t* sb = superblock_.data();
    const std::uint32_t incompat = Core::loadLittleEndian32(sb + Sb::kIncompat);
    const std::uint32_t blockSize = superBlockBlockSize(sb);
    // A journal that needs recovery is never replayed onto the new layout.
    if (Core::loadLittleEndian16(sb + Sb::kMagic) != Sb::kMagicValue || (incompat & ~kSupportedIncompat) != 0 ||
        (Core::loadLittleEndian32(sb + Sb::kRoCompat) & ~kSupportedRoCompat) != 0 ||
        ((incompat & Sb::kIncompat64Bit) != 0 && Core::loadLittleEndian32(sb + Sb::kBlocksCountHigh) != 0) ||
        blockSize == 0 || blockSize > kLargestCopiedBlock || Core::loadLittleEndian32(sb + Sb::kInodesPerGroup) == 0)
        raiseImageCorruptError(kExtImageFeatures,
                               "Corrupt Linux partition data in image file: a superblock the copy cannot rebuild "
                               "(features %#x, %#x)",
                               static_cast<unsigned>(incompat),
                               static_cast<unsigned>(Core::loadLittleEndian32(sb + Sb::kRoCompat)));
    if (const std::string damage = superBlockDamage(sb, sourcePartitionBytes); !damage.empty())
        raiseImageCorruptError(kExtImageCorrupt, "Corrupt Linux partition data in image file: a damaged superblock (%s)",
                               damage.c_str());
    if (HasJournal(sb) && imageBefore750()) {
        if (!restoreWithoutJournal())
            raiseImageCorruptError(static_cast<int>(ERROR_LINUX_EXT3_PARTITION),
                                   "Image file contains incomplete Ext3 partition structures.");
        // Both the inode number and the feature bit are cleared before journalInode_ is read
        // below. It then becomes 0, and RestoreExt2File refuses a journal record if one still
        // arrives.
        Core::storeLittleEndian32(sb + Sb::kJournalInode, 0);
        Core::storeLittleEndian32(sb + Sb::kCompat, Core::loadLittleEndian32(sb + Sb::kCompat) & ~Sb::kCompatJournal);
    }
    journalInode_ = Core::loadLittleEndian32(sb + Sb::kJournalInode);
    // Blocks smaller than the destination's sectors become larger ones.
    const std::uint32_t newBlockSize = Ext2FileSystem::blockSizeFor(blockSize, destinationSectorBytes());
    if (newBlockSize == 0)
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION), 0);
    writeBootBlock(boot.data());
    bootSectorWritten(boot.data());
    // Two block sizes are in play from here: recordBlockSize_ measures the image's runs and holes,
    // getBlockSize() the destination. With 1024-byte blocks restored to 4096-byte sectors they
    // differ, and files go through restoreReblocked.
    recordBlockSize_ = blockSize;
    setBlockSize(newBlockSize);
    setSourceBlockSize(0);
    setInodeCache(std::make_unique<INodeCache>(*this, InodeSize(sb)));
    setNewFileSystem(std::make_unique<Ext2FileSystem>(*this, sb, destinationSectors, newBlockSize));
    RestoreExt2FileSystem();
    reportClearedFeatures();
    fileSystemWritten();
    // The object owns both helpers for the length of one restore; setting null lets them go once
    // the filesystem is written.
    setNewFileSystem(nullptr);
    setInodeCache(nullptr);
}

// Reads the boot and superblock records to judge the size before a restore begins. It works on
// local copies, so superblock_ is untouched, but it leaves the image position past those records.
// A partition that does not begin with a boot record, such as swap, returns without a verdict.
void ExtPartitionCopy::refuseRestoreThatDoesNotFit(std::uint64_t destinationSectors, std::uint64_t sectorBytes)
{
    Core::TraceScope scope(kClassName, "refuseRestoreThatDoesNotFit");
    pushedBack_ = false;
    peeked_ = false;
    if (nextHead().type != kRecordBoot)
        return;
    std::vector<std::uint8_t> boot;
    std::vector<std::uint8_t> sb;
    readBootAndSuperBlock(boot, sb);
    // The CRC check may have read one head ahead; keeping it would hand a stale head to the next
    // reader.
    peeked_ = false;
    if (judgeSuperBlock(sb.data()) != SuperBlockVerdict::Refused)
        Ext2FileSystem::refuseDataThatDoesNotFit(
            *this, sb.data(), destinationSectors,
            Ext2FileSystem::blockSizeFor(superBlockBlockSize(sb.data()), sectorBytes));
}

void ExtPartitionCopy::reportClearedFeatures()
{
    // A check writes nothing and clears nothing.
    const std::string& cleared = newFileSystem().getClearedFeatures();
    if (cleared.empty() || options.noWrite)
        return;
    displayNumberedMessage(MSG_LINUX_FEATURES_CLEARED, destinationPartition, cleared.c_str());
}

void ExtPartitionCopy::RestoreExt2FileSystem()
{
    Core::TraceScope scope(kClassName, "RestoreExt2FileSystem");
    createBlockCache();
    // The map and the flags below describe one filesystem and must be empty before its first
    // record; a leftover rootRestored_ would make the new root look like a second one.
    resetInodeMap();
    attributeMap_.clear();
    rootRestored_ = false;
    journalRestored_ = false;
    uncountedSectors_ = 0;
    uncountedSteps_ = 0;
    // The files' CRCs are compared while the next files are read; what
    // follows a file in flight is written once its CRC has passed.
    // In a check, files shorter than a batch take their CRCs in shared
    // batches; in a restore the writes of gathered files would wait behind
    // the batches, which costs more than it saves.
    Crc32Gather gather;
    const bool gathering = options.noWrite && crcsInFlight != 0;
    CrcComparisons comparisons(crcsInFlight, gathering ? kMostGatheredInFlight : 0);
    // The object holds pointers to the two locals above, which die with this call. The destructor
    // clears them when an error leaves the method too, and being declared last it runs before the
    // locals are destroyed.
    struct Unhold {
        ExtPartitionCopy& copy;
        ~Unhold()
        {
            copy.fileCrcs_ = nullptr;
            copy.fileCrcGather_ = nullptr;
            copy.holdWritesFor(nullptr);
        }
    } unhold{*this};
    fileCrcs_ = &comparisons;
    fileCrcGather_ = gathering ? &gather : nullptr;
    holdWritesFor(&comparisons);
    try {
        restoreRecords();
        // Files still in flight when the end record is read get their comparison here, before the
        // shared attribute blocks and the filesystem are completed.
        comparisons.compareAll();
    } catch (...) {
        // A file before the failure whose CRC differs fails first, as when each was compared at its end.
        comparisons.compareAll();
        throw;
    }
    if (!rootRestored_)
        corrupt("no root directory");
    // The count in an attribute block may include files that did not come with the image. This
    // must wait until all records are in, and must precede the sync, since it can release blocks.
    for (auto& [imageBlock, entry] : attributeMap_)
        if (entry.seen != entry.references)
            FixAclBlockRefCount(entry);
    newFileSystem().SyncExt2FileSystem();
    dropBlockCache();
}

// Handles records in stream order until the end record. The order matters: an attribute block has
// to come before the inodes naming it, and a directory before what it contains, because numbers
// are translated as each record arrives.
void ExtPartitionCopy::restoreRecords()
{
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t inodeSize = inodeCache().getInodeSize();
    for (;;) {
        const RecordHead head = nextHead();
        const std::uint8_t type = head.type;
        if (type == kRecordEnd) {
            flushProgress();
            break;
        }
        if (type == kRecordInode || type == kRecordLargeInode) {
            const std::uint8_t subType = head.subType;
            readRecordData();
            const std::uint16_t length = recordLength(record_.data());
            // The data is the inode number (4 bytes), the parent's number (4), the inode and then
            // the path. The length must exceed the first three, so with 256-byte inodes at least
            // 265 bytes are needed. The record type must also agree with the superblock's inode
            // size.
            if ((type == kRecordInode) != (inodeSize == In::kBaseSize) || length <= 8 + inodeSize)
                corrupt("an inode record of the wrong length");
            checkRecordCrc();
            // A copy, because the file's data records are read into record_ while this inode is
            // still in use.
            std::vector<std::uint8_t> record(record_.begin() + kRecordHeadLength,
                                             record_.begin() + kRecordHeadLength + length);
            // Ends the path with a zero even if the image's does not. It is added before inode is
            // taken, since growing the vector may move its bytes.
            record.push_back(0);
            std::uint8_t* inode = record.data() + 8;
            const std::uint32_t attribute = Core::loadLittleEndian32(inode + In::kFileAcl);
            if (attribute != 0) {
                const auto found = attributeMap_.find(attribute);
                if (found == attributeMap_.end()) {
                    // Its block was not sent: nor is it counted among the file's.
                    DropAttributeBlock(inode, recordBlockSize_);
                } else {
                    // The image's block number means nothing on the destination, so it is replaced
                    // by the number of the newly allocated copy.
                    Core::storeLittleEndian32(inode + In::kFileAcl, found->second.block);
                    // A further name belongs to an inode already counted, so it adds no reference
                    // of its own.
                    if (subType == 0 || isDirectoryMode(inodeMode(inode)))
                        ++found->second.seen;
                }
            }
            const std::string name(reinterpret_cast<const char*>(inode + inodeSize));
            fileBegins(name, Core::loadLittleEndian32(inode + In::kBlocks));
            RestoreExt2Node(record, subType != 0);
            fileEnds();
            continue;
        }
        if (type == kRecordAttributeBlock) {
            readRecordData();
            // Four bytes of block number come before the block itself.
            if (recordLength(record_.data()) != recordBlockSize_ + 4)
                corrupt("an attribute block record of the wrong length");
            checkRecordCrc();
            const std::uint8_t* data = record_.data() + kRecordHeadLength;
            const std::uint32_t imageBlock = Core::loadLittleEndian32(data);
            if (attributeMap_.count(imageBlock) != 0)
                corrupt("an attribute block delivered twice");
            // The block is allocated when it arrives, before it is known whether an inode will use
            // it; FixAclBlockRefCount gives it back if none does.
            const std::uint32_t block = newFileSystem().AllocateBlock();
            // In a larger block its entries and values keep their offsets.
            std::vector<std::uint8_t> attributes(data + 4, data + 4 + recordBlockSize_);
            attributes.resize(blockSize, 0);
            WriteBlock(block, attributes.data(), 1);
            // The reference count stands 4 bytes into the block, thus at data + 8 behind the
            // number; seen starts at 0 and grows with the inodes that name the block.
            attributeMap_[imageBlock] = {block, Core::loadLittleEndian32(data + 8), 0};
            continue;
        }
        raiseSystemError(static_cast<int>(ERROR_LINUX_READ_UNEXPECTED_HEADER_TYPE_LENGTH), static_cast<int>(type),
                         static_cast<int>(head.length));
    }
}

// Called where the recorded count and the inodes seen disagree. With 3 recorded and 2 seen the
// block's count is rewritten to 2; with 0 seen the block is released.
void ExtPartitionCopy::FixAclBlockRefCount(AttributeBlock& entry)
{
    // Comes before the noWrite test, so a check undoes the allocation as well.
    if (entry.seen == 0) {
        newFileSystem().ReleaseBlock(entry.block);
        return;
    }
    if (options.noWrite)
        return;
    std::vector<std::uint8_t> block(getBlockSize());
    ReadBlock(kDestinationSide, entry.block, block.data(), 1);
    Core::storeLittleEndian32(block.data() + 4, entry.seen);
    WriteBlock(entry.block, block.data(), 1);
}

// Enforces the order of the stream: the root first and once, then directories whose parents are
// already mapped. Directory numbers are translated here; for files RestoreExt2File does it,
// because it still needs the image's numbers.
void ExtPartitionCopy::RestoreExt2Node(std::vector<std::uint8_t>& record, bool further)
{
    const std::uint32_t number = Core::loadLittleEndian32(record.data());
    const std::uint32_t parent = Core::loadLittleEndian32(record.data() + 4);
    const std::uint8_t* inode = record.data() + 8;
    if (isDirectoryMode(inodeMode(inode))) {
        // The root is its own parent and keeps number 2, so its record passes on unchanged.
        if (number == 2) {
            if (parent != 2 || rootRestored_)
                corrupt("a second root directory");
            rootRestored_ = true;
        } else {
            // A number already mapped would be a directory delivered twice, or one that clashes
            // with a hard-linked file.
            if (!rootRestored_ || number < 2 || isMapped(number))
                corrupt("a directory record out of place");
            const std::uint32_t newParent = mapped(parent, "a directory");
            const std::uint32_t fresh = newFileSystem().AllocateInode();
            mapInode(number, fresh);
            // The record is changed in place so that RestoreExt2Dir sees destination numbers
            // alone.
            Core::storeLittleEndian32(record.data(), fresh);
            Core::storeLittleEndian32(record.data() + 4, newParent);
        }
        RestoreExt2Dir(record);
    } else {
        RestoreExt2File(record, further);
    }
    // inode points into record, so this reads the values as the restore left them;
    // RestoreExt2FileBlocks, for one, may have raised the block count.
    fileSectorsDone(allocatedSectors(inode));
}

// The name is what follows the last slash: "/usr/lib" gives "lib". The root's path "/" gives an
// empty name, which is accepted for inode 2 alone; a path without a slash is refused even there.
void ExtPartitionCopy::RestoreExt2Dir(std::vector<std::uint8_t>& record)
{
    const std::uint8_t* inode = record.data() + 8;
    const std::string path(reinterpret_cast<const char*>(inode + inodeCache().getInodeSize()));
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    const std::uint32_t number = Core::loadLittleEndian32(record.data());
    if (slash == std::string::npos || (number != 2 && (name.empty() || name == "." || name == "..")))
        raiseInternalError(kExtInvalidDirectoryName, "Invalid file name: %s", path.c_str());
    CreateExt2Dir(Core::loadLittleEndian32(record.data() + 4), number, name, inode);
}

// Handles three cases: the journal, which has parent 0 and no name; the first name of an inode,
// with its data; and a further name, which just adds a link. The directory entry is made first,
// then the data is placed, and the inode is written last.
void ExtPartitionCopy::RestoreExt2File(std::vector<std::uint8_t>& record, bool further)
{
    Core::TraceScope scope(kClassName, "RestoreExt2File");
    const std::uint32_t imageNumber = Core::loadLittleEndian32(record.data());
    const std::uint32_t imageParent = Core::loadLittleEndian32(record.data() + 4);
    std::uint8_t* inode = record.data() + 8;
    const std::string path(reinterpret_cast<const char*>(inode + inodeCache().getInodeSize()));
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    const bool journal = imageParent == 0;
    // A journal record must carry the number the superblock gives, come once and not be a further
    // name. Every other file needs the root to exist already.
    if (journal ? imageNumber != journalInode_ || journalInode_ == 0 || journalRestored_ || further : !rootRestored_)
        corrupt("an inode record out of place");
    if (!journal && (slash == std::string::npos || name.empty() || name == "." || name == ".."))
        raiseInternalError(kExtInvalidFileName, "Invalid file name: %s", path.c_str());
    journalRestored_ = journalRestored_ || journal;
    const std::uint32_t parent = journal ? 0 : mapped(imageParent, "a file");
    Ext2FileSystem& fileSystem = newFileSystem();
    std::uint32_t number = 0;
    // A further name takes the number its inode got at first delivery, the journal keeps its own,
    // and everything else gets a new inode.
    if (further)
        number = mapped(imageNumber, "a further name");
    else
        number = journal ? imageNumber : fileSystem.AllocateInode();
    const std::uint16_t mode = inodeMode(inode);
    if (parent != 0 && !options.noWrite) {
        const int code = LinkFile(parent, name, number, mode);
        if (code != 0)
            raiseSystemError(static_cast<int>(ERROR_LINUX_FILE_CANNOT_BE_CREATED), name.c_str(),
                             static_cast<int>(number), code);
    }
    // No data records are read for a further name; the inode is already written and gains one
    // link.
    if (further) {
        inodeCache().UpdateInode(*this, fileSystem, number, 1, 0);
        return;
    }
    // An inode with a single link cannot be named again, so it is not entered in the map. If a
    // further name for it did come, mapped() would refuse it.
    if (Core::loadLittleEndian16(inode + In::kLinks) >= 2 && !journal) {
        if (isMapped(imageNumber))
            corrupt("an inode delivered twice");
        mapInode(imageNumber, number);
    }
    std::ostringstream line;
    line << "File path " << path << ", Image Inode " << imageNumber << ", Target Inode " << number << "\n";
    logLine(line.str());
    // The count restarts at 1 and rises by one with each further name delivered, so it ends as the
    // number of names restored, whatever the source had.
    Core::storeLittleEndian16(inode + In::kLinks, 1);
    // Regular files take this path even when empty. Other types do so if they have data blocks, as
    // a symbolic link too long for its inode does; for the rest no data or CRC record is read.
    if ((mode & In::kTypeMask) == In::kTypeRegular || !HasNoDataBlocks(inode, recordBlockSize_)) {
        const bool gather = fileCrcs_ != nullptr && fileCrcGather_ != nullptr &&
                            InodeFileSize(inode) < Crc32Accumulator::kBatchBytes;
        auto crc = gather ? std::make_unique<Crc32Accumulator>(crcDirty, 0, *fileCrcGather_)
                          : std::make_unique<Crc32Accumulator>(crcDirty);
        // Lets ReadData log the inode when an unexpected record turns up. It points into record,
        // so it is cleared once the data is done.
        dataInode_ = inode;
        // Differing block sizes are tested first, because the other two ways count the image's
        // runs in destination blocks. Otherwise the inode's flag or the option chooses an extent
        // tree, and block pointers are the fallback.
        if (recordBlockSize_ != getBlockSize())
            restoreReblocked(inode, *crc, journal);
        else if ((Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0 || options.convertToExtents)
            RestoreExt2FileExtents(inode, *crc);
        else
            RestoreExt2FileBlocks(inode, *crc);
        dataInode_ = nullptr;
        // The stream carries a CRC record after the data of a non-empty file; reading one for an
        // empty file would consume the next file's record.
        if (InodeFileSize(inode) != 0) {
            const std::uint32_t stored = QrReadCRC32Entry();
            // The comparison may run after this method has returned, so the accumulator is handed
            // over and the path is captured by copy.
            if (!crcDirty && fileCrcs_ != nullptr)
                fileCrcs_->add(std::move(crc), stored,
                               [this, path](std::uint32_t s, std::uint32_t computed) { crcDiffers(s, computed, path); });
            else if (!crcDirty && stored != crc->value())
                crcDiffers(stored, crc->value(), path);
        }
        // Done after the data is placed, when the inode holds its new block map.
        if (journal)
            fileSystem.SaveJournalBackup(inode);
    }
    // What e2fsck would clear in a special file stays behind.
    SoundSpecialInode(inode);
    inodeCache().WriteInode(*this, fileSystem, number, inode);
}

// Returns either a hole's count or a run of data. The data pointer leads into record_ and is good
// until the next record is read. Holes do not enter the CRC.
ExtPartitionCopy::ReadRecord ExtPartitionCopy::ReadData(Crc32Accumulator& crc)
{
    ReadRecord result;
    result.type = nextHead().type;
    if (isSkip(result.type)) {
        result.count = headCount_;
        return result;
    }
    if (result.type != kRecordData) {
        if (dataInode_ != nullptr) {
            std::ostringstream line;
            INodeCache::DumpInode(line, dataInode_);
            line << "\n";
            logLine(line.str());
        }
        raiseSystemError(static_cast<int>(ERROR_LINUX_UNEXPECTED_PACKET_TYPE_FOUND), static_cast<int>(result.type));
    }
    readRecordData();
    result.length = recordLength(record_.data());
    result.data = record_.data() + kRecordHeadLength;
    // An empty run is refused because the callers loop until no bytes remain, and it would bring
    // them no nearer to that.
    if (result.length == 0 || result.length > kRecordDataMax)
        badRun(result.length);
    crc.update(result.data, result.length);
    dataProgress(result.length);
    return result;
}

// Takes the next record just when it is a hole of exactly count blocks, so a whole pointer block
// can be left out. With 4096-byte blocks a pointer block covers 1024: a hole of 1024 matches,
// while one of 10 is pushed back and read again by the level below.
bool ExtPartitionCopy::MatchSkipRecord(std::uint64_t count)
{
    if (isSkip(nextHead().type) && headCount_ == count)
        return true;
    pushedBack_ = true;
    return false;
}

// Reads the CRC that closes a file's data. Unlike checkRecordCrc, it does not accept a missing
// record.
std::uint32_t ExtPartitionCopy::QrReadCRC32Entry()
{
    const RecordHead head = nextHead();
    if (head.type != kRecordCrc)
        raiseImageCorruptError(kExtImageBadCrcRecord, "QrReadCRC32Entry: Invalid Fbuff->type: %d",
                               static_cast<int>(head.type));
    const std::uint16_t length = head.length;
    std::uint8_t* data = record_.data() + kRecordHeadLength;
    if (length != 20 || readImage(data, length) != length)
        corrupt("a CRC record of the wrong length");
    unscramble(data, length);
    if (Core::loadLittleEndian32(data) != Core::loadLittleEndian32(data + 4))
        corrupt("a CRC record whose copies differ");
    return Core::loadLittleEndian32(data);
}

// Checks a run against what remains of the file and gives its length in blocks. The result points
// into the record, or into lastRun_ when the end had to be padded, so it must be used before the
// next run is read.
const std::uint8_t* ExtPartitionCopy::runData(const ReadRecord& record, std::uint64_t remaining,
                                              std::uint32_t& blocks)
{
    const std::uint32_t blockSize = getBlockSize();
    // Whole blocks, but for the record that ends the file.
    if (record.length > remaining || (record.length % blockSize != 0 && record.length != remaining))
        badRun(record.length);
    // Rounds up: 10000 bytes in 4096-byte blocks take 3 blocks, 12288 bytes, of which the last
    // 2288 are zeros.
    blocks = (record.length + blockSize - 1) / blockSize;
    if (record.length % blockSize == 0)
        return record.data;
    const std::size_t bytes = std::size_t{blocks} * blockSize;
    if (lastRun_.size() < bytes)
        lastRun_.resize(bytes);
    // A partial last block is copied out and filled with zeros, so that leftover buffer contents
    // are not written behind the file's end.
    std::memcpy(lastRun_.data(), record.data, record.length);
    std::memset(lastRun_.data() + record.length, 0, bytes - record.length);
    return lastRun_.data();
}

// The run is allocated in one piece, so the caller can number its blocks upward from the one
// returned.
std::uint32_t ExtPartitionCopy::writeDataRun(const ReadRecord& record, std::uint64_t remaining)
{
    std::uint32_t blocks = 0;
    const std::uint8_t* data = runData(record, remaining, blocks);
    const std::uint32_t first = newFileSystem().AllocateBlocks(blocks);
    WriteBlock(first, data, blocks);
    return first;
}

// Fills one array of pointers, from the inode or a pointer block. slot, remaining and blocks carry
// over between calls: remaining is the file data still due, blocks the number of owned blocks not
// yet given out.
void ExtPartitionCopy::fillPointers(std::uint8_t* pointers, std::uint32_t count, std::uint32_t& slot,
                                    std::uint64_t& remaining, Crc32Accumulator& crc, std::int64_t& blocks)
{
    const std::uint32_t blockSize = getBlockSize();
    while (remaining > 0 && slot < count) {
        const ReadRecord record = ReadData(crc);
        if (isSkip(record.type)) {
            // A hole never reaches past its pointer block.
            if (record.count > count - slot)
                corrupt("a hole record across pointer blocks");
            // A hole moves the slot and uses up file length, but owns no block, so blocks stays as
            // it is and the pointers stay 0.
            slot += static_cast<std::uint32_t>(record.count);
            remaining -= std::min(remaining, bytesOf(record.count, blockSize));
            continue;
        }
        // Tested before writeDataRun allocates, since a run must fit in the pointers left here.
        const std::uint32_t k = (record.length + blockSize - 1) / blockSize;
        if (k > count - slot)
            badRun(record.length);
        const std::uint32_t first = writeDataRun(record, remaining);
        for (std::uint32_t i = 0; i < k; ++i)
            Core::storeLittleEndian32(pointers + 4 * (slot + i), first + i);
        slot += k;
        blocks -= k;
        remaining -= record.length;
    }
    // With slots still free the data must be used up, so what is left are blocks owned beyond the
    // file's end. They are allocated but not filled: a 4096-byte file owning 4 blocks of 4096 gets
    // one by its data and the other 3 here.
    if (blocks > 0 && slot < count) {
        const auto m = static_cast<std::uint32_t>(std::min<std::int64_t>(count - slot, blocks));
        const std::uint32_t first = newFileSystem().AllocateBlocks(m);
        for (std::uint32_t i = 0; i < m; ++i)
            Core::storeLittleEndian32(pointers + 4 * (slot + i), first + i);
        slot += m;
        blocks -= m;
    }
}

// The pointer block is allocated before its data, so it takes its place ahead of it, and is
// written afterwards when the pointers are known. It counts among the blocks the inode owns.
std::uint32_t ExtPartitionCopy::WritePindBlock(std::uint64_t& remaining, Crc32Accumulator& crc, std::int64_t& blocks)
{
    const std::uint32_t blockSize = getBlockSize();
    const std::uint32_t own = newFileSystem().AllocateBlock();
    --blocks;
    std::vector<std::uint8_t> pointers(blockSize, 0);
    std::uint32_t slot = 0;
    fillPointers(pointers.data(), blockSize / 4, slot, remaining, crc, blocks);
    WriteBlock(own, pointers.data(), 1);
    return own;
}

// The same one level up: each slot is a pointer block made by WritePindBlock, or stays 0 where a
// hole covers all of its p blocks.
std::uint32_t ExtPartitionCopy::WriteDindBlock(std::uint64_t& remaining, Crc32Accumulator& crc, std::int64_t& blocks)
{
    const std::uint32_t blockSize = getBlockSize();
    const std::uint32_t p = blockSize / 4;
    const std::uint32_t own = newFileSystem().AllocateBlock();
    --blocks;
    std::vector<std::uint8_t> pointers(blockSize, 0);
    // Goes on after the data ends while owned blocks are left, so allocation beyond the file's end
    // can reach into this level.
    for (std::uint32_t i = 0; i < p && (remaining > 0 || blocks > 0); ++i) {
        if (remaining > 0 && MatchSkipRecord(p)) {
            remaining -= std::min(remaining, bytesOf(p, blockSize));
            continue;
        }
        Core::storeLittleEndian32(pointers.data() + 4 * i, WritePindBlock(remaining, crc, blocks));
    }
    WriteBlock(own, pointers.data(), 1);
    return own;
}

void ExtPartitionCopy::RestoreExt2FileBlocks(std::uint8_t* inode, Crc32Accumulator& crc)
{
    Core::TraceScope scope(kClassName, "RestoreExt2FileBlocks");
    const std::uint32_t blockSize = getBlockSize();
    const std::uint64_t p = blockSize / 4;
    const bool huge = (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagHugeFile) != 0;
    // The inode counts in 512-byte sectors, or in filesystem blocks when the huge-file flag is
    // set. With 4096-byte blocks a count of 80 is 10 blocks without the flag and 80 with it.
    const std::uint32_t perBlock = huge ? 1 : blockSize / 512;
    // The image's pointers belong to the source. They must be zero before filling, because a slot
    // skipped as a hole is left as it is.
    std::memset(inode + In::kBlock, 0, In::kBlockArea);
    std::uint64_t remaining = InodeFileSize(inode);
    // The blocks the inode owned, at most as many as the filesystem has.
    std::int64_t blocks = std::min<std::int64_t>(Core::loadLittleEndian32(inode + In::kBlocks) / perBlock,
                                                 newFileSystem().getBlocksCount());
    // The attribute block is included in the inode's count but is allocated elsewhere and is not
    // part of the block map.
    if (Core::loadLittleEndian32(inode + In::kFileAcl) != 0)
        --blocks;
    std::uint32_t slot = 0;
    fillPointers(inode + In::kBlock, In::kDirectSlots, slot, remaining, crc, blocks);
    // Fills one indirect slot of the inode. Nothing happens once both data and owned blocks are
    // used up, and a hole over the slot's whole range leaves it 0.
    const auto level = [&](int slotIndex, std::uint64_t hole, auto write) {
        if (remaining == 0 && blocks <= 0)
            return;
        if (remaining > 0 && MatchSkipRecord(hole)) {
            remaining -= std::min(remaining, bytesOf(hole, blockSize));
            return;
        }
        setInodePointer(inode, slotIndex, write());
    };
    // With 4096-byte blocks p is 1024, so this slot maps 1024 blocks and the next one 1048576.
    // They must run in this order, since the stream delivers the file from front to back.
    level(In::kIndirectSlot, p, [&] { return WritePindBlock(remaining, crc, blocks); });
    level(In::kDoubleSlot, p * p, [&] { return WriteDindBlock(remaining, crc, blocks); });
    // The triple level follows the same pattern, written out here, with each slot covering p * p
    // blocks.
    if (remaining > 0 || blocks > 0) {
        const std::uint32_t own = newFileSystem().AllocateBlock();
        --blocks;
        std::vector<std::uint8_t> pointers(blockSize, 0);
        for (std::uint64_t i = 0; i < p && (remaining > 0 || blocks > 0); ++i) {
            if (remaining > 0 && MatchSkipRecord(p * p)) {
                remaining -= std::min(remaining, bytesOf(p * p, blockSize));
                continue;
            }
            Core::storeLittleEndian32(pointers.data() + 4 * i, WriteDindBlock(remaining, crc, blocks));
        }
        WriteBlock(own, pointers.data(), 1);
        setInodePointer(inode, In::kTripleSlot, own);
    }
    if (remaining > 0)
        corrupt("file data beyond the block map");
    // More blocks were used than the count allowed for, so the inode's count is raised: 2 too many
    // at 8 sectors each adds 16. Left alone, it would be lower than what the file occupies.
    if (blocks < 0)
        Core::storeLittleEndian32(inode + In::kBlocks,
                                  static_cast<std::uint32_t>(Core::loadLittleEndian32(inode + In::kBlocks) +
                                                             static_cast<std::uint64_t>(-blocks) * perBlock));
}

// Feeds holes and runs to the placement in stream order. A hole moves the logical position without
// storing anything; a run is padded to whole blocks by runData first. finish comes after the last
// record.
void ExtPartitionCopy::RestoreExt2FileExtents(std::uint8_t* inode, Crc32Accumulator& crc)
{
    Core::TraceScope scope(kClassName, "RestoreExt2FileExtents");
    const std::uint32_t blockSize = getBlockSize();
    ExtentPlacement placement(*this, newFileSystem(), inode);
    std::uint64_t remaining = InodeFileSize(inode);
    while (remaining > 0) {
        const ReadRecord record = ReadData(crc);
        if (isSkip(record.type)) {
            placement.skip(record.count);
            remaining -= std::min(remaining, bytesOf(record.count, blockSize));
        } else {
            std::uint32_t blocks = 0;
            const std::uint8_t* data = runData(record, remaining, blocks);
            placement.place(data, blocks);
            remaining -= record.length;
        }
        // Logical blocks are 32-bit.
        if (placement.end() > 0xFFFFFFFFull)
            corrupt("file data beyond the largest logical block");
    }
    placement.finish();
}

// Used when image and destination block sizes differ. Holes and data are passed on as bytes, since
// a hole or run in the image's blocks need not fall on a boundary of the larger ones.
void ExtPartitionCopy::restoreReblocked(std::uint8_t* inode, Crc32Accumulator& crc, bool journal)
{
    Core::TraceScope scope(kClassName, "restoreReblocked");
    // Stays empty for a journal: its old contents are still read, to keep the stream in step and
    // feed the CRC, but are dropped, and a new journal is written in their place.
    std::optional<ReblockedPlacement> placement;
    if (!journal)
        placement.emplace(*this, newFileSystem(), inode,
                          (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0 ||
                              options.convertToExtents);
    std::uint64_t remaining = InodeFileSize(inode);
    while (remaining > 0) {
        const ReadRecord record = ReadData(crc);
        if (isSkip(record.type)) {
            // Counted in the image's blocks and cut to the file's end, since the last block may
            // reach past it: a hole of 3 blocks of 1024 with 2500 bytes left is 2500 bytes.
            const std::uint64_t bytes = std::min(remaining, bytesOf(record.count, recordBlockSize_));
            if (placement)
                placement->hole(bytes);
            remaining -= bytes;
            continue;
        }
        // Runs were cut in the image's blocks, so that size is the measure here and not the
        // destination's, which runData uses.
        if (record.length > remaining || (record.length % recordBlockSize_ != 0 && record.length != remaining))
            badRun(record.length);
        if (placement)
            placement->data(record.data, record.length);
        remaining -= record.length;
    }
    if (journal)
        writeNewJournal(inode);
    else if (!placement->finish())
        corrupt("file data beyond the block map");
}

// Gives the journal inode a new size and block map of its own. The size is set before
// ReblockedPlacement is built on the inode.
void ExtPartitionCopy::writeNewJournal(std::uint8_t* inode)
{
    Core::TraceScope scope(kClassName, "writeNewJournal");
    const std::uint32_t blockSize = getBlockSize();
    const std::uint32_t blocks = Ext2FileSystem::newJournalBlocks(InodeFileSize(inode), blockSize);
    const std::uint64_t bytes = std::uint64_t{blocks} * blockSize;
    Core::storeLittleEndian32(inode + In::kSize, static_cast<std::uint32_t>(bytes));
    Core::storeLittleEndian32(inode + In::kSizeHigh, static_cast<std::uint32_t>(bytes >> 32));
    // A clean, empty journal: its superblock, then zeros.
    const std::uint32_t most = std::max<std::uint32_t>(kLargestPiece / blockSize, 1);
    std::vector<std::uint8_t> data(std::size_t{most} * blockSize, 0);
    // Writes the highest byte first, so the magic 0xC03B3998 is stored as C0 3B 39 98.
    const auto big32 = [&data](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            data[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    };
    big32(0x00, kJournalMagic);
    big32(0x04, kJournalSuperBlockV2);
    big32(0x0C, blockSize);
    big32(0x10, blocks);
    big32(0x14, 1); // first log block
    big32(0x18, 1); // sequence
    big32(0x40, 1); // users: this filesystem
    std::memcpy(data.data() + 0x30, newFileSystem().superBlock() + kSuperBlockUuid, 16);
    ReblockedPlacement placement(*this, newFileSystem(), inode,
                                 (Core::loadLittleEndian32(inode + In::kFlags) & In::kFlagExtents) != 0);
    for (std::uint32_t done = 0; done < blocks;) {
        const std::uint32_t count = std::min(most, blocks - done);
        placement.data(data.data(), std::uint64_t{count} * blockSize);
        // The journal superblock belongs in the first block alone; once that piece is handed over
        // it is wiped, and later pieces from the same buffer are all zeros.
        if (done == 0)
            std::fill(data.begin(), data.begin() + blockSize, 0);
        done += count;
    }
    if (!placement.finish())
        corrupt("a journal beyond the block map");
}

} // namespace Tovra::Ext
