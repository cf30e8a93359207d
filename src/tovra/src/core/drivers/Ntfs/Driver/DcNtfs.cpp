#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"

#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Dump/NtfsDump.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunRoomNeed.h"
#include "tovra/src/core/drivers/Ntfs/Stream/NtfsPacketStream.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationManager.h"
#include "tovra/src/core/drivers/NtfsFileOperations/TovraNtfsFileOperationProgressReporter.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/drivers/RawCopy/DcCopyAll.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "Utilities/Properties/PropertyId.h"
#include "Utilities/Properties/PropertySet.h"
#include "Utilities/Settings/SettingKeys.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace Tovra::Ntfs {

namespace {

constexpr int kNtfsHeaderType = 4;

// The volume's CRC in the CRC-32 list of the destination: written to a
// list being made, or read back and compared, a difference counted.
void crc32ListLine(ClonePoint& source, ClonePoint& destination, std::uint32_t volumeCrc, const char* key,
                   std::uint32_t differMessage)
{
    CRCImage* list = crcListOf(destination);
    if (list == nullptr)
        return;
    if (source.get(Utilities::Keys::kFlagGenCRC32File)) {
        list->printText("NTFS CRC = %lu", static_cast<unsigned long>(volumeCrc));
        return;
    }
    if (!source.get(Utilities::Keys::kFlagVfyCRC32File))
        return;
    std::string line;
    if (!list->readLine(line, 50))
        line.clear();
    std::size_t at = line.find(key);
    std::size_t skip = std::char_traits<char>::length(key);
    if (at == std::string::npos) {
        at = line.find("NTFS CRC = ");
        skip = 11;
    }
    if (at == std::string::npos || line.size() <= at + skip || line[at + skip] < '0' || line[at + skip] > '9')
        raiseUsageError(static_cast<int>(ERROR_NTFS_CRC_NOT_FOUND));
    const unsigned long listed = std::strtoul(line.c_str() + at + skip, nullptr, 10);
    if (listed != volumeCrc)
        list->writeMessageLine(differMessage);
}

class ImageOutput : public NtfsUnitTransport {
public:
    explicit ImageOutput(TovImage_11& image) : image_(image) {}
    void writeUnit(const std::uint8_t* bytes, std::size_t length) override { image_.image().write(bytes, length); }
    void readUnit(std::uint8_t*, std::size_t) override {}

private:
    TovImage_11& image_;
};

class ImageInput : public NtfsUnitTransport {
public:
    explicit ImageInput(TovImage_11& image) : image_(image) {}
    void writeUnit(const std::uint8_t*, std::size_t) override {}
    void readUnit(std::uint8_t* bytes, std::size_t length) override
    {
        if (image_.image().tovRead(bytes, length) != length)
            raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
    }

private:
    TovImage_11& image_;
};

// The driver's stream for the time of one step.
class StreamScope {
public:
    StreamScope(NtfsDriverContext& driver, NtfsPacketStream& stream) : driver_(driver)
    {
        driver_.stream = &stream;
    }
    ~StreamScope()
    {
        driver_.stream = nullptr;
        driver_.values.compressStream = 0;
    }
    StreamScope(const StreamScope&) = delete;
    StreamScope& operator=(const StreamScope&) = delete;

private:
    NtfsDriverContext& driver_;
};

void clearCacheBits(NtfsVolumeInfo* vol)
{
    if (vol != nullptr) {
        vol->flags = static_cast<std::int16_t>(vol->flags & 0x3FFF);
        dropMftWindow(vol);
    }
}

// Values read from an image that the engine divides by or shifts with.
bool plausible(const NtfsVolumeInfo& vol)
{
    auto power = [](std::int64_t v) { return v > 0 && (v & (v - 1)) == 0; };
    return power(vol.blocksize) && vol.blocksize >= 512 && vol.blocksize <= 4096 && vol.clusterfactor > 0
           && vol.clusterfactor == vol.bootSector[BootSector::clusterfactor]
           && vol.clustersize == vol.blocksize * vol.clusterfactor && power(vol.clustersize)
           && vol.clustersize <= 65536 && power(vol.mftrecordsize) && vol.mftrecordsize >= 512
           && vol.mftrecordsize <= 32768 && power(vol.indexrecordsize) && vol.volsize >= vol.clusterfactor
           && vol.volsize / vol.clusterfactor < (std::int64_t(1) << 40);
}

// Good, or inconsistent and let through by the user.
bool answerable(const NtfsVolumeInfo& vol)
{
    return vol.state() == VOL_OK || (vol.state() & VOL_IGNORE) != 0;
}

// An inconsistent volume is copied only when the user says so: Quit or
// Continue, Quit the default, the Escape and the batch answer. Quit raises.
void askAboutFlawedVolume(NtfsVolumeInfo* vol)
{
    if (vol->state() != VOL_BAD)
        return;
    if (flawedVolumeAnswer() == 0) {
        flawedVolumeAnswer() = getQuestionCallback().requester(QUESTION_NTFS_CONTINUE_WITH_FLAWED_VOLUME, 0, 0, 0,
                                                               BUTTONS_QUIT_CONT, REQ_NTFS_PROBLEM_TITLE) == 1
                                   ? 2
                                   : 1;
    }
    if (flawedVolumeAnswer() == 1) {
        flawedVolumeAnswer() = 0;
        raiseUserError(static_cast<int>(ERROR_BAD_NTFS_PARTITION));
    }
    vol->setState(VOL_IGNORE);
}

} // namespace

