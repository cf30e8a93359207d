// A directory of 30,000 files listed through the NTFS engine's index
// cursor, and each of its names then looked up by an equal search, beside
// ntfsls of the same directory in the same run. The folder is
// TOVRA_BENCH_DIR (default the temporary folder); the directory is filled
// through an ntfs-3g FUSE mount, without one the benchmarks are skipped.
#include "NtfsEngineBenchVolume.h"

#include "Filesystem/Ntfs/NTFSAttributeRangeCollection.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"
#include "Filesystem/Ntfs/NTFSIndex.h"
#include "Filesystem/Ntfs/NTFSIndexCursor.h"
#include "Filesystem/Ntfs/NTFSIndexServer.h"
#include "Filesystem/Ntfs/NTFSStreamServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>

using namespace NtfsTest;
using namespace Tovra::Filesystem;

namespace {

// Fills one directory through a FUSE mount, unmounts it, and then reads the bare image in two
// ways: through the engine's index cursor and through ntfsls. The directory is a static built on
// first use and shared by both benchmarks, which need only its image path and inode number. The
// engine run mounts the image afresh in each iteration, so mounting is part of its time.
constexpr int kFiles = 30000;

struct Directory {
    Directory()
    {
        image = NtfsBench::benchFile("tovra-bench-ntfs-index.img");
        const std::string mount = NtfsBench::benchFile("tovra-bench-ntfs-index.mnt");
        std::filesystem::create_directories(mount);
        ready = haveNtfsTools() && makeNtfs(image, 96) && run("ntfs-3g '" + image + "' '" + mount + "'") == 0;
        if (!ready)
            return;
        // Names run from "file number 00001.dat" to "file number 30000.dat". They contain spaces,
        // so xargs is told to split at line ends only.
        ready = run("cd '" + mount + "' && mkdir d && cd d && seq -f 'file number %05g.dat' 1 " +
                    std::to_string(kFiles) + " | xargs -d '\\n' touch") == 0;
        // The unmount stands before ready in the condition so that it runs even when the filling
        // failed. It must also precede ntfsinfo below, which reads the image directly.
        ready = run("fusermount -u '" + mount + "'") == 0 && ready;
        std::filesystem::remove(mount);
        std::smatch m;
        const std::string text = output("ntfsinfo -F /d '" + image + "'");
        // The engine opens the directory by number, so its inode is taken from the text ntfsinfo
        // prints; without a match the benchmarks are skipped.
        ready = ready && std::regex_search(text, m, std::regex("Dumping Inode ([0-9]+)"));
        if (ready)
            inode = std::stoull(m[1]);
    }
    ~Directory() { std::filesystem::remove(image); }
    std::string image;
    std::uint64_t inode = 0;
    bool ready = false;
};

Directory& directory()
{
    static Directory d;
    return d;
}

void engineListAndFind(benchmark::State& state)
{
    Directory& d = directory();
    if (!d.ready) {
        state.SkipWithError("no ntfs-3g FUSE mount here");
        return;
    }
    std::int64_t names = 0;
    for (auto _ : state) {
        NtfsBench::EngineMount mount(d.image);
        if (!mount.ok) {
            state.SkipWithError("the engine did not mount the volume");
            return;
        }
        // Holds pointers into the mount, so it is declared after it and destroyed before it.
        NTFSIndexServer indexes(&mount.filesystem, &mount.streams);
        // $I30 is the name NTFS gives a directory's index of file names.
        NTFSIndexHandle index = indexes.getIndex(d.inode, u"$I30");
        if (!index) {
            state.SkipWithError("the directory's index did not open");
            return;
        }
        NTFSIndexCursorHandle cursor = index->getCursor(index);
        // Each entry's bytes are copied out, because the same cursor is moved on by the listing
        // and then used again for the searches.
        std::vector<std::vector<std::uint8_t>> keys;
        for (auto entry = cursor->getFirstIndexEntry(); entry; entry = cursor->getNextIndexEntry())
            keys.emplace_back(entry->getEntry(), entry->getEntry() + entry->getEntryLength());
        for (const auto& key : keys)
            if (!cursor->findEntryEQ(key.data())) {
                state.SkipWithError("a listed name was not found");
                return;
            }
        // Counted only when every listed name was found again; one item therefore stands for a
        // listing step and a search.
        names += static_cast<std::int64_t>(keys.size());
    }
    state.SetItemsProcessed(names);
}

// ntfsls only lists, so an item here covers less work than one of the engine's.
void ntfslsList(benchmark::State& state)
{
    Directory& d = directory();
    if (!d.ready || run("command -v ntfsls") != 0) {
        state.SkipWithError("ntfsls or the volume is not there");
        return;
    }
    for (auto _ : state)
        if (run("ntfsls -a -p /d '" + d.image + "'") != 0) {
            state.SkipWithError("ntfsls failed");
            return;
        }
    // Counts the files created and not the lines printed: two iterations give 60,000 items.
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

// The count in the name is plain text and does not follow kFiles.
BENCHMARK(engineListAndFind)
    ->Name("NtfsEngine/DirectoryListAndFind30000")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(ntfslsList)->Name("Ntfsls/DirectoryList30000")->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
