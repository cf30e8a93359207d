// A logical stream whose bytes lie in segments chained through the raw
// stream, between other data. At the raw position given at construction:
// u16 0xF00D and the u64 logical length; each segment's data follows its
// 18-byte header (u16 0xF00E, u64 length, u64 raw position of the next
// segment's data, 0 for the last). Little-endian.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Streams/AbstractStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra {

struct StreamSegment {
    std::int64_t position; // raw position of the first data byte
    std::int64_t length;
    std::int64_t getLength() const noexcept { return length; }
};

class InterleavedStream : public AbstractStream {
public:
    static constexpr std::uint16_t kStreamMarker = 0xF00D;
    static constexpr std::uint16_t kSegmentMarker = 0xF00E;
    static constexpr std::int64_t kStreamHeaderSize = 10;
    static constexpr std::int64_t kSegmentHeaderSize = 18;

    // Nothing is read until the first operation; the raw stream's position
    // now is where the stream header lies.
    InterleavedStream(AbstractStream& rawStream, std::int32_t segmentSize);
    ~InterleavedStream() override;

    std::int64_t fread(void* buffer, std::int64_t n) override;
    std::int64_t fwrite(const void* buffer, std::int64_t n) override;
    bool fseek(std::int64_t offset, int origin) override;
    std::int64_t ftell() override { return mPosition; }
    // Writes the headers whose values changed.
    void fclose() override;
    bool ferror() override;
    // Shortens only.
    void ftruncate(std::int64_t size) override;
    std::int64_t flength() override;

    // The header plus every loaded segment with its header.
    std::int64_t getSizeInImage() const;

private:
    bool openOrCreate(bool create);
    bool loadFirstSegment();
    bool loadNextSegment();
    bool haveAllSegmentsBeenLoaded() const noexcept;
    bool locateCurrentPosition(bool create, std::int64_t& remaining);
    bool canExtendLastSegment();
    bool isCurrentPositionInLastSegment() const;
    std::int64_t lastSegmentStart() const;
    bool appendSegment();
    bool writeSegmentHeader(const StreamSegment& segment, std::int64_t next);
    bool writeStreamHeader();
    bool readExactly(void* buffer, std::int64_t n);
    bool writeExactly(const void* buffer, std::int64_t n);

    AbstractStream& mRawStream;
    std::int64_t mStreamStart;
    std::int64_t mStreamLength = 0;
    std::int64_t mPosition = 0;
    std::vector<StreamSegment> mStreamSegments;
    std::int64_t mNextSegmentPosition = 0;
    std::int32_t mSegmentSize;
    std::int64_t mStreamLengthOnDisk = 0;
    std::int64_t mLastSegmentLengthOnDisk = 0;
};

} // namespace Tovra
