// A stream buffer over a Windows file handle, with optional sector-aligned
// direct I/O (4096-byte sectors, the file opened without system buffering).
#pragma once

#include "OpticalMedia/Iostream/streambuf.h"

#include "Platform/Types.h"

namespace Iostream {

class filebuf : public streambuf {
public:
    filebuf();
    ~filebuf() override;

    // Null when already open, when the mode has neither in nor out, or when
    // the file cannot be opened (the error is kept). Share: 0 none, 1 read,
    // 2 write, else both.
    filebuf* open(const char* path, int mode, int share);
    // Syncs first: a failing sync leaves the file open and gives null.
    filebuf* close();
    // Takes over a handle, or a standard-handle designator (−10, −11).
    filebuf* attach(HANDLE handle);
    bool isOpen() const { return mHandle != INVALID_HANDLE_VALUE; }
    DWORD lastError() const { return mLastError; }
    DWORD firstError() const { return mFirstError; }

    CRITICAL_SECTION* lockObject() override;
    std::int64_t xsgetn(char* destination, std::int64_t count) override;
    std::int64_t xsputn(const char* source, std::int64_t count) override;
    int sync() override;
    int underflow() override;
    int overflow(int byte) override;
    std::int64_t seekoff(std::int64_t offset, int direction, int mode) override;

private:
    void recordError(DWORD error);
    // Moves the handle when it stands elsewhere, then transfers; what moved.
    std::int64_t readAt(char* destination, std::int64_t count, std::int64_t offset);
    std::int64_t writeAt(const char* source, std::int64_t count, std::int64_t offset);
    bool moveHandle(std::int64_t offset, DWORD method, std::int64_t& position);
    // Reads whole sectors at an aligned offset, zeros past the end of file;
    // the bytes of file data.
    std::int64_t readMerging(char* destination, std::int64_t count, std::int64_t offset);
    std::int64_t currentPosition() const;
    // New areas at a position (sync done): with in, a get area; with out, a
    // put area; off a sector, the sector's data read around the cursor.
    bool placeAt(std::int64_t position, int mode);
    // Whether memory, offset and count suit a transfer past the buffer.
    bool aligned(const void* memory, std::int64_t offset, std::int64_t count) const;

    CRITICAL_SECTION mLock{};
    HANDLE mHandle;
    DWORD mLastError = 0;
    DWORD mFirstError = 0;
};

}
