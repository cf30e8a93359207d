/*
 * Walks the master file table of an NTFS volume and writes each record, followed by the clusters
 * of its attributes, to the packet stream. dumpVol prepares the shared lists and the volume CRC,
 * then dumpMFT handles the fixed system records and after them the remaining slots in ascending
 * order. For each slot the Dump class reads the record into the volume's workmft buffer, writes a
 * header for its state, and goes through its attributes and their runs. With inhibitDump set the
 * same reading and CRC work is done but nothing is written, which is how an image or volume is
 * checked.
 */
#include "tovra/src/core/drivers/Ntfs/Dump/NtfsDump.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"
#include "tovra/src/core/drivers/Ntfs/Check/SkipListNtfsVolume.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RecordRunsAhead.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// One system record that must be in use. The data member tells whether its non-resident data
// attributes are copied with their contents, and code and text form the error raised when the
// record is free.
struct FixedRecord {
    std::int64_t number;
    bool data;
    const char* dumping;
    const char* checking;
    int code;
    const char* text;
};

// Record 0 has to come first, because dumpMFT takes the number of records right after it. Records
// 1 and 8 are dumped without the contents of their data. Record 6, the cluster bitmap in NTFS, is
// not in the list, and the later loop starts at 11, so dumpMFT leaves it out.
const FixedRecord kFixedRecords[] = {
    {0, true, "Adding MFT Table File to image", "Checking MFT Table File", 24000,
     "Expected MFT FILE_MFT table entry to be in use"},
    {7, true, "Adding MFT Boot File to image", "Checking MFT Boot File", 24001,
     "Expected MFT FILE_BOOT table entry to be in use"},
    {1, false, "Adding MFT Mirror File to image", "Checking MFT Mirror File", 24002,
     "Expected MFT FILE_MFTMIRR table entry to be in use"},
    {2, true, "Adding MFT Logfile File to image", "Checking MFT Logfile File", 24003,
     "Expected MFT FILE_LOGFILE table entry to be in use"},
    {3, true, "Adding MFT Volume File to image", "Checking MFT Volume File", 24004,
     "Expected MFT FILE_VOLUME table entry to be in use"},
    {4, true, "Adding MFT Attribute Definitions File to image", "Checking MFT Attribute Definitions File", 24005,
     "Expected MFT FILE_ATTRDEF table entry to be in use"},
    {5, true, "Adding MFT Root Directory File to image", "Checking MFT Root Directory File", 24006,
     "Expected MFT FILE_ROOT table entry to be in use"},
    {8, false, "Adding MFT Bad Cluster File to image", "Checking MFT Bad Cluster File", 24007,
     "Expected MFT FILE_BADCLUS table entry to be in use"},
    {9, true, "Adding MFT Disk Quota File to image", "Checking MFT Disk Quota File", 24008,
     "Expected MFT FILE_QUOTA table entry to be in use"},
    {10, true, "Adding MFT Unicode Uppercase Conversion File to image",
     "Checking MFT Unicode Uppercase Conversion File", 24009, "Expected MFT FILE_UPCASE table entry to be in use"},
};

bool recordInUse(const std::uint8_t* record)
{
    return (Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse) != 0;
}

// An extension record is judged by the file it belongs to: if record 40 extends record 8, the key
// is 8. Exclusions therefore cover all records of a file.
std::int64_t keyRecord(std::int64_t n, const std::uint8_t* record)
{
    return isExtensionRecord(record) ? baseRecordNumber(record) : n;
}

