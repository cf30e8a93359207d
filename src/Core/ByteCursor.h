// Bounded little-endian cursors over a byte range: a read past the end yields
// zero and counts the bytes missing, a write past the end is dropped and
// counted; a pass is good only when nothing was counted.
#pragma once

#include "Core/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Core {

// Borrows the bytes, which must outlive the reader. Each step forward is capped by remaining(), so
// pos_ never passes size_. Nothing resets the miss count, so a caller can read a whole structure
// and test good() once at the end.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::size_t position() const noexcept { return pos_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t remaining() const noexcept { return pos_ < size_ ? size_ - pos_ : 0; }
    std::size_t missing() const noexcept { return missing_; }
    bool good() const noexcept { return missing_ == 0; }
    // Lets a caller that finds a bad value spoil the pass in the same way as a short read.
    void fail() noexcept { ++missing_; }
    // The unread bytes begin here.
    const std::uint8_t* current() const noexcept { return data_ + (pos_ < size_ ? pos_ : size_); }
    void skip(std::size_t n) noexcept
    {
        // With 2 bytes left, skip(5) moves 2 to the end and counts 3 as missing. Capping first
        // also keeps a huge n from overflowing pos_.
        const std::size_t have = n < remaining() ? n : remaining();
        missing_ += n - have;
        pos_ += have;
    }

    // Copies n bytes to out (zero-filled past the end).
    void read(void* out, std::size_t n) noexcept
    {
        const std::size_t have = n < remaining() ? n : remaining();
        if (have != 0)
            std::memcpy(out, data_ + pos_, have);
        // A value cut by the end keeps the bytes it has: u32 over the last two bytes 34 12 (hex)
        // gives 0x1234 and counts 2 missing.
        if (have < n) {
            std::memset(static_cast<std::uint8_t*>(out) + have, 0, n - have);
            missing_ += n - have;
        }
        pos_ += have;
    }
    std::vector<std::uint8_t> bytes(std::size_t n)
    {
        // Sized by what is left, not by n, so a huge count in damaged data causes no huge
        // allocation. Unlike read, the result is shorter rather than zero-filled, and the
        // shortfall is added to the misses below.
        std::vector<std::uint8_t> out(n < remaining() ? n : remaining());
        read(out.data(), out.size());
        missing_ += n - out.size();
        return out;
    }
    std::uint8_t u8() noexcept
    {
        std::uint8_t b[1];
        read(b, 1);
        return b[0];
    }
    std::uint16_t u16() noexcept
    {
        std::uint8_t b[2];
        read(b, 2);
        return loadLittleEndian16(b);
    }
    std::uint32_t u32() noexcept
    {
        std::uint8_t b[4];
        read(b, 4);
        return loadLittleEndian32(b);
    }
    std::uint64_t u64() noexcept
    {
        std::uint8_t b[8];
        read(b, 8);
        return loadLittleEndian64(b);
    }
    // A UCS-2 string ended by a zero unit; no terminator before the end is a miss.
    std::u16string ucs2z()
    {
        std::u16string text;
        while (remaining() >= 2) {
            const char16_t unit = u16();
            if (unit == 0)
                return text;
            text.push_back(unit);
        }
        // The missing terminator counts as two bytes, and a lone odd byte at the end is consumed.
        // Five bytes holding A, B and one stray byte return "AB" with 2 missing and nothing
        // remaining.
        missing_ += 2;
        pos_ = size_;
        return text;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t missing_ = 0;
};

// Borrows the buffer. position() plus dropped() is the total number of bytes asked for, so a
// writer of size 0 can measure how much room a structure needs.
class ByteWriter {
public:
    ByteWriter(std::uint8_t* data, std::size_t size) noexcept : data_(data), size_(size) {}

    std::size_t position() const noexcept { return pos_; }
    std::size_t dropped() const noexcept { return dropped_; }
    bool good() const noexcept { return dropped_ == 0; }

    void write(const void* in, std::size_t n) noexcept
    {
        // A write that does not fit is split: with room for 2, a u32 stores its low two bytes and
        // drops 2. The position is then at the end, so later bytes are dropped as well.
        const std::size_t room = pos_ < size_ ? size_ - pos_ : 0;
        const std::size_t put = n < room ? n : room;
        if (put != 0)
            std::memcpy(data_ + pos_, in, put);
        dropped_ += n - put;
        pos_ += put;
    }
    void bytes(const std::vector<std::uint8_t>& in) noexcept { write(in.data(), in.size()); }
    void zeros(std::size_t n) noexcept
    {
        static const std::uint8_t kZero[16] = {};
        // Writes in steps of up to 16 bytes: 40 zeros go out as 16, 16 and 8.
        while (n != 0) {
            const std::size_t step = n < sizeof kZero ? n : sizeof kZero;
            write(kZero, step);
            n -= step;
        }
    }
    void u16(std::uint16_t v) noexcept
    {
        std::uint8_t b[2];
        storeLittleEndian16(b, v);
        write(b, 2);
    }
    void u32(std::uint32_t v) noexcept
    {
        std::uint8_t b[4];
        storeLittleEndian32(b, v);
        write(b, 4);
    }
    void u64(std::uint64_t v) noexcept
    {
        std::uint8_t b[8];
        storeLittleEndian64(b, v);
        write(b, 8);
    }
    void ucs2z(const std::u16string& text) noexcept
    {
        // "AB" takes 6 bytes with its terminator. A zero unit inside the text is written as it is,
        // and ByteReader::ucs2z would stop there.
        for (char16_t unit : text)
            u16(unit);
        u16(0);
    }

private:
    std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t dropped_ = 0;
};

} // namespace Tovra::Core
