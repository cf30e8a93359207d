#include "OpticalMedia/Iostream/istream.h"

namespace Iostream {

istream::istream(streambuf* buffer, int mode)
{
    init(buffer, mode);
}

int istream::get()
{
    BufferLock lock(mBuffer);
    mCount = 0;
    if (eof() || mBuffer == nullptr)
        return kEof;
    int byte = mBuffer->sbumpc();
    while (byte == '\r' && textMode())
        byte = mBuffer->sbumpc();
    if (byte == kEof) {
        if (!mBuffer->endIsTemporary())
            setstate(kEofBit);
        return kEof;
    }
    mCount = 1;
    return byte;
}

istream& istream::read(char* destination, std::int64_t count)
{
    BufferLock lock(mBuffer);
    mCount = 0;
    if (bad() || count <= 0)
        return *this;
    if (!textMode()) {
        while (mCount < count) {
            const std::int64_t got = mBuffer->xsgetn(destination + mCount, count - mCount);
            if (got <= 0)
                break;
            mCount += got;
        }
    } else {
        while (mCount < count) {
            const int byte = mBuffer->sbumpc();
            if (byte == kEof)
                break;
            if (byte != '\r')
                destination[mCount++] = static_cast<char>(byte);
        }
    }
    if (mCount < count && !mBuffer->endIsTemporary())
        setstate(kEofBit);
    return *this;
}

istream& istream::seekg(std::int64_t position)
{
    return seekg(position, kBegin);
}

istream& istream::seekg(std::int64_t offset, int direction)
{
    BufferLock lock(mBuffer);
    if (mBuffer == nullptr || mBuffer->seekoff(offset, direction, kIn) == -1)
        setstate(kFailBit);
    return *this;
}

std::int64_t istream::tellg()
{
    BufferLock lock(mBuffer);
    return mBuffer == nullptr ? -1 : mBuffer->seekoff(0, kCurrent, kIn);
}

int istream::sync()
{
    BufferLock lock(mBuffer);
    return mBuffer == nullptr ? -1 : mBuffer->sync();
}

}
