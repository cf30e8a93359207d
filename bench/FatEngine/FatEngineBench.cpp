// Files written and read back through the FAT engine's neutral interfaces on
// a FAT32 image, beside mcopy and mtype of the same data in the same run: a
// big file (TOVRA_BENCH_MIB, default 1024 MiB) in 1 MiB transfers, and
// 10,000 small files of 4 KiB in one folder. Each reports bytes per second.
// The image lies in TOVRA_BENCH_DIR (default the temporary folder); without
// mkfs.fat and mtools the benchmarks are skipped.
#include "Filesystem/FilesystemTestDoubles.h"

#include "Filesystem/Fat/FatMountFacet.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace Fs = Tovra::Filesystem;

namespace {

constexpr std::uint64_t kChunk = 1 << 20;
constexpr int kSmallFiles = 10000;
constexpr std::uint64_t kSmallBytes = 4096;

std::uint64_t fileMib()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    return mib ? std::strtoull(mib, nullptr, 10) : 1024;
}

std::string benchFile(const std::string& name)
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return ((dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / name).string();
}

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
    const std::vector<std::uint8_t> chunk(kChunk, 0x5A);
    std::vector<std::uint8_t> back(kChunk);
    const std::uint64_t chunks = fileMib();
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        Fs::FileBasedFilesystemRef fs = mountImage(image);
        Fs::FilesystemStatus status;
        Fs::DirectoryEntryRef file = fs->getRootDirectory()->createFile(status, u"big.bin", 0);
        Fs::StreamRef stream = file->getStream(status, Fs::StreamId(), Fs::streamReadWrite, 0);
        for (std::uint64_t i = 0; i < chunks; ++i)
            stream->writeAt(status, static_cast<std::int64_t>(i * kChunk), chunk.data(), kChunk);
        fs->flush();
        for (std::uint64_t i = 0; i < chunks; ++i)
            stream->readAt(status, static_cast<std::int64_t>(i * kChunk), back.data(), kChunk);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunks * kChunk * 2));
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
    const std::vector<std::uint8_t> data(kSmallBytes, 0x33);
    std::vector<std::uint8_t> back(kSmallBytes);
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        Fs::FileBasedFilesystemRef fs = mountImage(image);
        Fs::FilesystemStatus status;
        Fs::DirectoryEntryRef folder = fs->getRootDirectory()->createDirectory(status, u"small", 0);
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string number = std::to_string(i);
            Fs::DirectoryEntryRef file =
                folder->createFile(status, u"file" + std::u16string(number.begin(), number.end()) + u".dat", 0);
            if (!file) {
                state.SkipWithError(
                    ("file " + std::to_string(i) + ": status " + std::to_string(status.code())).c_str());
                return;
            }
            file->getStream(status, Fs::StreamId(), Fs::streamWrite, 0)->writeAt(status, 0, data.data(), kSmallBytes);
        }
        fs->flush();
        Fs::DirectoryIteratorRef it = folder->getIterator(status, u"*");
        for (; !it->atEnd(); it->positionAtNext(status))
            it->get(status)
                ->getStream(status, Fs::StreamId(), Fs::streamRead, 0)
                ->readAt(status, 0, back.data(), kSmallBytes);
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
