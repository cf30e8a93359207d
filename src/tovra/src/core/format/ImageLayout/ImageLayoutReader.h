// Finding the pieces of a written image again: the end record, the span
// table, the drive-data copy and the index, and partition headers behind
// CRC and index records.
#pragma once

#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <cstdint>
#include <vector>

namespace Tovra {

// An image stream read by image position.
class ImageSource {
public:
    virtual ~ImageSource();
    virtual std::uint64_t getLength() = 0;
    // False when fewer than count bytes are there.
    virtual bool readAt(std::uint64_t position, void* buffer, std::size_t count) = 0;
};

// An image held in memory.
class MemoryImageSource : public ImageSource {
public:
    MemoryImageSource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
    std::uint64_t getLength() override { return size_; }
    bool readAt(std::uint64_t position, void* buffer, std::size_t count) override;

private:
    const std::uint8_t* bytes_;
    std::size_t size_;
};

struct ImageTail {
    std::uint64_t endRecord = 0;
    bool hasSpanTable = false;
    std::uint64_t spanTable = 0;
    std::uint64_t driveDataCopy = 0;
    std::uint64_t index = 0;
    std::vector<SpanTableEntry> spans;
};

// From the last 34 bytes. Raises image-corruption error 10026 for a missing
// or damaged end record, distances outside the image or a damaged span
// table.
ImageTail findImageTail(ImageSource& source);

// The partition header at position: CRC and index records in front of it
// are skipped. Gives the position after the header; raises 10027 when a
// record head is damaged or the image ends.
std::uint64_t readPartitionHeader(ImageSource& source, std::uint64_t position, std::uint8_t* header);

// The size of the drive-data record that a checked image header announces.
std::uint32_t driveDataSizeOf(const std::uint8_t* imageHeader);

} // namespace Tovra
