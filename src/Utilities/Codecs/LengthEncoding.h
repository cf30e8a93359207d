// Mapping pairs of NTFS run lists: one header byte whose nibbles count the
// bytes of two little-endian values that follow it.
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

class LengthEncoding {
public:
    virtual ~LengthEncoding();
};

// One run of an NTFS run list: its length in clusters and the signed distance
// of its first cluster from the previous run's first cluster (from cluster 0
// for the first run). A sparse run has no clusters on disk and stores no offset.
//
// Header byte: low nibble = length bytes, high nibble = offset bytes (0 for a
// sparse run); the length is unsigned, the offset two's complement. A header
// byte 0 ends a run list; callers test for it before decoding.
class RunLengthEncoding : public LengthEncoding {
public:
    RunLengthEncoding();
    RunLengthEncoding(std::int64_t offset, std::uint64_t length);
    ~RunLengthEncoding() override;

    std::uint64_t getLength() const noexcept { return length_; }
    std::int64_t getOffset() const noexcept { return offset_; }
    bool isSparse() const noexcept { return sparse_; }
    void setLength(std::uint64_t length) noexcept { length_ = length; }
    void setOffset(std::int64_t offset) noexcept { offset_ = offset; }
    void setSparse(bool sparse) noexcept { sparse_ = sparse; }

    // Reads one pair and advances the cursor past it. False, with the cursor
    // in place, when the pair does not fit the available bytes, a nibble is
    // above 8, or the run's length is zero or negative (the end marker 00
    // included). Never throws.
    bool decode(const std::uint8_t*& cursor, std::uint16_t available);
    // Writes the run as one pair and advances the cursor past it. False, with
    // nothing written, when it does not fit or the length is zero or does not
    // fit a positive 64-bit value.
    bool encode(std::uint8_t*& cursor, std::uint16_t available);
    std::uint32_t getEncodedLength();

    // Minimal byte counts of a stored value (lengths count as non-negative).
    static unsigned countBytes(std::uint64_t value);
    static unsigned countSignedBytes(std::int64_t value);

private:
    std::int64_t offset_;
    std::uint64_t length_;
    bool sparse_;
};

// Two unsigned values in the same layout: the high nibble counts the first
// value, stored first; the low nibble the second, absent when it is 0.
class ContiguousLengthEncoding : public LengthEncoding {
public:
    ContiguousLengthEncoding();
    ContiguousLengthEncoding(std::uint64_t first, std::uint64_t second);
    ~ContiguousLengthEncoding() override;

    std::uint64_t getFirst() const noexcept { return first_; }
    std::uint64_t getSecond() const noexcept { return second_; }
    bool isSecondAbsent() const noexcept { return secondAbsent_; }
    void setFirst(std::uint64_t value) noexcept { first_ = value; }
    void setSecond(std::uint64_t value) noexcept { second_ = value; }
    void setSecondAbsent(bool absent) noexcept { secondAbsent_ = absent; }

    // As for runs, except that both values are unsigned, any value is
    // accepted and a header byte 0 reads as first 0 with no second value.
    bool decode(const std::uint8_t*& cursor, std::uint16_t available);
    // False, with nothing written, when it does not fit or a value needs 9 bytes.
    bool encode(std::uint8_t*& cursor, std::uint16_t available);
    std::uint32_t getEncodedLength();

private:
    std::uint64_t first_;
    std::uint64_t second_;
    bool secondAbsent_;
};

} // namespace Tovra::Utilities
