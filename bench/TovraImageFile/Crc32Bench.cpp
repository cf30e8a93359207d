// The image CRC-32 over records of random bytes and of zero bytes (whose
// table indices are often 0), 32 KiB as the drivers' records and 256 KiB
// as the CRC workers' batches: bytes per second; and 256 KiB batches of
// one to four streams taken side by side, as a CRC worker takes them.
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

void BM_Crc32Runs(benchmark::State& state)
{
    const auto streams = static_cast<std::size_t>(state.range(0));
    constexpr std::size_t kBytes = 262144;
    std::vector<std::vector<std::uint8_t>> batches(streams, std::vector<std::uint8_t>(kBytes));
    std::mt19937 random(5);
    for (auto& batch : batches)
        for (auto& b : batch)
            b = static_cast<std::uint8_t>(random());
    std::vector<Tovra::Crc32Run> runs(streams);
    for (auto _ : state) {
        for (std::size_t i = 0; i < streams; ++i)
            runs[i] = {runs[i].value, batches[i].data(), kBytes};
        Tovra::crc32UpdateRuns(runs.data(), streams);
        benchmark::DoNotOptimize(runs.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * streams * kBytes));
}
BENCHMARK(BM_Crc32Runs)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

} // namespace
