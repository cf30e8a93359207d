// The data of one file of the new filesystem whose blocks are larger than
// its source's: bytes and holes handed on in order by byte position, placed
// in whole new blocks (zeros around the data that shares one with a hole),
// in an extent tree or a block map as the source had.
#pragma once

#include "tovra/src/core/drivers/Ext/BlockMapPlacement.h"
#include "tovra/src/core/drivers/Ext/ExtentPlacement.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Tovra::Ext {

class ReblockedPlacement {
public:
    ReblockedPlacement(ExtDriverContext& driver, Ext2FileSystem& fileSystem, std::uint8_t* inode, bool extents);

    // n bytes of data, then a hole of n bytes, at the next byte position.
    void data(const std::uint8_t* bytes, std::uint64_t n);
    void hole(std::uint64_t n);
    std::uint64_t position() const noexcept { return at_; }
    // The last block placed and the map written; false when the data lies
    // beyond the largest logical block or what a block map reaches.
    bool finish();

private:
    void place(std::uint64_t index, const std::uint8_t* bytes, std::uint32_t count);
    void flushPartial();

    std::uint32_t blockSize_;
    std::uint32_t most_;
    std::optional<ExtentPlacement> extents_;
    std::optional<BlockMapPlacement> map_;
    std::uint64_t at_ = 0;
    // The next logical block, after everything placed.
    std::uint64_t next_ = 0;
    bool beyond_ = false;
    std::vector<std::uint8_t> partial_;
    bool havePartial_ = false;
    std::uint64_t partialIndex_ = 0;
};

} // namespace Tovra::Ext