struct DcNtfs::Node {
    std::unique_ptr<NtfsVolumeInfo> volume;
    std::uint32_t key;
    Node* next;
};

int& flawedVolumeAnswer()
{
    static int answer = 0;
    return answer;
}

DcNtfs::DcNtfs(ClonePoint* source, ClonePoint* destination, CloneEngineCalls* cloner)
    : CloneInterface(source, destination, cloner), NtfsDriverContext(source, destination)
{
    // The screen is painted a few times a second, not for every run of a
    // volume of small files.
    progress = [this, painted = std::chrono::steady_clock::time_point()](std::int64_t sectors) mutable {
        ClonePoint* point = getSourcePoint();
        if (point == nullptr || sectors <= 0)
            return;
        point->setProgressDone(point->getProgressDone() + static_cast<std::uint64_t>(sectors));
        const auto now = std::chrono::steady_clock::now();
        if (getCloner() != nullptr && now - painted >= std::chrono::milliseconds(50)) {
            painted = now;
            getCloner()->paintPercentCopied();
        }
    };
    progressDisplay = cloner;
    // The record's file as the progress screen's current file.
    fileProgress = [](std::int64_t record, const std::string& name) {
        getInterfaceCallback().notifyFile(record, name.c_str());
    };
    fileMessageProgress = [](std::int64_t record, std::uint32_t messageId) {
        getInterfaceCallback().notifyFileMessage(record, messageId);
    };
}

void DcNtfs::recordBadSectors(Disk::BlockDevice& partition, std::uint64_t count,
                              std::vector<std::uint64_t>& badSectors)
{
    if (getCloner() != nullptr)
        getCloner()->recordBadSectors(partition, count, badSectors);
}

DcNtfs::~DcNtfs()
{
    try {
        removeAllNTFSVolumes();
    } catch (...) {
    }
}

std::uint32_t DcNtfs::makeKey(const ImageDriveRecord& drive, int side, const ImagePartitionRecord& entry)
{
    return (static_cast<std::uint32_t>(side) << 16) | (static_cast<std::uint32_t>(drive.drive & 0xFF) << 8)
           | (static_cast<std::uint32_t>(entry.order) & 0xFF);
}

NtfsVolumeInfo* DcNtfs::findVolume(std::uint32_t key)
{
    for (Node* n = volumes_; n != nullptr; n = n->next) {
        if (n->key == key)
            return n->volume.get();
    }
    return nullptr;
}

NtfsVolumeInfo* DcNtfs::createVolume(std::uint32_t key)
{
    if (NtfsVolumeInfo* found = findVolume(key))
        return found;
    auto* node = new Node{std::make_unique<NtfsVolumeInfo>(), key, volumes_};
    volumes_ = node;
    return node->volume.get();
}

void DcNtfs::removeVolume(std::uint32_t key)
{
    for (Node** link = &volumes_; *link != nullptr; link = &(*link)->next) {
        if ((*link)->key == key) {
            Node* node = *link;
            *link = node->next;
            try {
                finishPendingWrite(node->volume.get());
            } catch (...) {
                cleanupNTFSVolume(*this, node->volume.get());
                delete node;
                throw;
            }
            cleanupNTFSVolume(*this, node->volume.get());
            delete node;
            return;
        }
    }
    raiseInternalError(20000, "Bad key passed to removeVolume");
}

void DcNtfs::removeAllNTFSVolumes()
{
    while (volumes_ != nullptr)
        removeVolume(volumes_->key);
}

bool DcNtfs::fullCheck() const
{
    const ClonePoint* source = getSourcePoint();
    return source != nullptr && source->get(Utilities::Keys::kFullCheck);
}

void DcNtfs::setTransfer()
{
    ClonePoint* source = getSourcePoint();
    values.xfrbuf = source != nullptr ? source->getTransferBuffer() : nullptr;
    values.xfrbuflen = kNtfsBuffSize;
}

