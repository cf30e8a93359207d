// The image CRC-32 over 32 KiB records of random bytes and of zero bytes
// (whose table indices are often 0): bytes per second.
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

void BM_Crc32Record(benchmark::State& state)
{
    std::vector<std::uint8_t> record(32768);
    if (state.range(0) != 0) {
        std::mt19937 random(5);
        for (auto& b : record)
            b = static_cast<std::uint8_t>(random());
    }
    std::uint32_t crc = 0;
    for (auto _ : state) {
        crc = Tovra::crc32Update(crc, record.data(), static_cast<std::int32_t>(record.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(record.size()));
}
BENCHMARK(BM_Crc32Record)->Arg(0)->Arg(1);

} // namespace
