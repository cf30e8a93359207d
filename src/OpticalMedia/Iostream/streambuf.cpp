#include "OpticalMedia/Iostream/streambuf.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Iostream {

namespace {

constexpr std::int64_t kDefaultBufferSize = 4096;
constexpr std::size_t kMemoryAlignment = 4096;
constexpr std::int64_t kMostPerCall = 0x7FFFFFFF;

CRITICAL_SECTION* processStreamLock()
{
    static CRITICAL_SECTION* section = [] {
        auto* created = new CRITICAL_SECTION;
        InitializeCriticalSectionAndSpinCount(created, 4000);
        return created;
    }();
    return section;
}

}

streambuf::~streambuf()
{
    freeMemory();
}

void streambuf::freeMemory()
{
    if (mOwnsMemory)
        ::operator delete (mBase, std::align_val_t{kMemoryAlignment});
    mOwnsMemory = false;
    mBase = mEnd = nullptr;
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
}

CRITICAL_SECTION* streambuf::lockObject()
{
    return processStreamLock();
}

// Aligned in memory, so unbuffered transfers may use it as it is.
int streambuf::doallocate()
{
    if (mBase != nullptr)
        return 0;
    auto* memory =
        static_cast<char*>(::operator new (kDefaultBufferSize, std::align_val_t{kMemoryAlignment}, std::nothrow));
    if (memory == nullptr)
        return -1;
    mBase = memory;
    mEnd = memory + kDefaultBufferSize;
    mOwnsMemory = true;
    return 0;
}

streambuf* streambuf::setbuf(char* memory, std::int64_t length)
{
    if (mBase != nullptr)
        return nullptr;
    if (memory == nullptr || length <= 0) {
        mBase = &mOneByte;
        mEnd = mBase + 1;
    } else {
        mBase = memory;
        mEnd = memory + length;
    }
    mOwnsMemory = false;
    return this;
}

std::int64_t streambuf::xsgetn(char* destination, std::int64_t count)
{
    count = std::min(count, kMostPerCall);
    std::int64_t done = 0;
    while (done < count) {
        if (mGetCurrent == nullptr || mGetCurrent >= mGetEnd) {
            if (underflow() == kEof)
                break;
        }
        const std::int64_t part = std::min<std::int64_t>(count - done, mGetEnd - mGetCurrent);
        std::memcpy(destination + done, mGetCurrent, static_cast<std::size_t>(part));
        mGetCurrent += part;
        done += part;
    }
    return done;
}

std::int64_t streambuf::xsputn(const char* source, std::int64_t count)
{
    count = std::min(count, kMostPerCall);
    std::int64_t done = 0;
    while (done < count) {
        if (mPutCurrent == nullptr || mPutCurrent >= mPutEnd) {
            if (overflow(kEof) == kEof || mPutCurrent == nullptr || mPutCurrent >= mPutEnd)
                break;
        }
        const std::int64_t part = std::min<std::int64_t>(count - done, mPutEnd - mPutCurrent);
        std::memcpy(mPutCurrent, source + done, static_cast<std::size_t>(part));
        mPutCurrent += part;
        done += part;
    }
    return done == 0 && count > 0 ? -1 : done;
}

int streambuf::sync()
{
    return 0;
}

int streambuf::underflow()
{
    return kEof;
}

int streambuf::overflow(int)
{
    return kEof;
}

std::int64_t streambuf::seekpos(std::int64_t position, int mode)
{
    return seekoff(position, kBegin, mode);
}

std::int64_t streambuf::seekoff(std::int64_t, int, int)
{
    return -1;
}

bool streambuf::endIsTemporary()
{
    return false;
}

bool streambuf::testFlag(int value)
{
    return value == 0;
}

void streambuf::setFinishing(bool) {}

int streambuf::sgetc()
{
    if (mGetCurrent != nullptr && mGetCurrent < mGetEnd)
        return static_cast<unsigned char>(*mGetCurrent);
    return underflow();
}

int streambuf::sbumpc()
{
    const int byte = sgetc();
    if (byte != kEof)
        ++mGetCurrent;
    return byte;
}

int streambuf::sputc(int byte)
{
    if (mPutCurrent != nullptr && mPutCurrent < mPutEnd) {
        *mPutCurrent++ = static_cast<char>(byte);
        return static_cast<unsigned char>(byte);
    }
    return overflow(static_cast<unsigned char>(byte));
}

void streambuf::setGet(char* begin, char* current, char* end)
{
    mGetBegin = begin;
    mGetCurrent = current;
    mGetEnd = end;
}

void streambuf::setPut(char* begin, char* current, char* end)
{
    mPutBegin = begin;
    mPutCurrent = current;
    mPutEnd = end;
}

std::int64_t streambuf::wholeSectorBytes() const
{
    return (mEnd - mBase) & ~static_cast<std::int64_t>(mAlignMask);
}

BufferLock::BufferLock(streambuf* buffer) : mSection(buffer != nullptr ? buffer->lockObject() : nullptr)
{
    if (mSection != nullptr)
        EnterCriticalSection(mSection);
}

BufferLock::~BufferLock()
{
    if (mSection != nullptr)
        LeaveCriticalSection(mSection);
}

}