DriverAnswer DcNtfs::probe(ImageDriveRecord& drive, const ImagePartitionRecord& entry, int side)
{
    Core::TraceScope scope("DcNtfs::canClone");
    ClonePoint* source = getSourcePoint();
    if (source == nullptr || source->get(Utilities::Keys::kFlagImageAll))
        return {};
    if (values.ignorePartitionId == 0 && entry.systemId != 0x07 && entry.systemId != 0x17 && !IsFat16(entry.systemId))
        return {};
    const bool check = fullCheck();
    if ((entry.gflags & CF_NTFS) != 0 && !check)
        return {.takes = true};
    const TransferOption option = source->getTransferOption();
    if (side == 0 && (isImageRestoreOption(option) || isImageCheckOption(option)))
        return {};
    const std::uint8_t badLog = values.ignoreBadLog;
    const std::uint8_t chkdsk = values.ignoreCHKDSKBit;
    struct Restore {
        NtfsValues& v;
        std::uint8_t log;
        std::uint8_t bit;
        ~Restore()
        {
            v.ignoreBadLog = log;
            v.ignoreCHKDSKBit = bit;
        }
    } restore{values, badLog, chkdsk};
    if (side == 1) {
        values.ignoreBadLog = 1;
        values.ignoreCHKDSKBit = 1;
    }
    const std::uint32_t key = makeKey(drive, side, entry);
    if (findVolume(key) != nullptr && check)
        removeVolume(key);
    NtfsVolumeInfo* vol = findVolume(key);
    if (vol == nullptr) {
        vol = createVolume(key);
        // The source's log and dirty state are checked whenever a copy runs.
        const bool stateCheck = check || (side == 0 && copying());
        // The open marks the record it reads: a copy, the answer carries the marks.
        ImagePartitionRecord opened = entry;
        opened.partitionLink = entry.partitionLink;
        if (!InitExistingNTFSVolume(*this, &drive, &opened, vol, stateCheck) || !vol->initialised) {
            const std::uint64_t clusters = unhandledClusterSize(vol->bootSector.data());
            if (clusters != 0 && side == 0) {
                std::size_t index = 0;
                while (index < drive.partitions.size() && drive.partitions[index].firstSector != entry.firstSector)
                    ++index;
                ShowErrorMessage(static_cast<int>(MSG_NTFS_LARGE_CLUSTER_SECTOR_COPY), static_cast<int>(index) + 1,
                                 std::to_string(clusters).c_str());
            }
            removeVolume(key);
            return {};
        }
        askAboutFlawedVolume(vol);
    }
    return {.takes = true, .setFlags = CF_NTFS, .sectorsUsed = vol->sectorsInUse};
}

void DcNtfs::measure()
{
    Core::TraceScope scope("ProcessNTFSPartition");
    ClonePoint& source = *getSourcePoint();
    SizeNTFSPartition(source.getCurrentVolume(), source.getDriveRecord(), fullCheck());
}

void DcNtfs::list()
{
    Core::TraceScope scope("ProcessNTFSPartition");
    if (isImageCheckOption(getSourcePoint()->getTransferOption()))
        checkImage();
    else
        captureVolume(getSourcePoint()->getCurrentVolume(), fullCheck());
}

void DcNtfs::capture()
{
    Core::TraceScope scope("ProcessNTFSPartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    const std::size_t index = source.getCurrentVolume();
    ImageDriveRecord& drive = source.getDriveRecord();
    PartitionCloneScope partitionScope(getCloner(), &source);
    auto* image = dynamic_cast<TovImage_11*>(&destination);
    if (image == nullptr) {
        requireCopied(captureVolume(index, fullCheck()));
        return;
    }
    ImagePointWriter writer(*image);
    ImagePartitionRecord& entry = drive.partitions.at(index);
    entry.startPosition = writer.position();
    writer.writeDumpHeader(kNtfsHeaderType, source.get(Utilities::Keys::kFlagImplode) != 0);
    const bool done = captureVolume(index, fullCheck());
    const std::int64_t end = writer.position();
    entry.endPosition = end;
    if (index + 1 < drive.partitions.size())
        drive.partitions[index + 1].startPosition = end;
    imgIndex::prtFinished(source, destination);
    requireCopied(done);
}

void DcNtfs::readImageHeader()
{
    ClonePoint& source = *getSourcePoint();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image == nullptr)
        raiseSystemError(static_cast<int>(ERROR_SOURCE_NOT_TOV));
    if (source.get(Utilities::Keys::kReadDumpHeader))
        ImagePointReader(*image).readDumpHeader(kNtfsHeaderType);
}

void DcNtfs::restore(GrubHolder&, LiloHolder&)
{
    Core::TraceScope scope("ProcessNTFSPartition");
    PartitionCloneScope partitionScope(getCloner(), getSourcePoint());
    readImageHeader();
    requireCopied(restoreVolume(getSourcePoint()->getCurrentVolume()));
}

void DcNtfs::check(GrubHolder&, LiloHolder&)
{
    Core::TraceScope scope("ProcessNTFSPartition");
    checkImage();
}

void DcNtfs::checkImage()
{
    PartitionCloneScope partitionScope(getCloner(), getSourcePoint());
    readImageHeader();
    const std::size_t index = getSourcePoint()->getCurrentVolume();
    if (!CheckNTFSImage(index))
        raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_NOT_READABLE),
                             "The NTFS volume of partition %u did not pass the check", static_cast<unsigned>(index + 1));
}

void DcNtfs::copy(GrubHolder&, LiloHolder&)
{
    Core::TraceScope scope("ProcessNTFSPartition");
    PartitionCloneScope partitionScope(getCloner(), getSourcePoint());
    requireCopied(CopyNTFSPartition(fullCheck()));
}

void DcNtfs::requireCopied(bool done) const
{
    if (!done)
        raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_NOT_READABLE),
                             "The NTFS volume of partition %u could not be copied",
                             static_cast<unsigned>(getSourcePoint()->getCurrentVolume() + 1));
}

namespace {

const std::uint32_t PID_NTFS_RUN_ROOM_NEED = Utilities::computePropertyId("PID_NTFS_RUN_ROOM_NEED");

void noteRunRoomNeed(ImagePartitionRecord& entry, std::int64_t sectors)
{
    entry.extraProperties.set(Utilities::Property(PID_NTFS_RUN_ROOM_NEED, static_cast<std::uint64_t>(sectors)));
}

// Bytes a destination smaller than the source must hold for the load,
// need given in source sectors: the layout's figure with the backup boot
// sector; a destination as large as the source always takes the volume.
void refuseTooSmall(std::int64_t destinationBytes, std::int64_t sourceBytes, std::int64_t need,
                    std::int64_t sourceSector)
{
    if (need > 0 && destinationBytes < sourceBytes && destinationBytes < (need + 1) * sourceSector) {
        raiseUsageError(static_cast<int>(ERROR_DEST_DRIVE_TOO_SMALL));
    }
}

} // namespace

