// Image record compression on every core, whole records of 64 sectors as the
// copy drivers give them. The data is the file TOVRA_BENCH_DATA names (see
// tools/bench/image-compression.sh, which runs gzip -1 and pigz -1 over the
// same bytes), else 64 MiB of mixed data made here.
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ParallelRecordCompressor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using namespace Tovra;

constexpr std::size_t kRecordData = 64 * 512;

const std::vector<std::uint8_t>& benchData()
{
    static const std::vector<std::uint8_t> data = [] {
        if (const char* path = std::getenv("TOVRA_BENCH_DATA")) {
            std::ifstream in(path, std::ios::binary);
            return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
        std::vector<std::uint8_t> made(64u << 20);
        std::mt19937 random(1);
        static const char kText[] = "the image of a partition holds files, folders and free space; ";
        for (std::size_t i = 0; i < made.size(); ++i) {
            switch ((i >> 16) % 3) {
            case 0: made[i] = static_cast<std::uint8_t>(kText[i % (sizeof kText - 1)]); break;
            case 1: made[i] = static_cast<std::uint8_t>((i % 64) < 8 ? i >> 6 : 0); break;
            default: made[i] = static_cast<std::uint8_t>(random()); break;
            }
        }
        return made;
    }();
    return data;
}

// state.range(0): the image's compression level; range(1): workers (0 all cores).
void BM_CompressImageRecords(benchmark::State& state)
{
    const std::vector<std::uint8_t>& data = benchData();
    const int level = static_cast<int>(state.range(0));
    std::vector<std::uint8_t> record(kRecordBufferSize);
    std::uint64_t written = 0;
    for (auto _ : state) {
        ParallelRecordCompressor compressor(
            level, ImageKey{}, [&](const std::uint8_t*, std::size_t length) { written += length; },
            static_cast<unsigned>(state.range(1)));
        for (std::size_t at = 0; at < data.size(); at += kRecordData) {
            const std::size_t n = std::min<std::size_t>(kRecordData, data.size() - at);
            std::memcpy(record.data() + kRecordHeadLength, data.data() + at, n);
            compressor.submit(record.data(), static_cast<std::uint16_t>(n));
        }
        compressor.finish();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
    state.counters["ratio"] = static_cast<double>(written) / static_cast<double>(state.iterations() * data.size());
}
// Level 2 is "-Z" alone (LZW3), level 3 "-Z1" (zlib 1), level 8 "-Z6".
BENCHMARK(BM_CompressImageRecords)
    ->ArgNames({"level", "workers"})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({8, 0})
    ->Args({3, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
