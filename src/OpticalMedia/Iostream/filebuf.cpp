#include "OpticalMedia/Iostream/filebuf.h"

#include "Platform/Error.h"
#include "Platform/File.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Iostream {

namespace {

constexpr std::int64_t kMostPerTransfer = 0x20000000;
constexpr std::uint32_t kDirectSector = 4096;

HANDLE designator(std::int32_t value)
{
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value));
}

bool isDesignator(HANDLE handle)
{
    return handle == designator(-11) || handle == designator(-10);
}

// Aligned scratch memory of one sector.
struct SectorMemory {
    explicit SectorMemory(std::size_t size)
        : bytes(static_cast<char*>(::operator new (size, std::align_val_t{kDirectSector}, std::nothrow)))
    {
    }
    ~SectorMemory() { ::operator delete (bytes, std::align_val_t{kDirectSector}); }
    SectorMemory(const SectorMemory&) = delete;
    SectorMemory& operator=(const SectorMemory&) = delete;
    char* bytes;
};

}

filebuf::filebuf() : mHandle(INVALID_HANDLE_VALUE)
{
    InitializeCriticalSectionAndSpinCount(&mLock, 4000);
}

filebuf::~filebuf()
{
    if (isOpen())
        close();
    DeleteCriticalSection(&mLock);
}

CRITICAL_SECTION* filebuf::lockObject()
{
    return &mLock;
}

void filebuf::recordError(DWORD error)
{
    mLastError = error;
    if (mFirstError == 0)
        mFirstError = error;
}

filebuf* filebuf::open(const char* path, int mode, int share)
{
    BufferLock lock(this);
    if (isOpen() || path == nullptr)
        return nullptr;
    if (mode & (kAppend | kTruncate))
        mode |= kOut;
    DWORD access = 0;
    if (mode & kIn)
        access |= GENERIC_READ;
    if (mode & kOut)
        access |= GENERIC_WRITE;
    if (access == 0)
        return nullptr;
    DWORD disposition;
    if (mode & kTruncate)
        disposition = (mode & kNoCreate) ? TRUNCATE_EXISTING : (mode & kNoReplace) ? CREATE_NEW : CREATE_ALWAYS;
    else
        disposition = (mode & kNoCreate) ? OPEN_EXISTING : (mode & kNoReplace) ? CREATE_NEW : OPEN_ALWAYS;
    const DWORD sharing = share == 0   ? 0u
                          : share == 1 ? FILE_SHARE_READ
                          : share == 2 ? FILE_SHARE_WRITE
                                       : FILE_SHARE_READ | FILE_SHARE_WRITE;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    mAlignMask = 0;
    if (mode & kDirect) {
        mAlignMask = kDirectSector - 1;
        flags |= FILE_FLAG_NO_BUFFERING;
    }
    HANDLE handle = CreateFileA(path, access, sharing, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        recordError(GetLastError());
        mAlignMask = 0;
        return nullptr;
    }
    mHandle = handle;
    mBufferPosition = mHandlePosition = 0;
    mValidReadBytes = 0;
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
    if ((mode & kAtEnd) && seekoff(0, kEnd, mode & (kIn | kOut)) == -1) {
        CloseHandle(mHandle);
        mHandle = INVALID_HANDLE_VALUE;
        return nullptr;
    }
    return this;
}

filebuf* filebuf::attach(HANDLE handle)
{
    BufferLock lock(this);
    if (isOpen() || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    mHandle = handle;
    mAlignMask = 0;
    mBufferPosition = mHandlePosition = 0;
    return this;
}

filebuf* filebuf::close()
{
    BufferLock lock(this);
    if (!isOpen() || sync() == -1)
        return nullptr;
    if (!isDesignator(mHandle) && !CloseHandle(mHandle)) {
        recordError(GetLastError());
        return nullptr;
    }
    mHandle = INVALID_HANDLE_VALUE;
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
    return this;
}

bool filebuf::moveHandle(std::int64_t offset, DWORD method, std::int64_t& position)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(ERROR_SUCCESS);
    const DWORD low = SetFilePointer(mHandle, static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        recordError(GetLastError());
        return false;
    }
    position = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(high)) << 32) | low);
    mHandlePosition = position;
    return true;
}

std::int64_t filebuf::readAt(char* destination, std::int64_t count, std::int64_t offset)
{
    HANDLE handle = mHandle;
    if (handle == designator(-10))
        handle = GetStdHandle(STD_INPUT_HANDLE);
    else if (handle == designator(-11))
        return 0;
    if (handle == nullptr || count <= 0)
        return 0;
    std::int64_t position = 0;
    if (!isDesignator(mHandle) && offset != mHandlePosition && !moveHandle(offset, FILE_BEGIN, position))
        return 0;
    DWORD done = 0;
    if (!ReadFile(handle, destination, static_cast<DWORD>(std::min(count, kMostPerTransfer)), &done, nullptr)) {
        recordError(GetLastError());
        return 0;
    }
    if (done == 0)
        recordError(ERROR_HANDLE_EOF);
    mHandlePosition = offset + done;
    return done;
}

