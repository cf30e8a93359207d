#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"
#include "tovra/src/core/drivers/Ntfs/Check/SkipListNtfsVolume.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Dump/NtfsDump.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsVolumeFiles.h"
#include "tovra/src/core/drivers/Ntfs/Load/RecordCrcChecks.h"
#include "tovra/src/core/drivers/Ntfs/Load/SamePlaceCopy.h"
#include "tovra/src/core/drivers/Ntfs/Load/SkipSectors.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RecordRunsAhead.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunRoomNeed.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileDeletionRecord.h"
#include "TovraImageFile/ImageFileNTFSPartition/Table/NtfsFileOperationTable.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/Codecs/LengthEncoding.h"
#include "Utilities/Settings/SettingKeys.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <optional>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// The file-operation table of the image's partition being restored, while
// its records load: the files it deletes entirely are restored free.
NtfsFileOperationTable* gDeletions = nullptr;

bool recordInUse(const std::uint8_t* record)
{
    return (Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse) != 0;
}

std::int64_t keyRecord(std::int64_t n, const std::uint8_t* record)
{
    return isExtensionRecord(record) ? baseRecordNumber(record) : n;
}

bool fromImage(const NtfsVolumeInfo* src)
{
    return src->tovraDrv == nullptr;
}

bool onDrive(const NtfsVolumeInfo* dst)
{
    return dst->tovraDrv != nullptr;
}

// An image of the generations whose drive-data record carries a version of
// at most 151 or from 300 to 513: they stored the data of sparse runs and
// put the run data of some attributes after their names. A record without
// a version (0) is of no such image.
bool legacyImage(NtfsDriverContext& driver, const NtfsVolumeInfo* src)
{
    ClonePoint* point = driver.getSourcePoint();
    if (!fromImage(src) || point == nullptr)
        return false;
    const std::int16_t version = point->getDriveRecord().version;
    return (version > 0 && version <= 151) || (version >= 300 && version <= 513);
}

bool checkCrc(NtfsDriverContext& driver)
{
    return driver.sourceSetting(Utilities::Keys::kCheckCRC);
}

std::string statusText(std::uint32_t id, const NtfsVolumeInfo* dst)
{
    char text[kFormatBufferSize];
    const std::string word = getMessageText(onDrive(dst) ? MSG_NTFS_STATUS_LOADING : MSG_NTFS_STATUS_CHECKING);
    std::snprintf(text, sizeof text, getMessageText(id).c_str(), word.c_str());
    return text;
}

void status(const std::string& text)
{
    showStatusOrConsole(text.c_str());
}

// Clusters of the destination that receive part of one source run.
struct DestinationPiece {
    std::int64_t cluster;
    std::int64_t length;
};

// The destination cluster of cluster i of a run and how many clusters
// from it lie in the same piece.
std::pair<std::int64_t, std::int64_t> destinationOf(const std::vector<DestinationPiece>& pieces, std::int64_t i)
{
    for (const DestinationPiece& p : pieces) {
        if (i < p.length)
            return {p.cluster + i, p.length - i};
        i -= p.length;
    }
    raiseInternalError(27113, "Failed to decode dest run length encoding");
}

// A stream read back against what was written: sequence packets stay
// undecoded and no record CRC is taken.
bool readingBack(const NtfsDriverContext& driver)
{
    return driver.stream != nullptr && driver.stream->readingBack();
}

// What the load of the records after the fixed ones keeps from one record
// to the next: the reader of the source's runs, the buffer of their pieces
// and, from an image, the record CRCs still to be compared.
struct RecordsKept {
    RecordsKept(NtfsDriverContext& driver, NtfsVolumeInfo* src) : source(driver, src) {}
    NtfsRunReader source;
    std::vector<std::uint8_t> buffer;
    std::optional<RecordCrcChecks> checks;
    // The runs of the records being loaded that were copied ahead.
    const SamePlaceCopy* copiedAhead = nullptr;
};

// The moving of one attribute's runs from the source to the destination.
class RunLoader {
public:
    // kept: as the load keeps it over many records; a reader and a buffer
    // of its own without it.
    RunLoader(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t t,
              RecordsKept* kept)
        : driver_(driver), v_(driver.values), src_(src), dst_(dst), t_(t),
          source_(kept != nullptr ? kept->source : own_.emplace(driver, src)),
          buffer_(kept != nullptr ? kept->buffer : ownBuffer_),
          copiedAhead_(kept != nullptr ? kept->copiedAhead : nullptr)
    {
    }

    void run(std::int64_t s, const std::vector<DestinationPiece>& d, std::int64_t c, std::int64_t k, bool write);
    // The record CRC of the runs read from the image: taken on the CRC
    // threads while the runs are written, waited for at the record's end
    // or handed on to be compared later.
    // With a gather, into its shared batches.
    void startRecordCrc(Crc32Gather* gather = nullptr)
    {
        recordCrc_ = gather != nullptr ? std::make_unique<Crc32Accumulator>(false, 0xFFFFFFFFu, *gather)
                                       : std::make_unique<Crc32Accumulator>(false, 0xFFFFFFFFu);
    }
    std::uint32_t recordCrc() const { return recordCrc_ ? recordCrc_->value() : v_.recordCrc; }
    std::unique_ptr<Crc32Accumulator> takeRecordCrc() { return std::move(recordCrc_); }
    void bigClusterRun(std::int64_t s, const std::vector<DestinationPiece>& d, std::int64_t c, std::int64_t k,
                       bool write);

private:
    void read(bool first, std::int64_t cluster, std::int64_t offset, std::int64_t bytes, std::int64_t count);
    // A run of more than one piece copied partition to partition, the next
    // piece read while one is written.
    void copyReadingAhead(std::int64_t s, const std::vector<DestinationPiece>& d, std::int64_t c, bool write);
    void writeRunPiece(const std::vector<DestinationPiece>& d, std::int64_t done, std::int64_t chunk,
                       const std::uint8_t* data);
    void addCrcs(std::int64_t bytes);
    void copied(std::int64_t bytes);

    NtfsDriverContext& driver_;
    NtfsValues& v_;
    NtfsVolumeInfo* src_;
    NtfsVolumeInfo* dst_;
    std::int64_t t_;
    std::optional<NtfsRunReader> own_;
    NtfsRunReader& source_;
    std::vector<std::uint8_t> ownBuffer_;
    std::vector<std::uint8_t>& buffer_;
    const SamePlaceCopy* copiedAhead_;
    std::unique_ptr<Crc32Accumulator> recordCrc_;
};

void RunLoader::read(bool first, std::int64_t cluster, std::int64_t offset, std::int64_t bytes, std::int64_t count)
{
    // As large as the pieces met so far: a file of a few clusters takes no
    // buffer of the longest piece.
    if (buffer_.size() < static_cast<std::size_t>(bytes))
        buffer_.resize(static_cast<std::size_t>(bytes));
    if (fromImage(src_)) {
        if (first)
            driver_.stream->readFirstSeqPacket(buffer_.data(), static_cast<std::uint32_t>(bytes),
                                               static_cast<std::uint32_t>(count));
        else
            driver_.stream->readNextSeqPacket(buffer_.data(), static_cast<std::uint32_t>(bytes));
        addCrcs(bytes);
        return;
    }
    if (!source_.read(cluster, offset, bytes, buffer_.data()))
        raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_NOT_READABLE),
                             "Reading cluster %lld of the NTFS volume failed", static_cast<long long>(cluster));
}

