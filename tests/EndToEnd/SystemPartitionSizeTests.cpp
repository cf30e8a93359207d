// A GPT disk as a Windows machine has it (EFI system partition in FAT32
// made with mkfs.fat, Microsoft reserved, NTFS data, NTFS recovery) with a
// BIOS boot partition besides, restored and copied onto a disk four times
// its size. The reserved and BIOS boot partitions keep their sizes and
// bytes; the partitions a file-level driver copies share the free space in
// proportion to their source sizes; every filesystem checks clean. The
// product's boot partition ("-VIRIRIZUZ-") first on an MBR disk keeps its
// source size on a disk copy while the partition after it grows.
#include "ImagingRun.h"

#include <cmath>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kSectorsPerMib = kMib / kSector;

class SystemPartitionSizes : public ImagingRun {
protected:
    static constexpr std::uint64_t kDiskMib = 256;

    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        disk_ = {true,
                 kDiskMib * kMib,
                 "label: gpt\n"
                 "start=2048, size=131072, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\n"
                 "start=133120, size=32768, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\n"
                 "start=165888, size=262144, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n"
                 "start=428032, size=65536, type=DE94BBA4-06D1-4D40-A16A-BFD50179D6AC\n"
                 "start=493568, size=2048, type=21686148-6449-6E6F-744E-656564454649\n",
                 {{Kind::Fat32, 2048, 131072, {{"BOOTX64.EFI", randomBytes(400000, 31)}}},
                  {Kind::Unknown, 133120, 32768, {}},
                  {Kind::Ntfs, 165888, 262144, {{"data.bin", randomBytes(6000000, 32)}}},
                  {Kind::Ntfs, 428032, 65536, {{"winre.wim", randomBytes(2000000, 33)}}},
                  {Kind::Unknown, 493568, 2048, {}}}};
        makeDisk("source.img", disk_);
    }

    Disk disk_;
};

TEST_F(SystemPartitionSizes, ReservedAndBiosBootKeepTheirSizesTheOthersGrowInProportion)
{
    struct Case {
        const char* name;
        bool restore;
    };
    const Case cases[] = {{"restore", true}, {"copy", false}};
    const std::string sourceBefore = contentDigest(path("source.img"));
    // Slots 2 (reserved) and 5 (BIOS boot) are sector copies.
    const bool keeps[] = {false, true, false, false, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(path("destination.img"));
        fs::remove(path("a.tov"));
        const fs::path destination = folder_.makeImage("destination.img", 4 * kDiskMib * kMib);
        describe({path("source.img").string(), destination.string()});
        if (c.restore) {
            const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
            ASSERT_EQ(capture.exitCode, 0) << capture.output;
        }
        const ProgramResult run = program({c.restore ? "-clone,mode=load,src=C:\\a.tov,dst=2" : "-clone,mode=copy,src=1,dst=2"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        expectTableValid(destination, true);
        const auto got = rows(destination);
        const std::string table = runTool({"sgdisk", "-p", destination.string()}).output;
        ASSERT_EQ(got.size(), disk_.partitions.size()) << table;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE("slot " + std::to_string(i + 1));
            const Partition& p = disk_.partitions[i];
            if (keeps[i]) {
                EXPECT_EQ(got[i].second, p.sectors) << table;
            } else {
                ratios.push_back(static_cast<double>(got[i].second) / static_cast<double>(p.sectors));
                EXPECT_GT(ratios.back(), 3.0) << table;
            }
            expectPartition(destination, got[i].first, got[i].second, p, path("source.img"));
        }
        // Each ratio within 2 MiB (the last steps and the end rounding) of
        // the first one's.
        const double first = static_cast<double>(disk_.partitions[0].sectors);
        for (std::size_t i = 0, r = 0; i < got.size(); ++i) {
            if (keeps[i])
                continue;
            const double own = static_cast<double>(disk_.partitions[i].sectors);
            EXPECT_LE(std::fabs(ratios[r] - ratios[0]), 2.0 * kSectorsPerMib / own + 2.0 * kSectorsPerMib / first)
                << "slot " << i + 1 << '\n' << table;
            ++r;
        }
    }
    EXPECT_EQ(contentDigest(path("source.img")), sourceBefore) << "the source disk was written to";
}

using BootPartitionSize = ImagingRun;

TEST_F(BootPartitionSize, DiskCopyKeepsTheBootPartitionWithinItsSourceSize)
{
    const File file{"HELLO.TXT", "a file\n"};
    const Partition boot{Kind::Fat16, 2048, 40960, {file}};
    const Partition data{Kind::Fat16, 43008, 81920, {file}};
    const fs::path source = folder_.makeImage("source.img", 64 * kMib);
    ASSERT_EQ(runTool({"sfdisk", "-q", source.string()},
                      "label: dos\nstart=2048, size=40960, type=6\nstart=43008, size=81920, type=6\n")
                  .exitCode,
              0);
    writeFile(path(file.name), file.data);
    for (const auto& [p, label] : {std::pair{boot, "-VIRIRIZUZ-"}, std::pair{data, "DATA"}}) {
        const fs::path part = folder_.makeImage("part.img", p.sectors * kSector);
        std::string out;
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -n " + std::string(label) + " -h " + std::to_string(p.start) + " " +
                                quoted(part) + " >/dev/null && mcopy -i " + quoted(part) + " " +
                                quoted(path(file.name)) + " ::/",
                            &out))
            << out;
        copySectors(part, 0, source, p.start, p.sectors);
        fs::remove(part);
    }
    const fs::path destination = folder_.makeImage("destination.img", 4 * 64 * kMib);
    describe({source.string(), destination.string()});
    const ProgramResult run = program({"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectTableValid(destination, false);
    const auto got = rows(destination);
    const std::string table = runTool({"sfdisk", "-d", destination.string()}).output;
    ASSERT_EQ(got.size(), 2u) << table;
    // Its end aligned down within the source's: at most one MiB less.
    EXPECT_LE(got[0].second, boot.sectors) << table;
    EXPECT_GE(got[0].second, boot.sectors - kSectorsPerMib) << table;
    EXPECT_GT(got[1].second, 3 * data.sectors) << table;
    expectPartition(destination, got[0].first, got[0].second, boot, source);
    expectPartition(destination, got[1].first, got[1].second, data, source);
}

} // namespace
} // namespace Tovra::Testing
