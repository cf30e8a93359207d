// The input of the disk-structure fuzz targets: a sparse disk image.
//   byte 0        block size: 512 when even, 4096 when odd
//   bytes 1-8     block count (little-endian), taken modulo 2^32, at least 8
//   then records  8 bytes block number (modulo the block count) and one
//                 block of data; a short last record is zero-padded
// Blocks without a record read as zeros; a later record replaces an earlier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace TovraFuzz {

class SparseDiskImage {
public:
    SparseDiskImage(const std::uint8_t* data, std::size_t size)
    {
        if (size < 9) {
            return;
        }
        mBlockSize = (data[0] & 1) != 0 ? 4096 : 512;
        std::uint64_t count = 0;
        for (int i = 0; i < 8; ++i) {
            count |= static_cast<std::uint64_t>(data[1 + i]) << (8 * i);
        }
        mBlockCount = std::max<std::uint64_t>(count & 0xFFFFFFFFu, 8);
        for (std::size_t at = 9; at + 8 < size; at += 8 + mBlockSize) {
            std::uint64_t block = 0;
            for (int i = 0; i < 8; ++i) {
                block |= static_cast<std::uint64_t>(data[at + i]) << (8 * i);
            }
            std::vector<std::uint8_t>& bytes = mBlocks[block % mBlockCount];
            bytes.assign(mBlockSize, 0);
            const std::size_t available = std::min<std::size_t>(mBlockSize, size - at - 8);
            std::memcpy(bytes.data(), data + at + 8, available);
        }
    }

    bool isValid() const noexcept { return mBlockCount > 0; }
    std::uint32_t getBlockSize() const noexcept { return mBlockSize; }
    std::uint64_t getBlockCount() const noexcept { return mBlockCount; }

    // Blocks past the end read as zeros too.
    void read(std::uint64_t block, std::uint64_t count, std::uint8_t* out) const
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            auto it = mBlocks.find(block + i);
            if (it != mBlocks.end()) {
                std::memcpy(out + i * mBlockSize, it->second.data(), mBlockSize);
            } else {
                std::memset(out + i * mBlockSize, 0, mBlockSize);
            }
        }
    }

    const std::map<std::uint64_t, std::vector<std::uint8_t>>& blocks() const noexcept { return mBlocks; }

private:
    std::uint32_t mBlockSize = 512;
    std::uint64_t mBlockCount = 0;
    std::map<std::uint64_t, std::vector<std::uint8_t>> mBlocks;
};

} // namespace TovraFuzz
