#include "tovra/src/core/format/ImageLayout/ImageLayoutReader.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"

#include <cstring>

namespace Tovra {

ImageSource::~ImageSource() = default;

bool MemoryImageSource::readAt(std::uint64_t position, void* buffer, std::size_t count)
{
    if (position > size_ || count > size_ - position)
        return false;
    if (count > 0)
        std::memcpy(buffer, bytes_ + position, count);
    return true;
}

ImageTail findImageTail(ImageSource& source)
{
    const std::uint64_t length = source.getLength();
    std::uint8_t raw[kEndRecordSize];
    EndRecordDistances d;
    if (length < kDumpHeaderSize + kEndRecordSize || !source.readAt(length - kEndRecordSize, raw, sizeof raw) ||
        !decodeEndRecord(raw, d))
        raiseImageCorruptError(kBadEndRecord, "No end record at the end of the image");
    ImageTail tail;
    tail.endRecord = length - kEndRecordSize;
    const std::uint64_t e = tail.endRecord;
    // Everything the end record points at lies after the image header.
    auto inside = [e](std::uint64_t distance) { return distance > 0 && distance <= e - kDumpHeaderSize; };
    // An empty index ends where the end record starts.
    if (!inside(d.driveData) || d.index > d.driveData || (d.spanTable != 0 && !inside(d.spanTable)) ||
        d.spanTable > d.index)
        raiseImageCorruptError(kBadEndRecord, "End record points outside the image");
    tail.driveDataCopy = e - d.driveData;
    tail.index = e - d.index;
    if (d.spanTable != 0) {
        tail.hasSpanTable = true;
        tail.spanTable = e - d.spanTable;
        std::uint8_t head[kRecordHeadLength];
        if (!source.readAt(tail.spanTable, head, sizeof head))
            raiseImageCorruptError(kBadEndRecord, "Span table missing");
        RecordHead h = decodeRecordHead(head);
        if (h.type != kSpanTableRecordType || !isValidRecordHead(h) ||
            kRecordHeadLength + std::uint64_t{h.length} > d.spanTable)
            raiseImageCorruptError(kBadEndRecord, "Span table corrupted");
        std::vector<std::uint8_t> data(h.length);
        if (!source.readAt(tail.spanTable + kRecordHeadLength, data.data(), data.size()) ||
            !decodeSpanTable(data.data(), data.size(), tail.spans))
            raiseImageCorruptError(kBadEndRecord, "Span table corrupted");
    }
    return tail;
}

std::uint64_t readPartitionHeader(ImageSource& source, std::uint64_t position, std::uint8_t* header)
{
    for (;;) {
        if (!source.readAt(position, header, kRecordHeadLength))
            raiseImageCorruptError(kBadRecordHead, "Image ends before the partition header");
        RecordHead h = decodeRecordHead(header);
        if (h.type != kCrcRecordType && h.type != kIndexRecordType)
            break;
        if (!isValidRecordHead(h) && !isNtfsIndexHead(h))
            raiseImageCorruptError(kBadRecordHead, "Record head corrupted at %llu",
                                   static_cast<unsigned long long>(position));
        position += kRecordHeadLength + h.length;
    }
    if (!source.readAt(position + kRecordHeadLength, header + kRecordHeadLength, kDumpHeaderSize - kRecordHeadLength))
        raiseImageCorruptError(kBadRecordHead, "Image ends inside the partition header");
    return position + kDumpHeaderSize;
}

std::uint32_t driveDataSizeOf(const std::uint8_t* imageHeader)
{
    const std::uint32_t size = Core::loadLittleEndian32(imageHeader + 0x42);
    return size == 0 ? kOldDriveDataSize : size;
}

} // namespace Tovra