bool DcNtfs::SizeNTFSPartition(std::size_t index, ImageDriveRecord& drive, bool check)
{
    Core::TraceScope scope("SizeNTFSPartition");
    ClonePoint& source = *getSourcePoint();
    ImagePartitionRecord& entry = drive.partitions.at(index);
    const TransferOption option = source.getTransferOption();
    if (isImageRestoreOption(option) || isImageCheckOption(option)) {
        // The image's own record of the volume counts.
        source.setProgressTotal(source.getProgressTotal() + static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                                 entry.sectorsUsed, 0)));
        return true;
    }
    const std::uint32_t key = makeKey(drive, 0, entry);
    NtfsVolumeInfo* vol = findVolume(key);
    if (vol == nullptr) {
        vol = createVolume(key);
        if (!InitExistingNTFSVolume(*this, &drive, &entry, vol, true) || !vol->initialised) {
            removeVolume(key);
            return false;
        }
        askAboutFlawedVolume(vol);
    }
    if (vol->state() == VOL_BAD) {
        NTFSError(static_cast<int>(ERROR_CANNOT_INTERPRET_NTFS_INCONSISTENT));
        return false;
    }
    clearCacheBits(vol);
    // The check's walk of the FILE records also takes the room the load needs.
    RunRoomNeed room(*vol);
    if (checkVol(*this, vol, &entry, &room) == 0)
        raiseSystemError(static_cast<int>(ERROR_BAD_NTFS_VOLUME_STATUS));
    clearCacheBits(vol);
    noteRunRoomNeed(entry, room.sectors());
    std::int64_t total = static_cast<std::int64_t>(source.getProgressTotal()) + vol->sectorsInUse;
    total -= vol->totalNonCopiedBytes / std::max<std::int64_t>(vol->blocksize, 1);
    source.setProgressTotal(static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0)));
    (void)check;
    return true;
}

bool DcNtfs::captureVolume(std::size_t index, bool check)
{
    Core::TraceScope scope("DcNtfs::capture");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImageDriveRecord& drive = source.getDriveRecord();
    ImagePartitionRecord& entry = drive.partitions.at(index);
    const std::uint32_t key = makeKey(drive, 0, entry);
    NtfsVolumeInfo* vol = createVolume(key);
    const bool crcPass = source.get(Utilities::Keys::kFlagCRC32Pass);
    if (!isImageCreateOption(source.getTransferOption()) && !crcPass)
        return false;
    if (!InitExistingNTFSVolume(*this, &drive, &entry, vol, true) || !vol->initialised) {
        removeVolume(key);
        return false;
    }
    askAboutFlawedVolume(vol);
    if (vol->state() == VOL_BAD) {
        NTFSError(static_cast<int>(ERROR_CANNOT_DUMP_NTFS_INCONSISTENT));
        raiseSystemError(static_cast<int>(ERROR_CANNOT_DUMP_NTFS_INCONSISTENT));
    }
    setTransfer();
    values.inhibitDump = 0;
    values.crcFilePass = 0;
    if (source.get(Utilities::Keys::kFlagGenCRC32File) || source.get(Utilities::Keys::kFlagVfyCRC32File)) {
        values.crcFilePass = 1;
        if (crcPass)
            values.inhibitDump = 1;
    }
    if (destination.get(Utilities::Keys::kNoWrite) || source.get(Utilities::Keys::kNoWrite))
        values.inhibitDump = 1;
    auto* image = dynamic_cast<TovImage_11*>(&destination);
    std::optional<ImageOutput> output;
    if (image != nullptr)
        output.emplace(*image);
    NtfsPacketStream stream(*this, values.inhibitDump == 0 && output ? &*output : nullptr, nullptr);
    if (image != nullptr)
        stream.setScrambleCompressed(image->scramblesCompressedBlocks());
    stream.setKey(destination.imageKey());
    const int level = source.get(Utilities::Keys::kFlagImplode);
    stream.setLevel(level);
    stream.setWorkers(0);
    StreamScope streamScope(*this, stream);
    if (values.inhibitDump == 0) {
        if (image != nullptr)
            imgIndex::setNTFSPrtSize(source, destination, static_cast<std::uint64_t>(getMFTSize(*this, vol)));
        stream.writeIDHeader(ID_VOLUME, 0, 0);
    }
    vol->infoVersion = 4;
    vol->flags = static_cast<std::int16_t>(vol->flags | VOL_RECORD_CRC);
    if (values.inhibitDump == 0) {
        stream.writeVolumeInfo(*vol, true);
        if (level != 0)
            values.compressStream = 1;
    }
    clearCacheBits(vol);
    const bool result = dumpVol(*this, vol);
    // Every unit in the image before its position is read.
    stream.flush();
    if (image != nullptr && values.inhibitDump == 0 && output)
        image->keepWrittenStream(entry.startPosition, {stream.written().crc, stream.written().bytes});
    if (result && values.crcFilePass != 0)
        crc32ListLine(source, destination, values.volumeCrc, "NTFS Volume CRC = ", ERROR_NTFS_VOLUME_CONTENTS_DIFFER);
    clearCacheBits(vol);
    values.compressStream = 0;
    (void)check;
    if (!result)
        raiseInternalError(20002, "Creating NTFS partition image file");
    entry.sectorsUsed = vol->sectorsInUse;
    entry.gflags |= CF_NTFS;
    removeVolume(key);
    return true;
}

