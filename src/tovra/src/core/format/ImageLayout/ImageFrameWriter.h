// Writing the frame of an image through the image's write operation, so
// that span cuts apply to every piece.
#pragma once

#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Tovra {

// The image's write operation.
class ImageSink {
public:
    virtual ~ImageSink();
    virtual void write(const void* bytes, std::size_t count) = 0;
    virtual std::uint64_t getPosition() = 0;
    virtual void setPosition(std::uint64_t position) = 0;
};

// Writes a header of the type at the current position.
void writeDumpHeader(ImageSink& sink, const DumpHeaderFields& fields);

// Steps 6.1 to 6.4 of a capture's end: the drive-data copy, the index, the
// span table (left out, with ERROR_SPAN_TABLE_NOT_WRITTEN shown, when too
// large) and the end record with its three distances. Nothing when the
// position is not past 512.
void writeImageTail(ImageSink& sink, const std::vector<std::uint8_t>& driveData,
                    const std::vector<std::uint8_t>& index, const std::vector<SpanTableEntry>& spans);
// The same with the index written by writeIndex at its place.
void writeImageTail(ImageSink& sink, const std::vector<std::uint8_t>& driveData,
                    const std::function<void()>& writeIndex, const std::vector<SpanTableEntry>& spans);

// A CRC record after a block, scrambled with key.
void writeCrcRecord(ImageSink& sink, std::uint8_t subType, std::uint32_t crc, const ImageKey& key);

// An image sink over a growing byte vector.
class MemoryImageSink : public ImageSink {
public:
    void write(const void* bytes, std::size_t count) override;
    std::uint64_t getPosition() override { return position_; }
    void setPosition(std::uint64_t position) override { position_ = position; }
    const std::vector<std::uint8_t>& bytes() const noexcept { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0;
};

} // namespace Tovra
