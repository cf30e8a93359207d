// Sequential transfers through a 1 GiB dynamic VHD and a monolithicSparse
// VMDK, beside "qemu-img convert -O raw" of the same file, in one run.
// The files live in a scratch folder under /tmp that is removed at the end.
#include "Disk/VirtualDisk/Vhd/VhdFile.h"
#include "Disk/VirtualDisk/Vmdk/VmdkFile.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Tovra::Disk;

constexpr std::uint64_t kDiskBytes = 1ull << 30;
constexpr std::uint64_t kChunkSectors = 2048; // 1 MiB per transfer

class Scratch {
public:
    Scratch()
    {
        char pattern[] = "/tmp/tovra-bench-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            folder_ = made;
    }
    ~Scratch()
    {
        if (!folder_.empty())
            std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    std::string file(const char* name) const { return folder_ + "/" + name; }

private:
    std::string folder_;
};

Scratch& scratch()
{
    static Scratch folder;
    return folder;
}

const std::vector<std::uint8_t>& chunk()
{
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> bytes(kChunkSectors * 512);
        std::mt19937 random(1);
        for (auto& b : bytes)
            b = static_cast<std::uint8_t>(random() | 1);
        return bytes;
    }();
    return data;
}

template <class Disk>
void writeWhole(Disk& disk)
{
    for (std::uint64_t s = 0; s < kDiskBytes / 512; s += kChunkSectors)
        disk.write(s, kChunkSectors, chunk().data());
}

template <class Disk>
void readWhole(Disk& disk)
{
    std::vector<std::uint8_t> buffer(kChunkSectors * 512);
    for (std::uint64_t s = 0; s < kDiskBytes / 512; s += kChunkSectors) {
        disk.read(s, kChunkSectors, buffer.data());
        benchmark::DoNotOptimize(buffer.data());
    }
}

void qemuConvert(benchmark::State& state, const char* format, const char* name)
{
    const std::string raw = scratch().file("out.raw");
    for (auto _ : state) {
        const std::string command = "qemu-img convert -f " + std::string(format) + " -O raw '" +
                                    scratch().file(name) + "' '" + raw + "'";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("qemu-img convert failed (is qemu-img installed?)");
            break;
        }
        std::remove(raw.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void BM_VhdDynamicWrite(benchmark::State& state)
{
    const std::string path = scratch().file("disk.vhd");
    for (auto _ : state) {
        std::remove(path.c_str());
        VhdFile vhd;
        vhd.create(path, {kDiskBytes / 512, true});
        writeWhole(vhd);
        vhd.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void BM_VhdDynamicRead(benchmark::State& state)
{
    VhdFile vhd;
    vhd.open(scratch().file("disk.vhd"), false);
    for (auto _ : state)
        readWhole(vhd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void BM_VhdDynamicQemuConvert(benchmark::State& state)
{
    qemuConvert(state, "vpc", "disk.vhd");
}

void BM_VmdkSparseWrite(benchmark::State& state)
{
    const std::string path = scratch().file("disk.vmdk");
    for (auto _ : state) {
        std::remove(path.c_str());
        VmdkFile vmdk;
        vmdk.create(path, {kDiskBytes / 512, "monolithicSparse", 4, "ide"});
        writeWhole(vmdk);
        vmdk.close();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void BM_VmdkSparseRead(benchmark::State& state)
{
    VmdkFile vmdk;
    vmdk.open(scratch().file("disk.vmdk"), false);
    for (auto _ : state)
        readWhole(vmdk);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDiskBytes));
}

void BM_VmdkSparseQemuConvert(benchmark::State& state)
{
    qemuConvert(state, "vmdk", "disk.vmdk");
}

// In this order: each read and convert uses the file the write before made.
BENCHMARK(BM_VhdDynamicWrite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VhdDynamicRead)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VhdDynamicQemuConvert)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmdkSparseWrite)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmdkSparseRead)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VmdkSparseQemuConvert)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
