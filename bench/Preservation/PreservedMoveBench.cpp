// Moving preserved data inside a disk image file: 1 GiB (TOVRA_BENCH_MIB)
// of a catalogue entry moved by the recovery filesystem's extent move, as a
// preserving restore moves it (uncached, written through, the catalogue
// written after the move), beside dd conv=notrunc,fdatasync copying the same
// sectors; both in MB/s in one run. The image lies in TOVRA_BENCH_DIR
// (default the temporary folder).
#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/DiskDrive.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Path/PathComponents.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Platform/Machine.h"
#include "Filesystem/Preservation/RecoveryFilesystem.h"
#include "Utilities/ConfigurationServer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Tovra;
namespace fs = std::filesystem;

// Measures how fast a catalogued extent moves within a disk image, with dd copying the same amount
// as the yardstick. The benchmark fills the image, installs drive T: on its folder, and builds a
// recovery catalogue over a FileDrive, which turns sector transfers into file reads and writes.
// Each round moves the extent up, lets dd copy it back down, then moves it back through the
// catalogue, so that data and catalogue agree again. Only the first move counts as the iteration's
// time.
constexpr std::int64_t kSector = 512;
// The data starts 2048 * 512 = 1048576 bytes into the image.
constexpr std::int64_t kFrom = 2048;

std::int64_t benchSectors()
{
    const char* mib = std::getenv("TOVRA_BENCH_MIB");
    // One MiB is 2048 sectors, so the default of 1024 gives 2097152 sectors. The result is thus a
    // whole number of MiB, which the fill loop of the benchmark relies on.
    return static_cast<std::int64_t>(mib ? std::strtoull(mib, nullptr, 10) : 1024) * 2048;
}

fs::path benchDir()
{
    const char* dir = std::getenv("TOVRA_BENCH_DIR");
    return dir ? fs::path(dir) : fs::temp_directory_path();
}

// The image file as a disk: its transfers are the file's.
class FileDrive : public Disk::DiskDrive {
public:
    // Opens without O_CREAT, so the image must exist already and have its full length. The object
    // owns the descriptor until its destructor closes it.
    FileDrive(const fs::path& path, std::int64_t sectors)
        : DiskDrive(Corvane::CorvaneMgr::getStaticHandle()), fd_(::open(path.c_str(), O_RDWR)), sectors_(sectors)
    {
    }
    ~FileDrive() override { ::close(fd_); }
    std::int64_t getTotalSectors() const override { return sectors_; }
    std::int64_t getBytesPerSector() const override { return kSector; }
    // Whole cylinders of 255 * 63 = 16065 sectors; a remainder is dropped. The default image of
    // 4198400 sectors gives 261.
    std::int64_t getCylinders() const override { return sectors_ / (255 * 63); }
    std::int64_t getHeads() const override { return 255; }
    std::int64_t getSectorsPerTrack() const override { return 63; }
    std::int32_t getMediaType() const override { return 0; }
    std::int32_t getUserInterfaceId() const override { return 1; }
    bool hasModelNumber() const override { return false; }
    std::string getModelNumber() const override { return {}; }
    bool hasSerialNumber() const override { return false; }
    std::string getSerialNumber() const override { return {}; }
    bool supportsAsyncIo() const override { return false; }
    // A transfer shorter than asked counts as a failure. Start 2048 with count 8 reads 4096 bytes
    // at offset 1048576.
    bool readDevice(std::uint64_t start, std::uint64_t count, void* buffer, bool) override
    {
        const auto bytes = static_cast<ssize_t>(count * kSector);
        return ::pread(fd_, buffer, static_cast<std::size_t>(bytes), static_cast<off_t>(start * kSector)) == bytes;
    }
    bool writeDevice(std::uint64_t start, std::uint64_t count, const void* data, bool, bool writeThrough, bool) override
    {
        const auto bytes = static_cast<ssize_t>(count * kSector);
        if (::pwrite(fd_, data, static_cast<std::size_t>(bytes), static_cast<off_t>(start * kSector)) != bytes)
            return false;
        // A write-through transfer succeeds only once fdatasync has returned 0. This puts the cost
        // of reaching the disk into the measured move, as conv=fdatasync does for dd.
        return !writeThrough || ::fdatasync(fd_) == 0;
    }
    // Reports success without touching the file, so a verify adds no reading to the figures.
    bool verifyDevice(std::uint64_t, std::uint64_t, bool) override { return true; }

private:
    int fd_;
    std::int64_t sectors_;
};

// The least a directory entry needs to be catalogued: a fixed name and fixed attributes, with only
// the size, in bytes, chosen by the caller.
class Catalogued : public Filesystem::DirectoryEntryDescriptor {
public:
    explicit Catalogued(std::int64_t size) : size_(size) {}
    std::u16string getName() override { return u"kept.bin"; }
    bool hasAlternateName() override { return false; }
    std::u16string getAlternateName() override { return {}; }
    std::int64_t getSize() override { return size_; }
    Utilities::DateTime getModifiedDateTime() override { return {}; }
    Utilities::DateTime getLastAccessedDateTime() override { return {}; }
    Utilities::DateTime getCreationDateTime() override { return {}; }
    bool isHidden() override { return false; }
    bool isSystem() override { return false; }
    bool isReadable() override { return true; }
    bool isWritable() override { return true; }
    bool isArchive() override { return false; }
    bool isFile() override { return true; }
    bool isDirectory() override { return false; }

private:
    std::int64_t size_;
};

