// The image CRC-32 over records of random bytes and of zero bytes (whose
// table indices are often 0), 32 KiB as the drivers' records and 256 KiB
// as the CRC workers' batches: bytes per second.
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

void BM_Crc32Record(benchmark::State& state)
{
    std::vector<std::uint8_t> record(static_cast<std::size_t>(state.range(1)));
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
BENCHMARK(BM_Crc32Record)->Args({0, 32768})->Args({1, 32768})->Args({0, 262144})->Args({1, 262144});

} // namespace
