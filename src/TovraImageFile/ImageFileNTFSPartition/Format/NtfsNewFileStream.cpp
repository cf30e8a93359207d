#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsNewFileStream.h"

#include "Core/Trace.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/DataStreamEntry.h"
#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsFileOperationTableDeserialiser.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {
constexpr const char kClassName[] = "NtfsNewFileStream";
}

NtfsNewFileStream::NtfsNewFileStream(NtfsFileOperationTableDeserialiser& deserialiser) : mpDeserialiser(&deserialiser)
{
}

NtfsNewFileStream::~NtfsNewFileStream()
{
    fclose();
}

bool NtfsNewFileStream::open(const DataStreamEntry& entry, AbstractStream& rawStream, std::int32_t segmentSize)
{
    Core::TraceScope scope(kClassName, "open");
    fclose();
    if (entry.offset < 0 || !rawStream.fseek(entry.offset, kFromStart))
        return false;
    mRawStream = &rawStream;
    mpInterleavedStream = std::make_unique<InterleavedStream>(rawStream, segmentSize);
    mLength = entry.length;
    return true;
}

std::int64_t NtfsNewFileStream::fread(void* buffer, std::int64_t n)
{
    if (n <= 0 || !isOpen())
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t delivered = 0;
    while (delivered < n) {
        const std::int64_t offset = mPosition - mBufferStart;
        const std::int64_t held = static_cast<std::int64_t>(mBuffer.size()) - offset;
        if (held > 0) {
            const std::int64_t take = std::min(held, n - delivered);
            std::memcpy(out + delivered, mBuffer.data() + offset, static_cast<std::size_t>(take));
            delivered += take;
            mPosition += take;
            continue;
        }
        mBufferStart += static_cast<std::int64_t>(mBuffer.size());
        mBuffer.clear();
        if (!mpDeserialiser->checkIdHeader(*mpInterleavedStream, NtfsPacket::kIdFileContent, 0)
            || !mpDeserialiser->readPacket(*mpInterleavedStream, mBuffer))
            return delivered;
    }
    return n;
}

std::int64_t NtfsNewFileStream::fwrite(const void*, std::int64_t)
{
    TOVRA_REQUIRE(false);
    return 0;
}

void NtfsNewFileStream::ftruncate(std::int64_t)
{
    TOVRA_REQUIRE(false);
}

bool NtfsNewFileStream::fseek(std::int64_t offset, int origin)
{
    TOVRA_REQUIRE(isOpen());
    if (offset != 0 || origin != kFromStart)
        return false;
    mPosition = 0;
    mBufferStart = 0;
    mBuffer.clear();
    return mpInterleavedStream->fseek(0, kFromStart);
}

std::int64_t NtfsNewFileStream::ftell()
{
    TOVRA_REQUIRE(isOpen());
    return mPosition;
}

std::int64_t NtfsNewFileStream::flength()
{
    TOVRA_REQUIRE(isOpen());
    return mLength;
}

bool NtfsNewFileStream::ferror()
{
    TOVRA_REQUIRE(isOpen());
    return mRawStream->ferror();
}

void NtfsNewFileStream::fclose()
{
    mpInterleavedStream.reset();
    mRawStream = nullptr;
    mLength = 0;
    mPosition = 0;
    mBufferStart = 0;
    mBuffer.clear();
}

std::int64_t NtfsNewFileStream::getSizeInImage() const
{
    return mpInterleavedStream ? mpInterleavedStream->getSizeInImage() : 0;
}

} // namespace Tovra
