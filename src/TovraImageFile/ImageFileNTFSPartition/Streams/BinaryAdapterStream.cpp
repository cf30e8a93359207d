#include "TovraImageFile/ImageFileNTFSPartition/Streams/BinaryAdapterStream.h"

#include "Core/Trace.h"
#include "Utilities/Properties/BinaryStream.h"

namespace Tovra {

BinaryAdapterStream::BinaryAdapterStream(Utilities::BinaryStream& stream) : mStream(stream)
{
    Core::TraceScope scope("BinaryAdapterStream", "constructor");
}

std::int64_t BinaryAdapterStream::fread(void* buffer, std::int64_t n)
{
    if (n <= 0)
        return 0;
    try {
        return static_cast<std::int64_t>(mStream.read(buffer, static_cast<std::size_t>(n)));
    } catch (...) {
        return 0;
    }
}

std::int64_t BinaryAdapterStream::fwrite(const void* buffer, std::int64_t n)
{
    if (n <= 0)
        return 0;
    try {
        return static_cast<std::int64_t>(mStream.write(buffer, static_cast<std::size_t>(n)));
    } catch (...) {
        return 0;
    }
}

bool BinaryAdapterStream::fseek(std::int64_t offset, int origin)
{
    try {
        switch (origin) {
        case kFromStart:
            mStream.setPosition(offset);
            return true;
        case kFromCurrent:
            mStream.seekFromCurrent(offset);
            return true;
        case kFromEnd:
            mStream.seekFromEnd(offset);
            return true;
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

std::int64_t BinaryAdapterStream::ftell()
{
    try {
        return mStream.getPosition();
    } catch (...) {
        return -1;
    }
}

std::int64_t BinaryAdapterStream::flength()
{
    try {
        return mStream.getLength();
    } catch (...) {
        return -1;
    }
}

} // namespace Tovra
