// NTFS capture and restore of a volume about half full, uncompressed and at
// the fast level (2), beside ntfsclone --save-image / --restore-image and
// partclone.ntfs -c / -r of the same volume in the same run. Each reports
// the volume's used bytes per second. The volume size is TOVRA_BENCH_MIB
// (default 1024) and the folder TOVRA_BENCH_DIR (default the temporary
// folder); the peers are skipped when they are not installed.
#include "NtfsTestImage.h"

#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Driver/DcNtfs.h"
#include "tovra/src/core/drivers/Ntfs/Dump/NtfsDump.h"
#include "tovra/src/core/drivers/Ntfs/Load/NtfsLoad.h"
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace NtfsTest;
using namespace Tovra;
using namespace Tovra::Ntfs;

namespace {

// Times volume copies whose two halves meet only through files on disk: a capture writes one
// stream file per level, and the restore of that level reads it back into a blank image. The
// source volume is a static built on first use and shared by the benchmarks, and its used bytes
// are the amount the rates are based on. The peers go through one helper that times a shell
// command. A save has to run before its restore, which the registration order at the end provides.
std::uint64_t volumeMib()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    return mib ? std::strtoull(mib, nullptr, 10) : 1024;
}

std::string benchFile(const std::string& name)
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return ((dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) / name).string();
}

// Carries the packet stream to or from one file, in the direction the mode gives: the capture
// opens it "wb" as the writer's output, the restore "rb" as the reader's input. It owns the file
// and closes it on destruction, so buffered bytes are on their way to the file only once the
// object is gone.
class FileUnits : public NtfsUnitTransport {
public:
    FileUnits(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    ~FileUnits() override
    {
        if (file_ != nullptr)
            std::fclose(file_);
    }
    void writeUnit(const std::uint8_t* bytes, std::size_t length) override
    {
        if (std::fwrite(bytes, 1, length, file_) != length)
            Tovra::raiseImageCorruptError(1, "Writing the stream failed");
    }
    // A unit is read whole or an error is raised, so a stream that ends early does not pass as a
    // short unit.
    void readUnit(std::uint8_t* bytes, std::size_t length) override
    {
        if (std::fread(bytes, 1, length, file_) != length)
            Tovra::raiseImageCorruptError(1, "End of the stream");
    }

private:
    std::FILE* file_;
};

// The source volume, made once: mkntfs, then files of random bytes up to
// half of its size.
struct Volume {
    Volume()
    {
        manager.addObject(new Tovra::Utilities::ResourceManager(), false);
        manager.addObject(new Tovra::Utilities::ConfigurationServer(), false);
        Tovra::gErrorReportHooks().appendToWarnings = nullptr;
        source = benchFile("tovra-bench-ntfs.img");
        // The tools are checked first, so without them nothing is formatted and the rest of the
        // constructor falls through with ready false.
        ready = haveNtfsTools() && makeNtfs(source, volumeMib(), "-c 4096");
        const std::string chunk = benchFile("tovra-bench-ntfs.chunk");
        // Whole files of 32 MiB: 1024 MiB gives 16 of them, 512 MiB in all; a volume under 64 MiB
        // gives none.
        const std::uint64_t files = volumeMib() / 2 / 32;
        // ready is part of the condition, so the first copy that fails ends the filling. The chunk
        // file is reused for each round and removed afterwards, whether or not the filling
        // succeeded.
        for (std::uint64_t i = 0; ready && i < files; ++i) {
            writeFile(chunk, randomBytes(32 << 20, static_cast<unsigned>(i)));
            ready = run("ntfscp -q '" + source + "' '" + chunk + "' f" + std::to_string(i) + ".bin") == 0;
        }
        std::filesystem::remove(chunk);
        OpenVolume open;
        // Read from the finished volume, so the amount includes what the filesystem itself
        // occupies and not just the copied files. If the volume does not open, this stays 0 and
        // ready becomes false below.
        if (ready && open.open(source))
            usedBytes = open.vol.sectorsInUse * open.vol.blocksize;
        ready = ready && usedBytes > 0;
    }
    ~Volume() { std::filesystem::remove(source); }
    // As the first member it is destroyed last. The whole object is a static, so the registered
    // servers stay in place for every benchmark of the run.
    Corvane::CorvaneMgr manager{false};
    std::string source;
    std::int64_t usedBytes = 0;
    bool ready = false;
};

// The first caller pays for making the volume. The benchmarks call this before their timed loop,
// so that work is not measured.
Volume& volume()
{
    static Volume v;
    return v;
}

// The level is part of the name, so captures at 0 and 2 do not overwrite each other and each
// restore finds the stream of its own level.
std::string streamFile(int level)
{
    return benchFile("tovra-bench-ntfs-" + std::to_string(level) + ".stream");
}

void BM_TovraCapture(benchmark::State& state)
{
    Volume& v = volume();
    if (!v.ready) {
        state.SkipWithError("mkntfs and ntfscp are needed");
        return;
    }
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) {
        OpenVolume source;
        source.open(v.source);
        source.driver.values.xfrbuflen = kNtfsBuffSize;
        FileUnits out(streamFile(level), "wb");
        // Output only; the restore builds the same class with input only.
        NtfsPacketStream writer(source.driver, &out, nullptr);
        writer.setLevel(level);
        source.driver.stream = &writer;
        writer.writeIDHeader(ID_VOLUME, 0, 0);
        // Set before the volume info is written, so that the info in the stream is written from
        // flags that already include it. The cast brings the int result of the OR back to 16 bits.
        source.vol.flags = static_cast<std::int16_t>(source.vol.flags | VOL_RECORD_CRC);
        writer.writeVolumeInfo(source.vol, true);
        // Switched on only after the header and the volume info are written; the restore sets it
        // at the matching point, once openImageVolume has returned. Level 0 gives 0, level 2 gives
        // 1.
        source.driver.values.compressStream = level != 0 ? 1 : 0;
        dumpVol(source.driver, &source.vol);
        // The source outlives the writer, which is declared after it, so the pointer is cleared
        // before the writer goes away.
        source.driver.stream = nullptr;
    }
    state.SetBytesProcessed(state.iterations() * v.usedBytes);
    // Measured after the loop, when the FileUnits of the last iteration has closed the file and
    // its size is final.
    state.counters["image_MiB"] = static_cast<double>(std::filesystem::file_size(streamFile(level))) / (1 << 20);
}

