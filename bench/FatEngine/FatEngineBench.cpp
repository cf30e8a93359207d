// Files written and read back through the FAT engine's neutral interfaces on
// a FAT32 image, beside mcopy and mtype of the same data in the same run: a
// big file (TOVRA_BENCH_MIB, default 1024 MiB) in 1 MiB transfers, and
// 10,000 small files of 4 KiB in one folder. Each reports bytes per second.
// The image lies in TOVRA_BENCH_DIR (default the temporary folder); without
// mkfs.fat and mtools the benchmarks are skipped.
#include "Support/NeutralFilesBench.h"

#include "Filesystem/Fat/FatMountFacet.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Fs = Tovra::Filesystem;

namespace {

using NeutralFilesBench::benchFile;
using NeutralFilesBench::fileMib;
using NeutralFilesBench::kChunk;
using NeutralFilesBench::kSmallBytes;
using NeutralFilesBench::kSmallFiles;

bool run(const std::string& command)
{
    return std::system(("MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh FAT32 image of room for the big file and the small ones, made
// outside the timing; empty, the benchmark skipped, without the tools.
std::string freshImage(benchmark::State& state)
{
    state.PauseTiming();
    const std::string image = benchFile("tovra-bench-fat-engine.img");
    const std::uint64_t mib = fileMib() + 200;
    const bool made = FilesystemTest::makeImage(image, mib, "mkfs.fat -F 32") && run("command -v mcopy");
    if (!made)
        state.SkipWithError("mkfs.fat or mtools missing");
    state.ResumeTiming();
    return made ? image : "";
}

Fs::FileBasedFilesystemRef mountImage(const std::string& image)
{
    Fs::FilesystemStatus status;
    return Fs::Fat32MountFacet().mount(status, FilesystemTest::imageVolume(image), nullptr, Fs::mountReadWrite,
                                       Fs::forceNone);
}

void engineBigFile(benchmark::State& state)
{
    FilesystemTest::FilesystemServices services;
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        NeutralFilesBench::bigFile(mountImage(image));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileMib() * kChunk * 2));
}

void mtoolsBigFile(benchmark::State& state)
{
    const std::string local = benchFile("tovra-bench-fat-engine.bin");
    {
        std::ofstream out(local, std::ios::binary);
        const std::string chunk(kChunk, 'Z');
        for (std::uint64_t i = 0; i < fileMib(); ++i)
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        run("mcopy -i '" + image + "' '" + local + "' ::/big.bin");
        run("mtype -i '" + image + "' ::/big.bin");
    }
    std::filesystem::remove(local);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (fileMib() << 20) * 2));
}

void engineSmallFiles(benchmark::State& state)
{
    FilesystemTest::FilesystemServices services;
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty() || !NeutralFilesBench::smallFiles(state, mountImage(image)))
            return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kSmallBytes * 2));
}

void mtoolsSmallFiles(benchmark::State& state)
{
    const std::string local = benchFile("tovra-bench-fat-engine-small");
    const std::string out = benchFile("tovra-bench-fat-engine-out");
    std::filesystem::create_directories(local);
    for (int i = 0; i < kSmallFiles; ++i)
        std::ofstream(local + "/file" + std::to_string(i) + ".dat") << std::string(kSmallBytes, '3');
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        run("mcopy -s -i '" + image + "' '" + local + "' ::/small");
        run("mcopy -s -i '" + image + "' ::/small '" + out + "'");
    }
    std::filesystem::remove_all(local);
    std::filesystem::remove_all(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kSmallBytes * 2));
}

} // namespace

BENCHMARK(engineBigFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(mtoolsBigFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(engineSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(mtoolsSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
