#include "OpticalMedia/Iostream/ostream.h"

#include <cstring>
#include <string>

namespace Iostream {

ostream::ostream(streambuf* buffer, int mode)
{
    init(buffer, mode);
}

bool ostream::toEndForAppend()
{
    if (!(mMode & kAppend))
        return true;
    if (mBuffer->seekoff(0, kEnd, kOut) == -1) {
        setstate(kFailBit);
        return false;
    }
    return true;
}

ostream& ostream::put(char byte)
{
    BufferLock lock(mBuffer);
    mCount = 0;
    if (bad() || !toEndForAppend())
        return *this;
    bool ok = true;
    if (byte == '\n' && textMode())
        ok = mBuffer->sputc('\r') != kEof;
    ok = ok && mBuffer->sputc(static_cast<unsigned char>(byte)) != kEof;
    if (ok && byte == '\n' && !(mMode & kBinary))
        ok = mBuffer->sync() != -1;
    if (!ok)
        setstate(kFailBit | kBadBit);
    else
        mCount = 1;
    return *this;
}

bool ostream::writeLocked(const char* data, std::int64_t length)
{
    if (length <= 0)
        return true;
    if (!textMode()) {
        const std::int64_t written = mBuffer->xsputn(data, length);
        if (written > 0)
            mCount = written;
        return written == length;
    }
    bool newline = false;
    std::int64_t done = 0;
    while (done < length) {
        const void* found = std::memchr(data + done, '\n', static_cast<std::size_t>(length - done));
        const std::int64_t end = found != nullptr ? static_cast<const char*>(found) - data : length;
        if (end > done && mBuffer->xsputn(data + done, end - done) != end - done)
            return false;
        mCount = end;
        done = end;
        if (found != nullptr) {
            if (mBuffer->xsputn("\r\n", 2) != 2)
                return false;
            newline = true;
            mCount = ++done;
        }
    }
    return !newline || mBuffer->sync() != -1;
}

ostream& ostream::write(const char* data, std::int64_t length)
{
    BufferLock lock(mBuffer);
    mCount = 0;
    if (bad() || !toEndForAppend())
        return *this;
    if (!writeLocked(data, length))
        setstate(kFailBit | kBadBit);
    return *this;
}

ostream& ostream::operator<<(const char* text)
{
    BufferLock lock(mBuffer);
    if (bad() || text == nullptr || !toEndForAppend())
        return *this;
    const auto length = static_cast<std::int64_t>(std::strlen(text));
    const std::string padding(mWidth > length ? static_cast<std::size_t>(mWidth - length) : 0, mFill);
    mWidth = 0;
    bool ok = true;
    if (mFlags & kRight)
        ok = writeLocked(padding.data(), static_cast<std::int64_t>(padding.size())) && writeLocked(text, length);
    else
        ok = writeLocked(text, length) && writeLocked(padding.data(), static_cast<std::int64_t>(padding.size()));
    if (!ok)
        setstate(kFailBit | kBadBit);
    return *this;
}

ostream& ostream::flush(bool finishing)
{
    BufferLock lock(mBuffer);
    if (mBuffer == nullptr)
        return *this;
    if (finishing)
        mBuffer->setFinishing(true);
    if (mBuffer->sync() == -1)
        setstate(kFailBit);
    return *this;
}

ostream& ostream::seekp(std::int64_t position)
{
    BufferLock lock(mBuffer);
    if (mBuffer == nullptr || mBuffer->seekpos(position, kOut) == -1)
        setstate(kFailBit);
    return *this;
}

}
