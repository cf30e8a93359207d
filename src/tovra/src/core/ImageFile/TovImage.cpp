#include "tovra/src/core/ImageFile/TovImage.h"

#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Core/Trace.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/ImageCodec/ImagePassword.h"
#include "tovra/src/core/ImageCodec/ParallelRecordCompressor.h"
#include "tovra/src/core/ImageLayout/ImageFrameWriter.h"
#include "tovra/src/core/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/ImageLayout/ImageLayoutMessageIds.h"
#include "tovra/src/core/PartitionIndex/PartitionIndex.h"
#include "tovra/src/core/TargetDevice/DeviceCommand.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace Tovra {

namespace {

constexpr const char* kClassName = "TovImage_11";
constexpr std::int16_t kProgramVersion = 1200;

} // namespace

TovImage_11::TovImage_11(const std::string& name, deviceCommand& device) : device_(device)
{
    setName(name);
}

TovImage_11::~TovImage_11()
{
    try {
        DumpClose();
    } catch (...) {
    }
}

SpanNaming TovImage_11::naming() const
{
    const ImageHeaderState& state = imageHeaderState();
    if (getBool("Tovra::isAutoName", false) || state.autoNamed)
        return SpanNaming::Auto;
    if (mode_ == kOpenRead)
        return state.tvsExtensions ? SpanNaming::Tvs : SpanNaming::Numbered;
    return getBool("Tovra::isCompatibleExtensions", false) ? SpanNaming::Numbered : SpanNaming::Tvs;
}

bool TovImage_11::DumpOpen(int mode)
{
    Core::TraceScope scope(kClassName, "DumpOpen");
    DumpClose();
    mode_ = mode;
    if (mode != kOpenRead) {
        if (timeStamp_ == 0)
            timeStamp_ = static_cast<std::uint32_t>(std::time(nullptr));
        imageHeaderState().timeStamp = timeStamp_;
        image_ = std::make_unique<SpanImage>(*this, device_, getName(), timeStamp_, naming());
        return image_->open(mode);
    }
    image_ = std::make_unique<SpanImage>(*this, device_, getName(), 0, SpanNaming::Tvs);
    if (!image_->open(kOpenRead))
        return false;
    if (ReadDumpFirstHeader(kHeaderImage) != 0)
        return false;
    timeStamp_ = imageHeaderState().timeStamp;
    // The stream is made again now that the header tells the naming and the
    // span values.
    image_ = std::make_unique<SpanImage>(*this, device_, getName(), timeStamp_, naming());
    image_->open(kOpenRead);
    image_->setTovPos(kDumpHeaderSize);
    PwdChkHeader(header_ + kPasswordBlockOffset);
    ReadDumpDriveData(getDriveRecord());
    return true;
}

void TovImage_11::DumpClose()
{
    records_.reset();
    if (image_)
        image_->close();
    mode_ = 0;
}

void TovImage_11::updateDriveData(ImageDriveRecord& record)
{
    record.version = kProgramVersion;
    if (record.fingerprint == 0)
        record.fingerprint = static_cast<std::uint32_t>(std::time(nullptr));
    record.spanned = image_ && image_->spans().size() > 1;
    record.endOfImagePosition = image_ ? static_cast<std::int64_t>(image_->getEndOfImage()) : 0;
}

std::uint32_t TovImage_11::getDriveSize()
{
    std::uint64_t size = getUInt64("Tovra::DriveSize", 0);
    return size < 1 ? kOldDriveDataSize : static_cast<std::uint32_t>(size);
}

void TovImage_11::WriteDumpHeader(int type)
{
    if (type == kHeaderImage)
        updateDriveData(getDriveRecord());
    DumpHeaderFields fields = dumpHeaderFieldsFromPoint(*this, type, device_.getDeviceType() == kDeviceCdDvd);
    fields.timeStamp = timeStamp_;
    if (type == kHeaderImage && fields.driveSize > kMaxDriveDataSize)
        raiseInternalError(kHeaderCorrupted, "Drive data of %u bytes is too large", fields.driveSize);
    encodeDumpHeader(fields, header_);
    image_->write(header_, kDumpHeaderSize);
}

void TovImage_11::WriteDumpDriveData()
{
    Core::TraceScope scope(kClassName, "WriteDumpDriveData");
    ImageDriveRecord& record = getDriveRecord();
    updateDriveData(record);
    std::vector<std::uint8_t> buffer(getDriveSize());
    writeDriveData(record, device_.getDeviceType() != kDeviceTape, scramblerCount(), buffer.data(), buffer.size(),
                   true, true);
    image_->write(buffer.data(), buffer.size());
}

