// Stream buffers of the optical library's own stream classes: the shared
// base (areas, positions, direct-I/O alignment) and the buffer interface.
#pragma once

#include "OpticalMedia/Zelm/PRootObjectBase.h"

#include "Platform/Thread.h"

#include <cstdint>

namespace Iostream {

// Open mode bits.
enum : std::uint16_t {
    kIn = 0x01,
    kOut = 0x02,
    kAppend = 0x04,
    kAtEnd = 0x08,
    kTruncate = 0x10,
    kNoCreate = 0x20,
    kNoReplace = 0x40,
    kBinary = 0x80,
    kText = 0x100,
    kDirect = 0x200,
};

// Seek directions.
enum SeekDirection : int { kBegin = 0, kCurrent = 1, kEnd = 2 };

constexpr int kEof = -1;

class xs_streambuf : public Zelm::PRootObjectBase {
protected:
    char* mBase = nullptr;
    char* mEnd = nullptr;
    char* mGetBegin = nullptr;
    char* mGetCurrent = nullptr;
    char* mGetEnd = nullptr;
    char* mPutBegin = nullptr;
    char* mPutCurrent = nullptr;
    char* mPutEnd = nullptr;
    char mOneByte = 0;
    bool mOwnsMemory = false;
    std::int64_t mBufferPosition = 0;
    std::int64_t mHandlePosition = 0;
    std::uint32_t mAlignMask = 0;
    std::uint32_t mValidReadBytes = 0;
};

class streambuf : public xs_streambuf {
public:
    ~streambuf() override;

    // The lock that guards every operation on this buffer.
    virtual CRITICAL_SECTION* lockObject();
    virtual int doallocate();
    virtual streambuf* setbuf(char* memory, std::int64_t length);
    virtual std::int64_t xsgetn(char* destination, std::int64_t count);
    virtual std::int64_t xsputn(const char* source, std::int64_t count);
    virtual int sync();
    virtual int underflow();
    virtual int overflow(int byte);
    virtual std::int64_t seekpos(std::int64_t position, int mode);
    virtual std::int64_t seekoff(std::int64_t offset, int direction, int mode);
    virtual bool endIsTemporary();
    virtual bool testFlag(int value);
    virtual void setFinishing(bool finishing);

    // The next byte without taking it, or kEof.
    int sgetc();
    // Takes the next byte, or kEof.
    int sbumpc();
    // Stores a byte; the byte or kEof.
    int sputc(int byte);

protected:
    void setGet(char* begin, char* current, char* end);
    void setPut(char* begin, char* current, char* end);
    // The memory that whole sectors of the buffer fill.
    std::int64_t wholeSectorBytes() const;
    void freeMemory();
};

// Holds a buffer's lock for a scope.
class BufferLock {
public:
    explicit BufferLock(streambuf* buffer);
    ~BufferLock();
    BufferLock(const BufferLock&) = delete;
    BufferLock& operator=(const BufferLock&) = delete;

private:
    CRITICAL_SECTION* mSection;
};

}
