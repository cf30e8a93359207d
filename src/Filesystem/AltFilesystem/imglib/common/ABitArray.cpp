#include "Filesystem/AltFilesystem/imglib/common/ABitArray.h"

#include <algorithm>
#include <bit>
#include <cstring>

std::uint32_t ABitArray::byteLengthFor(std::int32_t bitCount)
{
    const std::int64_t bytes = (static_cast<std::int64_t>(bitCount) + 7) / 8;
    return bytes < 1 ? 1u : static_cast<std::uint32_t>(bytes);
}

ABitArray::ABitArray(std::int32_t bitCount) : mBits(byteLengthFor(bitCount)), mBitCount(bitCount)
{
    std::memset(mBits.data(), 0, mBits.size());
}

ABitArray::ABitArray(std::int32_t bitCount, const std::uint8_t* bytes)
    : mBits(byteLengthFor(bitCount)), mBitCount(bitCount)
{
    std::memset(mBits.data(), 0, mBits.size());
    if (bitCount > 0) {
        std::memcpy(mBits.data(), bytes, static_cast<std::size_t>((bitCount + 7) / 8));
    }
}

ABitArray::ABitArray(const ABitArray& other) : mBits(other.mBits.size()), mBitCount(other.mBitCount)
{
    std::memcpy(mBits.data(), other.mBits.data(), mBits.size());
}

ABitArray& ABitArray::operator=(const ABitArray& other)
{
    if (this != &other) {
        mBits.setSize(other.mBits.size());
        std::memcpy(mBits.data(), other.mBits.data(), mBits.size());
        mBitCount = other.mBitCount;
    }
    return *this;
}

std::int32_t ABitArray::count(int value) const
{
    if (mBitCount <= 0) {
        return 0;
    }
    std::int32_t set = 0;
    const std::int32_t whole = mBitCount / 8;
    for (std::int32_t i = 0; i < whole; ++i) {
        set += std::popcount(mBits.data()[i]);
    }
    if (const std::int32_t rest = mBitCount % 8; rest != 0) {
        set += std::popcount(static_cast<std::uint8_t>(mBits.data()[whole] & ((1u << rest) - 1)));
    }
    return value == 1 ? set : mBitCount - set;
}

void ABitArray::fill(std::uint8_t byte, std::uint32_t length)
{
    const std::uint32_t n = length == 0 || length > mBits.size() ? mBits.size() : length;
    std::memset(mBits.data(), byte, n);
}

void ABitArray::resize(std::int32_t bitCount)
{
    ABuffer fresh(byteLengthFor(bitCount));
    std::memset(fresh.data(), 0, fresh.size());
    std::memcpy(fresh.data(), mBits.data(), std::min(fresh.size(), mBits.size()));
    mBits.resize(fresh.size(), 0);
    std::memcpy(mBits.data(), fresh.data(), fresh.size());
    mBitCount = bitCount;
}