double megabytesPerSecond(std::int64_t sectors, std::chrono::steady_clock::duration took)
{
    // MB here means 1000000 bytes, not a MiB: 1 GiB in 2 seconds is about 536.9 MB/s.
    return static_cast<double>(sectors * kSector) / 1e6 / std::chrono::duration<double>(took).count();
}

void BM_MovePreservedData(benchmark::State& state)
{
    const std::int64_t sectors = benchSectors();
    const fs::path folder = benchDir() / "tovra-preserve-bench";
    fs::create_directories(folder);
    const fs::path image = folder / "disk.img";
    // Room for the lead-in, the data twice, and 2048 spare sectors that hold the gap between the
    // two places and the tail after the second.
    const std::int64_t total = kFrom + 2 * sectors + 2048;
    {
        // The preserved data: every byte written once, so that both copies read real blocks.
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<char>(i * 131 + 7);
        // Full chunks fit exactly, because the data is a whole number of MiB.
        for (std::int64_t at = 0; at < sectors * kSector; at += static_cast<std::int64_t>(chunk.size()))
            ::pwrite(fd, chunk.data(), chunk.size(), static_cast<off_t>(kFrom * kSector + at));
        ::ftruncate(fd, static_cast<off_t>(total * kSector));
        ::fsync(fd);
        ::close(fd);
    }
    // The machine with drive T: has to be installed before the root enumerator and makeFromPath
    // look for that drive.
    Platform::Machine machine;
    Platform::Volume volume;
    volume.letter = 'T';
    volume.directory = folder.string();
    volume.guid.Data1 = 0x5151;
    machine.addVolume(volume);
    Platform::Machine::install(machine);
    Corvane::CorvaneMgr manager(false);
    manager.addObject(new Utilities::ConfigurationServer(), false);
    manager.addObject(new Hal::LargeMemoryAllocationFactory(manager), false);
    manager.addObject(new Hal::ManagedLargeMemoryAllocationFactory(manager), false);
    Filesystem::Win32RootDirectoryEnumerator roots;
    auto* files = new Filesystem::LfoFilesystemManagerImp(&roots);
    manager.addObject(files, false);
    {
        std::u16string inner;
        // This call receives inner, which the catalogue's directory is split from below, so it has
        // to come first.
        Filesystem::LfoFilesystemRef host = files->makeFromPath(u"T:\\", 0, inner);
        auto drive = std::make_shared<FileDrive>(image, total);
        Filesystem::RecoveryFilesystem catalogue(drive, host, host->getDirectoryEntry(Filesystem::splitPath(inner)));
        Catalogued kept(sectors * kSector);
        // One extent, given as first sector and sector count, covers the whole entry; its size in
        // bytes matches that count.
        catalogue.addDirectoryEntry(kept, u"kept", false, u"", u"", 0, {{kFrom, sectors}}, 0);
        catalogue.ensurePersistence();
        // The target starts 1024 sectors after the data ends, so source and target never overlap.
        // By default that is sector 2100224, and the data ends there at 4197376, 1024 sectors
        // before the end of the image.
        const std::int64_t to = kFrom + sectors + 1024;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            catalogue.moveExtent(kFrom, to, sectors);
            const auto moved = std::chrono::steady_clock::now() - start;
            // dd reads from the new place and writes to the old one, which holds the same bytes,
            // so the copy changes no content. Skip, seek and count are in bytes because of the
            // iflag and oflag settings, while bs still gives 1 MiB transfers.
            const std::string dd = "dd if='" + image.string() + "' of='" + image.string() +
                                   "' bs=1M iflag=skip_bytes,count_bytes oflag=seek_bytes conv=notrunc,fdatasync" +
                                   " skip=" + std::to_string(to * kSector) +
                                   " seek=" + std::to_string(kFrom * kSector) +
                                   " count=" + std::to_string(sectors * kSector) + " status=none";
            const auto ddStart = std::chrono::steady_clock::now();
            const int result = std::system(dd.c_str());
            const auto copied = std::chrono::steady_clock::now() - ddStart;
            // Replaces the measured time of the round, leaving out dd and the move back.
            state.SetIterationTime(std::chrono::duration<double>(moved).count());
            state.counters["preserve_MBps"] = megabytesPerSecond(sectors, moved);
            // A failed dd shows as 0 instead of a rate worked out from an aborted run.
            state.counters["dd_MBps"] = result == 0 ? megabytesPerSecond(sectors, copied) : 0.0;
            // Back where it was for the next round.
            catalogue.moveExtent(to, kFrom, sectors);
        }
        catalogue.deletePersistence();
    }
    // Runs after the inner block has released its references to the catalogue, host and drive, and
    // before the folder behind T: is removed.
    Platform::Machine::reset();
    fs::remove_all(folder);
}

// UseManualTime makes the library take the time given to SetIterationTime. With one iteration the
// counters, which are assigned and not summed, belong to that same round.
BENCHMARK(BM_MovePreservedData)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
