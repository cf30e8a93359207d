/*
 * Writes and reads a disk image as one stream of bytes that may be spread over several files: an
 * image header, the drive data, then boot tracks and partitions as records, and a tail. Opening
 * for reading decodes the header and the drive record at once; opening for writing leaves both to
 * later calls. Records to be compressed wait in a queue, while headers and CRC records can go
 * straight to the stream, so the queue is flushed before anything depends on the file position.
 * Settings on the clone point, such as key, compression level and time stamp, steer both
 * directions. Finishing a write puts the drive data in front a second time, because the partition
 * positions are not known earlier.
 */
#include "tovra/src/core/images/ImageFile/TovImage.h"

#include "tovra/src/core/images/ImageFile/ClonePointHeader.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageFileMessageIds.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/base/SecretMask.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordWriter.h"
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"
#include "tovra/src/core/format/ImageLayout/ImageFrameWriter.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/images/ImageFile/ImageCheck.h"
#include "tovra/src/core/images/ImageFile/PartitionIndex.h"
#include "tovra/src/core/layout/Lvm/LvmDestination.h"
#include "tovra/src/core/layout/PartitionTable/PartitionTable.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/TimeStampRequest.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <strings.h>

namespace Tovra {

namespace {

constexpr const char* kClassName = "TovImage_11";
// Stored as the record's version by updateDriveData. Reading branches on the stored number: above
// 310 the spanned flag is used, from 600 on an end record is expected.
constexpr std::int16_t kProgramVersion = 1200;

constexpr const char* kCannotReadBootTrack = "Cannot read the boot track of the source disk";
constexpr const char* kCannotWriteBootTrack = "Cannot write boot track %u to the destination disk";
// The texts are the same constants the boot track calls raise with, so the table and the raised
// message cannot drift apart.
const Utilities::StringTableEntry kBootTrackMessages[] = {
    {"ERROR_CANNOT_READ_BOOT_TRACK", ERROR_CANNOT_READ_BOOT_TRACK, kCannotReadBootTrack},
    {"ERROR_CANNOT_WRITE_BOOT_TRACK", ERROR_CANNOT_WRITE_BOOT_TRACK, kCannotWriteBootTrack},
};
const Utilities::StringTable kBootTrackMessageTable(kBootTrackMessages, std::size(kBootTrackMessages));

} // namespace

// The point owns its CRC list from setCRCImage on.
TovImage::~TovImage()
{
    delete crcImage_;
}

std::u16string TovImage::nameText() const
{
    return ExtLib::utf8ToUcs2(getName().c_str());
}

// Takes ownership of the list and deletes the one held before. Setting the same pointer again
// keeps it, as deleting first would leave the member pointing at freed memory; null just drops the
// old list.
void TovImage::setCRCImage(ClonePoint* list)
{
    if (list != crcImage_)
        delete crcImage_;
    crcImage_ = list;
}

// Judges a file by the first header's worth of bytes. Without a device a temporary one is made for
// the name and destroyed on return; a given device is opened and closed again here and stays the
// caller's. The description is filled in for a first file alone, not for a later span.
bool TovImage::IsDumpFile(const std::string& name, std::string* descriptionOut, deviceCommand* device, TovImage* image)
{
    Core::TraceScope scope("TovImage", "IsDumpFile");
    std::unique_ptr<deviceCommand> made;
    if (device == nullptr) {
        made.reset(MakeDevice(name, nullptr));
        if (!made)
            return false;
        device = made.get();
    }
    std::uint8_t header[kDumpHeaderSize];
    if (!deviceCommand::Open(device, name, kOpenRead, false))
        return false;
    const std::int32_t n = device->Read(header, kDumpHeaderSize);
    // Closed before the count is looked at, so that the early returns below leave nothing open. A
    // file shorter than a header then fails before a field of the half-filled buffer is used.
    device->Close();
    if (n != static_cast<std::int32_t>(kDumpHeaderSize))
        return false;
    // An image that already stands past its first span is looking for a continuation file. That
    // has a span header instead of an image header and belongs to the image when its stamp equals
    // the span value.
    if (image != nullptr && image->getSpanStart() != 0) {
        SpanHeaderFields span;
        return decodeSpanHeader(header, imageHeaderState().wideSpanPositions, span) &&
               span.timeStamp == image->getSpanValue();
    }
    if (header[2] != kHeaderImage || !dumpHeaderSane(header))
        return false;
    const DumpHeaderFields fields = decodeDumpHeader(header);
    // During a span search the first file of another image must not be taken for this one. A
    // header with stamp 0 has nothing to compare and passes.
    if (image != nullptr && spanSearchInProgress() && fields.timeStamp != 0 &&
        fields.timeStamp != image->imageTimeStamp())
        return false;
    if (descriptionOut != nullptr)
        *descriptionOut = fields.hasDescription ? fields.description : std::string();
    return true;
}

// A negative answer is taken as unknown and turned into the largest 64-bit value, so a comparison
// with the space needed does not stop the write.
std::int64_t GetDiskSpace(deviceCommand& device, const std::string& name)
{
    const std::int64_t free = device.GetFreeSpaceForName(name);
    return free < 0 ? std::numeric_limits<std::int64_t>::max() : free;
}

// The device is borrowed: the caller keeps it alive for as long as the image exists.
TovImage_11::TovImage_11(const std::string& name, deviceCommand& device) : device_(device)
{
    setName(name);
    setVersion11(true);
}

// The reference is bound while the pointer still holds the device; the body then hands ownership
// to the base. The device must not be null, since it is dereferenced here. Nothing is opened yet:
// the mode waits for open().
TovImage_11::TovImage_11(const std::string& name, int mode, std::unique_ptr<deviceCommand> device)
    : device_(*device), openMode_(mode)
{
    setDevice(device.release(), true);
    setName(name);
    setVersion11(true);
}

// A close can raise, and an exception leaving a destructor would end the program, so it is
// swallowed. A caller that has to know whether the close worked calls DumpClose itself first.
TovImage_11::~TovImage_11()
{
    try {
        DumpClose();
    } catch (...) {
    }
    // The compressor's callback writes through image_, so the compressor goes before the stream.
    records_.reset();
    image_.reset();
}

// Automatic naming comes first. After that an image being read follows what its header told, and
// one being written follows the settings, so changed settings do not stop an existing set from
// being found.
SpanNaming TovImage_11::naming() const
{
    const ImageHeaderState& state = imageHeaderState();
    if (get(Utilities::Keys::kIsAutoName, false) || state.autoNamed)
        return SpanNaming::Auto;
    if (mode_ == kOpenRead)
        return state.tvsExtensions ? SpanNaming::Tvs : SpanNaming::Numbered;
    return get(Utilities::Keys::kIsCompatibleExtensions) ? SpanNaming::Numbered : SpanNaming::Tvs;
}

// Raises instead of handing out a null stream. DumpClose keeps the stream object, so this check
// catches a use before the first open or after clear(), not one after a close.
SpanImage& TovImage_11::stream()
{
    if (!image_)
        raiseSystemError(static_cast<int>(ERROR_CANNOT_OPEN_DUMP_FILE), displayImageName(getName()).c_str(),
                         "not open");
    return *image_;
}

// A false answer has two meanings, told apart by deviceFailed_: set, the file could not be opened;
// clear, it was opened but its header is not that of an image. open() and getImageFileToCheck
// choose their errors by it.
bool TovImage_11::DumpOpen(int mode)
{
    Core::TraceScope scope(kClassName, "DumpOpen");
    DumpClose();
    // Set after DumpClose, which zeroes it, and before naming() is asked below, which depends on
    // it.
    mode_ = mode;
    deviceFailed_ = false;
    if (mode != kOpenRead) {
        // What an earlier write kept no longer tells of this file.
        writtenStreams_.clear();
        // A stamp from setTransferOption or an earlier open is kept. It has to be settled before
        // the stream is made, because the stream takes it, and WriteDumpHeader puts the same value
        // into the headers.
        if (timeStamp_ == 0)
            timeStamp_ = static_cast<std::uint32_t>(std::time(nullptr));
        imageHeaderState().timeStamp = timeStamp_;
        image_ = std::make_unique<SpanImage>(*this, device_, getName(), timeStamp_, naming());
        image_->setNextSpanValue([this] { return nextSpanValue(); });
        // A disk check writes nothing: no file is made.
        if (getTransferOption() == OPTION_CHECK_DISK && get(Utilities::Keys::kNoWrite))
            return true;
        deviceFailed_ = !image_->open(mode);
        return !deviceFailed_;
    }
    // The stamp and the naming are not known yet, so this stream serves to read the first header
    // and is then replaced.
    image_ = std::make_unique<SpanImage>(*this, device_, getName(), 0, SpanNaming::Tvs);
    if (!image_->open(kOpenRead)) {
        deviceFailed_ = true;
        return false;
    }
    if (ReadDumpFirstHeader(kHeaderImage) != 0)
        return false;
    timeStamp_ = imageHeaderState().timeStamp;
    // The stream is made again now that the header tells the naming and the
    // span values.
    image_ = std::make_unique<SpanImage>(*this, device_, getName(), timeStamp_, naming());
    image_->open(kOpenRead);
    // The new stream starts at the front, while the header is already held in header_. Skipping it
    // puts the position where ReadDumpDriveData expects the drive data.
    image_->setTovPos(kDumpHeaderSize);
    PwdChkHeader(header_ + kPasswordBlockOffset);
    ReadDumpDriveData(getDriveRecord());
    // A negative end would become a huge unsigned position, so -1 is passed on as 0.
    image_->setExpectedEnd(static_cast<std::uint64_t>(std::max<std::int64_t>(getDriveRecord().endOfImagePosition, 0)));
    return true;
}

bool TovImage_11::DumpOpen(const std::string& name, int mode)
{
    setName(name);
    return DumpOpen(mode);
}

// Either returns true or raises. For a name starting with http, in either letter case, the general
// open error is replaced by the URL error, which carries the device's text but not the name.
bool TovImage_11::DumpOpenOrAbort(const std::string& name, int mode, std::uint32_t messageId)
{
    useImageFileMessages();
    if (DumpOpen(name, mode))
        return true;
    const std::string text = lastErrorText(device_);
    if (strncasecmp(name.c_str(), "http", 4) == 0 && messageId == ERROR_CANNOT_OPEN_DUMP_FILE)
        raiseSystemError(static_cast<int>(ERROR_INVALID_URL_TO_OPEN), text.c_str());
    raiseSystemError(static_cast<int>(messageId), displayImageName(name).c_str(), text.c_str());
}

// Can be called again, or with nothing open. The compressor is dropped without a finish() call
// here, so a writer flushes first, as finishImage does. The closed stream object stays, and with
// it the answers of spanCount, spanValue and getTovPos.
void TovImage_11::DumpClose()
{
    records_.reset();
    if (image_)
        image_->close();
    mode_ = 0;
}

// Opens with the mode the point was made with, corrected by the transfer option. Most device
// failures raise; false without an error from here means an unsupported mode, a multicast session
// that did not answer, or a header that is not an image's.
bool TovImage_11::open()
{
    Core::TraceScope scope(kClassName, "open");
    useImageFileMessages();
    DumpClose();
    setReady(false);
    int mode = openMode_;
    const TransferOption option = getTransferOption();
    // A point made for reading is switched to create when the option makes an image, and one made
    // for creating is switched to read when it restores one. A disk check is held out of the first
    // switch and keeps the read mode.
    if (mode == kOpenRead && isImageCreateOption(option) && option != OPTION_CHECK_DISK)
        mode = kOpenCreate;
    else if (mode == kOpenCreate && isImageRestoreOption(option))
        mode = kOpenRead;
    if (mode != kOpenRead && mode != kOpenUpdate && mode != kOpenCreate)
        return false;
    const bool opened = DumpOpen(mode);
    // Stands before the general device failure, which raises, because a missing session ends in a
    // message and false. The first three characters of the name are left out of the message.
    if (!opened && deviceFailed_ && isMulticastSessionName(getName())) {
        // The session is named; the point stays unopened.
        ShowErrorMessage(static_cast<int>(ERROR_UNABLE_TO_ESTABLISH_CONTACT), getName().substr(3).c_str());
        return false;
    }
    if (!opened && deviceFailed_) {
        const std::string text = lastErrorText(device_);
        const std::string shown = displayImageName(getName());
        const bool url = strncasecmp(getName().c_str(), "http", 4) == 0;
        if (mode == kOpenRead) {
            if (url)
                raiseUsageError(static_cast<int>(ERROR_INVALID_URL_TO_OPEN), text.c_str());
            raiseUsageError(static_cast<int>(ERROR_CANNOT_OPEN_DUMP_FILE), shown.c_str(), text.c_str());
        }
        // Update mode comes here as well and shares the create messages.
        if (url)
            raiseUsageError(static_cast<int>(ERROR_INVALID_URL_TO_CREATE), text.c_str());
        raiseUsageError(static_cast<int>(ERROR_CANNOT_CREATE_DUMP_FILE), shown.c_str(), text.c_str());
    }
    // Keeps the mode after the switch, so that a later open() or reopenInMode starts from what was
    // really used.
    openMode_ = mode;
    setReady(opened);
    return opened;
}

bool TovImage_11::reopen(const std::string& name, int mode)
{
    DumpClose();
    setName(name);
    return DumpOpen(mode);
}

// The mode is worked out before reopen closes the stream, so mode_ still holds the running one. On
// a closed image it is 0, and the mode kept by open() is taken.
bool TovImage_11::reopenInMode(const std::string& name)
{
    return reopen(name, mode_ != 0 ? mode_ : openMode_);
}

// The first real option fixes the time stamp and later options keep it, so the stamp does not
// change between the files of one image.
void TovImage_11::setTransferOption(TransferOption option)
{
    ClonePoint::setTransferOption(option);
    if (timeStamp_ == 0 && option != OPTION_NONE)
        timeStamp_ = Tovra::getImageTimeStamp(option);
}

// Can return fewer bytes than asked for; readExact is the form that raises then.
std::size_t TovImage_11::tovRead(void* buffer, std::size_t n)
{
    return stream().tovRead(buffer, n);
}

// Compressed records still queued were handed over earlier and must come first in the file, so the
// queue is drained before these bytes go out.
std::size_t TovImage_11::tovWrite(const void* buffer, std::size_t n)
{
    flushRecords();
    return stream().tovWrite(buffer, n);
}

// Does not flush: while records are queued the answer lies before the place the next record will
// get. whenWritten gives the position in step with the queue.
std::uint64_t TovImage_11::getTovPos()
{
    return image_ ? image_->getPosition() : 0;
}

std::uint64_t TovImage_11::getSpanStart()
{
    return image_ ? image_->getSpanStart() : 0;
}

// Without the flush, queued records would be written at the new position.
std::uint64_t TovImage_11::setTovPos(std::uint64_t position)
{
    flushRecords();
    return stream().setTovPos(position);
}

// A seek records the first file; the first cut adds the second.
bool TovImage_11::hasSpanRecords() const
{
    return image_ && image_->spans().size() > 1;
}

// Tells whether the image lies on the disk, or on the one partition, that is about to be
// overwritten, and which of its files are still to be read. An index of -1 means the whole disk.
// The names are cleared in any case; the position is set only when the answer is true.
bool TovImage_11::includeImageSpansOnDestination(ClonePoint& destination, int partitionIndex, std::uint64_t& position,
                                                 std::vector<std::string>& names)
{
    names.clear();
    if (getName().empty() || !image_)
        return false;
    const ImageDriveRecord& target = destination.getDriveRecord();
    std::int64_t start = 0;
    if (device_.GetDriveAndStart(getName(), start) != target.drive)
        return false;
    if (partitionIndex != -1) {
        const auto index = static_cast<std::size_t>(partitionIndex);
        // The device tells a drive and a start sector, not an index, so the partition is
        // recognised by its first sector.
        if (partitionIndex < 0 || index >= target.partitions.size() || target.partitions[index].firstSector != start)
            return false;
    }
    position = getTovPos();
    // Images before version 600 have no end record to stop the walk at.
    names = image_->filesFromCurrent(getDriveRecord().version >= 600);
    return true;
}

std::uint32_t TovImage_11::spanValue() const
{
    return image_ ? image_->getSpanValue() : timeStamp_;
}

bool TovImage_11::DumpDelete(const std::string& name)
{
    return deviceCommand::DeleteFileOnDevice(&device_, name);
}

void TovImage_11::clear()
{
    DumpClose();
    records_.reset();
    image_.reset();
    // The files are reached through the device still: it stays.
    deviceCommand* owned = takeDevice();
    // device_ refers to the device taken out above. It is put back after the base reset, so that
    // an owned device stays alive and the reference stays valid.
    ClonePoint::reset(false);
    setDevice(owned);
    setName({});
    setOverwriteApproved(false);
    setExistingFileLength(0);
}

// Brings the record in line with the stream just before it is written. The fingerprint is made
// once and then kept, so the second copy of the drive data carries the same one as the first.
void TovImage_11::updateDriveData(ImageDriveRecord& record)
{
    record.version = kProgramVersion;
    if (record.fingerprint == 0)
        record.fingerprint = static_cast<std::uint32_t>(std::time(nullptr));
    record.spanned = hasSpanRecords();
    record.endOfImagePosition = image_ ? static_cast<std::int64_t>(image_->getEndOfImage()) : 0;
}

// Zero means the header gave no size; such an image has the old form with its fixed size.
// ReadDumpDriveData picks the form by the same test.
std::uint32_t TovImage_11::getDriveSize()
{
    std::uint64_t size = get(Utilities::Keys::kDriveSize);
    return size < 1 ? kOldDriveDataSize : static_cast<std::uint32_t>(size);
}

// Writes at the current position without flushing, so the caller has to have emptied the record
// queue, as beginPartition does. header_ afterwards holds the header just written.
void TovImage_11::WriteDumpHeader(int type)
{
    // Has to come before the fields are gathered, so that they are taken from the refreshed
    // record. A partition header leaves the drive record alone.
    if (type == kHeaderImage)
        updateDriveData(getDriveRecord());
    DumpHeaderFields fields = dumpHeaderFieldsFromPoint(*this, type, device_.getDeviceType() == kDeviceCdDvd);
    fields.timeStamp = timeStamp_;
    // ReadDumpDriveData refuses a larger size, so writing stops here instead of making an image
    // that could not be opened again.
    if (type == kHeaderImage && fields.driveSize > kMaxDriveDataSize)
        raiseInternalError(kHeaderCorrupted, "Drive data of %u bytes is too large", fields.driveSize);
    encodeDumpHeader(fields, header_);
    image_->write(header_, kDumpHeaderSize);
}

// Used for the first copy behind the header and again by finishImage over the same place. Both
// take their length from getDriveSize(), so the size setting must not change in between, or the
// second copy would not cover the first exactly.
void TovImage_11::WriteDumpDriveData()
{
    Core::TraceScope scope(kClassName, "WriteDumpDriveData");
    ImageDriveRecord& record = getDriveRecord();
    updateDriveData(record);
    std::vector<std::uint8_t> buffer(getDriveSize());
    // False for tape, matching ReadDumpDriveData, which does not treat the drive data on a tape as
    // scrambled.
    writeDriveData(record, device_.getDeviceType() != kDeviceTape, scramblerCount(), buffer.data(), buffer.size(), true,
                   true);
    image_->write(buffer.data(), buffer.size());
}

// One reader is made and used again. Key and level are set on each call, because the password or
// the setting may have changed since the last one.
ImageRecordReader& TovImage_11::recordReader(int level)
{
    if (!reader_)
        reader_ = std::make_unique<ImageRecordReader>(imageKey(), level);
    reader_->setKey(imageKey());
    reader_->setLevel(level);
    return *reader_;
}

// Shared like the reader: writeRecord asks for no compression and writeBootTrack for the level
// set. A reference kept from one call therefore changes its level with the next.
ImageRecordWriter& TovImage_11::recordWriter(int level)
{
    if (!writer_)
        writer_ = std::make_unique<ImageRecordWriter>(imageKey(), level);
    writer_->setKey(imageKey());
    writer_->setLevel(level);
    return *writer_;
}

// Stores each track as a head, the data and a CRC record, the order in which LoadBootTrack reads
// them back. Heads and data go straight to the stream, so no record may be waiting in the
// compressor when this is called.
void TovImage_11::writeBootTrack(const ImageDriveRecord& source, const SectorReader& read)
{
    if (!get(Utilities::Keys::kFlagImageBoot))
        return;
    const std::uint32_t s = source.sectorsPerTrack;
    const std::uint32_t bytes = s * 512;
    // The length goes into a 16-bit field of the record head. The usual 63 sectors give 32256
    // bytes; a geometry with no sectors, or with more than a record can hold, is refused.
    if (s == 0 || bytes > kBootTrackMaxBytes)
        raiseInternalError(kNoBootTrackRecord, "Boot track of %u sectors cannot be stored", s);
    // A track is s x 512 bytes whatever the disk's sectors: track i is read
    // from byte i x s x 512, through the whole disk sectors that hold it.
    const std::uint64_t sectorBytes = std::max<std::uint32_t>(source.bytesPerSector, 512);
    std::vector<std::uint8_t> track(bytes);
    std::vector<std::uint8_t> sectors;
    ImageRecordWriter& writer = recordWriter(get(Utilities::Keys::kFlagImplode));
    for (std::uint32_t i = 0; i < kBootTrackCount; ++i) {
        std::uint8_t head[kRecordHeadLength];
        // The subtype carries the number of tracks, by which the reader knows how many follow. The
        // length is that of the plain track, even when the block behind it is compressed.
        encodeRecordHead({kBootTrackRecordType, kBootTrackCount, RECORD_MAGIC, static_cast<std::uint16_t>(bytes)},
                         head);
        image_->write(head, sizeof head);
        // With 4096-byte sectors and 63 x 512 byte tracks, track 1 starts at byte 32256, inside
        // disk sector 7. Its end at 64512 lies in sector 15, so 9 sectors are read and the copy
        // starts 3584 bytes into them.
        const std::uint64_t at = std::uint64_t{i} * bytes;
        const std::uint64_t first = at / sectorBytes;
        const std::uint64_t count = (at + bytes + sectorBytes - 1) / sectorBytes - first;
        sectors.resize(count * sectorBytes);
        if (!read(first, static_cast<std::uint32_t>(count), sectors.data()))
            raiseSystemErrorText(ERROR_CANNOT_READ_BOOT_TRACK, "%s", kCannotReadBootTrack);
        std::copy_n(sectors.begin() + static_cast<std::ptrdiff_t>(at - first * sectorBytes), bytes, track.begin());
        // Always recorded, so that a later check of the image has something to compare.
        const std::uint32_t crc = crc32Update(0, track.data(), static_cast<std::int32_t>(bytes));
        // The track's block goes in the clear.
        if (writer.level() != kLevelNone) {
            std::uint16_t length = static_cast<std::uint16_t>(bytes);
            const std::uint8_t* part = writer.encodePart(track.data(), length, false);
            image_->write(part, length);
        } else {
            image_->write(track.data(), bytes);
        }
        writeCRCRecord(kCrcSubBootTrack, crc);
    }
}

// Goes through the compressor even at level 0, unlike writeRecord. The compressor keeps the level
// it was made with, so a changed setting takes effect once DumpClose has dropped it.
void TovImage_11::writeDataRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data, std::uint16_t n,
                                  bool withCrc)
{
    userInterrupt();
    if (!records_)
        records_ = std::make_unique<ParallelRecordCompressor>(
            get(Utilities::Keys::kFlagImplode), imageKey(),
            [this](const std::uint8_t* record, std::size_t length) { image_->write(record, length); });
    std::vector<std::uint8_t> record(kRecordHeadLength + n);
    encodeRecordHead({type, subType, RECORD_MAGIC, n}, record.data());
    std::memcpy(record.data() + kRecordHeadLength, data, n);
    records_->submit(record.data(), n);
    if (withCrc) {
        std::uint8_t crcRecord[kCrcRecordSize];
        // The CRC is taken over the plain data, before compression, and the CRC record's subtype
        // is the type of the record it belongs to.
        buildCrcRecord(type, crc32Update(0, data, n), crcRecord, imageKey());
        // Through the compressor's order, uncompressed: a CRC record is
        // written whole.
        records_->finish();
        image_->write(crcRecord, sizeof crcRecord);
    }
}