// A record's CRC is compared on every load from an image; the volume CRC
// of a CRC-32 list only with "Tovra::checkCRC".
void RunLoader::addCrcs(std::int64_t bytes)
{
    if ((src_->flags & VOL_RECORD_CRC) != 0 && !readingBack(driver_)) {
        if (recordCrc_)
            recordCrc_->update(buffer_.data(), static_cast<std::int32_t>(bytes));
        else
            v_.recordCrc = crc32Update(v_.recordCrc, buffer_.data(), static_cast<std::int32_t>(bytes));
    }
    if (checkCrc(driver_) && v_.crcFilePass != 0 && v_.crcExcluded == 0)
        v_.volumeCrc = crc32Update(v_.volumeCrc, buffer_.data(), static_cast<std::int32_t>(bytes));
}

void RunLoader::copied(std::int64_t bytes)
{
    if (driver_.progress && src_->blocksize > 0)
        driver_.progress(bytes / src_->blocksize);
}

void RunLoader::run(std::int64_t s, const std::vector<DestinationPiece>& d, std::int64_t c, std::int64_t k,
                    bool write)
{
    if (fromImage(src_))
        driver_.stream->readIDHeader(ID_RUN, static_cast<std::uint64_t>(k));
    if (c == 0)
        return;
    // Copied ahead where the run keeps its place.
    if (copiedAhead_ != nullptr && write && onDrive(dst_) && d.size() == 1 && d.front().cluster == s &&
        d.front().length == c && copiedAhead_->copied(s, c))
        return;
    source_.startRun(s, c);
    const std::int64_t size = src_->clustersize;
    const std::int64_t per = t_ / size;
    if (!fromImage(src_) && c > per) {
        copyReadingAhead(s, d, c, write);
        return;
    }
    for (std::int64_t done = 0; done < c;) {
        userInterrupt();
        const std::int64_t chunk = std::min(per, c - done);
        const std::int64_t bytes = chunk * size;
        // From a partition the write takes the reader's bytes as they are.
        const std::uint8_t* data = fromImage(src_) ? nullptr : source_.bytesOf(s + done, 0, bytes);
        if (data == nullptr) {
            read(done == 0, s + done, 0, bytes, c);
            data = buffer_.data();
        }
        if (onDrive(dst_) && write)
            writeRunPiece(d, done, chunk, data);
        copied(bytes);
        done += chunk;
    }
}

void RunLoader::writeRunPiece(const std::vector<DestinationPiece>& d, std::int64_t done, std::int64_t chunk,
                              const std::uint8_t* data)
{
    const std::int64_t size = src_->clustersize;
    for (std::int64_t part = 0; part < chunk;) {
        const auto [cluster, inPiece] = destinationOf(d, done + part);
        const std::int64_t n = std::min(inPiece, chunk - part);
        if (!NTFSWriteNewClusters(driver_, dst_, cluster, 0, n * size, data + part * size))
            raiseInternalError(done == 0 ? 27062 : 27064, "writing new clusters");
        part += n;
    }
}

void RunLoader::copyReadingAhead(std::int64_t s, const std::vector<DestinationPiece>& d, std::int64_t c, bool write)
{
    const std::int64_t size = src_->clustersize;
    Disk::ReadAheadTransfers::Reads reads =
        clusterTransferReads(src_, [this, size](std::int64_t cluster, std::int64_t count, std::uint8_t* buffer) {
            return source_.read(cluster, 0, count * size, buffer);
        });
    Disk::ReadAheadTransfers transfers(std::move(reads), static_cast<std::uint64_t>(size),
                                       static_cast<std::uint64_t>(t_ / size));
    transfers.add(static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(c));
    Disk::ReadAheadTransfers::Transfer t;
    for (std::int64_t done = 0; done < c;) {
        userInterrupt();
        if (!transfers.next(t))
            break;
        const auto chunk = static_cast<std::int64_t>(t.count);
        if (onDrive(dst_) && write)
            writeRunPiece(d, done, chunk, t.data);
        copied(chunk * size);
        done += chunk;
    }
}

void RunLoader::bigClusterRun(std::int64_t s, const std::vector<DestinationPiece>& d, std::int64_t c,
                              std::int64_t k, bool write)
{
    if (c == 0) {
        if (fromImage(src_))
            driver_.stream->readIDHeader(ID_RUN, static_cast<std::uint64_t>(k));
        return;
    }
    source_.startRun(s, c);
    const std::int64_t size = src_->clustersize;
    for (std::int64_t i = 0; i < c; ++i) {
        const std::int64_t target = destinationOf(d, i).first;
        for (std::int64_t offset = 0; offset < size; offset += t_) {
            userInterrupt();
            const bool first = i == 0 && offset == 0;
            if (first && fromImage(src_))
                driver_.stream->readIDHeader(ID_RUN, static_cast<std::uint64_t>(k));
            read(first, s + i, offset, t_, c);
            if (onDrive(dst_) && write) {
                const bool ok = offset == 0 ? NTFSWriteNewClusters(driver_, dst_, target, 0, t_, buffer_.data())
                                            : NTFSWriteClusters(driver_, dst_, target, offset, t_, buffer_.data());
                if (!ok)
                    raiseInternalError(27082, "writing new big clusters");
            }
            copied(t_);
        }
    }
}

// Bytes of a run moved at a time: the image's packets from an image; from a
// partition, as much as the run reader holds, in whole clusters.
std::int64_t runPiece(NtfsDriverContext& driver, const NtfsVolumeInfo* src)
{
    const std::int64_t packets =
        transferLength(driver.values.xfrbuflen > 0 ? driver.values.xfrbuflen : kNtfsBuffSize, src->clustersize);
    if (fromImage(src) || packets <= 0 || src->clustersize <= 0 || src->clustersize > kNtfsRunWindow)
        return packets;
    return kNtfsRunWindow / src->clustersize * src->clustersize;
}

// Whether the non-resident attributes of the record take a CRC batch or
// more on the volume.
bool fillsCrcBatch(std::uint8_t* record, std::uint32_t size)
{
    constexpr auto batch = static_cast<std::int64_t>(Crc32Accumulator::kBatchBytes);
    std::int64_t total = 0;
    for (std::uint8_t* attr = firstAttribute(record, size); attr != nullptr; attr = nextAttribute(record, size, attr)) {
        if (!isAttrNonResident(attr))
            continue;
        const std::int64_t bytes = lei64(attr + Attr::allocatedSize);
        if (bytes >= batch - total)
            return true;
        total += std::max<std::int64_t>(bytes, 0);
    }
    return false;
}