void BM_TovraRestore(benchmark::State& state)
{
    Volume& v = volume();
    const int level = static_cast<int>(state.range(0));
    if (!v.ready || !std::filesystem::exists(streamFile(level))) {
        state.SkipWithError("no stream: the capture runs first");
        return;
    }
    const std::string target = benchFile("tovra-bench-ntfs-restored.img");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(target);
        // resize_file needs an existing file, so an empty one is created first and then extended
        // to the source's size, all with the timer paused.
        std::ofstream(target).close();
        std::filesystem::resize_file(target, volumeMib() << 20);
        auto device = std::make_shared<FileDevice>(target);
        Tovra::ImageDriveRecord drive;
        Tovra::ImagePartitionRecord entry;
        entry.partitionLink = std::make_shared<FileVolume>(device);
        entry.sectorCount = static_cast<std::int64_t>(device->getBlockCount());
        entry.order = 1;
        drive.drive = 0x81;
        state.ResumeTiming();
        FileUnits in(streamFile(level), "rb");
        DcNtfs driver(nullptr, nullptr, nullptr);
        driver.values.xfrbuflen = kNtfsBuffSize;
        NtfsPacketStream reader(driver, nullptr, &in);
        reader.setLevel(level);
        driver.stream = &reader;
        std::unique_ptr<NtfsVolumeInfo> src = driver.openImageVolume();
        driver.values.compressStream = level != 0 ? 1 : 0;
        NtfsVolumeInfo dst;
        // The target is laid out from the source's volume info, so openImageVolume has to come
        // first; the boot sectors follow only when loadVol has returned.
        InitNewNTFSVolume(driver, &drive, &entry, &dst, src.get());
        loadVol(driver, src.get(), 0, &dst);
        NTFSWriteBootSectors(driver, &dst);
        finishPendingWrite(&dst);
        cleanupNTFSVolume(driver, &dst);
        cleanupNTFSVolume(driver, src.get());
        driver.stream = nullptr;
    }
    state.SetBytesProcessed(state.iterations() * v.usedBytes);
    std::filesystem::remove(target);
}

// A peer's command, timed whole; skipped when the tool is not installed.
void peer(benchmark::State& state, const char* tool, const std::string& command, bool afterSave)
{
    Volume& v = volume();
    if (!v.ready || run(std::string("command -v ") + tool) != 0) {
        state.SkipWithError("the peer is not installed");
        return;
    }
    const std::string target = benchFile("tovra-bench-ntfs-peer.img");
    for (auto _ : state) {
        // Restore commands write into an existing file of the volume's full size, made here
        // untimed. They spell out this target name themselves, so the names must agree.
        if (afterSave) {
            state.PauseTiming();
            std::filesystem::remove(target);
            std::ofstream(target).close();
            std::filesystem::resize_file(target, volumeMib() << 20);
            state.ResumeTiming();
        }
        if (run(command) != 0)
            state.SkipWithError(("failed: " + command).c_str());
    }
    state.SetBytesProcessed(state.iterations() * v.usedBytes);
}

void BM_NtfscloneSave(benchmark::State& state)
{
    peer(state, "ntfsclone",
         "ntfsclone -f -q --save-image -O '" + benchFile("tovra-bench.ntfsclone") + "' '" + volume().source + "'",
         false);
}

// Reads the image that BM_NtfscloneSave left; --overwrite is needed because the target exists
// already.
void BM_NtfscloneRestore(benchmark::State& state)
{
    peer(state, "ntfsclone",
         "ntfsclone -f -q --restore-image --overwrite '" + benchFile("tovra-bench-ntfs-peer.img") + "' '" +
             benchFile("tovra-bench.ntfsclone") + "'",
         true);
}

void BM_PartcloneCapture(benchmark::State& state)
{
    peer(state, "partclone.ntfs",
         "partclone.ntfs -q -c -s '" + volume().source + "' -O '" + benchFile("tovra-bench.partclone") + "'", false);
}

void BM_PartcloneRestore(benchmark::State& state)
{
    peer(state, "partclone.ntfs",
         "partclone.ntfs -q -r -s '" + benchFile("tovra-bench.partclone") + "' -O '" +
             benchFile("tovra-bench-ntfs-peer.img") + "'",
         true);
}

} // namespace

// Benchmarks run in the order they are registered, so both captures leave their streams before the
// restores look for them. The peers' pairs below depend on the order in the same way.
BENCHMARK(BM_TovraCapture)->Arg(0)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TovraRestore)->Arg(0)->Arg(2)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NtfscloneSave)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NtfscloneRestore)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartcloneCapture)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartcloneRestore)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
