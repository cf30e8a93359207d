// The work areas of compressed attributes with one unit size, shared by all
// of them on a volume: a unit's uncompressed bytes, its clusters as stored
// (sector-aligned), and the LZNT1 codec between them.
#pragma once

#include "Utilities/Codecs/NTFSCompressor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Filesystem {

class NTFSCompressedAttribute;

class NTFSCompressionBuffer {
public:
    NTFSCompressionBuffer(std::uint32_t unitSize, std::uint32_t alignment);
    virtual ~NTFSCompressionBuffer();

    NTFSCompressionBuffer(const NTFSCompressionBuffer&) = delete;
    NTFSCompressionBuffer& operator=(const NTFSCompressionBuffer&) = delete;

    // Length bytes of the data area into the raw area; the compressed size
    // is length when it does not fit into one unit.
    void compress(std::uint32_t length, std::uint32_t& compressedSize, bool& allZero);
    // The first storedLength bytes of the raw area into the data area; false
    // when they are damaged.
    bool decompress(std::uint32_t storedLength, std::uint32_t& produced);

    std::uint32_t getUnitSize() const { return unitSize_; }
    // The attribute whose unit the areas hold, if any.
    NTFSCompressedAttribute* getOwner() const { return owner_; }
    void setOwner(NTFSCompressedAttribute* owner) { owner_ = owner; }
    std::uint8_t* getDataArea() { return data_.data(); }
    std::uint8_t* getRawArea() { return raw_; }

private:
    std::uint32_t unitSize_;
    NTFSCompressedAttribute* owner_ = nullptr;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> rawAllocation_;
    std::uint8_t* raw_ = nullptr;
    std::shared_ptr<Utilities::NTFSCompressor> codec_;
};

} // namespace Tovra::Filesystem