// A TxF resource manager's log: a "$Tops" file whose unnamed $DATA holds
// 100 bytes in the record and whose "$T" stream lies in clusters.
class TxfCheck {
public:
    void name(const std::uint8_t* name, std::size_t length)
    {
        if (state_ == 0 && StrnicmpAscUni("$Tops", 5, name, length) == 0)
            state_ = 1;
    }
    void data(const std::uint8_t* attr)
    {
        const std::size_t length = attr[Attr::nameLength];
        const std::size_t offset = Core::loadLittleEndian16(attr + Attr::nameOffset);
        if (offset + 2 * length > attrLength(attr))
            return;
        if (state_ == 1 && !isAttrNonResident(attr) && length == 0 &&
            Core::loadLittleEndian32(attr + Attr::valueLength) == 100)
            state_ = 2;
        else if (state_ == 2 && isAttrNonResident(attr) && StrnicmpAscUni("$T", 2, attr + offset, length) == 0)
            state_ = 3;
    }
    bool found() const noexcept { return state_ == 3; }

private:
    int state_ = 0;
};

class Loader {
public:
    // kept: with its checks, where a record's CRC is compared; at the
    // record's end without them.
    Loader(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, RecordsKept* kept = nullptr)
        : driver_(driver), v_(driver.values), src_(src), dst_(dst), t_(runPiece(driver, src)),
          runs_(driver, src, dst, t_ > 0 ? t_ : 1, kept),
          checks_(kept != nullptr && kept->checks ? &*kept->checks : nullptr)
    {
    }

    void attributes(std::int64_t n, int mode, std::int64_t* firstData, bool loadData, bool write);
    void attribute(std::int64_t n, std::uint8_t* srcAttr, std::uint8_t* dstAttr, int mode, std::int64_t* firstCluster,
                   bool expectData, bool write);
    void recordCrcPacket(std::int64_t n, bool check);

private:
    NtfsDriverContext& driver_;
    NtfsValues& v_;
    NtfsVolumeInfo* src_;
    NtfsVolumeInfo* dst_;
    std::int64_t t_;
    RunLoader runs_;
    RecordCrcChecks* checks_;
    std::string lastName_;
};

void Loader::recordCrcPacket(std::int64_t n, bool check)
{
    if (!fromImage(src_) || (src_->flags & VOL_RECORD_CRC) == 0)
        return;
    // Read back against the written stream: its stored bytes are compared.
    if (readingBack(driver_)) {
        driver_.stream->readCRCPacket();
        return;
    }
    if (check && checks_ != nullptr) {
        if (std::unique_ptr<Crc32Accumulator> pending = runs_.takeRecordCrc()) {
            const std::uint32_t crc = driver_.stream->readCRCPacket();
            checks_->add(n, lastName_, std::move(pending), crc);
            return;
        }
    }
    v_.recordCrc = runs_.recordCrc();
    const std::uint32_t crc = driver_.stream->readCRCPacket();
    if (check && crc != ~v_.recordCrc)
        driver_.stream->reportCRCFailure(n, lastName_.c_str(), 27100, "Image file contains corrupt data run");
}

void Loader::attribute(std::int64_t n, std::uint8_t* srcAttr, std::uint8_t* dstAttr, int mode,
                       std::int64_t* firstCluster, bool expectData, bool write)
{
    std::uint8_t* srcRecord = src_->workmft.get();
    std::uint8_t* dstRecord = dst_->workmft.get();
    const bool legacy = legacyImage(driver_, src_);
    const bool compressed = attributeCompressed(driver_, dst_, n, dstRecord, dstAttr, false);
    bool load = expectData;
    if (fromImage(src_)) {
        std::uint8_t marker = 0;
        driver_.stream->readIDHeader(ID_ATTR_DATA, 0, &marker);
        load = v_.attrHasData != 0 && expectData;
        if (!load && v_.attrHasData != 0 && keyRecord(n, srcRecord) == src_->pagefileSys)
            load = true;
    }
    if (!load && ATTR_COMPRESSED(srcAttr)) {
        convertLogicalRunsToVirtual(driver_, src_, srcRecord, srcAttr);
        convertLogicalRunsToVirtual(driver_, dst_, dstRecord, dstAttr);
    }
    // A virtual floppy's INIT or image file copied from a disk records the
    // sectors its data take while the attribute is written.
    struct FloppyFileScope {
        ~FloppyFileScope() { resetVirtualFloppySpecialFiles(); }
    } floppyFile;
    {
        RunWalker first(driver_, srcAttr);
        DecodedRun r;
        if (!first.next(r) || r.lcn == -1)
            return;
        if (!fromImage(src_) && virtualFloppyDetected())
            checkForVirtualFloppySpecialFiles(static_cast<std::uint64_t>(
                ((r.lcn << src_->clustersizeShift) >> src_->blocksizeShift) + src_->firstSector));
    }
    if (onDrive(dst_) && write) {
        if (mode == kPlaceKeep) {
            if (checkLCNs(driver_, dst_, n, dstRecord, dstAttr))
                allocateLCNs(driver_, dst_, n, dstRecord, dstAttr);
            else
                mode = kPlaceMove;
        }
        if (mode == kPlaceMove) {
            updateVCNtoLCN(driver_, dst_, dstRecord, n, dstAttr, nullptr, 0, nullptr);
            v_.recordChanged = 1;
        }
    }
    // A legacy image's runs of an attribute whose run data lie elsewhere
    // than its mapping pairs offset says are read, not written.
    const std::uint8_t* srcRuns = srcAttr + Core::loadLittleEndian16(srcAttr + Attr::mappingPairsOffset);
    const std::uint8_t* dstRuns = dstAttr + Core::loadLittleEndian16(dstAttr + Attr::mappingPairsOffset);
    if (legacy) {
        const std::uint8_t* start = getAttrDataStart(driver_, src_, srcAttr);
        if (start != srcRuns) {
            srcRuns = start;
            dstRuns = getAttrDataStart(driver_, dst_, dstAttr);
            write = false;
        }
    }
    // An attribute of many runs shorter than a fraction of a cache block is
    // written with the hint set.
    struct HintScope {
        std::uint8_t& hinted;
        ~HintScope() { hinted = 0; }
    } hint{v_.hintedWrite};
    if (v_.runCacheHinting != 0 && v_.contiguousWrite != 0 && v_.hintingDividerThreshold != 0) {
        std::int64_t runs = 0;
        const std::int64_t average = getAttributeAverageRunLength(driver_, dst_, dstAttr, runs);
        if (runs >= v_.hintingFragmentThreshold && average <= v_.cacheBlockBytes / v_.hintingDividerThreshold)
            v_.hintedWrite = 1;
    }
    // A legacy image holds the data of a sparse run of a sparse attribute,
    // and of one the destination counts as compressed without its flags.
    const bool sparseRunData =
        legacy && ((Core::loadLittleEndian16(srcAttr + Attr::flags) & 0x8000) != 0 ||
                   ((Core::loadLittleEndian16(dstAttr + Attr::flags) & Attr::compressedFlags) == 0 && compressed));
    const std::int64_t firstVcn = lei64(srcAttr + Attr::lowestVcn);
    const std::int64_t lastVcn = lei64(srcAttr + Attr::lastVcn);
    // VCNs beyond what a volume can hold are a damaged record.
    constexpr std::int64_t kMaxVcn = std::int64_t(1) << 48;
    if (firstVcn < 0 || lastVcn < firstVcn - 1 || lastVcn > kMaxVcn) {
        recordDiagAttribute(driver_, srcAttr);
        raiseInternalError(27077, "Allocated runs length different from header length A:%s H:%s", "0",
                           std::to_string(lastVcn - firstVcn + 1).c_str());
    }
    RunWalker source(driver_, srcAttr, srcRuns);
    RunWalker destination(driver_, dstAttr, dstRuns);
    DecodedRun sr;
    DecodedRun dr;
    std::int64_t total = 0;
    std::int64_t vcn = firstVcn;
    std::vector<DestinationPiece> pieces;
    for (std::int64_t k = 0; vcn <= lastVcn; ++k) {
        if (!source.next(sr))
            break;
        if (sr.length <= 0 || sr.length > kMaxVcn) {
            recordDiagAttribute(driver_, srcAttr);
            raiseInternalError(27113, "Failed to decode src run length encoding");
        }
        // A run the placement split lies in several destination runs.
        pieces.clear();
        for (std::int64_t covered = 0; covered < sr.length; covered += dr.length) {
            if (!destination.next(dr) || dr.length <= 0 || covered + dr.length > sr.length) {
                recordDiagAttribute(driver_, dstAttr);
                raiseInternalError(27113, "Failed to decode dest run length encoding");
            }
            pieces.push_back({dr.lcn, dr.length});
        }
        std::int64_t count = sr.offset != 0 ? sr.length : 0;
        if (count != sr.length && !compressed)
            count = sr.length;
        total += sr.length;
        if (sr.lcn == -1)
            return;
        if (firstCluster != nullptr && *firstCluster == -1)
            *firstCluster = pieces.front().cluster;
        if (load) {
            // Read, not written: the destination keeps the run sparse.
            const bool dataOfSparseRun = count == 0 && sparseRunData;
            const std::int64_t moved = dataOfSparseRun ? sr.length : count;
            const bool written = write && !dataOfSparseRun;
            if (t_ < src_->clustersize)
                runs_.bigClusterRun(sr.lcn, pieces, moved, k, written);
            else
                runs_.run(sr.lcn, pieces, moved, k, written);
        }
        vcn += sr.length;
    }
    if (total != lastVcn - firstVcn + 1) {
        recordDiagAttribute(driver_, srcAttr);
        raiseInternalError(27077, "Allocated runs length different from header length A:%s H:%s",
                           std::to_string(total).c_str(), std::to_string(lastVcn - firstVcn + 1).c_str());
    }
}

