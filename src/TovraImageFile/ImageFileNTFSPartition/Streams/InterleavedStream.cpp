#include "TovraImageFile/ImageFileNTFSPartition/Streams/InterleavedStream.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tovra {

namespace {

constexpr const char kClassName[] = "InterleavedStream";
constexpr std::int64_t kMaxValue = std::numeric_limits<std::int64_t>::max();
// A next position that cannot be loaded: a damaged chain ends there.
constexpr std::int64_t kBrokenChain = -1;

} // namespace

InterleavedStream::InterleavedStream(AbstractStream& rawStream, std::int32_t segmentSize)
    : mRawStream(rawStream), mStreamStart(rawStream.ftell()), mSegmentSize(std::max<std::int32_t>(segmentSize, 0))
{
}

InterleavedStream::~InterleavedStream()
{
    fclose();
}

bool InterleavedStream::readExactly(void* buffer, std::int64_t n)
{
    return mRawStream.fread(buffer, n) == n;
}

bool InterleavedStream::writeExactly(const void* buffer, std::int64_t n)
{
    return mRawStream.fwrite(buffer, n) == n;
}

bool InterleavedStream::haveAllSegmentsBeenLoaded() const noexcept
{
    return !mStreamSegments.empty() && mNextSegmentPosition == 0;
}

bool InterleavedStream::openOrCreate(bool create)
{
    if (!mStreamSegments.empty())
        return true;
    TOVRA_REQUIRE(mStreamStart == mRawStream.ftell());
    Core::TraceScope scope(kClassName, "openOrCreate");
    if (loadFirstSegment())
        return true;
    // Back where the header lies, so that a later attempt starts there too.
    mStreamSegments.clear();
    mNextSegmentPosition = 0;
    mRawStream.fseek(mStreamStart, kFromStart);
    if (!create)
        return false;
    mStreamLength = 0;
    if (writeStreamHeader()) {
        mRawStream.ftruncate(mRawStream.ftell());
        if (appendSegment())
            return true;
    }
    mStreamSegments.clear();
    mRawStream.fseek(mStreamStart, kFromStart);
    return false;
}

bool InterleavedStream::loadFirstSegment()
{
    if (mStreamStart < 0 || !mRawStream.fseek(mStreamStart, kFromStart))
        return false;
    std::uint8_t header[kStreamHeaderSize];
    if (!readExactly(header, kStreamHeaderSize) || Core::loadLittleEndian16(header) != kStreamMarker)
        return false;
    const std::uint64_t length = Core::loadLittleEndian64(header + 2);
    if (length > static_cast<std::uint64_t>(kMaxValue))
        return false;
    mStreamLength = static_cast<std::int64_t>(length);
    mStreamLengthOnDisk = mStreamLength;
    mNextSegmentPosition = mStreamStart + kStreamHeaderSize + kSegmentHeaderSize;
    return loadNextSegment();
}

bool InterleavedStream::loadNextSegment()
{
    const std::int64_t position = mNextSegmentPosition;
    if (position < kSegmentHeaderSize)
        return false;
    if (!mRawStream.fseek(position - kSegmentHeaderSize, kFromStart))
        return false;
    std::uint8_t header[kSegmentHeaderSize];
    if (!readExactly(header, kSegmentHeaderSize) || Core::loadLittleEndian16(header) != kSegmentMarker)
        return false;
    const std::uint64_t length = Core::loadLittleEndian64(header + 2);
    const std::uint64_t next = Core::loadLittleEndian64(header + 10);
    // Segments are only ever appended at the raw stream's end: the next one
    // lies after this one's data. Anything else is a damaged or looping chain.
    if (length > static_cast<std::uint64_t>(kMaxValue - position))
        return false;
    const std::int64_t end = position + static_cast<std::int64_t>(length);
    if (next != 0 && (next > static_cast<std::uint64_t>(kMaxValue) || static_cast<std::int64_t>(next) - kSegmentHeaderSize < end)) {
        // This segment stays readable; the chain ends before the next one.
        mNextSegmentPosition = kBrokenChain;
        mStreamSegments.push_back({position, static_cast<std::int64_t>(length)});
        return true;
    }
    mNextSegmentPosition = static_cast<std::int64_t>(next);
    if (next == 0)
        mLastSegmentLengthOnDisk = static_cast<std::int64_t>(length);
    mStreamSegments.push_back({position, static_cast<std::int64_t>(length)});
    return true;
}

