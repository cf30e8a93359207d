// The state shared by the optical library's streams: the attached buffer
// (a counted reference), format fields, open mode and state bits.
#pragma once

#include "OpticalMedia/Iostream/streambuf.h"

#include <cstdint>

namespace Iostream {

// State bits.
enum : std::uint8_t { kEofBit = 0x01, kFailBit = 0x02, kBadBit = 0x04 };

// Format flags.
enum : std::uint16_t { kRight = 0x04 };

class ios {
public:
    ios() = default;
    virtual ~ios();
    ios(const ios&) = delete;
    ios& operator=(const ios&) = delete;

    // Takes a reference to the buffer and releases the old one.
    void init(streambuf* buffer, int mode);
    streambuf* rdbuf() const { return mBuffer; }
    std::uint8_t rdstate() const { return mState; }
    void clear(std::uint8_t state = 0) { mState = state; }
    void setstate(std::uint8_t bits) { mState |= bits; }
    bool good() const { return mState == 0; }
    bool eof() const { return (mState & kEofBit) != 0; }
    bool fail() const { return (mState & (kFailBit | kBadBit)) != 0; }
    bool bad() const { return (mState & kBadBit) != 0; }
    std::int32_t width() const { return mWidth; }
    std::int32_t width(std::int32_t value);
    std::uint16_t flags() const { return mFlags; }
    void flags(std::uint16_t value) { mFlags = value; }
    char fill() const { return mFill; }
    void fill(char value) { mFill = value; }
    std::uint16_t mode() const { return mMode; }

protected:
    // Line ends are translated unless the mode has binary without text.
    bool textMode() const { return (mMode & (kBinary | kText)) != kBinary; }

    streambuf* mBuffer = nullptr;
    std::int32_t mPrecision = 6;
    std::int32_t mWidth = 0;
    std::uint16_t mFlags = 0x14;
    std::uint16_t mMode = 0;
    std::uint8_t mState = kBadBit;
    std::uint8_t mClearedOnAttach = 0;
    char mFill = ' ';
};

}