void Loader::attributes(std::int64_t n, int mode, std::int64_t* firstData, bool loadData, bool write)
{
    std::uint8_t* srcRecord = src_->workmft.get();
    std::uint8_t* dstRecord = dst_->workmft.get();
    const std::uint32_t size = src_->mftrecordsize;
    if (fromImage(src_) && (src_->flags & VOL_RECORD_CRC) != 0 && !readingBack(driver_)) {
        v_.recordCrc = 0xFFFFFFFF;
        // The CRC threads take only whole batches: the data of a record that
        // fills none is taken as it is read, without a copy, except where
        // nothing is written to a drive: there it goes into the batches
        // shared by such records, compared many records behind.
        if (fillsCrcBatch(srcRecord, size))
            runs_.startRecordCrc();
        else if (checks_ != nullptr && !onDrive(dst_))
            runs_.startRecordCrc(&checks_->gather());
    }
    const std::uint8_t excluded = v_.crcExcluded;
    if (v_.crcFilePass != 0 && isCrcExcludedRecord(src_, n, srcRecord))
        v_.crcExcluded = 1;
    if (firstData != nullptr)
        *firstData = -1;
    lastName_.clear();
    bool named = false;
    TxfCheck txf;
    const bool checkTxf = driver_.sourceSetting(Utilities::Keys::kUpdateRmGuid);
    std::uint8_t* s = firstAttribute(srcRecord, size);
    std::uint8_t* d = firstAttribute(dstRecord, size);
    while (s != nullptr && d != nullptr) {
        const std::uint32_t type = Core::loadLittleEndian32(s + Attr::type);
        if (type == AT_FILE_NAME && !isAttrNonResident(s)) {
            std::size_t length = 0;
            if (const std::uint8_t* fileName = fileNameIn(s, length)) {
                named = true;
                lastName_ = length == 0 ? getMessageText(MSG_NTFS_UNNAMED_MFT_TABLE_ENTRY)
                                        : std::string(getAsc(fileName, length));
                if (length == 0)
                    driver_.reportUnnamedFile(n);
                else if (driver_.fileProgress)
                    driver_.fileProgress(n, lastName_);
                if (trackVolatileRecord(n, srcRecord, fileName, length))
                    v_.crcExcluded = 1;
                if (checkTxf)
                    txf.name(fileName, length);
            }
        } else if (type > AT_FILE_NAME && !named) {
            named = true;
            driver_.reportUnnamedFile(n);
        }
        if (type == AT_DATA)
            txf.data(s);
        if (isAttrNonResident(s)) {
            if (n == FILE_MFT && type == AT_DATA && onDrive(dst_) && v_.placeMftZone != 0)
                v_.mftLastVcn = lei64(d + Attr::allocatedSize) / dst_->clustersize - 1;
            const bool expect = type == AT_DATA ? loadData : true;
            std::int64_t* first = type == AT_DATA && firstData != nullptr && *firstData == -1 ? firstData : nullptr;
            attribute(n, s, d, mode, first, expect, write);
            if (type == AT_DATA && onDrive(dst_) && v_.placeMftZone != 0
                && (n == FILE_MFT
                    || (isExtensionRecord(srcRecord) && baseRecordNumber(srcRecord) == FILE_MFT
                        && lei64(d + Attr::lowestVcn) != 0))
                && lei64(d + Attr::lowestVcn) <= v_.mftLastVcn && v_.mftLastVcn <= lei64(d + Attr::lastVcn))
                protectMftZone(driver_, dst_, lei64(d + Attr::allocatedSize) / dst_->clustersize);
        } else if (fromImage(src_) && v_.crcFilePass != 0 && checkCrc(driver_) && v_.crcExcluded == 0) {
            v_.volumeCrc = crc32Update(v_.volumeCrc, s, static_cast<std::int32_t>(attrLength(s) & 0xFFFF));
        }
        s = nextAttribute(srcRecord, size, s);
        d = nextAttribute(dstRecord, size, d);
    }
    v_.crcExcluded = excluded;
    if (!named)
        driver_.reportUnnamedFile(n);
    if (txf.found())
        ++dst_->secondaryRmCount;
    recordCrcPacket(n, true);
}

// Reads record n of the source into both work buffers; false when it could not be read.
bool readBoth(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t n)
{
    if (!NTFSReadMFT(driver, src, n, src->workmft.get()))
        return false;
    std::memcpy(dst->workmft.get(), src->workmft.get(), src->mftrecordsize);
    return true;
}