void TovImage_11::writeRecord(const std::uint8_t* head, const std::uint8_t* data, std::uint16_t n, bool compress)
{
    writeRecord(decodeRecordHead(head), data, n, compress);
}

// Magic and length are filled in here, so the caller's head needs only type and subtype. A
// compressed record is merely queued when this returns; an uncompressed one has been written.
void TovImage_11::writeRecord(RecordHead head, const std::uint8_t* data, std::uint16_t n, bool compress)
{
    userInterrupt();
    std::vector<std::uint8_t> record(kRecordHeadLength + n);
    head.magic = RECORD_MAGIC;
    head.length = n;
    encodeRecordHead(head, record.data());
    std::memcpy(record.data() + kRecordHeadLength, data, n);
    const int level = get(Utilities::Keys::kFlagImplode);
    if (compress && level != 0) {
        if (!records_)
            records_ = std::make_unique<ParallelRecordCompressor>(
                level, imageKey(),
                [this](const std::uint8_t* ready, std::size_t length) { image_->write(ready, length); });
        records_->submit(record.data(), n);
        return;
    }
    // An uncompressed record goes past the compressor, so the ones waiting there have to be
    // written first.
    flushRecords();
    const std::size_t length = recordWriter(kLevelNone).encodeRecord(record.data(), n);
    image_->write(record.data(), length);
}

