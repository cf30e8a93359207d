// A 1 GiB file spread over many fragments, read through the NTFS engine's
// stream server and attribute in 1 MiB reads, beside ntfscat of the same
// file in the same run; each reports the file's bytes per second. The file
// size is TOVRA_BENCH_MIB (default 1024) and the folder TOVRA_BENCH_DIR
// (default the temporary folder). The volume is filled through an ntfs-3g
// FUSE mount; without one the benchmarks are skipped.
#include "NtfsEngineBenchVolume.h"

#include "Filesystem/Ntfs/NTFSAttribute.h"
#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

using namespace NtfsTest;
using namespace Tovra::Filesystem;
using NtfsBench::benchFile;

namespace {

std::uint64_t fileMib()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    return mib ? std::strtoull(mib, nullptr, 10) : 1024;
}

// The volume, made once: 1 MiB files with every other one removed, then
// the big file written into the holes and after them.
struct Volume {
    Volume()
    {
        image = benchFile("tovra-bench-ntfs-engine.img");
        const std::string mount = benchFile("tovra-bench-ntfs-engine.mnt");
        std::filesystem::create_directories(mount);
        const std::uint64_t mib = fileMib();
        const std::uint64_t holes = std::max<std::uint64_t>(16, mib / 4);
        ready = haveNtfsTools() && makeNtfs(image, mib + holes + 64, "-c 4096") &&
                run("ntfs-3g '" + image + "' '" + mount + "'") == 0;
        if (!ready)
            return;
        const std::string fill = "cd '" + mount + "' && for i in $(seq 1 " + std::to_string(holes) +
                                 "); do head -c 1048576 /dev/urandom > h$i; done && for i in $(seq 1 2 " +
                                 std::to_string(holes) + "); do rm h$i; done && head -c " + std::to_string(mib << 20) +
                                 " /dev/urandom > big";
        const std::string script = benchFile("tovra-bench-ntfs-engine.sh");
        std::ofstream(script) << fill << '\n';
        ready = run("sh '" + script + "'") == 0;
        ready = run("fusermount -u '" + mount + "'") == 0 && ready;
        std::filesystem::remove(script);
        std::filesystem::remove(mount);
        std::smatch m;
        const std::string text = output("ntfsinfo -F /big '" + image + "'");
        ready = ready && std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)"));
        if (ready)
            inode = std::stoull(m[1]);
    }
    ~Volume() { std::filesystem::remove(image); }
    std::string image;
    std::uint64_t inode = 0;
    bool ready = false;
};

Volume& volume()
{
    static Volume v;
    return v;
}

void engineRead(benchmark::State& state)
{
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError("no ntfs-3g FUSE mount here");
        return;
    }
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t total = 0;
    for (auto _ : state) {
        NtfsBench::EngineMount mount(v.image);
        if (!mount.ok) {
            state.SkipWithError("the engine did not mount the volume");
            return;
        }
        NTFSAttributeRangeCollection file(&mount.streams, v.inode);
        if (!file.detect()) {
            state.SkipWithError("the file is not there");
            return;
        }
        auto data = file.getAttribute(0x80, u"");
        const std::uint64_t length = data->getLength();
        for (std::uint64_t at = 0; at < length; at += buffer.size())
            benchmark::DoNotOptimize(data->readAt(at, buffer.data(), buffer.size(), false));
        total += length;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void ntfscatRead(benchmark::State& state)
{
    Volume& v = volume();
    if (!v.ready || run("command -v ntfscat") != 0) {
        state.SkipWithError("ntfscat or the volume is not there");
        return;
    }
    std::uint64_t total = 0;
    for (auto _ : state) {
        if (run("ntfscat -i " + std::to_string(v.inode) + " '" + v.image + "'") != 0) {
            state.SkipWithError("ntfscat failed");
            return;
        }
        total += fileMib() << 20;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}

} // namespace

BENCHMARK(engineRead)
    ->Name("NtfsEngine/FragmentedFileRead")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(ntfscatRead)->Name("Ntfscat/FragmentedFileRead")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