void TovImage_11::writeBootTrack(const ImageDriveRecord& source, const SectorReader& read)
{
    if (!getBool("Tovra::FlagImageBoot", false))
        return;
    const std::uint32_t s = source.sectorsPerTrack;
    const std::uint32_t bytes = s * 512;
    if (s == 0 || bytes > kBootTrackMaxBytes)
        raiseInternalError(kNoBootTrackRecord, "Boot track of %u sectors cannot be stored", s);
    std::vector<std::uint8_t> track(bytes);
    const int level = getInt("Tovra::FlagImplode", 0);
    if (!compressor_)
        compressor_ = std::make_unique<tvCompressor>();
    for (std::uint32_t i = 0; i < kBootTrackCount; ++i) {
        std::uint8_t head[kRecordHeadLength];
        encodeRecordHead({kBootTrackRecordType, kBootTrackCount, RECORD_MAGIC, static_cast<std::uint16_t>(bytes)},
                         head);
        image_->write(head, sizeof head);
        if (!read(static_cast<std::uint64_t>(i) * s, s, track.data()))
            raiseSystemErrorText(0, "Cannot read the boot track of the source disk");
        const std::uint32_t crc = getBool("Tovra::checkCRC", false)
                                      ? crc32Update(0, track.data(), static_cast<std::int32_t>(bytes))
                                      : 0;
        if (level != 0) {
            std::uint16_t length = static_cast<std::uint16_t>(bytes);
            const std::uint8_t* part = compressor_->compressPart(level, track.data(), length);
            image_->write(part, length);
        } else {
            image_->write(track.data(), bytes);
        }
        writeCRCRecord(kCrcSubBootTrack, crc);
    }
}

void TovImage_11::writeDataRecord(std::uint8_t type, std::uint8_t subType, const std::uint8_t* data,
                                  std::uint16_t n, bool withCrc)
{
    if (!records_)
        records_ = std::make_unique<ParallelRecordCompressor>(
            getInt("Tovra::FlagImplode", 0),
            [this](const std::uint8_t* record, std::size_t length) { image_->write(record, length); });
    std::vector<std::uint8_t> record(kRecordHeadLength + n);
    encodeRecordHead({type, subType, RECORD_MAGIC, n}, record.data());
    std::memcpy(record.data() + kRecordHeadLength, data, n);
    records_->submit(record.data(), n);
    if (withCrc) {
        std::uint8_t crcRecord[kCrcRecordSize];
        buildCrcRecord(type, crc32Update(0, data, n), crcRecord);
        // Through the compressor's order, uncompressed: a CRC record is
        // written whole.
        records_->finish();
        image_->write(crcRecord, sizeof crcRecord);
    }
}

void TovImage_11::flushRecords()
{
    if (records_)
        records_->finish();
}

void TovImage_11::writeCRCRecord(std::uint8_t subType, std::uint32_t crc)
{
    flushRecords();
    std::uint8_t record[kCrcRecordSize];
    buildCrcRecord(subType, crc, record);
    image_->write(record, sizeof record);
}

void TovImage_11::finishImage(const std::vector<std::uint8_t>& index)
{
    finishImage([&] { image_->write(index.data(), index.size()); });
}

void TovImage_11::finishImage()
{
    finishImage([] { imgIndex::dump(); });
}

void TovImage_11::finishImage(const std::function<void()>& writeIndex)
{
    Core::TraceScope scope(kClassName, "finishImage");
    flushRecords();
    if (device_.getDeviceType() != kDeviceTape && image_->getPosition() > kDumpHeaderSize) {
        ImageDriveRecord& record = getDriveRecord();
        updateDriveData(record);
        std::vector<std::uint8_t> driveData(getDriveSize());
        writeDriveData(record, true, scramblerCount(), driveData.data(), driveData.size(), true, true);
        // The span table lists the file the tail itself goes to.
        writeImageTail(*image_, driveData, writeIndex, image_->spanTable());
    }
    if (getBool("Tovra::seekok", true)) {
        const std::uint64_t end = image_->getPosition();
        image_->setTovPos(kDumpHeaderSize);
        WriteDumpDriveData();
        if (image_->spans().size() <= 1)
            image_->setTovPos(end);
    }
}

void TovImage_11::readExact(void* buffer, std::size_t count)
{
    if (image_->tovRead(buffer, count) != count)
        raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_END_OF_FILE));
}

int TovImage_11::ReadDumpFirstHeader(int type)
{
    if (image_->tovRead(header_, kDumpHeaderSize) != kDumpHeaderSize)
        return -1;
    return CheckDumpHeader(*this, header_, type);
}

void TovImage_11::ReadDumpDriveData(ImageDriveRecord& record)
{
    Core::TraceScope scope(kClassName, "ReadDumpDriveData");
    useImageLayoutMessages();
    const std::uint32_t size = getDriveSize();
    if (size > kMaxDriveDataSize)
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
    std::vector<std::uint8_t> buffer(size);
    readExact(buffer.data(), buffer.size());
    const bool scrambled = header_[0x2F] != 0 && device_.getDeviceType() != kDeviceTape;
    if (!readDriveData(record, buffer.data(), buffer.size(), getUInt64("Tovra::DriveSize", 0) != 0, scrambled,
                       scramblerCount(), wideSpanPositions(header_)))
        raiseUsageError(static_cast<int>(ERROR_NOT_VALID_IMAGE_FILE));
    if (record.version > 310)
        setBool("Tovra::FlagSpanning", record.spanned || naming() == SpanNaming::Auto);
}