// Drains the queue but keeps the compressor for the next record. Afterwards the stream's position
// is the place where the next byte goes.
void TovImage_11::flushRecords()
{
    if (records_)
        records_->finish();
}

// Waits for the queued records, so that the CRC lands behind the data it covers.
// writeCRCRecordInOrder gets the same order without the wait.
void TovImage_11::writeCRCRecord(std::uint8_t subType, std::uint32_t crc)
{
    flushRecords();
    std::uint8_t record[kCrcRecordSize];
    buildCrcRecord(subType, crc, record, imageKey());
    image_->write(record, sizeof record);
}

// The finished record joins the queue behind the data submitted before it and is passed on
// uncompressed. With no compressor nothing is queued, and it can be written directly.
void TovImage_11::writeCRCRecordInOrder(std::uint8_t subType, std::uint32_t crc)
{
    if (!records_) {
        writeCRCRecord(subType, crc);
        return;
    }
    std::uint8_t record[kCrcRecordSize];
    buildCrcRecord(subType, crc, record, imageKey());
    records_->submitRaw(record, sizeof record);
}

// Gives the callback the position behind the records submitted so far. The call can come after
// this has returned, so whatever the callback refers to must live until the queue is drained.
void TovImage_11::whenWritten(std::function<void(std::uint64_t position)> written)
{
    if (!records_) {
        written(image_->getPosition());
        return;
    }
    // The position is read when the mark is reached, not now, because the records in front of it
    // have not been written yet and their compressed sizes are unknown.
    records_->submitMark([this, written = std::move(written)] { written(image_->getPosition()); });
}