std::int64_t filebuf::writeAt(const char* source, std::int64_t count, std::int64_t offset)
{
    HANDLE handle = mHandle;
    if (handle == designator(-11))
        handle = GetStdHandle(STD_OUTPUT_HANDLE);
    else if (handle == designator(-10))
        return 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || count <= 0)
        return 0;
    std::int64_t position = 0;
    if (!isDesignator(mHandle) && offset != mHandlePosition && !moveHandle(offset, FILE_BEGIN, position))
        return 0;
    std::int64_t written = 0;
    while (written < count) {
        const auto piece = static_cast<DWORD>(std::min(count - written, kMostPerTransfer));
        DWORD done = 0;
        if (!WriteFile(handle, source + written, piece, &done, nullptr)) {
            recordError(GetLastError());
            break;
        }
        written += done;
        if (done < piece)
            break;
    }
    mHandlePosition = offset + written;
    return written;
}

std::int64_t filebuf::readMerging(char* destination, std::int64_t count, std::int64_t offset)
{
    const std::int64_t got = readAt(destination, count, offset);
    std::memset(destination + got, 0, static_cast<std::size_t>(count - got));
    return got;
}

std::int64_t filebuf::currentPosition() const
{
    if (mPutBegin != nullptr && mPutCurrent != mPutBegin)
        return mBufferPosition + (mPutCurrent - mPutBegin);
    if (mGetBegin != nullptr)
        return mBufferPosition + (mGetCurrent - mGetBegin);
    if (mPutBegin != nullptr)
        return mBufferPosition + (mPutCurrent - mPutBegin);
    return mBufferPosition;
}

bool filebuf::aligned(const void* memory, std::int64_t offset, std::int64_t count) const
{
    return ((reinterpret_cast<std::uintptr_t>(memory) | static_cast<std::uint64_t>(offset) |
             static_cast<std::uint64_t>(count)) &
            mAlignMask) == 0;
}

int filebuf::sync()
{
    if (!isOpen())
        return -1;
    const std::int64_t pending = mPutBegin != nullptr ? mPutCurrent - mPutBegin : 0;
    if (pending == 0) {
        // Commit the consumed input; a partial sector stays in the get area.
        if (mGetBegin != nullptr) {
            const std::int64_t consumed = mGetCurrent - mGetBegin;
            const std::int64_t whole = consumed & ~static_cast<std::int64_t>(mAlignMask);
            mBufferPosition += whole;
            mGetBegin += whole;
        }
        return 0;
    }
    std::int64_t length = pending;
    const bool partial = (pending & mAlignMask) != 0;
    if (partial) {
        length = (pending + mAlignMask) & ~static_cast<std::int64_t>(mAlignMask);
        const std::int64_t known = mValidReadBytes - (mPutBegin - mBase);
        if (length > known) {
            // Merge the file's tail of the last sector behind the pending bytes.
            const std::int64_t sectorStart = length - (mAlignMask + 1);
            SectorMemory sector(mAlignMask + 1);
            if (sector.bytes == nullptr)
                return -1;
            readMerging(sector.bytes, mAlignMask + 1, mBufferPosition + sectorStart);
            const std::int64_t inSector = pending - sectorStart;
            std::memcpy(mPutBegin + pending, sector.bytes + inSector,
                        static_cast<std::size_t>(mAlignMask + 1 - inSector));
            mValidReadBytes = static_cast<std::uint32_t>((mPutBegin - mBase) + length);
        }
    }
    const std::int64_t written = writeAt(mPutBegin, length, mBufferPosition);
    if (written <= 0)
        return -1;
    if (written < length)
        return -1;
    if (!partial) {
        mBufferPosition += written;
        setPut(mBase, mBase, mBase + wholeSectorBytes());
        mValidReadBytes = 0;
    }
    return 0;
}

int filebuf::underflow()
{
    if (!isOpen() || sync() == -1)
        return kEof;
    if (mBase == nullptr && doallocate() == -1)
        return kEof;
    // With direct I/O a partial sector may stay behind the committed data.
    const std::int64_t offset = currentPosition() - mBufferPosition;
    setPut(nullptr, nullptr, nullptr);
    const std::int64_t got = readAt(mBase, wholeSectorBytes(), mBufferPosition);
    mValidReadBytes = static_cast<std::uint32_t>(got);
    const std::int64_t at = std::min(offset, got);
    setGet(mBase, mBase + at, mBase + got);
    if (at >= got)
        return kEof;
    return static_cast<unsigned char>(mBase[at]);
}

