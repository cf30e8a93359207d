// Reads a 1 GiB disk image through the whole chain (whole-disk block device,
// physical drive, NT back-end over the platform's unbuffered handle) in
// 1 MiB pieces, beside "dd bs=1M" of the same file (buffered and direct) in
// the same run. The image lives in a scratch folder under /tmp that is
// removed at the end.
#include "Corvane/CorvaneMgr.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Platform/Machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

using namespace Tovra::Disk;

constexpr std::uint64_t kDiskBytes = 1ull << 30;
constexpr std::uint64_t kPieceSectors = 2048;

class Image {
public:
    Image()
    {
        char pattern[] = "/tmp/tovra-chain-bench-XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            folder_ = made;
            path_ = folder_ + "/disk.img";
            std::vector<char> piece(kPieceSectors * 512);
            std::mt19937 random(7);
            for (auto& b : piece)
                b = static_cast<char>(random());
            std::ofstream out(path_, std::ios::binary);
            for (std::uint64_t done = 0; done < kDiskBytes; done += piece.size())
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            Tovra::Platform::Machine machine;
            machine.addPhysicalDrive(0, path_);
            Tovra::Platform::Machine::install(machine);
        }
    }
    ~Image()
    {
        if (!folder_.empty())
            std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

Image& image()
{
    static Image instance;
    return instance;
}

void BM_DriveChainRead(benchmark::State& state)
{
    image();
    bool notFound = false;
    auto nt = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
    if (!nt) {
        state.SkipWithError("the image cannot be opened as a drive");
        return;
    }
    auto& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto drive = std::make_shared<DiskDriveNormal>(manager, DiskDriveAccessList{nt}, nullptr, nt, nt, nt, nullptr,
                                                   nt, nt, nt->getTotalSectors(), 0, 0, false);
    BlockDeviceDisk disk(manager, drive);
    void* buffer = ::mmap(nullptr, kPieceSectors * 512, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    for (auto _ : state) {
        for (std::uint64_t s = 0; s < kDiskBytes / 512; s += kPieceSectors) {
            disk.read(s, kPieceSectors, buffer, true);
            benchmark::DoNotOptimize(buffer);
        }
    }
    ::munmap(buffer, kPieceSectors * 512);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void dd(benchmark::State& state, const char* flags)
{
    const std::string command = "dd if='" + image().path() + "' of=/dev/null bs=1M " + flags + " status=none";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("dd failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void BM_DdBuffered(benchmark::State& state)
{
    dd(state, "");
}

void BM_DdDirect(benchmark::State& state)
{
    dd(state, "iflag=direct");
}

BENCHMARK(BM_DriveChainRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdBuffered)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DdDirect)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
