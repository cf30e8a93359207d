// Image spans written into an ISO image file by the ISO file medium, beside
// xorriso -as mkisofs -J of the same files. The spans hold TOVRA_BENCH_MIB
// (default 200) in four files in TOVRA_BENCH_DIR (default the temporary
// folder).
#include "OpticalMedia/Media/IsoFileMedia.h"

#include "Platform/Machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Tovra;

// Times two ways of writing the same four span files into an ISO image and reports both as bytes
// per second. The folder and size come from the environment. On its first call spans makes the
// files and installs drive T:, and both benchmarks call it before their timed loops. The first
// benchmark then works in this process through T: paths, the second in a child process through the
// host paths of the same folder.
std::filesystem::path benchFolder()
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return (dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / "tovra-iso-bench";
}

std::uint64_t benchBytes()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    // The shift turns MiB into bytes, so 200 becomes 209715200. Text that is no number parses as
    // 0.
    return (mib ? std::strtoull(mib, nullptr, 10) : 200) << 20;
}

// The span files once, and drive T: on their folder.
const std::vector<std::string>& spans()
{
    // The initialiser of a static runs on the first call only, so later calls return the same
    // names without writing the files again.
    static const std::vector<std::string> names = [] {
        const std::filesystem::path folder = benchFolder();
        std::filesystem::create_directories(folder / "spans");
        std::vector<std::string> made;
        const std::uint64_t each = benchBytes() / 4;
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 2654435761u >> 13);
        for (int n = 1; n <= 4; ++n) {
            const std::string name = "CDR0000" + std::to_string(n) + ".TOV";
            std::ofstream out(folder / "spans" / name, std::ios::binary);
            // The minimum cuts the last write to what is left: with 1 MiB in total each span is
            // 262144 bytes, a single write of part of the chunk.
            for (std::uint64_t done = 0; done < each; done += chunk.size())
                out.write(chunk.data(),
                          static_cast<std::streamsize>(std::min<std::uint64_t>(chunk.size(), each - done)));
            made.push_back(name);
        }
        Platform::Machine machine;
        Platform::Volume volume;
        volume.letter = 'T';
        volume.directory = folder.string();
        machine.addVolume(volume);
        Platform::Machine::install(machine);
        return made;
    }();
    return names;
}

void IsoFileMediaWholeTree(benchmark::State& state)
{
    const auto& names = spans();
    for (auto _ : state) {
        IsoImageTree tree;
        for (const std::string& name : names)
            addIsoFile(tree, "T:\\spans\\" + name, "");
        IsoFileMedia media("T:\\tovra.iso");
        computeIsoLayout(media.layout(), tree);
        media.startWrite();
        // The || stops at the first failure, so endWrite runs only after writeTree has returned
        // Ok.
        if (media.writeTree(tree, benchBytes(), nullptr) != Ok || media.endWrite(tree, nullptr) != Ok)
            state.SkipWithError("the medium failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes()));
}
BENCHMARK(IsoFileMediaWholeTree)->Unit(benchmark::kMillisecond)->UseRealTime();

void XorrisoMkisofs(benchmark::State& state)
{
    // Called for its effect alone: when a filter selects just this benchmark, nothing else has
    // made the files.
    spans();
    const std::string folder = benchFolder().string();
    const std::string command =
        "xorriso -as mkisofs -quiet -J -o '" + folder + "/xorriso.iso' '" + folder + "/spans' >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0)
            state.SkipWithError("xorriso is not installed or failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * benchBytes()));
}
// Wall time, because the work is done in a child process, whose processor time is not charged to
// this thread.
BENCHMARK(XorrisoMkisofs)->Unit(benchmark::kMillisecond)->UseRealTime();

}
