// Reads of a 64 MiB memory disk through a partition window and the whole-disk
// device, with and without a block cache on the drive: sequential 64 KiB
// pieces (every one a miss the first time) and random 4 KiB pieces within
// what the cache holds.
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Tovra::Disk;

constexpr std::uint64_t kSectors = 64 * 2048;

class MemoryDisk : public VirtualDisk {
public:
    MemoryDisk() : bytes_(kSectors * 512, 0x5A) {}
    XVirtualDiskErrorRef open(const std::string&, std::int32_t, const std::string*) override { return {}; }
    XVirtualDiskErrorRef close() override { return {}; }
    std::int32_t getVirtualDiskType() const override { return kMemory; }
    XVirtualDiskErrorRef readDevice(std::uint64_t first, std::uint64_t count, void* buffer) override
    {
        std::memcpy(buffer, bytes_.data() + first * 512, count * 512);
        return {};
    }
    XVirtualDiskErrorRef writeDevice(std::uint64_t first, std::uint64_t count, const void* buffer) override
    {
        std::memcpy(bytes_.data() + first * 512, buffer, count * 512);
        return {};
    }
    std::uint64_t getTotalSectors() const override { return kSectors; }
    std::uint64_t getPreferredBlockCount() const override { return 128; }
    std::uint64_t getBytesPerSector() const override { return 512; }
    std::uint64_t getCylinders() const override { return kSectors / 16065; }
    std::uint64_t getHeads() const override { return 255; }
    std::uint64_t getSectorsPerTrack() const override { return 63; }
    std::string describe() const override { return "bench"; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct Chain {
    explicit Chain(bool cached)
        : controller(Corvane::CorvaneMgr::getStaticHandle(), 64ull * 1024 * 1024),
          drive(std::make_shared<DiskDriveVirtual>(std::make_unique<MemoryDisk>(), 60, std::nullopt, std::nullopt)),
          disk(std::make_shared<BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive)),
          window(Corvane::CorvaneMgr::getStaticHandle(), disk, 2048, kSectors - 2048)
    {
        if (cached) {
            controller.setCache(drive.get(), 50, -1);
        }
    }
    ~Chain() { controller.removeCache(drive.get()); }

    CacheController controller;
    std::shared_ptr<DiskDriveVirtual> drive;
    std::shared_ptr<BlockDeviceDisk> disk;
    BlockDeviceSingleExtent window;
};

void sequential(benchmark::State& state)
{
    Chain chain(state.range(0) != 0);
    std::vector<std::uint8_t> buffer(128 * 512);
    std::uint64_t block = 0;
    for (auto _ : state) {
        chain.window.read(block, 128, buffer.data());
        block = (block + 128) % (chain.window.getBlockCount() - 128);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 128 * 512);
}

void random(benchmark::State& state)
{
    Chain chain(state.range(0) != 0);
    std::vector<std::uint8_t> buffer(8 * 512);
    std::mt19937_64 generator(1);
    // Within 16 MiB, which the cache holds.
    std::uniform_int_distribution<std::uint64_t> pick(0, 32 * 1024 - 8);
    for (auto _ : state) {
        chain.window.read(pick(generator), 8, buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 8 * 512);
}

BENCHMARK(sequential)->Arg(0)->Arg(1)->ArgName("cached");
BENCHMARK(random)->Arg(0)->Arg(1)->ArgName("cached");

} // namespace