class Dump {
public:
    // A transfer length of 0 still gives a buffer of one byte, so the object can be built and
    // dumpVol can ask transfer() and raise a proper error.
    Dump(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
        : driver_(driver), v_(driver.values), vol_(vol), stream_(driver.stream),
          t_(transferLength(driver.values.xfrbuflen > 0 ? driver.values.xfrbuflen : kNtfsBuffSize, vol->clustersize)),
          buffer_(static_cast<std::size_t>(t_ > 0 ? t_ : 1)), runs_(driver, vol),
          ahead_(driver, vol, runs_, kNtfsCaptureAheadRun, kNtfsCaptureAheadGap, kNtfsCaptureAheadBytes, true)
    {
    }

    std::int64_t transfer() const { return t_; }
    // Guards stream output only. Reading, CRCs and progress go on when it is false.
    bool writing() const { return v_.inhibitDump == 0 && stream_ != nullptr; }

    void record(std::int64_t n, bool dumpData);
    void lookAhead(std::int64_t n, std::int64_t records) { ahead_.lookAhead(n, records); }

private:
    void attributes(std::int64_t n, std::uint8_t* record, bool dumpData);
    void attribute(std::uint8_t* attr, bool data);
    void run(std::int64_t lcn, std::int64_t count, std::int64_t index);
    void bigClusterRun(std::int64_t lcn, std::int64_t count, std::int64_t index);
    void addCrcs(const std::uint8_t* bytes, std::int64_t length);
    void copied(std::int64_t bytes);
    void readClusters(std::int64_t lcn, std::int64_t offset, std::int64_t length);

    NtfsDriverContext& driver_;
    NtfsValues& v_;
    NtfsVolumeInfo* vol_;
    NtfsPacketStream* stream_;
    // Declaration order matters from here: members are initialised in this order, buffer_ is sized
    // from t_, and ahead_ is built on runs_.
    std::int64_t t_;
    std::vector<std::uint8_t> buffer_;
    NtfsRunReader runs_;
    RecordRunsAhead ahead_;
    // The CRC of the record being written: taken on the CRC threads while
    // its runs are read, waited for at its end.
    std::optional<Crc32Accumulator> recordCrc_;
};

// Feeds two independent sums. The record CRC covers run data whenever it is active, while the
// volume CRC runs on across records and leaves out whatever is read while crcExcluded is set.
void Dump::addCrcs(const std::uint8_t* bytes, std::int64_t length)
{
    if (recordCrc_)
        recordCrc_->update(bytes, static_cast<std::int32_t>(length));
    if (v_.crcFilePass != 0 && v_.crcExcluded == 0)
        v_.volumeCrc = crc32Update(v_.volumeCrc, bytes, static_cast<std::int32_t>(length));
}

// Progress is counted in volume blocks: 65536 bytes at a block size of 512 are reported as 128.
void Dump::copied(std::int64_t bytes)
{
    if (driver_.progress && vol_->blocksize > 0)
        driver_.progress(bytes / vol_->blocksize);
}

// The length must not exceed t_, the size of the buffer that every caller then reads from.
void Dump::readClusters(std::int64_t lcn, std::int64_t offset, std::int64_t length)
{
    // A cluster that cannot be read is an error of the run, never data.
    if (!runs_.read(lcn, offset, length, buffer_.data()))
        raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_NOT_READABLE),
                             "Reading cluster %lld of the NTFS volume failed", static_cast<long long>(lcn));
}

// Used when at least one cluster fits in the transfer length. With t_ 65536 and 4096-byte
// clusters, per is 16, and a run of 40 clusters goes out in chunks of 16, 16 and 8.
void Dump::run(std::int64_t lcn, std::int64_t count, std::int64_t index)
{
    // A run without clusters still gets its header, so its index appears in the stream with no
    // data behind it.
    if (count == 0) {
        if (writing())
            stream_->writeIDHeader(ID_RUN, static_cast<std::uint64_t>(index), 0);
        return;
    }
    runs_.startRun(lcn, count);
    const std::int64_t s = vol_->clustersize;
    // This is at least 1 only because attribute() sends smaller transfer lengths to bigClusterRun;
    // at 0 the loop below would never advance.
    const std::int64_t per = t_ / s;
    std::int64_t done = 0;
    while (done < count) {
        userInterrupt();
        const std::int64_t chunk = std::min(per, count - done);
        const std::int64_t bytes = chunk * s;
        readClusters(lcn + done, 0, bytes);
        addCrcs(buffer_.data(), bytes);
        if (writing()) {
            // The first packet carries the cluster count of the whole run, not of this chunk; the
            // packets after it carry data only.
            if (done == 0) {
                stream_->writeIDHeader(ID_RUN, static_cast<std::uint64_t>(index), 0);
                stream_->writeFirstSeqPacket(buffer_.data(), static_cast<std::uint32_t>(bytes),
                                             static_cast<std::uint32_t>(count));
            } else {
                stream_->writeNextSeqPacket(buffer_.data(), static_cast<std::uint32_t>(bytes));
            }
        }
        done += chunk;
        copied(bytes);
    }
}

