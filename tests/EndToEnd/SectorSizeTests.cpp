// GPT disks copied and restored between disks of 512-byte and 4096-byte
// sectors (machine description sector=4096): every partition keeps its
// byte offset and length, FAT and NTFS volumes are rebuilt at the
// destination's sector size, and what cannot be is refused before anything
// is written. A disk of 4096-byte sectors is partitioned and checked
// through a loop device of that sector size (sfdisk, sgdisk -v); volumes
// are proved with fsck.fat -n, ntfsfix -n and a comparison of every file.
#include "SectorDisks.h"

#include <functional>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

using Layout = SectorDiskRun::Layout;
constexpr std::uint64_t kMib = SectorDiskRun::kMib;

class SectorSizes : public SectorDiskRun {
protected:
    // Machine description: source and destination with their sector sizes.
    void describeDisks(std::uint64_t sourceSector, std::uint64_t destinationSector)
    {
        folder_.write("machine.txt", diskLine(0, "source.img", sourceSector) +
                                         diskLine(1, "destination.img", destinationSector) + "volume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    // Each way onto a destination of sector size d: the disk copy and the
    // image restore (through a capture), each onto a fresh destination,
    // blank or of random bytes that must stay as they are; check judges the
    // run. The source is never written.
    void eachWay(const Layout& source, std::uint64_t d, bool random,
                 const std::function<void(const ProgramResult&)>& check, const std::string& mode = {},
                 bool restores = true)
    {
        makeGptDisk("source.img", source);
        ASSERT_FALSE(HasFatalFailure());
        const std::string sourceBefore = contentDigest(path("source.img"));
        for (const bool restore : {false, true}) {
            if (restore && !restores)
                continue;
            SCOPED_TRACE(restore ? "image restore" : "disk copy");
            fs::remove(path("destination.img"));
            fs::remove(path("a.tov"));
            const fs::path destination = folder_.makeImage("destination.img", kDiskBytes);
            if (random)
                writeFile(destination, randomBytes(kDiskBytes, 77));
            describeDisks(source.sector, d);
            if (restore) {
                std::vector<std::string> switches{"-clone,mode=create,src=1,dst=C:\\a.tov"};
                if (!mode.empty())
                    switches.insert(switches.begin(), mode);
                const ProgramResult capture = program(switches);
                ASSERT_EQ(capture.exitCode, 0) << capture.output;
            }
            const std::string before = contentDigest(destination);
            std::vector<std::string> switches{restore ? "-clone,mode=load,src=C:\\a.tov,dst=2"
                                                      : "-clone,mode=copy,src=1,dst=2"};
            if (!mode.empty() && !restore)
                switches.insert(switches.begin(), mode);
            const ProgramResult run = program(switches);
            check(run);
            if (random) {
                EXPECT_EQ(contentDigest(destination), before) << "the destination was written to";
            }
        }
        EXPECT_EQ(contentDigest(path("source.img")), sourceBefore) << "the source disk was written to";
    }

    // A disk copy and an image restore onto a blank destination of sector size d.
    void copyAndRestore(const Layout& source, std::uint64_t d)
    {
        eachWay(source, d, false, [&](const ProgramResult& run) {
            ASSERT_EQ(run.exitCode, 0) << run.output;
            expectDestination(path("destination.img"), source, path("source.img"), d);
        });
    }

    // The disk copy and the image restore are refused with both sector
    // sizes named, and the destination is left as it was.
    // With mode, a switch of the copy and of the capture.
    void expectRefused(const Layout& source, std::uint64_t d, const std::string& mode = {}, bool restores = true)
    {
        const std::string sizes = "from " + number(source.sector) + "-byte to " + number(d) + "-byte sectors";
        eachWay(
            source, d, true,
            [&](const ProgramResult& run) {
                EXPECT_EQ(run.exitCode, 1) << run.output;
                EXPECT_NE(run.output.find(sizes), std::string::npos) << run.output;
            },
            mode, restores);
    }
};

// 512-byte sectors: FAT32, a raw partition whose length is no whole number
// of 4096-byte sectors, FAT16.
const Layout kFrom512{512,
                      {{Kind::Fat32, 1 * kMib, 34 * kMib},
                       {Kind::Unknown, 36 * kMib, 2051 * 512},
                       {Kind::Fat16, 38 * kMib, 24 * kMib}}};

const Layout& kFrom4096 = kFat16NtfsRawOf4096;

TEST_F(SectorSizes, From512To4096)
{
    copyAndRestore(kFrom512, 4096);
}

TEST_F(SectorSizes, From4096To512)
{
    copyAndRestore(kFrom4096, 512);
}

TEST_F(SectorSizes, From4096To4096)
{
    copyAndRestore(kFrom4096, 4096);
}

// What no driver rebuilds at the other sector size: an NTFS volume of
// 512-byte sectors on a disk of 4096-byte sectors, a FAT32 volume of
// 4096-byte sectors (copied sector by sector) on a disk of 512-byte sectors.
TEST_F(SectorSizes, VolumesThatKeepTheirSectorSizeAreRefused)
{
    {
        SCOPED_TRACE("NTFS 512 to 4096");
        expectRefused({512, {{Kind::Fat16, 1 * kMib, 16 * kMib}, {Kind::Ntfs, 18 * kMib, 16 * kMib}}}, 4096);
    }
    {
        SCOPED_TRACE("FAT32 4096 to 512");
        expectRefused({4096, {{Kind::Fat32, 1 * kMib, 40 * kMib, false}}}, 512);
    }
}

// Sectors of the disk copied as they lie, asked for: a raw disk copy and
// a boot track (a raw image keeps no sector size, and an image's boot
// track is left out of its restore: neither restore is part of this).
TEST_F(SectorSizes, RawDiskAndBootTrackAreRefused)
{
    for (const bool raw : {true, false}) {
        SCOPED_TRACE(raw ? "-IR" : "-IB");
        expectRefused({512, {{Kind::Fat16, 1 * kMib, 16 * kMib}}}, 4096, raw ? "-IR" : "-IB", false);
    }
}

} // namespace
} // namespace Tovra::Testing