void rewrite(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t n, int code, const char* text)
{
    if (!NTFSRewriteMFT(driver, dst, n, dst->workmft.get(), true)) {
        recordDiagRecord(driver, dst, dst->workmft.get());
        raiseInternalError(code, RuntimeFormat{text}, std::to_string(n).c_str());
    }
}

void setFloor(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t cluster, int code, const char* text)
{
    if (!setClusterFloor(driver, &dst->map, cluster))
        raiseInternalError(code, "%s", text);
}

void loadRecordAttributes(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t n,
                          int mode, std::int64_t* firstData, bool loadData, RecordsKept* kept = nullptr,
                          bool write = true)
{
    Loader(driver, src, dst, kept).attributes(n, mode, firstData, loadData, write);
}

// A record of a file the image's table deletes entirely (an extension
// record of one goes on its list) is restored free: its data are read from
// the stream and not written, and no cluster is taken for it. False when
// the record is restored as it is.
bool restoredFree(NtfsValues& v, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t n, std::uint8_t* record)
{
    if (gDeletions == nullptr || !recordInUse(record))
        return false;
    const bool extension = isExtensionRecord(record);
    const auto file = static_cast<std::uint64_t>(extension ? baseRecordNumber(record) : n);
    if (!gDeletions->isFileDeletedCompletely(file))
        return false;
    NtfsFileDeletionRecord& deletion = *gDeletions->getFileDeletionRecord(file);
    // Listed once, also when the volume is loaded again from the same table.
    const std::vector<std::uint64_t>& listed = deletion.getMftnoList();
    if (extension && std::find(listed.begin(), listed.end(), static_cast<std::uint64_t>(n)) == listed.end())
        deletion.addChildMftno(static_cast<std::uint64_t>(n));
    // Every name of the record goes from its directory, its 8.3 alias too.
    for (std::uint8_t* a = firstAttribute(record, src->mftrecordsize); a != nullptr;
         a = nextAttribute(record, src->mftrecordsize, a)) {
        std::size_t length = 0;
        const std::uint8_t* name = fileNameIn(a, length);
        if (name == nullptr)
            continue;
        std::u16string text(length, u'\0');
        for (std::size_t i = 0; i < length; ++i)
            text[i] = static_cast<char16_t>(Core::loadLittleEndian16(name + 2 * i));
        const FileDeletionEntry entry =
            makeFileDeletionEntry(Core::loadLittleEndian64(name - 0x42) & 0xFFFFFFFFFFFFull, text.c_str());
        if (!deletion.hasFileDeletionEntry(entry))
            deletion.addFileDeletionEntry(entry);
    }
    std::uint8_t* copy = dst->workmft.get();
    Core::storeLittleEndian16(copy + FileRecord::flags,
                              static_cast<std::uint16_t>(Core::loadLittleEndian16(copy + FileRecord::flags) &
                                                         ~FileRecord::inUse));
    v.recordChanged = 1;
    return true;
}

void loadMFTRec0(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("loadMFTRec0");
    driver.values.recordChanged = 0;
    if (!readBoth(driver, src, dst, FILE_MFT))
        raiseInternalError(27015, "Could not read FILE_MFT MFT table entry");
    if (!recordInUse(src->workmft.get()))
        raiseInternalError(27016, "Expected MFT table entry 0 to be in use");
    if (onDrive(dst)) {
        std::int64_t f;
        if (dst->sectorCount < 0x400000)
            f = dst->volsize / 3;
        else if (dst->volsize < 0xC00000)
            f = 0x200000;
        else
            f = 0x600000;
        setFloor(driver, dst, f / dst->clusterfactor, 27017, "Error setting Cluster Floor before MFT FILE_MFT write");
    }
    std::int64_t first = -1;
    loadRecordAttributes(driver, src, dst, FILE_MFT, driver.values.placeMftZone != 0 ? kPlaceMove : kPlaceKeep,
                         &first, true);
    Core::storeLittleEndian64(dst->bootSector.data() + BootSector::mftcluster, static_cast<std::uint64_t>(first));
    std::memcpy(dst->mastermft.get(), dst->workmft.get(), dst->mftrecordsize);
    if (onDrive(dst) && driver.values.recordChanged != 0)
        rewrite(driver, dst, FILE_MFT, 27018, "Error writing Boot MFT table entry");
}

void loadMFTRecBoot(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("loadMFTRecBoot");
    if (onDrive(dst) && src->version == 0x351 && src->bootSectorCopyOffset != dst->bootSectorCopyOffset) {
        driver.values.recordChanged = 0;
        // Its name attribute is not walked here: the record is named as a file.
        if (driver.fileProgress)
            driver.fileProgress(FILE_BOOT, "$Boot");
        if (!readBoth(driver, src, dst, FILE_BOOT))
            raiseInternalError(27019, "Cannot read FILE_BOOT MFT table entry to load bootstrap");
        if (!recordInUse(src->workmft.get()))
            raiseInternalError(27020, "Expected MFT Boot table entry to be in use");
        Loader loader(driver, src, dst);
        const std::uint32_t size = src->mftrecordsize;
        std::uint8_t* s = firstAttribute(src->workmft.get(), size);
        std::uint8_t* d = firstAttribute(dst->workmft.get(), size);
        for (; s != nullptr && d != nullptr;
             s = nextAttribute(src->workmft.get(), size, s), d = nextAttribute(dst->workmft.get(), size, d)) {
            const std::uint32_t type = Core::loadLittleEndian32(s + Attr::type);
            if (type == AT_DATA) {
                if (!isAttrNonResident(s))
                    raiseInternalError(27021, "Expected non-resident AT_DATA attribute in Boot MFT table entry");
                const std::int64_t clusters[2] = {0, dst->bootSectorCopyOffset / dst->clusterfactor};
                updateVCNtoLCN(driver, dst, dst->workmft.get(), FILE_BOOT, d, clusters, 2, nullptr);
                loader.attribute(FILE_BOOT, s, d, kPlaceDone, nullptr, true, true);
            } else if (isAttrNonResident(s)) {
                loader.attribute(FILE_BOOT, s, d, driver.values.contiguousWrite != 0 ? kPlaceMove : kPlaceKeep,
                                 nullptr, true, true);
            }
        }
        rewrite(driver, dst, FILE_BOOT, 27022, "Error rewriting FILE_BOOT MFT table entry");
        loader.recordCrcPacket(FILE_BOOT, false);
        return;
    }
    loadMFTRec(driver, src, dst, FILE_BOOT, kPlaceKeep);
}

