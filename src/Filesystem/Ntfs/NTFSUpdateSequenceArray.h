// The update sequence of a multi-sector structure (FILE, INDX, RCRD): the
// last word of every 512-byte stride is replaced by a sequence number on
// write and the covered words are kept in an array in the header. A view
// over the caller's buffer; it owns nothing.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

class NTFSUpdateSequenceArray {
public:
    static constexpr std::uint32_t kStride = 512;

    // Over a structure read from disk.
    explicit NTFSUpdateSequenceArray(std::uint8_t* block);
    // Writes the signature, the array offset and the count (size / 512 + 1)
    // and fills every word of the array with the initial value.
    NTFSUpdateSequenceArray(std::uint8_t* block, const char* signature, std::uint16_t arrayOffset,
                            std::uint32_t blockLength, std::uint16_t initialValue);
    virtual ~NTFSUpdateSequenceArray();

    void resetHeader(std::uint8_t* block);

    std::string getSignature() const;
    std::uint16_t getArrayOffset() const;
    std::uint16_t getArrayCount() const;
    std::uint16_t getArraySize() const;
    bool isUninitialised() const;
    // True when the array and every stride it protects lie within the
    // first length bytes of the block; the caller tests this before packing
    // or unpacking a structure it did not build.
    bool isWithin(std::uint32_t length) const;

    void pack();
    // False at the first stride whose last word is not the sequence number;
    // the strides before it are restored.
    bool unpack();

private:
    std::uint8_t* block_ = nullptr;
    std::uint8_t* array_ = nullptr;
};

} // namespace Tovra::Filesystem