std::unique_ptr<NtfsVolumeInfo> DcNtfs::openImageVolume()
{
    Core::TraceScope scope("openImageVolume");
    auto vol = std::make_unique<NtfsVolumeInfo>();
    stream->readIDHeader(ID_VOLUME, 0);
    stream->readVolumeInfoPacket(*vol);
    if (!plausible(*vol))
        raiseUsageError(static_cast<int>(ERROR_BETA_NTFS_DUMP_FILE_INCOMPATIBLE));
    vol->tovraDrv = nullptr;
    vol->mastermft.reset();
    vol->workmft.reset();
    setupShiftValues(vol.get());
    if (!setupDynamicStructures(*this, vol.get(), true))
        raiseUsageError(static_cast<int>(ERROR_BETA_NTFS_DUMP_FILE_INCOMPATIBLE));
    bytesPerSector_ = vol->blocksize;
    return vol;
}

void DcNtfs::loadFileOperations(std::size_t index)
{
    NtfsFileOperationManager* manager = findNtfsFileOperationManager();
    ClonePoint& source = *getSourcePoint();
    if (manager == nullptr || index >= source.getDriveRecord().partitions.size())
        return;
    manager->setSourcePoint(&source);
    manager->setDestinationPoint(getDestinationPoint());
    manager->setDriveRecord(source.getDriveRecord());
    manager->loadFileOperationTable(index, values.crcFilePass != 0 ? &values.volumeCrc : nullptr);
}

bool DcNtfs::restoreVolume(std::size_t index)
{
    Core::TraceScope scope("DcNtfs::restore");
    if (!loadImagePartition(index, isImageCheckOption(getSourcePoint()->getTransferOption())))
        return false;
    crc32ListLine(*getSourcePoint(), *getDestinationPoint(), values.volumeCrc, "NTFS Volume CRC = ",
                  ERROR_NTFS_VOLUME_CONTENTS_DIFFER);
    // Its answer is the image check's; errors raised in it end the restore.
    if (NtfsFileOperationManager* manager = findNtfsFileOperationManager())
        manager->checkFileOperations(index, nullptr);
    return true;
}