void TovImage_11::finishImage(const std::vector<std::uint8_t>& index)
{
    finishImage([&] { image_->write(index.data(), index.size()); });
}

// The index comes from what the capture collected in imgIndex; the overload above takes one that
// is already built.
void TovImage_11::finishImage()
{
    finishImage([] { imgIndex::dump(); });
}

// Ends a write after the last partition: drains the queue, adds the tail and writes the drive data
// again behind the image header. The first copy went out before the partitions, so their start and
// end positions reach the front only now.
void TovImage_11::finishImage(const std::function<void()>& writeIndex)
{
    Core::TraceScope scope(kClassName, "finishImage");
    flushRecords();
    // Tape gets no tail, and an image with nothing behind its header has nothing to close.
    if (device_.getDeviceType() != kDeviceTape && image_->getPosition() > kDumpHeaderSize) {
        ImageDriveRecord& record = getDriveRecord();
        updateDriveData(record);
        std::vector<std::uint8_t> driveData(getDriveSize());
        writeDriveData(record, true, scramblerCount(), driveData.data(), driveData.size(), true, true);
        // The span table lists the file the tail itself goes to.
        writeImageTail(*image_, driveData, writeIndex, image_->spanTable());
    }
    // A medium written only forward (tape, pipe) keeps its first copy: a
    // second one would land after the image.
    const bool forwardOnly = device_.getDeviceType() == kDeviceTape || device_.forcesSpanning();
    if (!forwardOnly && get(Utilities::Keys::kSeekok)) {
        const std::uint64_t end = image_->getPosition();
        image_->setTovPos(kDumpHeaderSize);
        WriteDumpDriveData();
        // The position goes back to the end for a single file. With several files it stays behind
        // the drive data in the first one, so nothing may be appended after this call.
        if (!hasSpanRecords())
            image_->setTovPos(end);
    }
}