// The counterpart of run() for clusters larger than the buffer. Each cluster is read in pieces of
// t_ bytes, for example 32 pieces of 65536 for a 2 MiB cluster. The stride relies on t_ dividing
// the cluster size, since the last piece is also read at full length.
void Dump::bigClusterRun(std::int64_t lcn, std::int64_t count, std::int64_t index)
{
    if (count == 0) {
        if (writing())
            stream_->writeIDHeader(ID_RUN, static_cast<std::uint64_t>(index), 0);
        return;
    }
    runs_.startRun(lcn, count);
    const std::int64_t s = vol_->clustersize;
    for (std::int64_t c = 0; c < count; ++c) {
        for (std::int64_t offset = 0; offset < s; offset += t_) {
            userInterrupt();
            readClusters(lcn + c, offset, t_);
            addCrcs(buffer_.data(), t_);
            if (writing()) {
                if (c == 0 && offset == 0) {
                    stream_->writeIDHeader(ID_RUN, static_cast<std::uint64_t>(index), 0);
                    // The count is still in clusters, although the packet holds only part of one.
                    stream_->writeFirstSeqPacket(buffer_.data(), static_cast<std::uint32_t>(t_),
                                                 static_cast<std::uint32_t>(count));
                } else {
                    stream_->writeNextSeqPacket(buffer_.data(), static_cast<std::uint32_t>(t_));
                }
            }
            copied(t_);
        }
    }
}

// Writes one non-resident attribute. Without data, a single ID_ATTR_NODATA header takes the place
// of the runs and no cluster is read.
void Dump::attribute(std::uint8_t* attr, bool data)
{
    if (!data) {
        if (writing())
            stream_->writeIDHeader(ID_ATTR_NODATA, 0, 0);
        return;
    }
    // The restore learns from the flag byte that this is a virtual floppy's INIT or image file.
    if (virtualFloppyDetected()) {
        // Only the first run is needed to recognise the file, by its absolute sector. Cluster 100
        // with 4096-byte clusters and 512-byte blocks is block 800, and with the volume starting
        // at sector 2048 the sector looked up is 2848. This must precede the attribute header,
        // which carries the result.
        RunWalker first(driver_, attr);
        DecodedRun r;
        if (first.next(r) && r.lcn != -1)
            checkForVirtualFloppySpecialFiles(static_cast<std::uint64_t>(
                ((r.lcn << vol_->clustersizeShift) >> vol_->blocksizeShift) + vol_->firstSector));
    }
    if (writing())
        stream_->writeIDHeader(ID_ATTR_DATA, 0, static_cast<std::uint8_t>(getVirtualFloppyFileMode()));
    // The mode is shared state, so it is cleared before the next attribute could inherit it.
    resetVirtualFloppySpecialFiles();
    const bool plain = !ATTR_COMPRESSED(attr);
    const std::int64_t last = lei64(attr + Attr::lastVcn);
    RunWalker walker(driver_, attr);
    DecodedRun r;
    for (std::int64_t k = 0; walker.next(r) && r.vcn <= last; ++k) {
        if (r.lcn == -1)
            break;
        // In a compressed attribute a run with offset 0 is a hole with no clusters on the disk. It
        // is passed on with a count of 0, which keeps the numbering by k in step with the run
        // list.
        const std::int64_t count = plain ? r.length : (r.offset != 0 ? r.length : 0);
        if (t_ < vol_->clustersize)
            bigClusterRun(r.lcn, count, k);
        else
            run(r.lcn, count, k);
    }
}