bool DcNtfs::loadImagePartition(std::size_t index, bool checkOnly)
{
    Core::TraceScope scope("loadImagePartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    auto* image = dynamic_cast<TovImage_11*>(&source);
    if (image == nullptr)
        return false;
    values.crcFilePass =
        source.get(Utilities::Keys::kFlagGenCRC32File) || source.get(Utilities::Keys::kFlagVfyCRC32File) ? 1 : 0;
    if (values.crcFilePass != 0)
        values.volumeCrc = 0xFFFFFFFF;
    ImageInput input(*image);
    NtfsPacketStream stream(*this, nullptr, &input);
    stream.setScrambleCompressed(image->scramblesCompressedBlocks());
    stream.setKey(image->imageKey());
    stream.setLevel(source.get(Utilities::Keys::kFlagExplode));
    // The capture's own check of what it wrote: the stored bytes read back
    // are compared with those it handed to the image, nothing decoded.
    const ImageDriveRecord& imaged = source.getDriveRecord();
    if (checkOnly && values.crcFilePass == 0 && index < imaged.partitions.size())
        if (const auto written = image->writtenStream(imaged.partitions[index].startPosition))
            stream.readBackAgainst({written->crc, written->bytes});
    StreamScope streamScope(*this, stream);
    loadFileOperations(index);
    std::unique_ptr<NtfsVolumeInfo> src = openImageVolume();
    struct Cleanup {
        DcNtfs& d;
        NtfsVolumeInfo* v;
        ~Cleanup() { cleanupNTFSVolume(d, v); }
    } cleanup{*this, src.get()};
    setTransfer();
    deviceCommand* sourceDevice = source.getDevice();
    if (sourceDevice != nullptr)
        sourceDevice->flushMulticastStream();
    ImageDriveRecord* target = nullptr;
    ImagePartitionRecord* entry = nullptr;
    if (!checkOnly) {
        ImageDriveRecord& d = destination.getDriveRecord();
        const std::size_t j = destination.getCurrentVolume();
        if (j >= d.partitions.size())
            return false;
        target = &d;
        entry = &d.partitions[j];
    }
    const std::uint32_t key = entry != nullptr ? makeKey(*target, 1, *entry) : 0;
    if (findVolume(key) != nullptr)
        removeVolume(key);
    NtfsVolumeInfo* dst = createVolume(key);
    if (!InitNewNTFSVolume(*this, target, entry, dst, src.get())) {
        removeVolume(key);
        return false;
    }
    if (sourceDevice != nullptr)
        sourceDevice->syncMulticast();
    if (checkOnly || destination.get(Utilities::Keys::kNoWrite))
        dst->tovraDrv = nullptr;
    if (dst->tovraDrv != nullptr) {
        const ImagePartitionRecord& from = source.getDriveRecord().partitions.at(index);
        if (from.extraProperties.contains(PID_NTFS_RUN_ROOM_NEED))
            refuseTooSmall((dst->volsize + 1) * dst->blocksize, (src->volsize + 1) * src->blocksize,
                           static_cast<std::int64_t>(from.extraProperties[PID_NTFS_RUN_ROOM_NEED].getUInt64()),
                           src->blocksize);
    }
    if (source.get(Utilities::Keys::kFlagExplode) != 0)
        values.compressStream = 1;
    if (source.getTransferOption() == OPTION_FILE_TO_PART && src->blocksize > 0) {
        const std::int64_t total = static_cast<std::int64_t>(source.getProgressTotal())
                                   - src->totalNonCopiedBytes / src->blocksize;
        source.setProgressTotal(static_cast<std::uint64_t>(std::max<std::int64_t>(total, 0)));
    }
    values.bootIniSource = destination.getBootIniNumbers().source;
    values.bootIniDestination = destination.getBootIniNumbers().destination;
    loadVol(*this, src.get(), static_cast<std::int64_t>(index), dst);
    stream.checkReadBack();
    if (dst->tovraDrv != nullptr) {
        NTFSWriteBootSectors(*this, dst);
        finishPendingWrite(dst);
    }
    removeVolume(key);
    values.compressStream = 0;
    return true;
}

bool DcNtfs::CopyNTFSPartition(bool check)
{
    Core::TraceScope scope("CopyNTFSPartition");
    ClonePoint& source = *getSourcePoint();
    ClonePoint& destination = *getDestinationPoint();
    ImageDriveRecord& sd = source.getDriveRecord();
    ImagePartitionRecord& se = sd.partitions.at(source.getCurrentVolume());
    ImageDriveRecord& dd = destination.getDriveRecord();
    const std::size_t j = destination.getCurrentVolume();
    if (j >= dd.partitions.size())
        return false;
    ImagePartitionRecord& de = dd.partitions[j];
    const std::uint32_t sourceKey = makeKey(sd, 0, se);
    NtfsVolumeInfo* src = createVolume(sourceKey);
    if (!InitExistingNTFSVolume(*this, &sd, &se, src, true) || !src->initialised) {
        removeVolume(sourceKey);
        return false;
    }
    askAboutFlawedVolume(src);
    if (src->state() == VOL_BAD) {
        NTFSError(static_cast<int>(ERROR_CANNOT_COPY_NTFS_INCONSISTENT));
        raiseSystemError(static_cast<int>(ERROR_CANNOT_COPY_NTFS_INCONSISTENT));
    }
    const std::uint32_t destinationKey = makeKey(dd, 1, de);
    if (destinationKey == sourceKey)
        return false;
    if (findVolume(destinationKey) != nullptr)
        removeVolume(destinationKey);
    NtfsVolumeInfo* dst = createVolume(destinationKey);
    setTransfer();
    if (!InitNewNTFSVolume(*this, &dd, &de, dst, src)) {
        removeVolume(destinationKey);
        removeVolume(sourceKey);
        return false;
    }
    clearCacheBits(src);
    clearCacheBits(dst);
    refuseTooSmall((dst->volsize + 1) * dst->blocksize, (src->volsize + 1) * src->blocksize,
                   contiguousRunNeed(sd, source.getCurrentVolume()), src->blocksize);
    clearCacheBits(src);
    // The files' clusters reach the destination in disk order, not file by file.
    startGatheredWrites(*this, dst);
    values.bootIniSource = destination.getBootIniNumbers().source;
    values.bootIniDestination = destination.getBootIniNumbers().destination;
    loadVol(*this, src, static_cast<std::int64_t>(source.getCurrentVolume()), dst);
    finishGatheredWrites(dst);
    NTFSWriteBootSectors(*this, dst);
    finishPendingWrite(dst);
    removeVolume(destinationKey);
    removeVolume(sourceKey);
    (void)check;
    return true;
}

void DcNtfs::forEachVolume(const std::function<void(std::size_t node, const NtfsVolumeInfo* volume)>& visit) const
{
    std::size_t i = 0;
    for (const Node* n = volumes_; n != nullptr; n = n->next, ++i)
        visit(i, n->volume.get());
}

bool DcNtfs::CheckNTFSPartition(ImageDriveRecord& drive, ImagePartitionRecord& entry, int side, bool check)
{
    Core::TraceScope scope("CheckNTFSPartition");
    const std::uint32_t key = makeKey(drive, side, entry);
    NtfsVolumeInfo* vol = createVolume(key);
    if (!InitExistingNTFSVolume(*this, &drive, &entry, vol, check) || !vol->initialised) {
        removeVolume(key);
        return false;
    }
    if (vol->state() == VOL_BAD) {
        NTFSError(static_cast<int>(ERROR_CANNOT_INTERPRET_NTFS_INCONSISTENT));
        return false;
    }
    entry.sectorsUsed = vol->sectorsInUse;
    drive.estimatedUsed += static_cast<std::uint64_t>(std::max<std::int64_t>(vol->sectorsInUse, 0));
    entry.gflags |= CF_NTFS;
    if (entry.systemId == 0x06)
        entry.systemId = 0x07;
    return true;
}

std::int64_t DcNtfs::contiguousRunNeed(ImageDriveRecord& drive, std::size_t index)
{
    Core::TraceScope scope("contiguousRunNeed");
    ClonePoint* source = getSourcePoint();
    if (source == nullptr || index >= drive.partitions.size())
        return 0;
    ImagePartitionRecord& entry = drive.partitions[index];
    if (entry.extraProperties.contains(PID_NTFS_RUN_ROOM_NEED))
        return static_cast<std::int64_t>(entry.extraProperties[PID_NTFS_RUN_ROOM_NEED].getUInt64());
    if ((entry.gflags & CF_SECTOR_COPY) != 0 || answersFromImage(0) || !canClone(drive, entry, 0))
        return 0;
    const std::uint32_t key = makeKey(drive, 0, entry);
    NtfsVolumeInfo* vol = findVolume(key);
    if (vol == nullptr) {
        vol = createVolume(key);
        if (!InitExistingNTFSVolume(*this, &drive, &entry, vol, false) || !vol->initialised) {
            removeVolume(key);
            return 0;
        }
    }
    if (vol->state() == VOL_BAD || vol->mftrecordsize == 0)
        return 0;
    const std::int64_t sectors = runRoomNeed(*this, vol);
    clearCacheBits(vol);
    noteRunRoomNeed(entry, sectors);
    return sectors;
}

void DcNtfs::refuseDestinationTooSmall(std::size_t from, std::size_t to)
{
    Core::TraceScope scope("refuseDestinationTooSmall");
    ClonePoint& source = *getSourcePoint();
    ImageDriveRecord& drive = source.getDriveRecord();
    const ImageDriveRecord& target = getDestinationPoint()->getDriveRecord();
    if (from >= drive.partitions.size() || to >= target.partitions.size())
        return;
    const std::int64_t sector = bytesPerSectorOf(drive);
    const std::int64_t sourceBytes = drive.partitions[from].sectorCount * sector;
    const std::int64_t destinationBytes = target.partitions[to].sectorCount * bytesPerSectorOf(target);
    if (destinationBytes >= sourceBytes)
        return;
    refuseTooSmall(destinationBytes, sourceBytes, contiguousRunNeed(drive, from), sector);
}

bool DcNtfs::canCloneExact(ImageDriveRecord& drive, std::size_t index, bool check)
{
    Core::TraceScope scope("canCloneExact");
    ClonePoint* source = getSourcePoint();
    if (source == nullptr || index >= drive.partitions.size())
        return false;
    ImagePartitionRecord& entry = drive.partitions[index];
    if ((entry.gflags & CF_SECTOR_COPY) != 0)
        return false;
    const bool kept = source->get(Utilities::Keys::kFullCheck);
    source->set(Utilities::Keys::kFullCheck, check);
    bool accepted = false;
    try {
        accepted = canClone(drive, entry, 0);
    } catch (...) {
        source->set(Utilities::Keys::kFullCheck, kept);
        throw;
    }
    source->set(Utilities::Keys::kFullCheck, kept);
    return accepted && values.loadExact != 0;
}

bool DcNtfs::answersFromImage(int side) const
{
    const ClonePoint* source = getSourcePoint();
    if (side != 0 || source == nullptr)
        return false;
    const TransferOption option = source->getTransferOption();
    return isImageRestoreOption(option) || isImageCheckOption(option);
}

NtfsVolumeInfo* DcNtfs::questionVolume(ImagePartitionRecord& entry, ImageDriveRecord& drive, int side, bool check)
{
    const std::uint32_t key = makeKey(drive, side, entry);
    if (NtfsVolumeInfo* open = findVolume(key))
        return open;
    NtfsVolumeInfo* vol = createVolume(key);
    if (!InitExistingNTFSVolume(*this, &drive, &entry, vol, check) || !vol->initialised) {
        removeVolume(key);
        return nullptr;
    }
    return vol;
}

DcNtfs::ImageVolume DcNtfs::readImageVolume(const ImagePartitionRecord& entry, NtfsVolumeInfo& vol)
{
    auto* image = dynamic_cast<TovImage_11*>(getSourcePoint());
    if (image == nullptr)
        return ImageVolume::NoImage;
    if (image->get(Utilities::Keys::kFlagSpanning) || entry.startPosition <= 0 ||
        image->device().getDeviceType() == kDeviceTape)
        return ImageVolume::NotReadable;
    const std::uint64_t kept = image->getTovPos();
    ImageVolume answer = ImageVolume::Damaged;
    try {
        image->setTovPos(static_cast<std::uint64_t>(entry.startPosition));
        std::uint8_t header[kDumpHeaderSize] = {};
        if (image->image().tovRead(header, sizeof header) == sizeof header && dumpHeaderSane(header)
            && (header[0] | header[1] << 8) == HEADER_MAGIC) {
            const int type = decodeDumpHeader(header).type;
            if (type == kHeaderRawPartition) {
                answer = ImageVolume::SectorCopy;
            } else if (type == kNtfsHeaderType) {
                ImageInput input(*image);
                NtfsPacketStream packets(*this, nullptr, &input);
                packets.setScrambleCompressed(image->scramblesCompressedBlocks());
                packets.setKey(image->imageKey());
                StreamScope streamScope(*this, packets);
                packets.readIDHeader(ID_VOLUME, 0);
                packets.readVolumeInfoPacket(vol);
                if (plausible(vol))
                    answer = ImageVolume::Read;
            }
        }
    } catch (const GError&) {
        // A damaged partition is told by the restore or the check; a question answers none.
    }
    image->setTovPos(kept);
    return answer;
}

std::int64_t DcNtfs::getClusterSize(ImagePartitionRecord& entry, int side, bool check)
{
    Core::TraceScope scope("getClusterSize");
    if (answersFromImage(side)) {
        NtfsVolumeInfo vol;
        return readImageVolume(entry, vol) == ImageVolume::Read ? vol.clustersize : -1;
    }
    ClonePoint* point = side == 0 ? getSourcePoint() : getDestinationPoint();
    if (point == nullptr)
        return -1;
    const NtfsVolumeInfo* vol = questionVolume(entry, point->getDriveRecord(), side, check);
    return vol != nullptr && answerable(*vol) ? vol->clustersize : -1;
}

std::string DcNtfs::getVolumeLabel(ImagePartitionRecord& entry, ImageDriveRecord& drive, int side, bool check)
{
    Core::TraceScope scope("getVolumeLabel");
    const auto labelOf = [](const NtfsVolumeInfo& vol) {
        const std::string label(vol.volumeLabel.data(), strnlen(vol.volumeLabel.data(), vol.volumeLabel.size()));
        return label.empty() ? getMessageText(TXT_NO_NAME) : label;
    };
    if (answersFromImage(side)) {
        NtfsVolumeInfo vol;
        switch (readImageVolume(entry, vol)) {
        case ImageVolume::Read: return labelOf(vol);
        case ImageVolume::NotReadable:
        case ImageVolume::SectorCopy: return "DiskLoad";
        default: return {};
        }
    }
    NtfsVolumeInfo* vol = questionVolume(entry, drive, side, check);
    if (vol == nullptr)
        return {};
    entry.gflags |= CF_NTFS;
    entry.sectorsUsed = vol->sectorsInUse;
    return answerable(*vol) ? labelOf(*vol) : getMessageText(ERROR_ERRORS_IN_VOLUME);
}

bool DcNtfs::CheckNTFSImage(std::size_t index)
{
    Core::TraceScope scope("CheckNTFSImage");
    // Every record's data is checked against its CRC packet: a check that
    // passed damaged data would be no check.
    ClonePoint& source = *getSourcePoint();
    const bool checkCrc = source.get(Utilities::Keys::kCheckCRC);
    source.set(Utilities::Keys::kCheckCRC, true);
    bool loaded = false;
    try {
        loaded = loadImagePartition(index, true);
    } catch (...) {
        source.set(Utilities::Keys::kCheckCRC, checkCrc);
        throw;
    }
    source.set(Utilities::Keys::kCheckCRC, checkCrc);
    if (!loaded)
        return false;
    bool result = true;
    {
        TovraNtfsFileOperationProgressReporter reporter(getSourcePoint(), true, bytesPerSector_);
        if (NtfsFileOperationManager* manager = findNtfsFileOperationManager()) {
            manager->setSourcePoint(getSourcePoint());
            manager->setDestinationPoint(getDestinationPoint());
            result = manager->checkFileOperations(index, values.crcFilePass != 0 ? &values.volumeCrc : nullptr);
        }
        if (source.get(Utilities::Keys::kFlagCRC32Pass))
            crc32ListLine(source, *getDestinationPoint(), values.volumeCrc, "NTFS Image CRC = ",
                          ERROR_NTFS_IMAGE_CONTENTS_DIFFER);
    }
    // The next partition is read from where the image says it starts.
    ImageDriveRecord& drive = getSourcePoint()->getDriveRecord();
    if (index + 1 < drive.partitions.size() && drive.partitions[index + 1].startPosition > 0) {
        if (auto* image = dynamic_cast<TovImage_11*>(getDestinationPoint()))
            image->setTovPos(static_cast<std::uint64_t>(drive.partitions[index + 1].startPosition));
    }
    return result;
}

void DcNtfs::performPostCopyNTFSPartitionOperations(ClonePoint& destination, std::size_t sourceIndex,
                                                    std::size_t destinationIndex)
{
    Core::TraceScope scope("performPostCopyNTFSPartitionOperations");
    if (diagnosticsOn()) {
        const ClonePoint* source = getSourcePoint();
        NTFS_ASSERT(source != nullptr && !source->get(Utilities::Keys::kFlagCRC32Pass));
        NTFS_ASSERT(source != nullptr && isImageRestoreOption(source->getTransferOption()));
    }
    TovraNtfsFileOperationProgressReporter reporter(getSourcePoint(), false, bytesPerSector_);
    if (NtfsFileOperationManager* manager = findNtfsFileOperationManager()) {
        manager->setSourcePoint(getSourcePoint());
        manager->setDestinationPoint(&destination);
        struct Release {
            NtfsFileOperationManager& manager;
            ~Release()
            {
                manager.setSourcePoint(nullptr);
                manager.setDestinationPoint(nullptr);
            }
        } release{*manager};
        manager->performFileOperations(sourceIndex, destination.getDriveRecord().drive,
                                       static_cast<std::uint32_t>(destinationIndex));
    }
    // The volume mounted for the file operations is forgotten.
    const ImageDriveRecord& to = destination.getDriveRecord();
    if (destinationIndex < to.partitions.size())
        removeFilesystemsOnPartition(destination,
                                     static_cast<std::uint64_t>(to.partitions[destinationIndex].firstSector), false);
    // The volume's "Finished" was said when its partition was restored.
}

} // namespace Tovra::Ntfs
