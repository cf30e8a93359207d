// Files written and read back through the ext2/ext3 engine's adapter on an
// ext3 image, beside e2cp (e2tools) and debugfs write and dump of the same
// data in the same run: a big file (TOVRA_BENCH_MIB, default 1024 MiB) in
// 1 MiB transfers, and 10,000 small files of 4 KiB in one folder. Each
// reports bytes per second. The image lies in TOVRA_BENCH_DIR (default the
// temporary folder); without e2fsprogs or e2tools the benchmarks are skipped.
#include "Filesystem/FilesystemTestDoubles.h"

#include "Filesystem/AltFilesystem/AltFacets.h"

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
    const std::vector<std::uint8_t> chunk(kChunk, 0x5A);
    std::vector<std::uint8_t> back(kChunk);
    const std::uint64_t chunks = fileMib();
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        Fs::FileBasedFilesystemRef fs = mountImage(image);
        if (!fs) {
            state.SkipWithError("the image does not mount");
            return;
        }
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
    const std::vector<std::uint8_t> data(kSmallBytes, 0x33);
    std::vector<std::uint8_t> back(kSmallBytes);
    for (auto _ : state) {
        const std::string image = freshImage(state);
        if (image.empty())
            return;
        Fs::FileBasedFilesystemRef fs = mountImage(image);
        if (!fs) {
            state.SkipWithError("the image does not mount");
            return;
        }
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
