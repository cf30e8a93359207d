// A time-based (version 1) UUID.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class AReadStream;

// The library's pseudo-random generator.
class ARandom {
public:
    ARandom(std::uint32_t range, std::uint32_t seed) : mRange(static_cast<float>(range)), mState(seed) {}
    // In [0, 1).
    float next();
    // next() times the range, truncated.
    std::uint32_t nextInRange() { return static_cast<std::uint32_t>(next() * mRange); }
    std::uint32_t state() const { return mState; }

private:
    float mRange;
    std::uint32_t mState;
};

class AUuid {
public:
    AUuid() = default;
    AUuid(std::uint32_t timeLow, std::uint16_t timeMid, std::uint16_t timeHiAndVersion,
          std::uint8_t clockSeqHiAndReserved, std::uint8_t clockSeqLow, const std::array<std::uint8_t, 6>& node);

    void generate();
    std::string toText() const;
    bool equals(const AUuid& other) const;
    bool notEquals(const AUuid& other) const { return !equals(other); }
    bool notGreater(const AUuid& other) const;
    void read(AReadStream& stream);
    void clear() { *this = AUuid(); }
    // The 16 bytes as held in memory (integers little-endian).
    std::array<std::uint8_t, 16> bytes() const;

    std::uint32_t timeLow = 0;
    std::uint16_t timeMid = 0;
    std::uint16_t timeHiAndVersion = 0;
    std::uint8_t clockSeqHiAndReserved = 0;
    std::uint8_t clockSeqLow = 0;
    std::array<std::uint8_t, 6> node{};
};

namespace AUuidClock {
// Replaces the UUID clock (100-ns units since 1582-10-15; tests); null
// restores the system time.
void setSource(std::uint64_t (*source)());
}