// Goes through the attributes of the record already in memory. Non-resident ones are handed to
// attribute(); resident ones are part of the record's own bytes and only need adding to the volume
// CRC.
void Dump::attributes(std::int64_t n, std::uint8_t* record, bool dumpData)
{
    if (writing() && (vol_->flags & VOL_RECORD_CRC) != 0)
        recordCrc_.emplace(false, 0xFFFFFFFFu);
    ClonePoint* source = driver_.getSourcePoint();
    const bool metadataOnly = source != nullptr && source->get(Utilities::Keys::kFlagMetaDataOnly);
    // Kept because a volatile file name below may set the flag for the rest of this record only.
    const std::uint8_t excluded = v_.crcExcluded;
    const std::uint32_t size = vol_->mftrecordsize;
    bool named = false;
    bool reportedUnnamed = false;
    for (std::uint8_t* attr = firstAttribute(record, size); attr != nullptr;
         attr = nextAttribute(record, size, attr)) {
        const std::uint32_t type = Core::loadLittleEndian32(attr + Attr::type);
        if (type == AT_FILE_NAME && !isAttrNonResident(attr)) {
            std::size_t length = 0;
            if (const std::uint8_t* fileName = fileNameIn(attr, length)) {
                named = true;
                if (length == 0)
                    driver_.reportUnnamedFile(n);
                else if (driver_.fileProgress)
                    driver_.fileProgress(n, std::string(getAsc(fileName, length)));
                // From this name on, the rest of the record stays out of the volume CRC.
                if (trackVolatileRecord(n, record, fileName, length))
                    v_.crcExcluded = 1;
            }
        } else if (type > AT_FILE_NAME && !named && !reportedUnnamed) {
            // NTFS keeps attributes sorted by type, so a higher type before any name means that
            // none will follow. The flag prevents a second report after the loop.
            reportedUnnamed = true;
            driver_.reportUnnamedFile(n);
        }
        if (isAttrNonResident(attr)) {
            bool data = true;
            if (type == AT_DATA) {
                const std::uint16_t flags = Core::loadLittleEndian16(record + FileRecord::flags);
                // With metadata only, data is kept for records 0 to 15, for records with flag
                // 0x0004 and for extensions of a record below 16. Record 40 extending record 9
                // keeps its data, while record 40 as an ordinary file gets the no-data header.
                // Other non-resident types, such as index allocations, are not affected by this
                // rule.
                data = dumpData
                       && (!metadataOnly || n < 16 || (flags & 0x0004) != 0
                           || (isExtensionRecord(record) && baseRecordNumber(record) < 16));
            }
            attribute(attr, data);
        } else if (v_.crcFilePass != 0 && v_.crcExcluded == 0) {
            v_.volumeCrc = crc32Update(v_.volumeCrc, attr, static_cast<std::int32_t>(attrLength(attr) & 0xFFFF));
        }
    }
    v_.crcExcluded = excluded;
    if (!named && !reportedUnnamed)
        driver_.reportUnnamedFile(n);
    if (recordCrc_) {
        // Taking the value waits for the CRC threads, so it must come after the last run and
        // before the packet, which holds the complement.
        v_.recordCrc = recordCrc_->value();
        recordCrc_.reset();
        stream_->writeCRCPacket(~v_.recordCrc);
    }
}

// Handles one slot, which ends up in the stream as used, skipped, free or bad, in each case with
// the record's bytes. The record is left in workmft, where dumpMFT looks at it afterwards.
void Dump::record(std::int64_t n, bool dumpData)
{
    userInterrupt();
    ClonePoint* source = driver_.getSourcePoint();
    ClonePoint* destination = driver_.getDestinationPoint();
    // The record's position once the units before it are in the image.
    if (v_.inhibitDump == 0 && source != nullptr && destination != nullptr) {
        // The captures are by value because the stream may call this after record() has returned.
        // The destination position is read at the time of the call, not now.
        const auto index = [source, destination, n] {
            imgIndex::addNTFSEntry(*source, *destination, static_cast<std::uint64_t>(n), destination->getPos());
        };
        if (stream_ != nullptr)
            stream_->whenWritten(index);
        else
            index();
    }
    std::uint8_t* record = vol_->workmft.get();
    const std::uint32_t size = vol_->mftrecordsize;
    // Clearing the buffer keeps the in-use bit of the previous record from being taken for this
    // one when the read fails.
    std::memset(record, 0, size);
    const bool read = NTFSReadMFT(driver_, vol_, n, record);
    if (read && recordInUse(record)) {
        // A skipped file keeps its record and its other attributes; only the contents of its
        // non-resident data are left out.
        const bool skipped = isExcludedMftRecord(static_cast<std::uint64_t>(keyRecord(n, record)));
        if (skipped)
            dumpData = false;
        if (writing()) {
            stream_->writeIDHeader(skipped ? ID_MFT_SKIPPED : ID_MFT_USED, static_cast<std::uint64_t>(n), 0);
            stream_->writePacket(record, size);
        }
        const std::uint8_t excluded = v_.crcExcluded;
        if (v_.crcFilePass != 0 && isCrcExcludedRecord(vol_, n, record))
            v_.crcExcluded = 1;
        // The flag set above holds for this whole record and is put back afterwards, so the next
        // record starts with the caller's setting.
        attributes(n, record, dumpData);
        v_.crcExcluded = excluded;
        return;
    }
    if (read) {
        if (writing()) {
            stream_->writeIDHeader(ID_MFT_FREE, static_cast<std::uint64_t>(n), 0);
            stream_->writePacket(record, size);
        }
        return;
    }
    // A slot that cannot be read: a record in use is a flawed volume, unless
    // -FRO asks to go on past bad blocks of the source.
    if (recordInUse(record) && !engineRunFlags().forceCloning) {
        recordDiagRecord(driver_, vol_, record);
        // A no ends the run with an error; a yes falls through, and the slot is written as bad.
        if (!getQuestionCallback().askYesNoMsg(QUESTION_NTFS_CONTINUE_WITH_FLAWED_VOLUME, false, 0))
            raiseInternalError(24010, "Encountered BAD used MFT Record - run CHKDSK");
    }
    if (writing()) {
        stream_->writeIDHeader(ID_MFT_BAD, static_cast<std::uint64_t>(n), 0);
        stream_->writePacket(record, size);
    }
}

} // namespace