void loadMFTRecMirror(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, bool place)
{
    Core::TraceScope scope("loadMFTRecMirror");
    driver.values.recordChanged = 0;
    if (!readBoth(driver, src, dst, FILE_MFTMIRR))
        raiseInternalError(27023, "Cannot read Mirror File MFT table entry");
    if (!recordInUse(src->workmft.get()))
        raiseInternalError(27024, "Expected MFT Mirror table entry to be in use");
    if (driver.values.contiguousWrite == 0 && onDrive(dst)) {
        const std::int64_t floor = dst->version == 0x400 ? dst->volsize / dst->clusterfactor / 2
                                                         : dst->bootSectorCopyOffset / dst->clusterfactor + 1;
        setFloor(driver, dst, floor, 27025, "setting cluster floor for Mirror File MFT table entry");
    }
    std::int64_t first = -1;
    loadRecordAttributes(driver, src, dst, FILE_MFTMIRR, place ? kPlaceMove : kPlaceKeep, &first, true);
    Core::storeLittleEndian64(dst->bootSector.data() + BootSector::mftmirrorcluster, static_cast<std::uint64_t>(first));
    if (onDrive(dst))
        rewrite(driver, dst, FILE_MFTMIRR, 27026, "rewriting Mirror File MFT table entry");
}

void loadMFTRecVolume(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("loadMFTRecVolume");
    driver.values.recordChanged = 0;
    if (!readBoth(driver, src, dst, FILE_VOLUME))
        raiseInternalError(27032, "Error reading MFT Volume table entry");
    if (!recordInUse(src->workmft.get()))
        raiseInternalError(27033, "Expected MFT Volume table entry to be in use");
    std::uint8_t* info = findAttribute(dst->workmft.get(), dst->mftrecordsize, AT_VOLUME_INFORMATION, false);
    if (info == nullptr || Core::loadLittleEndian32(info + Attr::valueLength) < 12 ||
        Core::loadLittleEndian16(info + Attr::valueOffset) + 12u > attrLength(info)) {
        driver.NTFSError(static_cast<int>(ERROR_NTFS_NO_RESIDENT_VOLUME_INFORMATION));
    } else if (driver.values.inhibitCHKDSK == 0) {
        std::uint8_t* value = info + Core::loadLittleEndian16(info + Attr::valueOffset);
        Core::storeLittleEndian16(value + 10, static_cast<std::uint16_t>(Core::loadLittleEndian16(value + 10) | 1));
        driver.values.recordChanged = 1;
    }
    loadRecordAttributes(driver, src, dst, FILE_VOLUME,
                         driver.values.contiguousWrite != 0 ? kPlaceMove : kPlaceKeep, nullptr, true);
    if (onDrive(dst) && driver.values.recordChanged != 0)
        rewrite(driver, dst, FILE_VOLUME, 27034, "Error rewriting MFT Volume table entry %s");
}

} // namespace

bool rangesOverlap(std::int64_t startA, std::int64_t lengthA, std::int64_t startB, std::int64_t lengthB)
{
    if (lengthA <= 0 || lengthB <= 0)
        return false;
    const std::int64_t endA = startA + lengthA - 1;
    const std::int64_t endB = startB + lengthB - 1;
    return (startB <= startA && startA <= endB) || (startB <= endA && endA <= endB)
           || (startA <= startB && startB <= endA) || (startA <= endB && endB <= endA);
}

void protectMftZone(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t mftClusters)
{
    const std::int64_t e = dst->volsize / 8 / dst->clusterfactor;
    if (mftClusters >= e || dst->map.protectedLength != 0)
        return;
    std::int64_t r = (dst->volsize - dst->sectorsInUse) / dst->clusterfactor
                     - (dst->version == 0x351 && driver.values.contiguousWrite != 0 ? 16 : 15);
    if (r <= 0)
        return;
    std::int64_t start = 0;
    protectClusters(driver, &dst->map, start, std::min(r, e - mftClusters));
}

void reserveBadSectorRange(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::int64_t first, std::int64_t count)
{
    const std::int64_t partitionStart = dst->firstSector;
    const std::int64_t start = std::max(first, partitionStart);
    const std::int64_t end = std::min(first + count, partitionStart + dst->sectorCount);
    if (start >= end)
        return;
    const std::int64_t firstCluster = (start - partitionStart) / dst->clusterfactor;
    const std::int64_t lastCluster =
        std::min((end - 1 - partitionStart) / dst->clusterfactor, dst->map.ceiling - 1);
    if (lastCluster < firstCluster)
        return;
    for (std::int64_t c = firstCluster; c <= lastCluster; ++c)
        getClusterRunAt(driver, &dst->map, c, 1, false);
    dst->bigRunList.emplace_back(firstCluster, lastCluster - firstCluster + 1);
}

namespace {

// The destination partition's device and the volume sectors of one device
// block (device blocks of one volume sector when negative); null without a
// device whose blocks and the volume's sectors fit each other.
std::shared_ptr<Disk::BlockDevice> destinationDevice(const NtfsVolumeInfo* dst, std::int64_t& perBlock)
{
    if (!dst->partitionHandle || dst->blocksize <= 0)
        return nullptr;
    std::shared_ptr<Disk::BlockDevice> device = dst->partitionHandle->getBlockDevice();
    if (!device)
        return nullptr;
    const auto bytes = static_cast<std::int64_t>(device->getBytesPerBlock());
    if (bytes <= 0)
        return nullptr;
    if (bytes % dst->blocksize == 0)
        perBlock = bytes / dst->blocksize;
    else if (dst->blocksize % bytes == 0)
        perBlock = -(dst->blocksize / bytes);
    else
        return nullptr;
    return device;
}

// Device blocks (absolute) as the volume's sectors: first and count.
std::pair<std::int64_t, std::int64_t> asVolumeSectors(std::uint64_t first, std::uint64_t count, std::int64_t perBlock)
{
    const auto f = static_cast<std::int64_t>(first);
    const auto c = static_cast<std::int64_t>(count);
    if (perBlock > 0)
        return {f * perBlock, c * perBlock};
    const std::int64_t blocks = -perBlock;
    return {f / blocks, (f + c + blocks - 1) / blocks - f / blocks};
}

} // namespace

void reserveBadSectors(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::vector<std::uint64_t> sectors)
{
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    for (std::size_t i = 0; i < sectors.size();) {
        std::size_t j = i + 1;
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1)
            ++j;
        reserveBadSectorRange(driver, dst, static_cast<std::int64_t>(sectors[i]), static_cast<std::int64_t>(j - i));
        i = j;
    }
}

void reserveKestrowRanges(NtfsDriverContext& driver, NtfsVolumeInfo* dst)
{
    std::int64_t perBlock = 1;
    const std::shared_ptr<Disk::BlockDevice> device = destinationDevice(dst, perBlock);
    if (!device)
        return;
    for (const auto& [first, count] : Disk::kestrowBlockRanges(device->getDiskDrive())) {
        const auto [start, sectors] = asVolumeSectors(first, count, perBlock);
        reserveBadSectorRange(driver, dst, start, sectors);
    }
}

void scanDestinationSurface(NtfsDriverContext& driver, NtfsVolumeInfo* dst, std::vector<std::uint64_t>& list)
{
    std::int64_t perBlock = 1;
    const std::shared_ptr<Disk::BlockDevice> device = destinationDevice(dst, perBlock);
    if (!device)
        return;
    const std::uint64_t blocks = perBlock > 0 ? static_cast<std::uint64_t>(dst->sectorCount / perBlock)
                                              : static_cast<std::uint64_t>(dst->sectorCount * -perBlock);
    std::vector<std::uint64_t> found;
    driver.recordBadSectors(*device, blocks, found);
    for (const std::uint64_t block : found) {
        const auto [start, sectors] = asVolumeSectors(block, 1, perBlock);
        for (std::int64_t s = 0; s < sectors; ++s)
            list.push_back(static_cast<std::uint64_t>(start + s));
    }
}

