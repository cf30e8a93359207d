#include "tovra/src/core/ImageCheck/ImageCheck.h"

#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/DriveDataRecord.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/ImageFile/TovImage.h"
#include "tovra/src/core/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/ImageLayout/ImageLayoutMessageIds.h"
#include "tovra/src/core/ImageLayout/ImageLayoutReader.h"
#include "tovra/src/core/MessageText.h"
#include "tovra/src/core/TargetDevice/DeviceCommand.h"

#include <cstring>
#include <vector>

namespace Tovra {

namespace {

constexpr const char* kClassName = "TovImage11Checker";

ImageCheckResult failed(int id, const std::string& text)
{
    return {false, text, id};
}

// The message's text; a text that takes a name takes the name and the
// device's error text.
ImageCheckResult failedWith(std::uint32_t messageId, const char* name = nullptr, const char* detail = "")
{
    std::string text = getMessageText(messageId);
    if (name != nullptr) {
        char buffer[kFormatBufferSize];
        std::snprintf(buffer, sizeof buffer, text.c_str(), name, detail);
        text = buffer;
    }
    return failed(static_cast<int>(messageId), text);
}

// The image stream read by position, for the tail.
class SpanImageSource : public ImageSource {
public:
    SpanImageSource(SpanImage& image, std::uint64_t length) : image_(image), length_(length) {}
    std::uint64_t getLength() override { return length_; }
    bool readAt(std::uint64_t position, void* buffer, std::size_t count) override
    {
        if (position > length_ || count > length_ - position)
            return false;
        image_.setTovPos(position);
        return image_.tovRead(buffer, count) == count;
    }

private:
    SpanImage& image_;
    std::uint64_t length_;
};

} // namespace

ImageCheckResult CheckDumpFile(deviceCommand& device, const std::string& name, std::uint32_t expectedSpanValue)
{
    Core::TraceScope scope(kClassName, "CheckDumpFile");
    useImageLayoutMessages();
    if (!deviceCommand::Open(&device, name, kOpenRead, false))
        return failedWith(ERROR_CANNOT_OPEN_SPANNED_FILE, displayImageName(name).c_str());
    std::uint8_t header[kDumpHeaderSize];
    const std::int32_t n = device.Read(header, kDumpHeaderSize);
    device.Close();
    if (n != static_cast<std::int32_t>(kDumpHeaderSize))
        return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
    if (expectedSpanValue == 0) {
        if (header[2] == kHeaderImage && dumpHeaderSane(header))
            return {true, {}, 0};
        return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
    }
    SpanHeaderFields span;
    if (!decodeSpanHeader(header, true, span))
        return failedWith(ERROR_NOT_VALID_SPAN_FILE);
    if (span.timeStamp == expectedSpanValue)
        return {true, {}, 0};
    const std::uint32_t distance =
        span.timeStamp > expectedSpanValue ? span.timeStamp - expectedSpanValue : expectedSpanValue - span.timeStamp;
    return failedWith(distance > 1000 ? ERROR_FILE_NOT_IN_THIS_SPAN_SET : ERROR_INVALID_ORDER_OF_SPAN_FILE);
}

ImageCheckResult CheckFileIntegrity(TovImage_11& image)
{
    Core::TraceScope scope(kClassName, "check");
    try {
        if (!image.DumpOpen(kOpenRead))
            return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
        ImageDriveRecord& record = image.getDriveRecord();
        SpanImage& stream = image.image();
        const std::uint64_t end = static_cast<std::uint64_t>(record.endOfImagePosition);
        if (end < kDumpHeaderSize + kEndRecordSize)
            return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
        SpanImageSource source(stream, end);
        const std::uint64_t afterDriveData = stream.getPosition();
        const ImageTail tail = findImageTail(source);
        if (tail.driveDataCopy < afterDriveData)
            return failedWith(ERROR_NOT_VALID_IMAGE_FILE);

        // The drive-data copy must read as a record too.
        {
            std::vector<std::uint8_t> copy(image.getDriveSize());
            if (!source.readAt(tail.driveDataCopy, copy.data(), copy.size()))
                return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
            ImageDriveRecord second;
            if (!readDriveData(second, copy.data(), copy.size(), true, image.headerBuffer()[0x2F] != 0,
                               image.getImageTimeStamp() & 0xFFFF, true))
                return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
        }
        // The index records up to the span table (or the end record).
        const std::uint64_t indexEnd = tail.hasSpanTable ? tail.spanTable : tail.endRecord;
        for (std::uint64_t at = tail.index; at < indexEnd;) {
            std::uint8_t head[kRecordHeadLength];
            if (!source.readAt(at, head, sizeof head))
                return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
            const RecordHead h = decodeRecordHead(head);
            if (h.type != kIndexRecordType || !(isValidRecordHead(h) || isNtfsIndexHead(h)) ||
                at + kRecordHeadLength + h.length > indexEnd)
                return failed(kBadRecordHead, "Index record corrupted");
            at += kRecordHeadLength + h.length;
        }

        stream.setTovPos(afterDriveData);
        if (image.getBool("Tovra::FlagImageBoot", false)) {
            const bool checkCrc = image.getBool("Tovra::checkCRC", false);
            image.setBool("Tovra::checkCRC", true);
            image.LoadBootTrack(record.bytesPerSector, record.sectorsPerTrack);
            image.setBool("Tovra::checkCRC", checkCrc);
        }
        // Partition headers and records up to the drive-data copy; every
        // CRC record is compared with the data before it.
        RecordHead head;
        std::vector<std::uint8_t> data;
        while (stream.getPosition() < tail.driveDataCopy) {
            if (!image.readDataRecord(head, data)) {
                std::uint8_t header[kDumpHeaderSize];
                if (stream.tovRead(header, sizeof header) != sizeof header)
                    return failedWith(ERROR_UNEXPECTED_END_OF_FILE);
                if (header[2] < kHeaderRawPartition || header[2] > kHeaderExtPartition)
                    return failed(kHeaderCorrupted, "Bad Image Header");
                CheckDumpHeader(image, header, header[2]);
                continue;
            }
            if (head.type == kCrcRecordType || head.type == kIndexRecordType)
                continue;
            std::uint32_t crc = 0;
            if (image.readCrcAfter(crc) && crc != 0 &&
                crc32Update(0, data.data(), static_cast<std::int32_t>(data.size())) != crc)
                return failed(kBadRecordHead, "CRC error in image record");
        }
        if (stream.getPosition() != tail.driveDataCopy)
            return failed(kBadRecordHead, "Record runs into the drive-data copy");
        checkDecompressionErrors();
        image.DumpClose();
        return {true, {}, 0};
    } catch (const GError& e) {
        image.DumpClose();
        return failed(e.getId(), e.getText());
    } catch (const Core::XRuntime&) {
        image.DumpClose();
        return failedWith(ERROR_NOT_VALID_IMAGE_FILE);
    }
}

} // namespace Tovra