// Either fills the record or raises. A CRC mismatch gets its own error with the stored and the
// computed value; other failures count as not being an image.
void decodeImageDriveData(ImageDriveRecord& record, std::vector<std::uint8_t>& buffer, bool propertySetForm,
                          bool scrambled, std::uint32_t count, bool widePositions)
{
    useImageLayoutMessages();
    DriveDataCrcFault fault;
    if (readDriveData(record, buffer.data(), buffer.size(), propertySetForm, scrambled, count, widePositions, &fault)) {
        // A restore lays out the LVM groups it describes.
        checkLvmGroupDescriptions(record);
        return;
    }
    if (fault.found)
        raiseImageCorruptError(kDriveDataCrcMismatch, "Corruption in image file. CRC32 error: %lX, %lX",
                               static_cast<unsigned long>(fault.stored), static_cast<unsigned long>(fault.computed));
    raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
}

// Uses the stream without a check, so it must have been opened. A short read raises, which lets
// callers use the buffer without looking at a count.
void TovImage_11::readExact(void* buffer, std::size_t count)
{
    if (image_->tovRead(buffer, count) != count)
        raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
}

// Reads at the current position and answers 0 when the header is of the wanted type. Only the
// first span is measured, and a negative length means the device cannot tell, so the read itself
// decides.
int TovImage_11::ReadDumpFirstHeader(int type)
{
    // A file too short for its header is no image.
    if (stream().getSpanStart() == 0 && device_.Filelength() >= 0 &&
        device_.Filelength() < static_cast<std::int64_t>(kDumpHeaderSize))
        return -1;
    const std::uint64_t at = image_->getPosition();
    if (image_->tovRead(header_, kDumpHeaderSize) != kDumpHeaderSize)
        return -1;
    if (integrityWalk_)
        checkWalkPartitionHeader(*this, header_, type, RecordHead{}, at);
    return CheckDumpHeader(*this, header_, type);
}

// Expects the position right behind the image header and that header still in header_, since the
// scrambling byte and the width of span positions come from there.
void TovImage_11::ReadDumpDriveData(ImageDriveRecord& record)
{
    Core::TraceScope scope(kClassName, "ReadDumpDriveData");
    useImageLayoutMessages();
    const std::uint32_t size = getDriveSize();
    // The size comes out of the image, so it is limited before a buffer of that size is allocated.
    if (size > kMaxDriveDataSize)
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
    std::vector<std::uint8_t> buffer(size);
    readExact(buffer.data(), buffer.size());
    const bool scrambled = header_[0x2F] != 0 && device_.getDeviceType() != kDeviceTape;
    // The count comes from the time stamp the header check just stored.
    const auto count = static_cast<std::uint32_t>(get(Utilities::Keys::kImageTimeStamp) & 0xFFFF);
    // The low 16 bits of the stamp are the scrambler count: 0x5F3A12C4 gives 0x12C4. A wrong count
    // would make scrambled data unreadable, so the header check has to run first.
    decodeImageDriveData(record, buffer, get(Utilities::Keys::kDriveSize) != 0, scrambled, count,
                         wideSpanPositions(header_));
    // A later version marks an image this one would read wrongly.
    if (const std::uint32_t needed = incompatibleImageVersion(record); needed > 1)
        raiseUsageError(static_cast<int>(ERROR_UNKNOWN_IMAGE_FORMAT), static_cast<int>(needed));
    // The running system's volumes, taken as a GPT disk, go to an MBR disk
    // when one is asked for; automatic keeps the image's own scheme.
    if ((record.flags & DF_OS_VOLUMES) != 0 && record.diskFormat == kFormatGptDisk &&
        get(Utilities::Keys::kTargetDiskFormat) == static_cast<int>(kFormatBiosDisk))
        record.diskFormat = kFormatBiosDisk;
    // For a record of version 310 or older the spanning setting stays as it was.
    if (record.version > 310)
        set(Utilities::Keys::kFlagSpanning, record.spanned || naming() == SpanNaming::Auto);
}

// Works once per image: the flag is cleared at the start, and a second call returns an empty list.
// The tracks come back cut to the destination's size, while bootTrackLengths_ keeps the uncut
// lengths at the same indexes.
std::vector<std::vector<std::uint8_t>> TovImage_11::LoadBootTrack(std::uint32_t bytesPerSector,
                                                                  std::uint32_t sectorsPerTrack)
{
    std::vector<std::vector<std::uint8_t>> tracks;
    if (!get(Utilities::Keys::kFlagImageBoot))
        return tracks;
    set(Utilities::Keys::kFlagImageBoot, false);
    set(Utilities::Keys::kFlagMBR, 76);
    // The buffer is the destination's track, at its own sector size, and
    // never more than one record can hold.
    const std::uint64_t room =
        std::min<std::uint64_t>(std::uint64_t{std::max(bytesPerSector, 512u)} * sectorsPerTrack, kBootTrackMaxBytes);
    ImageRecordReader& reader = recordReader(get(Utilities::Keys::kFlagExplode));
    bootTrackLengths_.clear();
    // Starts at 1 so that one head is read; its subtype then sets the real count. A subtype of 2
    // gives two rounds, and one of 0 ends the loop after the first.
    std::uint32_t expected = 1;
    for (std::uint32_t read = 0; read < expected && read < 255; ++read) {
        std::uint8_t head[kRecordHeadLength];
        const std::uint64_t at = image_->getPosition();
        readExact(head, sizeof head);
        const RecordHead h = decodeRecordHead(head);
        const bool boot = h.type == kBootTrackRecordType && isValidRecordHead(h);
        // Only whole sectors, in the check and in a restore alike.
        if ((integrityWalk_ && !boot) || (boot && h.length % 512 != 0)) {
            ShowErrorMessage(static_cast<int>(ERROR_NO_BOOT_TRACK_IN_IMAGE));
            ReportBadImageRecord(*this, 170, h, at);
        }
        if (!boot)
            raiseInternalError(kNoBootTrackRecord, "No boot track record, found type %d instead", h.type);
        expected = h.subType;
        std::vector<std::uint8_t> track;
        // Over the whole stored track, before it is cut to the destination's.
        std::uint32_t actual = 0;
        if (reader.level() != kLevelNone) {
            std::uint16_t stored = 0;
            const std::uint64_t part = image_->getPosition();
            if (!reader.readPart([this](std::uint8_t* bytes, std::size_t count) { readExact(bytes, count); },
                                 TRANSFER_SIZE, stored)) {
                if (integrityWalk_) {
                    ShowErrorMessage(static_cast<int>(ERROR_BAD_COMPRESSION_HEADER));
                    ReportBadImageRecord(*this, 362, h, part);
                }
                raiseImageCorruptError(kBadRecordHead, "Bad compression header");
            }
            std::vector<std::uint8_t> out(TRANSFER_SIZE);
            // The track's block is in the clear.
            const std::uint16_t n = reader.decodePart(out.data(), false);
            // The head gives the track's length: a restore takes no track
            // the check refuses.
            if (n != h.length) {
                ShowErrorMessage(static_cast<int>(ERROR_BAD_DECOPRESSED_PACKET_LENGTH), static_cast<int>(n),
                                 static_cast<int>(h.length));
                ReportBadImageRecord(*this, 363, h, part);
            }
            bootTrackLengths_.push_back(n);
            actual = crc32Update(0, out.data(), static_cast<std::int32_t>(std::min<std::size_t>(n, out.size())));
            out.resize(std::min<std::uint64_t>(n, room));
            track = std::move(out);
        } else {
            track.resize(h.length);
            readExact(track.data(), track.size());
            bootTrackLengths_.push_back(h.length);
            actual = crc32Update(0, track.data(), static_cast<std::int32_t>(track.size()));
            track.resize(std::min<std::uint64_t>(track.size(), room));
        }
        std::uint8_t crcRecord[kCrcRecordSize];
        readExact(crcRecord, sizeof crcRecord);
        std::uint32_t crc = 0;
        if (!readCrcRecord(crcRecord, crc, imageKey()))
            raiseImageCorruptError(kBadRecordHead, "Boot Track CRC record missing");
        // A zero CRC is an image whose writer recorded none.
        if (crc != 0 && actual != crc)
            raiseImageCorruptError(kBadRecordHead, "Boot Track CRC mismatch");
        tracks.push_back(std::move(track));
    }
    return tracks;
}