bool InterleavedStream::locateCurrentPosition(bool create, std::int64_t& remaining)
{
    if (!openOrCreate(create))
        return false;
    if (mPosition < 0 || mPosition > mStreamLength)
        return false;
    std::int64_t start = 0;
    std::size_t index = 0;
    for (;;) {
        if (index >= mStreamSegments.size() && !loadNextSegment())
            return false;
        const StreamSegment& segment = mStreamSegments[index];
        const bool last = haveAllSegmentsBeenLoaded() && index + 1 == mStreamSegments.size();
        if (last || mPosition < start + segment.length)
            break;
        start += segment.length;
        ++index;
    }
    const StreamSegment& segment = mStreamSegments[index];
    const std::int64_t offset = mPosition - start;
    if (offset > segment.length)
        return false;
    remaining = segment.length - offset;
    const std::int64_t target = segment.position + offset;
    if (mRawStream.ftell() != target && !mRawStream.fseek(target, kFromStart))
        return false;
    return true;
}

std::int64_t InterleavedStream::lastSegmentStart() const
{
    std::int64_t start = 0;
    for (std::size_t i = 0; i + 1 < mStreamSegments.size(); ++i)
        start += mStreamSegments[i].length;
    return start;
}

bool InterleavedStream::canExtendLastSegment()
{
    if (!haveAllSegmentsBeenLoaded())
        return false;
    const StreamSegment& last = mStreamSegments.back();
    const std::int64_t rawLength = mRawStream.flength();
    return rawLength >= 0 && last.position + last.length >= rawLength;
}

bool InterleavedStream::isCurrentPositionInLastSegment() const
{
    return haveAllSegmentsBeenLoaded() && mPosition >= lastSegmentStart();
}

std::int64_t InterleavedStream::fread(void* buffer, std::int64_t n)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (n > 0) {
        std::int64_t remaining = 0;
        if (!locateCurrentPosition(false, remaining))
            break;
        const std::int64_t chunk = std::min(n, remaining);
        if (chunk <= 0)
            break;
        const std::int64_t got = std::max<std::int64_t>(mRawStream.fread(out + total, chunk), 0);
        mPosition += got;
        total += got;
        n -= got;
        if (got < chunk)
            break;
    }
    return total;
}

std::int64_t InterleavedStream::fwrite(const void* buffer, std::int64_t n)
{
    Core::TraceScope scope(kClassName, "fwrite");
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::int64_t total = 0;
    while (n > 0) {
        std::int64_t remaining = 0;
        if (!locateCurrentPosition(true, remaining))
            break;
        if (remaining == 0 && !canExtendLastSegment()) {
            if (!appendSegment() || !locateCurrentPosition(true, remaining))
                break;
        }
        const std::int64_t chunk =
            isCurrentPositionInLastSegment() && canExtendLastSegment() ? n : std::min(n, remaining);
        if (chunk <= 0)
            break;
        const std::int64_t written = std::max<std::int64_t>(mRawStream.fwrite(in + total, chunk), 0);
        mPosition += written;
        mStreamLength = std::max(mStreamLength, mPosition);
        total += written;
        n -= written;
        if (written < chunk)
            break;
    }
    if (isCurrentPositionInLastSegment()) {
        StreamSegment& last = mStreamSegments.back();
        const std::int64_t start = lastSegmentStart();
        if (mStreamLength > start + last.length)
            last.length = mStreamLength - start;
    }
    return total;
}