int filebuf::overflow(int byte)
{
    if (!isOpen() || sync() == -1)
        return kEof;
    if (mBase == nullptr && doallocate() == -1)
        return kEof;
    if ((mPutCurrent == nullptr || mPutCurrent >= mPutEnd) && !placeAt(currentPosition(), kOut))
        return kEof;
    if (byte == kEof)
        return 0;
    *mPutCurrent++ = static_cast<char>(byte);
    return static_cast<unsigned char>(byte);
}

std::int64_t filebuf::seekoff(std::int64_t offset, int direction, int mode)
{
    BufferLock lock(this);
    if (!isOpen())
        return -1;
    if ((direction == kBegin || direction == kCurrent) && !(mode & kTruncate)) {
        const std::int64_t here = currentPosition();
        const std::int64_t target = direction == kBegin ? offset : here + offset;
        if (target == here)
            return target;
        // Only within input: moving inside pending output would drop bytes.
        const bool noOutput = mPutBegin == nullptr || mPutCurrent == mPutBegin;
        if ((mode & kIn) && mGetBegin != nullptr && noOutput && target >= mBufferPosition &&
            target <= mBufferPosition + (mGetEnd - mGetBegin)) {
            mGetCurrent = mGetBegin + (target - mBufferPosition);
            return target;
        }
    }
    if (sync() == -1)
        return -1;
    std::int64_t target = offset;
    if (direction == kCurrent) {
        if (offset == 0)
            return currentPosition();
        target = currentPosition() + offset;
        direction = kBegin;
    }
    if (direction == kBegin && target < 0)
        return -1;
    std::int64_t position = 0;
    if (direction == kBegin) {
        if (!moveHandle(target & ~static_cast<std::int64_t>(mAlignMask), FILE_BEGIN, position))
            return -1;
        position = target;
    } else if (!moveHandle(offset, FILE_END, position)) {
        return -1;
    }
    if (mode & kTruncate) {
        std::int64_t at = 0;
        if (!moveHandle(position, FILE_BEGIN, at) || !SetEndOfFile(mHandle)) {
            recordError(GetLastError());
            return -1;
        }
    }
    if (!placeAt(position, mode))
        return -1;
    return position;
}

bool filebuf::placeAt(std::int64_t position, int mode)
{
    if (mBase == nullptr && doallocate() == -1)
        return false;
    const std::int64_t remainder = position & mAlignMask;
    mBufferPosition = position - remainder;
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
    mValidReadBytes = 0;
    if (remainder == 0) {
        if (mode & kOut)
            setPut(mBase, mBase, mBase + wholeSectorBytes());
        return true;
    }
    // Off a sector: its file data comes into the buffer around the cursor.
    const std::int64_t got = readMerging(mBase, wholeSectorBytes(), mBufferPosition);
    mValidReadBytes = static_cast<std::uint32_t>(got);
    if (mode & kOut)
        setPut(mBase, mBase + remainder, mBase + wholeSectorBytes());
    else
        setGet(mBase, mBase + remainder, mBase + std::max(got, remainder));
    return true;
}

std::int64_t filebuf::xsgetn(char* destination, std::int64_t count)
{
    BufferLock lock(this);
    if (count <= 0)
        return 0;
    const bool fits = mBase == nullptr || count <= mEnd - mBase;
    if (fits && (mBase == nullptr || mEnd - mBase > 1))
        return streambuf::xsgetn(destination, count);
    // Past the buffer: first what the get area holds, then one direct read.
    std::int64_t done = 0;
    if (mGetBegin != nullptr && mGetCurrent < mGetEnd) {
        done = std::min<std::int64_t>(count, mGetEnd - mGetCurrent);
        std::memcpy(destination, mGetCurrent, static_cast<std::size_t>(done));
        mGetCurrent += done;
    }
    if (done == count)
        return done;
    const std::int64_t position = currentPosition();
    if (!aligned(destination + done, position, count - done))
        return done + streambuf::xsgetn(destination + done, count - done);
    if (sync() == -1)
        return done;
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
    std::int64_t got = 0;
    while (done + got < count) {
        const std::int64_t part = readAt(destination + done + got, count - done - got, position + got);
        if (part <= 0)
            break;
        got += part;
    }
    mBufferPosition = mHandlePosition;
    return done + got;
}

std::int64_t filebuf::xsputn(const char* source, std::int64_t count)
{
    BufferLock lock(this);
    if (count <= 0)
        return 0;
    const bool fits = mBase == nullptr || count <= mEnd - mBase;
    if (fits && (mBase == nullptr || mEnd - mBase > 1))
        return streambuf::xsputn(source, count);
    // Past the buffer: flush what is pending, then one direct write.
    const std::int64_t position = currentPosition();
    if (!aligned(source, position, count))
        return streambuf::xsputn(source, count);
    if (sync() == -1)
        return -1;
    setGet(nullptr, nullptr, nullptr);
    setPut(nullptr, nullptr, nullptr);
    const std::int64_t written = writeAt(source, count, position);
    mBufferPosition = mHandlePosition;
    return written == 0 ? -1 : written;
}

}