std::int64_t collectPreservedExtents(NtfsDriverContext&, NtfsVolumeInfo*, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("collectPreservedExtents");
    if (!onDrive(dst) || dst->firstSector < 0 || dst->sectorCount <= 0)
        return 0;
    const RecoveryFilesystemServer* server = findRecoveryFilesystemServer();
    const int disk = dst->tovraDrv->drive;
    if (server == nullptr || !server->isRecoveryFilesystemOnDisk(disk))
        return 0;
    const std::shared_ptr<Filesystem::RecoveryFilesystem> preserved = server->getExistingRecoveryFilesystem();
    if (!preserved)
        return 0;
    const auto partitionStart = static_cast<std::uint64_t>(dst->firstSector);
    const std::uint64_t partitionEnd = partitionStart + static_cast<std::uint64_t>(dst->sectorCount);
    std::int64_t total = 0;
    for (std::uint64_t at = 0; at < partitionEnd;) {
        std::int64_t first = -1;
        const auto length = static_cast<std::uint64_t>(
            std::max<std::int64_t>(0, preserved->findNextForwardRunInUse(static_cast<std::int64_t>(at), first)));
        if (first < 0)
            break;
        const auto begin = static_cast<std::uint64_t>(first);
        const std::uint64_t end = length > UINT64_MAX - begin ? UINT64_MAX : begin + length;
        if (end <= at) {
            // An empty run moves the walk on; one wholly behind it ends it.
            if (begin < at)
                break;
            at = begin + 1;
            continue;
        }
        // What an earlier run held already is not counted again.
        const std::uint64_t start = std::max({begin, at, partitionStart});
        const std::uint64_t stop = std::min(end, partitionEnd);
        at = end;
        if (start >= stop)
            continue;
        const auto offset = static_cast<std::int64_t>(start - partitionStart);
        const auto count = static_cast<std::int64_t>(stop - start);
        if (rangesOverlap(offset, count, 0, static_cast<std::int64_t>(ntfsBootFileSectors(*dst))))
            raiseInternalError(27046, "Preserved extent overlaps NTFS boot file");
        if (rangesOverlap(offset, count, dst->sectorCount - dst->clusterfactor, dst->clusterfactor))
            raiseInternalError(27046, "Preserved extent overlaps boot sector copy file");
        SkipSectors::add(start, stop);
        total += count;
    }
    return total;
}

bool keepsSourceLayout(const NtfsVolumeInfo* src, const NtfsVolumeInfo* dst, std::int64_t preserved)
{
    return dst->volsize >= src->volsize + preserved || dst->volsize * 90 / 100 >= preserved + src->sectorsInUse;
}

std::int64_t runRoomNeed(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("runRoomNeed");
    RunRoomNeed need(*vol);
    std::uint8_t* record = vol->workmft.get();
    const std::int64_t records = getMFTSize(driver, vol);
    for (std::int64_t n = 0; n < records; ++n) {
        if (NTFSReadMFT(driver, vol, n, record) && recordInUse(record))
            need.take(driver, vol, n, record);
    }
    return need.sectors();
}

void checkTargetCapacity(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst,
                         std::int64_t preserved)
{
    if (dst->volsize >= src->volsize + preserved)
        return;
    driver.values.contiguousWrite = 1;
    if (dst->volsize * 90 / 100 >= preserved + src->sectorsInUse)
        return;
    // Nobody to answer: a batch run goes on and fails when the data do not fit.
    if (!getQuestionCallback().askYesNoMsg(QUESTION_TARGET_NTFS_PARTITION_TOO_SMALL, true, 0))
        raiseUserError(static_cast<int>(ERROR_MARGINAL_NTFS_PARTITION_FREE_SPACE));
}

namespace {

// kept: as for loadRecordAttributes.
void loadRecord(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t n, int mode,
                RecordsKept* kept)
{
    userInterrupt();
    driver.values.recordChanged = 0;
    if (!readBoth(driver, src, dst, n))
        return;
    std::uint8_t* record = src->workmft.get();
    const bool write = !restoredFree(driver.values, src, dst, n, record);
    if (recordInUse(record)) {
        const std::int64_t key = keyRecord(n, record);
        bool loadData = key != src->pagefileSys;
        if (fromImage(src)) {
            if (driver.values.recSkipped != 0) {
                addExcludedMftRecord(static_cast<std::uint64_t>(n));
                loadData = false;
            }
        } else if (isExcludedMftRecord(static_cast<std::uint64_t>(key))) {
            loadData = false;
        }
        loadRecordAttributes(driver, src, dst, n, mode, nullptr, loadData, kept, write);
    }
    if (onDrive(dst) && driver.values.recordChanged != 0)
        rewrite(driver, dst, n, 27036, "Error rewriting MFT table entry %s");
}

} // namespace

void loadMFTRec(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, std::int64_t n, int mode)
{
    loadRecord(driver, src, dst, n, mode, nullptr);
}