// Writes the stored tracks to the destination, each filled up with zeros to a whole track of the
// destination's geometry.
void TovImage_11::LoadBootTrack(const ImageDriveRecord& destination, const SectorWriter& write)
{
    constexpr std::uint32_t kDiskFormatGpt = 19;
    const std::uint32_t bytesPerSector = std::max(destination.bytesPerSector, 512u);
    const std::uint32_t sectors = destination.sectorsPerTrack;
    // The tracks are read before the test below, so the stream has moved past them even when none
    // is to be written.
    const auto tracks = LoadBootTrack(bytesPerSector, sectors);
    if (getDriveRecord().diskFormat == kDiskFormatGpt || sectors == 0)
        return;
    std::vector<std::uint8_t> buffer;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::uint32_t length = bootTrackLengths_[i];
        // An empty stored track leaves the destination's own track alone unless writing is forced,
        // and then zeros are written.
        if (length == 0 && !get(Utilities::Keys::kWriteBootTrack))
            continue;
        buffer.assign(std::size_t{bytesPerSector} * sectors, 0);
        std::copy(tracks[i].begin(), tracks[i].begin() + std::min(tracks[i].size(), buffer.size()), buffer.begin());
        // The start follows the stored track's length, not the cut one: 32256 bytes are 63 units
        // of 512, so track 1 goes to sector 63.
        if (!write(std::uint64_t{length / 512} * i, sectors, buffer.data()))
            raiseSystemErrorText(ERROR_CANNOT_WRITE_BOOT_TRACK, kCannotWriteBootTrack, static_cast<unsigned>(i));
    }
}

// Returns false at the next header, with the position put back so that ReadDumpHeader can read it.
// On true, data holds the decoded payload without its head; its size is the decoded length, while
// head.length is still the stored one.
bool TovImage_11::readDataRecord(RecordHead& head, std::vector<std::uint8_t>& data)
{
    std::uint8_t raw[kRecordHeadLength];
    const std::uint64_t at = image_->getPosition();
    readExact(raw, sizeof raw);
    if (raw[0] == 0xFE && raw[1] == 0xEF) {
        image_->setTovPos(at);
        return false;
    }
    head = decodeRecordHead(raw);
    // Every length is checked against the record buffer before use.
    if (!isValidRecordHead(head) || head.length > kRecordBufferSize - kRecordHeadLength)
        raiseImageCorruptError(kBadRecordHead, "Record head corrupted at %llu", static_cast<unsigned long long>(at));
    // Decoded in the caller's buffer, which takes the record buffer's room.
    data.resize(kRecordBufferSize);
    std::memcpy(data.data(), raw, sizeof raw);
    readExact(data.data() + kRecordHeadLength, head.length);
    // CRC records are stored whole, so decompression is switched off for them.
    const std::uint16_t n =
        recordReader(get(Utilities::Keys::kFlagExplode)).decodeRecord(data.data(), head.type != kCrcRecordType);
    data.erase(data.begin(), data.begin() + kRecordHeadLength);
    data.resize(n);
    return true;
}

// The CRC record is optional. With another record, or the end of the data, next, the answer is
// false and the position is as before; a record that has the CRC type but fails its own check
// raises.
bool TovImage_11::readCrcAfter(std::uint32_t& crc)
{
    std::uint8_t record[kCrcRecordSize];
    const std::uint64_t at = image_->getPosition();
    if (image_->tovRead(record, kRecordHeadLength) != kRecordHeadLength ||
        decodeRecordHead(record).type != kCrcRecordType) {
        image_->setTovPos(at);
        return false;
    }
    readExact(record + kRecordHeadLength, kCrcRecordSize - kRecordHeadLength);
    if (!readCrcRecord(record, crc, imageKey()))
        raiseImageCorruptError(kBadRecordHead, "CRC record corrupted at %llu", static_cast<unsigned long long>(at));
    return true;
}

// An image being read is bound to what its header says about its blocks. In other modes the answer
// is true.
bool TovImage_11::scramblesCompressedBlocks() const
{
    return mode_ != kOpenRead || scrambledCompressedBlocks(header_);
}

// A description held for the image comes first, then the one in the header. header_ also takes
// partition headers, hence the test of its type.
std::string TovImage_11::GetDumpFileDescription()
{
    std::string description = imageFileDescription(*this);
    if (!description.empty())
        return description;
    if (header_[2] == kHeaderImage && header_[0x35] != 0)
        return decodeDumpHeader(header_).description;
    return {};
}

// A text that is too long, counted in bytes, is refused and not cut, and the old description
// stays.
bool TovImage_11::setDescription(const std::string& text)
{
    if (text.size() > kDescriptionMax)
        return false;
    set(Utilities::Keys::kImageFileDescription, text);
    return true;
}

// A non-zero answer leaves the position at the start of the header, behind the records passed
// over, so the caller can try again with another type.
int TovImage_11::ReadDumpHeader(int type)
{
    Core::TraceScope scope(kClassName, "ReadDumpHeader");
    flushRecords();
    SpanImage& in = stream();
    // CRC and index records between partitions are passed over; the first
    // other head is the header's first 10 bytes.
    std::uint64_t at = in.getPosition();
    RecordHead last;
    for (;;) {
        at = in.getPosition();
        readExact(header_, kRecordHeadLength);
        if (header_[0] != kCrcRecordType && header_[0] != kIndexRecordType)
            break;
        last = decodeRecordHead(header_);
        // The step is the head plus the stored length: a CRC record at 1000 with 4 bytes behind
        // its 10-byte head leads to 1014.
        in.setTovPos(at + kRecordHeadLength + last.length);
    }
    readExact(header_ + kRecordHeadLength, kDumpHeaderSize - kRecordHeadLength);
    if (integrityWalk_)
        checkWalkPartitionHeader(*this, header_, type, last, at);
    const int answer = CheckDumpHeader(*this, header_, type);
    if (answer != 0)
        in.setTovPos(at);
    return answer;
}

