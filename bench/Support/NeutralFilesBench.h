// The work of the engine benchmarks through the neutral filesystem
// interfaces of a mounted volume: a big file (TOVRA_BENCH_MIB, default
// 1024 MiB) written in 1 MiB transfers, flushed and read back, and 10,000
// small files of 4 KiB written into one folder, flushed and read back.
// Files of the benchmarks lie in TOVRA_BENCH_DIR (default the temporary
// folder).
#pragma once

#include "Filesystem/FilesystemTestDoubles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace NeutralFilesBench {

namespace Fs = Tovra::Filesystem;

constexpr std::uint64_t kChunk = 1 << 20;
constexpr int kSmallFiles = 10000;
constexpr std::uint64_t kSmallBytes = 4096;

inline std::uint64_t fileMib()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    return mib ? std::strtoull(mib, nullptr, 10) : 1024;
}

inline std::string benchFile(const std::string& name)
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return ((dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / name).string();
}

inline void bigFile(const Fs::FileBasedFilesystemRef& fs)
{
    const std::vector<std::uint8_t> chunk(kChunk, 0x5A);
    std::vector<std::uint8_t> back(kChunk);
    const std::uint64_t chunks = fileMib();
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

// False, with the benchmark skipped, when a file cannot be made.
inline bool smallFiles(benchmark::State& state, const Fs::FileBasedFilesystemRef& fs)
{
    const std::vector<std::uint8_t> data(kSmallBytes, 0x33);
    std::vector<std::uint8_t> back(kSmallBytes);
    Fs::FilesystemStatus status;
    Fs::DirectoryEntryRef folder = fs->getRootDirectory()->createDirectory(status, u"small", 0);
    for (int i = 0; i < kSmallFiles; ++i) {
        const std::string number = std::to_string(i);
        Fs::DirectoryEntryRef file =
            folder->createFile(status, u"file" + std::u16string(number.begin(), number.end()) + u".dat", 0);
        if (!file) {
            state.SkipWithError(("file " + std::to_string(i) + ": status " + std::to_string(status.code())).c_str());
            return false;
        }
        file->getStream(status, Fs::StreamId(), Fs::streamWrite, 0)->writeAt(status, 0, data.data(), kSmallBytes);
    }
    fs->flush();
    Fs::DirectoryIteratorRef it = folder->getIterator(status, u"*");
    for (; !it->atEnd(); it->positionAtNext(status))
        it->get(status)
            ->getStream(status, Fs::StreamId(), Fs::streamRead, 0)
            ->readAt(status, 0, back.data(), kSmallBytes);
    return true;
}

} // namespace NeutralFilesBench