void loadMFT(NtfsDriverContext& driver, NtfsVolumeInfo* src, NtfsVolumeInfo* dst, bool place)
{
    Core::TraceScope scope("loadMFT");
    NtfsValues& v = driver.values;
    const int mode = place ? kPlaceMove : kPlaceKeep;
    const bool drive = onDrive(dst);
    status(statusText(MSG_NTFS_LOADING_MFT_TABLE, dst));
    loadMFTRec0(driver, src, dst);
    const std::int64_t records = getMFTSize(driver, src);
    if (records == 0)
        raiseInternalError(27001, "MFT has no entries allocated");
    status(statusText(MSG_NTFS_MFT_BOOTSTRAP_FILE, dst));
    loadMFTRecBoot(driver, src, dst);
    if (drive) {
        status(getMessageText(MSG_NTFS_ALLOCATING_MFT_MIRROR_FILE));
        if (v.contiguousWrite != 0)
            setFloor(driver, dst, 16, 27011, "Error resetting Cluster Floor after FILE_BOOT write");
    }
    loadMFTRecMirror(driver, src, dst, place);
    status(statusText(MSG_NTFS_LOG_FILE, dst));
    loadMFTRec(driver, src, dst, FILE_LOGFILE, mode);
    status(statusText(MSG_NTFS_VOLUME_RECORD, dst));
    loadMFTRecVolume(driver, src, dst);
    status(statusText(MSG_NTFS_ATTRIBUTE_DEFINITION_RECORD, dst));
    loadMFTRec(driver, src, dst, 4, mode);
    status(statusText(MSG_NTFS_ROOT_DIRECTORY, dst));
    loadMFTRec(driver, src, dst, FILE_ROOT, mode);
    if (drive)
        status(getMessageText(MSG_NTFS_ALLOCATING_CLUSTER_BMP_RECORD));
    if (place)
        allocateMFTBitmap(driver, dst, nullptr);
    if (drive)
        status(getMessageText(MSG_NTFS_REBUILDING_BAD_CLUSTER_FILE));
    buildMFTBadCluster(driver, src, dst);
    if (drive)
        status(getMessageText(MSG_NTFS_REBUILDING_DISKSPACE_QUOTA_FILE));
    loadMFTRec(driver, src, dst, 9, mode);
    status(statusText(MSG_NTFS_UNICODE_UPPERCASE_CONVERSION, dst));
    loadMFTRec(driver, src, dst, 10, mode);
    if (drive)
        setFloor(driver, dst, 0, 27011, "Error setting Cluster Floor before MFT FILE_MFT write");
    status(statusText(MSG_NTFS_REMAINING_MFT_FILES, dst));
    RecordsKept kept(driver, src);
    RecordRunsAhead ahead(driver, src, kept.source, kNtfsCopyAheadRun, kNtfsCopyAheadGap);
    if (fromImage(src) && driver.stream != nullptr && (src->flags & VOL_RECORD_CRC) != 0 && !readingBack(driver))
        kept.checks.emplace(*driver.stream);
    // Where every run keeps its place, partition to partition, the data
    // goes first in the order of the disk.
    std::optional<SamePlaceCopy> samePlace;
    // Not with a virtual floppy, whose files record their sectors as they are written.
    if (!place && v.contiguousWrite == 0 && !fromImage(src) && drive && runPiece(driver, src) >= src->clustersize &&
        !virtualFloppyDetected()) {
        samePlace.emplace(driver, src, dst);
        kept.copiedAhead = &*samePlace;
    }
    const auto dataLoaded = [src](std::int64_t n) {
        return n != src->pagefileSys && !isExcludedMftRecord(static_cast<std::uint64_t>(n));
    };
    try {
        for (std::int64_t n = 11, copiedTo = 11; n < records; ++n) {
            if (!samePlace)
                ahead.lookAhead(n, records);
            else if (n == copiedTo)
                copiedTo = samePlace->copyRange(n, records, dataLoaded);
            loadRecord(driver, src, dst, n, v.contiguousWrite != 0 ? mode : kPlaceKeep, &kept);
        }
    } catch (...) {
        // A damaged record before the failing one raises its own error first.
        if (kept.checks)
            kept.checks->settle();
        throw;
    }
    if (kept.checks)
        kept.checks->settle();
    // Placed while the preserved clusters are still taken.
    if (!place)
        allocateMFTBitmap(driver, dst, src);
    if (drive) {
        std::int64_t start = 0;
        std::int64_t length = 0;
        releaseProtectedClusters(driver, &dst->map, &start, &length);
        SkipSectors::unreserve(driver, dst);
        status(getMessageText(MSG_NTFS_REBUILDING_MFT_BMP_FILE));
    }
    buildMFTRecBitmap(driver, dst);
    if (drive)
        status(getMessageText(MSG_NTFS_REBUILDING_MFT_MIRROR_FILE));
    rebuildMFTMirror(driver, dst);
    // Said in its place among the partitions, also for a restore onto a
    // drive, whose image's file operations are applied after the last one.
    status(statusText(MSG_NTFS_FINISHED_VOLUME, dst));
}

void loadVol(NtfsDriverContext& driver, NtfsVolumeInfo* src, std::int64_t partitionIndex, NtfsVolumeInfo* dst)
{
    Core::TraceScope scope("loadVol");
    NtfsValues& v = driver.values;
    struct DeletionsScope {
        explicit DeletionsScope(NtfsFileOperationTable* table) { gDeletions = table; }
        ~DeletionsScope() { gDeletions = nullptr; }
    };
    NtfsFileOperationManager* operations = fromImage(src) ? findNtfsFileOperationManager() : nullptr;
    const DeletionsScope deletions(operations != nullptr && partitionIndex >= 0
                                       ? &operations->getTable(static_cast<std::size_t>(partitionIndex))
                                       : nullptr);
    clearVolatileRecords();
    dst->secondaryRmCount = 0;
    if (fromImage(src))
        clearExcludedMftRecords();
    else
        setupExclusionList(driver, src);
    try {
        const std::int64_t preserved = collectPreservedExtents(driver, src, dst);
        checkTargetCapacity(driver, src, dst, preserved);
        if (src->clustersize != dst->clustersize)
            raiseInternalError(27081, "Source and destination volume clustersizes differ");
        if (transferLength(v.xfrbuflen > 0 ? v.xfrbuflen : kNtfsBuffSize, src->clustersize) == 0)
            raiseInternalError(27080, "Transfer buffer too small");
        ClonePoint* source = driver.getSourcePoint();
        v.loadStartSectors = source != nullptr ? static_cast<std::int64_t>(source->getProgressDone()) : 0;
        v.placeMftZone = v.contiguousWrite;
        v.cacheBlockBytes = getCacheBlockBytes(dst);
        // Sectors of the destination that must receive no data: the surface
        // scan's (-BFC), those listed on the destination point (-BCID), the
        // test ranges and a protected boot partition's; all go to $BadClus.
        if (onDrive(dst)) {
            if (driver.sourceSetting(Utilities::Keys::kFlagBadBlockCheck)) {
                std::vector<std::uint64_t> found;
                scanDestinationSurface(driver, dst, found);
                reserveBadSectors(driver, dst, std::move(found));
            }
            if (driver.sourceSetting(Utilities::Keys::kBadClusterIdentify) && driver.getDestinationPoint() != nullptr)
                reserveBadSectors(driver, dst, driver.getDestinationPoint()->getBadSectors());
            if (source != nullptr && source->get(Utilities::Keys::kAddBadTest)) {
                reserveBadSectorRange(driver, dst, 10000, 500);
                reserveBadSectorRange(driver, dst, 11000, 500);
            }
            reserveKestrowRanges(driver, dst);
            SkipSectors::reserve(driver, dst);
        }
        // Packing the files anew rewrites every run list, and a list that
        // grows no longer fits a full FILE record; where the destination has
        // room, every attribute keeps its clusters, as with -NTEXACT.
        bool place = true;
        if (v.loadExact != 0 || std::strncmp(src->volumeLabel.data(), "-VIRIRIZUZ", 10) == 0
            || keepsSourceLayout(src, dst, preserved)) {
            v.placeMftZone = 0;
            v.contiguousWrite = 0;
            place = false;
        }
        loadMFT(driver, src, dst, place);
        if (onDrive(dst)) {
            updateVolumeOrder(driver, dst, src->order);
            changeNTFSVolumeFiles(driver, dst);
        }
    } catch (...) {
        v.xfrbuf = nullptr;
        v.xfrbuflen = 0;
        clearExcludedMftRecords();
        throw;
    }
    v.xfrbuf = nullptr;
    v.xfrbuflen = 0;
    clearExcludedMftRecords();
    if (dst->secondaryRmCount > 1)
        driver.NTFSError(static_cast<int>(ERROR_NT_SECONDARY_RM));
}

} // namespace Tovra::Ntfs
