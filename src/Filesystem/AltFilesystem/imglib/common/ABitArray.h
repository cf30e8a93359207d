// A bit array over an ABuffer; bit i is bit i mod 8 of byte i / 8.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/ABuffer.h"

#include <cstdint>

class ABitArray {
public:
    explicit ABitArray(std::int32_t bitCount = 0);
    ABitArray(std::int32_t bitCount, const std::uint8_t* bytes);
    ABitArray(const ABitArray& other);
    ABitArray& operator=(const ABitArray& other);

    bool test(std::int32_t i) const { return (mBits.data()[i / 8] & (1u << (i % 8))) != 0; }
    void set(std::int32_t i) { mBits.data()[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8)); }
    void clear(std::int32_t i) { mBits.data()[i / 8] &= static_cast<std::uint8_t>(~(1u << (i % 8))); }
    // Set bits among the first size() bits for value 1, else clear bits.
    std::int32_t count(int value) const;
    // The byte into the first length bytes; 0 means the whole buffer.
    void fill(std::uint8_t byte, std::uint32_t length = 0);
    void resize(std::int32_t bitCount);
    std::int32_t size() const { return mBitCount; }

    std::uint8_t* bytes() { return mBits.data(); }
    const std::uint8_t* bytes() const { return mBits.data(); }
    std::uint32_t byteLength() const { return mBits.size(); }

    static std::uint32_t byteLengthFor(std::int32_t bitCount);

private:
    ABuffer mBits;
    std::int32_t mBitCount;
};