bool InterleavedStream::appendSegment()
{
    TOVRA_REQUIRE(mNextSegmentPosition == 0);
    if (!mRawStream.fseek(0, kFromEnd))
        return false;
    const std::int64_t end = mRawStream.ftell();
    if (end < 0)
        return false;
    const std::int64_t position = end + kSegmentHeaderSize;
    if (!mStreamSegments.empty() && !writeSegmentHeader(mStreamSegments.back(), position))
        return false;
    mStreamSegments.push_back({position, mSegmentSize});
    if (!writeSegmentHeader(mStreamSegments.back(), 0)) {
        mStreamSegments.pop_back();
        return false;
    }
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(mSegmentSize));
    return mSegmentSize == 0 || writeExactly(zeros.data(), mSegmentSize);
}

bool InterleavedStream::writeSegmentHeader(const StreamSegment& segment, std::int64_t next)
{
    if (!mRawStream.fseek(segment.position - kSegmentHeaderSize, kFromStart))
        return false;
    std::uint8_t header[kSegmentHeaderSize];
    Core::storeLittleEndian16(header, static_cast<std::uint16_t>(kSegmentMarker));
    Core::storeLittleEndian64(header + 2, static_cast<std::uint64_t>(segment.length));
    Core::storeLittleEndian64(header + 10, static_cast<std::uint64_t>(next));
    if (!writeExactly(header, kSegmentHeaderSize))
        return false;
    if (next == 0)
        mLastSegmentLengthOnDisk = segment.length;
    return true;
}

bool InterleavedStream::writeStreamHeader()
{
    if (!mRawStream.fseek(mStreamStart, kFromStart))
        return false;
    std::uint8_t header[kStreamHeaderSize];
    Core::storeLittleEndian16(header, static_cast<std::uint16_t>(kStreamMarker));
    Core::storeLittleEndian64(header + 2, static_cast<std::uint64_t>(mStreamLength));
    if (!writeExactly(header, kStreamHeaderSize))
        return false;
    mStreamLengthOnDisk = mStreamLength;
    return true;
}

bool InterleavedStream::fseek(std::int64_t offset, int origin)
{
    if (!openOrCreate(false))
        return false;
    switch (origin) {
    case kFromStart:
        mPosition = offset;
        break;
    case kFromCurrent:
        mPosition += offset;
        break;
    case kFromEnd:
        mPosition = mStreamLength + offset;
        break;
    default:
        TOVRA_REQUIRE(!"Unknown seek origin");
    }
    std::int64_t remaining = 0;
    return locateCurrentPosition(false, remaining);
}

void InterleavedStream::ftruncate(std::int64_t size)
{
    Core::TraceScope scope(kClassName, "ftruncate");
    if (!openOrCreate(true))
        return;
    TOVRA_REQUIRE(size >= 0);
    if (size >= mStreamLength)
        return;
    if (canExtendLastSegment()) {
        const std::int64_t start = lastSegmentStart();
        if (size > start || mStreamSegments.size() == 1) {
            StreamSegment& last = mStreamSegments.back();
            last.length = std::max<std::int64_t>(size - start, mSegmentSize);
            writeSegmentHeader(last, 0);
            mRawStream.ftruncate(last.position + last.length);
        } else {
            const StreamSegment dropped = mStreamSegments.back();
            mStreamSegments.pop_back();
            writeSegmentHeader(mStreamSegments.back(), 0);
            mRawStream.ftruncate(dropped.position - kSegmentHeaderSize);
        }
    }
    mStreamLength = size;
    writeStreamHeader();
}

void InterleavedStream::fclose()
{
    if (mStreamLength <= 0)
        return;
    if (mStreamLength != mStreamLengthOnDisk)
        writeStreamHeader();
    if (haveAllSegmentsBeenLoaded() && mStreamSegments.back().length != mLastSegmentLengthOnDisk)
        writeSegmentHeader(mStreamSegments.back(), 0);
}

bool InterleavedStream::ferror()
{
    return mRawStream.ferror();
}

std::int64_t InterleavedStream::flength()
{
    return openOrCreate(false) ? mStreamLength : -1;
}

std::int64_t InterleavedStream::getSizeInImage() const
{
    std::int64_t size = kStreamHeaderSize;
    for (const StreamSegment& segment : mStreamSegments)
        size += segment.length + kSegmentHeaderSize;
    return size;
}

} // namespace Tovra
