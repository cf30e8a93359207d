// Files written and read back through the ext2/ext3 engine's adapter on an
// ext3 image, beside e2cp (e2tools) and debugfs write and dump of the same
// data in the same run: a big file (TOVRA_BENCH_MIB, default 1024 MiB) in
// 1 MiB transfers, and 10,000 small files of 4 KiB in one folder. Each
// reports bytes per second. The image lies in TOVRA_BENCH_DIR (default the
// temporary folder); without e2fsprogs or e2tools the benchmarks are skipped.
#include "Support/NeutralFilesBench.h"

#include "Filesystem/AltFilesystem/AltFacets.h"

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
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh ext3 image of room for the big file and the small ones, made
// outside the timing; empty, the benchmark skipped, without the tools.
std::string freshImage(benchmark::State& state)
{
    state.PauseTiming();
    const std::string image = benchFile("tovra-bench-ext-engine.img");
    const std::uint64_t mib = fileMib() + 300;
    const bool made = FilesystemTest::makeImage(image, mib, "mke2fs -q -F -t ext3 -b 4096") &&
                      run("command -v e2cp") && run("command -v debugfs");
    if (!made)
        state.SkipWithError("e2fsprogs or e2tools missing");
    state.ResumeTiming();
    return made ? image : "";
}

Fs::FileBasedFilesystemRef mountImage(const std::string& image)
{
    Fs::FilesystemStatus status;
    return Fs::AltMountFacet().mount(status, FilesystemTest::imageVolume(image), nullptr, Fs::mountReadWrite,
                                     Fs::forceNone);
}

// The big file's bytes in a local file, for the tools.
std::string localBigFile()
{
    const std::string local = benchFile("tovra-bench-ext-engine.bin");
    std::ofstream out(local, std::ios::binary);
    const std::string chunk(kChunk, 'Z');
    for (std::uint64_t i = 0; i < fileMib(); ++i)
        out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    return local;
}

// The small files in a local folder, for the tools.
std::string localSmallFiles()
{
    const std::string local = benchFile("tovra-bench-ext-engine-small");
    std::filesystem::create_directories(local);
    for (int i = 0; i < kSmallFiles; ++i)
        std::ofstream(local + "/file" + std::to_string(i) + ".dat") << std::string(kSmallBytes, '3');
    return local;
}

void engineBigFile(benchmark::State& state)
{
    FilesystemTest::FilesystemServices services;
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        const Fs::FileBasedFilesystemRef fs = mountImage(image);
        if (!fs) {
            state.SkipWithError("the image does not mount");
            return;
        }
        NeutralFilesBench::bigFile(fs);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileMib() * kChunk * 2));
}

void e2cpBigFile(benchmark::State& state)
{
    const std::string local = localBigFile();
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        run("e2cp '" + local + "' '" + image + ":/big.bin'");
        run("e2cp '" + image + ":/big.bin' - | cat >/dev/null");
    }
    std::filesystem::remove(local);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (fileMib() << 20) * 2));
}

void debugfsBigFile(benchmark::State& state)
{
    const std::string local = localBigFile();
    const std::string out = benchFile("tovra-bench-ext-engine.out");
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        run("debugfs -w -R 'write " + local + " big.bin' '" + image + "'");
        run("debugfs -R 'dump /big.bin " + out + "' '" + image + "'");
    }
    std::filesystem::remove(local);
    std::filesystem::remove(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (fileMib() << 20) * 2));
}

void engineSmallFiles(benchmark::State& state)
{
    FilesystemTest::FilesystemServices services;
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        const Fs::FileBasedFilesystemRef fs = mountImage(image);
        if (!fs) {
            state.SkipWithError("the image does not mount");
            return;
        }
        if (!NeutralFilesBench::smallFiles(state, fs))
            return;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kSmallBytes * 2));
}

void e2cpSmallFiles(benchmark::State& state)
{
    const std::string local = localSmallFiles();
    const std::string out = benchFile("tovra-bench-ext-engine-out");
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        run("e2mkdir '" + image + ":/small'");
        run("cd '" + local + "' && ls | e2cp -d '" + image + ":/small'");
        run("cd '" + local + "' && ls | e2cp -s '" + image + ":/small' -d '" + out + "'");
    }
    std::filesystem::remove_all(local);
    std::filesystem::remove_all(out);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kSmallBytes * 2));
}

void debugfsSmallFiles(benchmark::State& state)
{
    const std::string local = localSmallFiles();
    const std::string out = benchFile("tovra-bench-ext-engine-out");
    const std::string requests = benchFile("tovra-bench-ext-engine.requests");
    {
        std::ofstream list(requests);
        list << "mkdir small\ncd small\n";
        for (int i = 0; i < kSmallFiles; ++i)
            list << "write " << local << "/file" << i << ".dat file" << i << ".dat\n";
    }
    for (auto _ : state) {
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        run("debugfs -w -f '" + requests + "' '" + image + "'");
        run("debugfs -R 'rdump /small " + out + "' '" + image + "'");
    }
    std::filesystem::remove_all(local);
    std::filesystem::remove_all(out);
    std::filesystem::remove(requests);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSmallFiles * kSmallBytes * 2));
}

} // namespace

BENCHMARK(engineBigFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(e2cpBigFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(debugfsBigFile)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(engineSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(e2cpSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(debugfsSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
