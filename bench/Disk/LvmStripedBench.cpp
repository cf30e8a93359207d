// Reads a 1 GiB LVM2 logical volume striped over two physical volumes
// (64 KiB stripes) through the logical-volume device in 1 MiB pieces,
// beside "dd bs=1M" of the same physical-volume ranges of the image in the
// same run. The volume group is written by the disk layer into a disk image
// in a scratch folder under /tmp that is removed at the end.
#include "Corvane/CorvaneMgr.h"
#include "Disk/Access/Nt/DiskDriveAccessNt.h"
#include "Disk/BlockDevice/BlockDeviceDisk.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/Drive/DiskDriveNormal.h"
#include "Disk/VolumeContainer/VolumeContainerLvm.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Platform/Machine.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

using namespace Tovra::Disk;

constexpr std::uint64_t kVolumeBytes = 1ull << 30;
constexpr std::uint64_t kExtentSectors = 8192;
constexpr std::uint64_t kPvSectors = kLvmPeStart + kVolumeBytes / 512 / 2 + kExtentSectors;
constexpr std::uint64_t kFirstPv = 2048;
constexpr std::uint64_t kPieceSectors = 2048;

class Group {
public:
    Group()
    {
        char pattern[] = "/tmp/tovra-lvm-bench-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made == nullptr)
            return;
        folder_ = made;
        path_ = folder_ + "/disk.img";
        std::vector<char> piece(kPieceSectors * 512);
        std::mt19937 random(7);
        for (auto& b : piece)
            b = static_cast<char>(random());
        {
            std::ofstream out(path_, std::ios::binary);
            for (std::uint64_t done = 0; done < (kFirstPv + 2 * kPvSectors) * 512; done += piece.size())
                out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        }
        Tovra::Platform::Machine machine;
        machine.addPhysicalDrive(0, path_);
        Tovra::Platform::Machine::install(machine);
        bool notFound = false;
        auto nt = DiskDriveAccessNt::make(u"\\\\.\\PhysicalDrive0", 0, 0, false, notFound);
        if (!nt)
            return;
        auto& manager = Corvane::CorvaneMgr::getStaticHandle();
        auto drive = std::make_shared<DiskDriveNormal>(manager, DiskDriveAccessList{nt}, nullptr, nt, nt, nt,
                                                       nullptr, nt, nt, nt->getTotalSectors(), 0, 0, false);
        auto disk = std::make_shared<BlockDeviceDisk>(manager, drive);
        LvmConfig config;
        config.initNew("benchvg", generateLvmUuid(), kExtentSectors);
        std::vector<LvmPhysicalVolume> volumes;
        for (std::uint64_t i = 0; i < 2; ++i) {
            auto window = std::make_shared<BlockDeviceSingleExtent>(manager, disk, kFirstPv + i * kPvSectors,
                                                                    kPvSectors);
            auto node = std::make_shared<PartitionNodeGeneric>(window, PartitionNodeRole::LvmPhysicalVolume,
                                                               PartitionNodeFormat::LvmPhysicalVolume, false, false,
                                                               false, "pv");
            LvmPhysicalVolume pv(node, nullptr);
            if (!pv.create(config))
                return;
            volumes.push_back(pv);
            starts_.push_back((kFirstPv + i * kPvSectors + kLvmPeStart) * 512);
        }
        LvmConfig::Node& lv = config.vg()["logical_volumes"]["striped"];
        lv["id"].setString(formatLvmUuid(generateLvmUuid()));
        lv["status"].setString("READ").appendString("WRITE").appendString("VISIBLE");
        lv["segment_count"].setNumber(1);
        LvmConfig::Node& segment = lv["segment1"];
        segment["start_extent"].setNumber(0);
        segment["extent_count"].setNumber(kVolumeBytes / 512 / kExtentSectors);
        segment["type"].setString("striped");
        segment["stripe_count"].setNumber(2);
        segment["stripe_size"].setNumber(128);
        segment["stripes"].setString("pv0").appendNumber(0).appendString("pv1").appendNumber(0);
        group_ = std::make_unique<VolumeContainerLvm>(events_, config, volumes, 0);
    }
    ~Group()
    {
        group_.reset();
        if (!folder_.empty())
            std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    const std::vector<std::uint64_t>& starts() const { return starts_; }
    VolumeContainerLvm* group() const { return group_.get(); }

private:
    std::string folder_;
    std::string path_;
    std::vector<std::uint64_t> starts_;
    VolumeEventManager events_;
    std::unique_ptr<VolumeContainerLvm> group_;
};

Group& group()
{
    static Group instance;
    return instance;
}

void BM_LvmStripedRead(benchmark::State& state)
{
    VolumeContainerLvm* lvm = group().group();
    if (lvm == nullptr || lvm->getLogicalVolumeCount() != 1) {
        state.SkipWithError("the volume group could not be made");
        return;
    }
    const std::shared_ptr<BlockDevice> device = lvm->getLogicalVolumes().front().getNode()->getBlockDevice();
    void* buffer = ::mmap(nullptr, kPieceSectors * 512, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    for (auto _ : state) {
        for (std::uint64_t s = 0; s < kVolumeBytes / 512; s += kPieceSectors) {
            device->read(s, kPieceSectors, buffer, true);
            benchmark::DoNotOptimize(buffer);
        }
    }
    ::munmap(buffer, kPieceSectors * 512);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVolumeBytes));
}

// dd of both stripes' ranges, one after the other.
void BM_LvmStripedDdOfPvRanges(benchmark::State& state)
{
    if (group().starts().size() != 2) {
        state.SkipWithError("the volume group could not be made");
        return;
    }
    std::string command;
    for (const std::uint64_t start : group().starts())
        command += "dd if='" + group().path() + "' of=/dev/null bs=1M iflag=skip_bytes,count_bytes skip=" +
                   std::to_string(start) + " count=" + std::to_string(kVolumeBytes / 2) + " status=none && ";
    command += "true";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("dd failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kVolumeBytes));
}

BENCHMARK(BM_LvmStripedRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LvmStripedDdOfPvRanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