// A place inside the image header cannot be a partition's start. This catches 0 and also the mark
// 1 that getImageFileToCheck looks for.
int TovImage_11::seekPartition(std::size_t index, int type)
{
    const ImagePartitionRecord& partition = getPartition(index);
    if (partition.startPosition < static_cast<std::int64_t>(kDumpHeaderSize))
        raiseImageCorruptError(kBadRecordHead, "Partition %u has no image position", static_cast<unsigned>(index));
    setTovPos(static_cast<std::uint64_t>(partition.startPosition));
    return ReadDumpHeader(type);
}

// The flush comes first, so that the noted start is where this header really goes and not a place
// among records still queued. seekPartition later depends on that value, which finishImage brings
// into the file.
void TovImage_11::beginPartition(std::size_t index, int type)
{
    ImageDriveRecord& record = getDriveRecord();
    if (index >= record.partitions.size())
        raiseInternalError(kLostSpanningChain, "No partition record %u", static_cast<unsigned>(index));
    flushRecords();
    record.partitions[index].startPosition = static_cast<std::int64_t>(stream().getPosition());
    WriteDumpHeader(type);
}

// The end is the first byte behind the partition's last record, so a reader can jump there to pass
// the partition over.
void TovImage_11::endPartition(std::size_t index)
{
    ImageDriveRecord& record = getDriveRecord();
    if (index >= record.partitions.size())
        raiseInternalError(kLostSpanningChain, "No partition record %u", static_cast<unsigned>(index));
    flushRecords();
    record.partitions[index].endPosition = static_cast<std::int64_t>(stream().getPosition());
}

int TovImage_11::getImageFileToCheck(ClonePoint*)
{
    Core::TraceScope scope(kClassName, "getImageFileToCheck");
    useImageFileMessages();
    if (!DumpOpen(getName(), kOpenRead)) {
        if (!deviceFailed_)
            raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
        // Opening again serves to raise the device's error. Should it work this time, the check
        // goes on with that stream.
        DumpOpenOrAbort(getName(), kOpenRead, ERROR_CANNOT_OPEN_DUMP_FILE);
    }
    for (ImagePartitionRecord& partition : getDriveRecord().partitions)
        if (partition.startPosition == 1)
            partition.gflags |= 4;
    setReady(true);
    return 1;
}

// Adds a record for each stretch that no partition covers. With 63 as first sector, partitions at
// 63 (1000 sectors) and 2000 (500 sectors) and 3000 in total, the gaps are 1063 with 937 sectors
// and 2500 with 500. The list is sorted first because the cursor moves only forward.
void TovImage_11::AddUnusedPartitionSpace(ClonePoint& source)
{
    if (!get(Utilities::Keys::kFlagForensic) || get(Utilities::Keys::kFlagImageAll))
        return;
    ImageDriveRecord& record = source.getDriveRecord();
    SortPartitionTable(record, true);
    // Collected apart and added at the end: growing the partition list inside the loop over it
    // would make the loop's iterators invalid.
    std::vector<ImagePartitionRecord> gaps;
    auto addGap = [&](std::int64_t first, std::int64_t count) {
        ImagePartitionRecord gap;
        gap.order = static_cast<std::uint32_t>(record.partitions.size() + gaps.size());
        gap.flags = 2;
        gap.firstSector = first;
        gap.sectorCount = count;
        gap.sectorsUsed = count;
        gaps.push_back(std::move(gap));
    };
    std::int64_t cursor = firstAllowedPartitionSector(record);
    for (const ImagePartitionRecord& partition : record.partitions) {
        if (partition.firstSector > cursor)
            addGap(cursor, partition.firstSector - cursor);
        // An extended container takes the cursor past its end; the logical
        // partitions inside it never move the cursor back.
        cursor = std::max(cursor, partition.firstSector + partition.sectorCount);
    }
    if (record.totalSectors > cursor)
        addGap(cursor, record.totalSectors - cursor);
    for (ImagePartitionRecord& gap : gaps) {
        // The whole gap counts as used, so the disk's total has to grow with it.
        record.sectorsUsed += gap.sectorCount;
        record.partitions.push_back(std::move(gap));
    }
}

// The image is the destination when one is made, and the source when it is restored, checked or
// used for a CRC list. Null means the option names no image.
const char* commandLineImageName(TransferOption option)
{
    switch (option) {
    case OPTION_DISK_TO_FILE:
    case OPTION_PART_TO_FILE:
        return cloneArguments().destinationText;
    case OPTION_FILE_TO_DISK:
    case OPTION_FILE_TO_PART:
    case OPTION_CHECK_FILE:
    case OPTION_CRC32_DUMP_CREATE:
    case OPTION_CRC32_DUMP_VERIFY:
        return cloneArguments().sourceText;
    default:
        return nullptr;
    }
}

std::size_t TovImage_11::spanCount() const
{
    return image_ ? image_->spans().size() : 0;
}

// Gives a bare name its extension. Names that are empty, start with @, belong to an existing file
// or already have an extension stay as they are.
void TovImage_11::SetExtension(bool useDefault)
{
    Core::TraceScope scope(kClassName, "SetExtension");
    std::string name = getName();
    if (useDefault) {
        const char* given = commandLineImageName(getTransferOption());
        if (given == nullptr) {
            useImageFileMessages();
            raiseUsageError(static_cast<int>(ERROR_SETEXTENSION_UNKNOWN_TRANSFER_OPTION));
        }
        name = given;
        setName(name);
    }
    if (name.empty() || name.front() == '@')
        return;
    if (deviceCommand::Exists(&device_, name))
        return;
    // The extension is the last component's; a name with one stays.
    const std::size_t slash = name.rfind('\\');
    const std::size_t component = slash == std::string::npos ? 0 : slash + 1;
    // A dot in a directory does not count: in D:\a.b\disk the dot is at 4 and the last component
    // starts at 7, so .TOV is added.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0 && dot >= component)
        return;
    // Leaves room for the four characters of an extension: 4091 + 4 makes 4095 for the whole name,
    // and 251 + 4 makes 255 for its last component.
    if (name.size() > 4091 || name.size() - component > 251)
        return;
    const std::size_t spans = spanCount();
    if (spans == 0) {
        name += ".TOV";
    } else if (get(Utilities::Keys::kIsCompatibleExtensions)) {
        char extension[16];
        // Three digits, starting over after 999: span 12 gives .012 and span 1000 gives .000.
        std::snprintf(extension, sizeof extension, ".%03u", static_cast<unsigned>(spans % 1000));
        name += extension;
    } else {
        name += ".TVS";
    }
    setName(name);
}

bool TovImage_11::CheckDumpFile(bool raise, bool report, std::uint64_t minimumSpace, ClonePoint* point)
{
    return Tovra::CheckDumpFile(*this, raise, report, minimumSpace, point);
}