std::vector<std::vector<std::uint8_t>> TovImage_11::LoadBootTrack(std::uint32_t bytesPerSector,
                                                                  std::uint32_t sectorsPerTrack)
{
    std::vector<std::vector<std::uint8_t>> tracks;
    if (!getBool("Tovra::FlagImageBoot", false))
        return tracks;
    setBool("Tovra::FlagImageBoot", false);
    setInt("Tovra::FlagMBR", 76);
    // The buffer is the destination's track, at its own sector size, and
    // never more than one record can hold.
    const std::uint64_t room = std::min<std::uint64_t>(std::uint64_t{std::max(bytesPerSector, 512u)} * sectorsPerTrack,
                                                       kBootTrackMaxBytes);
    const int level = getInt("Tovra::FlagExplode", 0);
    if (!compressor_)
        compressor_ = std::make_unique<tvCompressor>();
    std::uint32_t expected = 1;
    for (std::uint32_t read = 0; read < expected && read < 255; ++read) {
        std::uint8_t head[kRecordHeadLength];
        readExact(head, sizeof head);
        const RecordHead h = decodeRecordHead(head);
        if (h.type != kBootTrackRecordType || !isValidRecordHead(h))
            raiseInternalError(kNoBootTrackRecord, "No boot track record, found type %d instead", h.type);
        expected = h.subType;
        std::vector<std::uint8_t> track;
        if (level != 0) {
            std::uint8_t lengthBytes[2];
            readExact(lengthBytes, 2);
            const std::uint16_t length = static_cast<std::uint16_t>(lengthBytes[0] | (lengthBytes[1] << 8));
            if (length < 2 || length - 2u > TRANSFER_SIZE)
                raiseImageCorruptError(kBadRecordHead, "Bad compression header");
            readExact(compressor_->getCopyBuffer() ? compressor_->getCopyBuffer()
                                                   : (compressor_->allocateBuffers(level), compressor_->getCopyBuffer()),
                      length - 2u);
            std::vector<std::uint8_t> out(TRANSFER_SIZE);
            const std::uint16_t n = compressor_->uncompressPart(level, out.data(), static_cast<std::uint16_t>(length - 2));
            out.resize(std::min<std::uint64_t>(n, room));
            track = std::move(out);
        } else {
            track.resize(h.length);
            readExact(track.data(), track.size());
            track.resize(std::min<std::uint64_t>(track.size(), room));
        }
        std::uint8_t crcRecord[kCrcRecordSize];
        readExact(crcRecord, sizeof crcRecord);
        std::uint32_t crc = 0;
        if (!readCrcRecord(crcRecord, crc))
            raiseImageCorruptError(kBadRecordHead, "Boot Track CRC record missing");
        if (getBool("Tovra::checkCRC", false) &&
            crc32Update(0, track.data(), static_cast<std::int32_t>(std::min<std::size_t>(track.size(), h.length))) != crc)
            raiseImageCorruptError(kBadRecordHead, "Boot Track CRC mismatch");
        tracks.push_back(std::move(track));
    }
    return tracks;
}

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
    std::vector<std::uint8_t> record(kRecordBufferSize);
    std::memcpy(record.data(), raw, sizeof raw);
    readExact(record.data() + kRecordHeadLength, head.length);
    PwdDecrypt(record.data() + kRecordHeadLength, head.length);
    std::uint16_t n = head.length;
    const int level = getInt("Tovra::FlagExplode", 0);
    if (level != 0 && head.type != kCrcRecordType) {
        if (!compressor_)
            compressor_ = std::make_unique<tvCompressor>();
        n = compressor_->uncompressRecord(level, record.data());
    }
    data.assign(record.begin() + kRecordHeadLength, record.begin() + kRecordHeadLength + n);
    return true;
}

bool TovImage_11::readCrcAfter(std::uint32_t& crc)
{
    std::uint8_t record[kCrcRecordSize];
    const std::uint64_t at = image_->getPosition();
    if (image_->tovRead(record, kRecordHeadLength) != kRecordHeadLength || record[0] != kCrcRecordType) {
        image_->setTovPos(at);
        return false;
    }
    readExact(record + kRecordHeadLength, kCrcRecordSize - kRecordHeadLength);
    if (!readCrcRecord(record, crc))
        raiseImageCorruptError(kBadRecordHead, "CRC record corrupted at %llu", static_cast<unsigned long long>(at));
    return true;
}

std::string TovImage_11::GetDumpFileDescription()
{
    std::string description = imageFileDescription(*this);
    if (!description.empty())
        return description;
    if (header_[2] == kHeaderImage && header_[0x35] != 0)
        return decodeDumpHeader(header_).description;
    return {};
}

bool TovImage_11::setDescription(const std::string& text)
{
    if (text.size() > kDescriptionMax)
        return false;
    setString("Tovra::ImageFileDescription", text);
    return true;
}

} // namespace Tovra
