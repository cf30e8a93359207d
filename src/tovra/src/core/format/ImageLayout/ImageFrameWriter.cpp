/*
 * Writes the pieces that frame an image through the sink it is given, keeping no state of its own.
 * Headers and CRC records are encoded into a stack buffer and written in one call. The tail is
 * measured rather than computed: positions are read from the sink between pieces, so the end
 * record holds what was really written. MemoryImageSink keeps the result in memory.
 */
#include "tovra/src/core/format/ImageLayout/ImageFrameWriter.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"

#include <cstring>

namespace Tovra {

ImageSink::~ImageSink() = default;

void writeDumpHeader(ImageSink& sink, const DumpHeaderFields& fields)
{
    std::uint8_t header[kDumpHeaderSize];
    encodeDumpHeader(fields, header);
    sink.write(header, sizeof header);
}

void writeCrcRecord(ImageSink& sink, std::uint8_t subType, std::uint32_t crc, const ImageKey& key)
{
    std::uint8_t record[kCrcRecordSize];
    buildCrcRecord(subType, crc, record, key);
    sink.write(record, sizeof record);
}

void writeImageTail(ImageSink& sink, const std::vector<std::uint8_t>& driveData,
                    const std::vector<std::uint8_t>& index, const std::vector<SpanTableEntry>& spans)
{
    writeImageTail(sink, driveData, [&] { sink.write(index.data(), index.size()); }, spans);
}

void writeImageTail(ImageSink& sink, const std::vector<std::uint8_t>& driveData,
                    const std::function<void()>& writeIndex, const std::vector<SpanTableEntry>& spans)
{
    useImageLayoutMessages();
    if (sink.getPosition() <= kDumpHeaderSize)
        return;
    // Distances count back from the end record's first byte. With drive data at 10000 (2048
    // bytes), an index of 500 and a table of 40, end is 12588 and the record holds 40, 2588 and
    // 540.
    const std::uint64_t d = sink.getPosition();
    sink.write(driveData.data(), driveData.size());
    const std::uint64_t e = sink.getPosition();
    writeIndex();
    const std::uint64_t f = sink.getPosition();
    std::vector<std::uint8_t> table = buildSpanTableRecord(spans);
    // Without a table the tail is still completed; distance 0 then stands for no table.
    bool tableWritten = !table.empty();
    if (tableWritten)
        sink.write(table.data(), table.size());
    else
        ShowErrorMessage(static_cast<int>(ERROR_SPAN_TABLE_NOT_WRITTEN));
    const std::uint64_t end = sink.getPosition();
    std::uint8_t record[kEndRecordSize];
    buildEndRecord({tableWritten ? end - f : 0, end - d, end - e}, record);
    sink.write(record, sizeof record);
}

void MemoryImageSink::write(const void* bytes, std::size_t count)
{
    // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
    if (count == 0)
        return;
    // Grows only past the end, zero-filling any gap left by setPosition; a write further back
    // overwrites in place and keeps what follows.
    if (position_ + count > bytes_.size())
        bytes_.resize(position_ + count);
    std::memcpy(bytes_.data() + position_, bytes, count);
    position_ += count;
}

} // namespace Tovra
