#include "Filesystem/AltFilesystem/imglib/common/AUuid.h"

#include "Filesystem/AltFilesystem/imglib/common/AStream.h"
#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"
#include "Filesystem/AltFilesystem/imglib/common/PlatformServices.h"
#include "Platform/Thread.h"
#include "Platform/Time.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::uint64_t kGregorianOffset = 5748192000000000;
// The TEA key from which the node is derived.
constexpr std::uint32_t kNodeKey[4] = {0x7A3C19E5, 0x52D1B08F, 0xC4E6297B, 0x1F8A5D33};

std::uint64_t (*gClockSource)() = nullptr;

std::uint64_t uuidClock()
{
    if (gClockSource != nullptr) {
        return gClockSource();
    }
    FILETIME time{};
    GetSystemTimeAsFileTime(&time);
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) + kGregorianOffset;
}

void tea(std::uint32_t& v0, std::uint32_t& v1)
{
    std::uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        sum += 0x9E3779B9;
        v0 += ((v1 << 4) + kNodeKey[0]) ^ (v1 + sum) ^ ((v1 >> 5) + kNodeKey[1]);
        v1 += ((v0 << 4) + kNodeKey[2]) ^ (v0 + sum) ^ ((v0 >> 5) + kNodeKey[3]);
    }
}

struct UuidState {
    MicrosecondTimer clock;
    ARandom random;
    std::uint64_t lastTime;
    std::uint16_t clockSequence;
    std::uint16_t sameTickCount = 0;
    std::uint64_t node;

    static std::uint32_t seed(const MicrosecondTimer& clock)
    {
        const std::uint64_t a = clock.now();
        const std::uint64_t b = clock.now();
        const std::uint64_t c = clock.now();
        const std::uint64_t d = clock.now();
        const auto mixed = static_cast<std::uint32_t>(((b >> 32) ^ (a >> 48) ^ d ^ (c >> 16)) & 0xFFFF);
        return mixed + (GetCurrentProcessId() & 0xFFFF);
    }

    UuidState() : random(65535, seed(clock)), lastTime(uuidClock())
    {
        clockSequence = static_cast<std::uint16_t>(random.nextInRange());
        std::uint64_t total = 0;
        std::uint64_t available = 0;
        GetMemoryStatus(total, available);
        auto v0 = static_cast<std::uint32_t>(available);
        auto v1 = static_cast<std::uint32_t>(clock.now());
        tea(v0, v1);
        const std::uint64_t r = static_cast<std::uint64_t>(v0) << 32 | v1;
        node = ((r ^ (r >> 48)) | (std::uint64_t{1} << 47)) & 0xFFFFFFFFFFFF;
    }
};

UuidState& uuidState()
{
    static UuidState state;
    return state;
}

} // namespace

void AUuidClock::setSource(std::uint64_t (*source)())
{
    gClockSource = source;
}

float ARandom::next()
{
    const std::uint32_t a = mState;
    const std::uint32_t b = 31415821;
    const std::uint32_t a1 = a / 10000;
    const std::uint32_t a0 = a % 10000;
    const std::uint32_t b1 = b / 10000;
    const std::uint32_t b0 = b % 10000;
    const std::uint32_t product = (((a0 * b1 + a1 * b0) % 10000) * 10000 + a0 * b0) % 100000000;
    mState = (product + 1) % 100000000;
    return static_cast<float>(mState) / 100000000.0f;
}

AUuid::AUuid(std::uint32_t low, std::uint16_t mid, std::uint16_t hiAndVersion, std::uint8_t seqHi,
             std::uint8_t seqLow, const std::array<std::uint8_t, 6>& nodeBytes)
    : timeLow(low), timeMid(mid), timeHiAndVersion(hiAndVersion), clockSeqHiAndReserved(seqHi),
      clockSeqLow(seqLow), node(nodeBytes)
{
}

void AUuid::generate()
{
    UuidState& state = uuidState();
    std::uint64_t t = uuidClock();
    if (t < state.lastTime) {
        state.clockSequence = static_cast<std::uint16_t>((state.clockSequence + 1) & 0x3FFF);
        if (state.clockSequence == 0) {
            state.clockSequence = 1;
        }
        state.sameTickCount = 0;
    } else if (t > state.lastTime) {
        state.sameTickCount = 0;
    } else if (state.sameTickCount == 0x7FFF) {
        while (t <= state.lastTime) {
            Sleep(0);
            t = uuidClock();
        }
        state.sameTickCount = 0;
    } else {
        ++state.sameTickCount;
    }
    state.lastTime = t;
    const std::uint64_t time = t + state.sameTickCount;
    timeLow = static_cast<std::uint32_t>(time);
    timeMid = static_cast<std::uint16_t>(time >> 32);
    timeHiAndVersion = static_cast<std::uint16_t>(((time >> 48) & 0x0FFF) | 0x1000);
    clockSeqHiAndReserved = static_cast<std::uint8_t>(((state.clockSequence >> 8) & 0x3F) | 0x80);
    clockSeqLow = static_cast<std::uint8_t>(state.clockSequence & 0xFF);
    for (int i = 0; i < 6; ++i) {
        node[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(state.node >> (40 - 8 * i));
    }
}

std::string AUuid::toText() const
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", timeLow, timeMid,
                  timeHiAndVersion, clockSeqHiAndReserved, clockSeqLow, node[0], node[1], node[2], node[3], node[4],
                  node[5]);
    return text;
}

bool AUuid::equals(const AUuid& other) const
{
    return bytes() == other.bytes();
}

bool AUuid::notGreater(const AUuid& o) const
{
    if (timeLow != o.timeLow) {
        return timeLow < o.timeLow;
    }
    if (timeMid != o.timeMid) {
        return timeMid < o.timeMid;
    }
    if (timeHiAndVersion != o.timeHiAndVersion) {
        return timeHiAndVersion < o.timeHiAndVersion;
    }
    if (clockSeqHiAndReserved != o.clockSeqHiAndReserved) {
        return clockSeqHiAndReserved < o.clockSeqHiAndReserved;
    }
    if (clockSeqLow != o.clockSeqLow) {
        return clockSeqLow < o.clockSeqLow;
    }
    return node <= o.node;
}

std::array<std::uint8_t, 16> AUuid::bytes() const
{
    std::array<std::uint8_t, 16> out{};
    std::memcpy(out.data(), &timeLow, 4);
    std::memcpy(out.data() + 4, &timeMid, 2);
    std::memcpy(out.data() + 6, &timeHiAndVersion, 2);
    out[8] = clockSeqHiAndReserved;
    out[9] = clockSeqLow;
    std::memcpy(out.data() + 10, node.data(), 6);
    return out;
}

void AUuid::read(AReadStream& stream)
{
    std::uint8_t in[16];
    readExactly(stream, in, 16);
    std::memcpy(&timeLow, in, 4);
    std::memcpy(&timeMid, in + 4, 2);
    std::memcpy(&timeHiAndVersion, in + 6, 2);
    clockSeqHiAndReserved = in[8];
    clockSeqLow = in[9];
    std::memcpy(node.data(), in + 10, 6);
}