// Tells whether a record stays out of the volume CRC. Keys 0 to 3 and 6 to 8 always do, so an
// extension of record 8 is excluded too, while one of record 5 counts unless it is excluded or
// volatile.
bool isCrcExcludedRecord(const NtfsVolumeInfo* vol, std::int64_t n, const std::uint8_t* record)
{
    const std::int64_t key = keyRecord(n, record);
    return (key >= 0 && key <= 3) || (key >= 6 && key <= 8) || key == vol->pagefileSys || key == vol->bootIni
           || isExcludedMftRecord(static_cast<std::uint64_t>(key)) || isVolatileRecord(n, record);
}

// Builds a Dump for this record alone, so no look-ahead is kept from one call to the next.
void dumpMFTRec(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t n, bool dumpData)
{
    Core::TraceScope scope("dumpMFTRec");
    Dump(driver, vol).record(n, dumpData);
}

bool dumpMFT(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("dumpMFT");
    // One object serves the whole loop over the remaining records, so that what lookAhead gathers
    // is still there for the records that follow.
    Dump dump(driver, vol);
    const bool checking = driver.values.inhibitDump != 0;
    std::int64_t records = 0;
    for (const FixedRecord& fixed : kFixedRecords) {
        showStatusOrConsole(checking ? fixed.checking : fixed.dumping);
        dumpMFTRec(driver, vol, fixed.number, fixed.data);
        // Relies on dumpMFTRec having left the record in workmft, and applies to a checking pass
        // as well.
        if (!recordInUse(vol->workmft.get())) {
            recordDiagRecord(driver, vol, vol->workmft.get());
            raiseInternalError(fixed.code, "%s", fixed.text);
        }
        if (fixed.number == FILE_MFT) {
            records = getMFTSize(driver, vol);
            // The table record itself has already been processed when an empty size makes the dump
            // fail.
            if (records == 0)
                return false;
        }
    }
    showStatusMessageById(static_cast<int>(checking ? MSG_CHECKING_MFT_REMAINING_FILES
                                                    : MSG_DUMPING_MFT_REMAINING_FILES));
    // The fixed records lie below 11. With 64 records this covers 11 to 63; with 11 or fewer it
    // does nothing.
    for (std::int64_t n = 11; n < records; ++n) {
        dump.lookAhead(n, records);
        dump.record(n, true);
    }
    return true;
}

// Runs a complete pass over the volume. The false result comes from a table size of 0; other
// failures leave as exceptions.
bool dumpVol(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("dumpVol");
    clearVolatileRecords();
    // The sum is restarted only for a CRC pass, and no final complement is applied here.
    if (driver.values.crcFilePass != 0)
        driver.values.volumeCrc = 0xFFFFFFFF;
    // A temporary Dump is built just to learn the transfer length, before any record is written.
    if (Dump(driver, vol).transfer() == 0)
        raiseInternalError(24013, "Transfer buffer too small");
    // The exclusion list has to exist before the first record, since both the skipping of data and
    // the volume CRC consult it.
    setupExclusionList(driver, vol);
    bool result = false;
    try {
        result = dumpMFT(driver, vol);
    } catch (...) {
        // The list is looked up by record number alone, so it is emptied on failure too; otherwise
        // the same numbers would be skipped on the next volume.
        clearExcludedMftRecords();
        throw;
    }
    clearExcludedMftRecords();
    return result;
}

} // namespace Tovra::Ntfs