// Null means that no device could be made or that open() answered false; other device failures
// raise out of open(). The option is set before opening, because it decides the mode and the time
// stamp.
std::unique_ptr<TovImage_11> makeTovImage11(const std::string& name, int mode, std::unique_ptr<deviceCommand> device,
                                            TransferOption transferOption)
{
    Core::TraceScope scope(kClassName, "makeTovImage11");
    if (!device)
        device.reset(MakeDevice(name, nullptr));
    if (!device)
        return nullptr;
    auto image = std::make_unique<TovImage_11>(name, mode, std::move(device));
    if (transferOption != OPTION_NONE)
        image->setTransferOption(transferOption);
    if (!image->open())
        return nullptr;
    return image;
}

// Walks the image to make or compare a CRC list without writing. The answer is 0 when there is a
// list and the check passed, otherwise 1. The two settings changed for the walk get their former
// values back on both ways out.
int TovImage_11::crc32ImageFile(ClonePoint& other, const PartitionWalk& walk, std::string* fault)
{
    Core::TraceScope scope(kClassName, "crc32ImageFile");
    CRCImage* list = crcListOf(other);
    const bool noWrite = get(Utilities::Keys::kNoWrite);
    const bool listPass = get(Utilities::Keys::kFlagCRC32Pass);
    set(Utilities::Keys::kNoWrite, true);
    set(Utilities::Keys::kFlagCRC32Pass, true);
    // A list pass reads no raw partition: one left unread at the end is
    // passed over, so the walk ends where the image's records end.
    const PartitionWalk listWalk = [&walk](TovImage_11& opened) {
        walk(opened);
        const ImageDriveRecord& record = opened.getDriveRecord();
        if (record.partitions.empty())
            return;
        // Only the last partition needs this: a position still at its start shows that the walk
        // did not read it, and the jump to its end takes the walk to the tail.
        const ImagePartitionRecord& last = record.partitions.back();
        SpanImage& stream = opened.image();
        if (last.startPosition > 0 && last.endPosition > last.startPosition &&
            stream.getPosition() == static_cast<std::uint64_t>(last.startPosition))
            stream.setTovPos(static_cast<std::uint64_t>(last.endPosition));
    };
    ImageCheckResult result;
    try {
        result = CheckFileIntegrity(*this, listWalk);
    } catch (...) {
        set(Utilities::Keys::kNoWrite, noWrite);
        set(Utilities::Keys::kFlagCRC32Pass, listPass);
        // Passed on after the settings are back, since a leftover kNoWrite would hold back later
        // writes.
        throw;
    }
    set(Utilities::Keys::kNoWrite, noWrite);
    set(Utilities::Keys::kFlagCRC32Pass, listPass);
    DumpClose();
    if (fault != nullptr)
        *fault = result.message;
    // The list is closed with the verdict in either case, so a failed walk reaches it too.
    if (list != nullptr)
        list->closeFiles(result.passed);
    return list != nullptr && result.passed ? 0 : 1;
}

namespace {

// The fault of a failed list walk, then the image's own error: an OK box
// under "Image file error" where somebody can see it, else the same line
// to the message sink.
void showListWalkFault(const std::string& fault)
{
    if (!fault.empty())
        showErrorText(fault.c_str());
    QuestionCallback& ask = getQuestionCallback();
    if (!noPromptMode() && ask.canAsk()) {
        ask.requester(ERROR_DUMP_FILE_FAILED_INTEGRITY_TEST, 0, 0, 0, BUTTONS_OK, ERROR_IMAGE_FILE_ERROR);
        return;
    }
    const std::string line =
        getMessageText(ERROR_IMAGE_FILE_ERROR) + ": " + getMessageText(ERROR_DUMP_FILE_FAILED_INTEGRITY_TEST);
    showErrorText(line.c_str());
}

} // namespace

// A failed walk is shown and the call returns normally; only a batch run turns it into an error.
// Without a list on the other point it takes that path too.
void TovImage_11::CRC32DumpCreate(ClonePoint& other, const PartitionWalk& walk)
{
    Core::TraceScope scope(kClassName, "CRC32DumpCreate");
    CRCImage* list = crcListOf(other);
    const std::string name = list != nullptr ? list->getListName() : std::string();
    showStatusMessageById(static_cast<int>(MSG_GENERATING_ASCII_CRC32_FILE), name.c_str());
    set(Utilities::Keys::kFlagGenCRC32File, true);
    std::string fault;
    const bool passed = crc32ImageFile(other, walk, &fault) == 0;
    set(Utilities::Keys::kFlagGenCRC32File, false);
    if (passed) {
        setProgressDone(getProgressTotal());
        generateStatisticalLog("CRC32CreateFromImage");
        showStatusMessageById(static_cast<int>(MSG_CRC32_COMPLETE));
        showStatusMessageById(static_cast<int>(MSG_GENERATED_ASCII_CRC32_FILE), name.c_str());
        return;
    }
    showListWalkFault(fault);
    if (legacyRunFlags().batch)
        raiseUsageError(static_cast<int>(ERROR_BATCH_CRC32_FAIL));
}

// Without a list it returns with nothing done. A walk that fails raises in any run, whereas
// differences found by a completed walk are counted and shown, and raise only in batch mode.
void TovImage_11::CRC32DumpVerify(ClonePoint& other, const PartitionWalk& walk)
{
    Core::TraceScope scope(kClassName, "CRC32DumpVerify");
    CRCImage* list = crcListOf(other);
    if (list == nullptr)
        return;
    showStatusMessageById(static_cast<int>(MSG_VERIFYING_DUMP_FILE_WITH_CRC32_FILE), list->getListName().c_str());
    // The list has to be open before the walk starts comparing against it.
    list->CRC32OpenFiles();
    set(Utilities::Keys::kFlagVfyCRC32File, true);
    std::string fault;
    if (crc32ImageFile(other, walk, &fault) != 0) {
        set(Utilities::Keys::kFlagVfyCRC32File, false);
        showListWalkFault(fault);
        raiseUsageError(static_cast<int>(ERROR_DUMP_FILE_FAILED_INTEGRITY_TEST));
    }
    setProgressDone(getProgressTotal());
    generateStatisticalLog("CRC32VerifyImage");
    const unsigned differences = list->getDifferences();
    showStatusMessageById(static_cast<int>(MSG_DUMP_VERIFY_COMPLETE));
    showStatusMessageById(static_cast<int>(ERROR_FOUND_DIFFERENCES), differences);
    set(Utilities::Keys::kFlagVfyCRC32File, false);
    if (legacyRunFlags().batch && differences != 0)
        raiseUsageError(static_cast<int>(ERROR_BATCH_CRC32_FAIL));
}

// Sends the record prepared in the point's buffer straight to the stream, past the compressor. The
// payload is scrambled in place, so the buffer no longer holds plain data afterwards. If the image
// is of another kind, the buffer is changed but nothing is written; in a CRC pass not even that
// happens.
void CloneSend(ClonePoint& point, ClonePoint* image, std::uint16_t length)
{
    if (point.get(Utilities::Keys::kFlagCRC32Pass))
        return;
    std::uint8_t* record = point.getRecordBuffer();
    RecordHead head = decodeRecordHead(record);
    head.magic = RECORD_MAGIC;
    head.length = length;
    encodeRecordHead(head, record);
    // The head stays in the clear, because a reader needs its type and length before it can decode
    // the rest.
    point.imageKey().scramble(record + kRecordHeadLength, length);
    if (auto* tov = dynamic_cast<TovImage_11*>(image))
        tov->image().write(record, kRecordHeadLength + length);
}

} // namespace Tovra
