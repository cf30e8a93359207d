// The multi-sector update sequence of FILE and INDX records: the last two
// bytes of every 512-byte stride are saved in the array and replaced by the
// sequence number before the record is written, and put back after reading.
#pragma once

#include <cstdint>

namespace Tovra::Ntfs {

class NTUpdateSequenceArray {
public:
    // Binds to the record's own array.
    NTUpdateSequenceArray(std::uint8_t* record, std::uint32_t recordSize);
    // Writes the signature, the array offset and count = size / 512 + 1, and
    // sets every word of the array to 1.
    NTUpdateSequenceArray(std::uint8_t* record, const char* signature, std::uint16_t arrayOffset,
                          std::uint32_t recordSize);
    virtual ~NTUpdateSequenceArray();

    std::uint16_t getArrayOffset() const;
    std::uint32_t getSize() const;
    std::uint8_t* getRecord() const noexcept { return record_; }
    // Does nothing when the array does not fit the record (or lies over a
    // stride's last two bytes).
    void pack();
    // False when the array does not fit the record or a stride does not end
    // with the sequence number (the strides before it stay restored).
    bool unpack();

    static constexpr std::uint32_t kStride = 512;

private:
    bool fits() const;

    std::uint8_t* record_;
    std::uint32_t recordSize_;
};

} // namespace Tovra::Ntfs
