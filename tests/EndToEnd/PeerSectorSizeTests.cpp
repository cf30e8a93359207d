// The peer link with a secondary whose disk has 4096-byte sectors (machine
// description sector=4096): a primary of 512- or 4096-byte sectors captures
// onto the secondary's volume, restores and copies onto the secondary's
// disk, and captures that disk back onto a disk of its own; each result is
// proved as a local one is (SectorDisks.h).
#include "PeerScenario.h"
#include "SectorDisks.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

using Layout = SectorDiskRun::Layout;
constexpr std::uint64_t kMib = SectorDiskRun::kMib;

class PeerSectorSizes : public SectorDiskRun {
protected:
    void SetUp() override
    {
        SectorDiskRun::SetUp();
        if (IsSkipped())
            return;
        if (!makePeerFolders(folder_.path()))
            GTEST_SKIP() << "no private network namespace can be had here";
    }

    // The primary's disks 1 and 2 and the secondary's disk (100 to the
    // primary), each with its sector size.
    void describePeers(std::uint64_t primary, std::uint64_t back, std::uint64_t secondary)
    {
        folder_.write("A/m.txt",
                      diskLine(0, "primary.img", primary) + diskLine(1, "back.img", back) + "volume C: dir=.\n");
        folder_.write("B/m.txt", diskLine(0, "secondary.img", secondary) + "volume C: dir=.\n");
    }

    // Runs the steps in their own namespace; false (the test skipped) when
    // its network cannot be set up.
    bool scenario(const std::string& text, const std::vector<std::string>& environment = {})
    {
        folder_.write("driver.sh", std::string(kPeerPrologue) + kPeerSteps + text);
        const ProgramResult result = runPeerDriver(folder_.file("driver.sh"), folder_.path(), environment);
        if (result.exitCode == 90) {
            skipReason_ = "the namespace's network cannot be set up: " + result.output;
            return false;
        }
        return true;
    }
    std::string read(const std::string& name) const { return folder_.exists(name) ? folder_.read(name) : ""; }
    int rc(const std::string& name) const { return read(name).empty() ? -1 : std::atoi(read(name).c_str()); }

    // Both ends of the step ended with 0, with no sanitizer's report.
    void expectStepDone(const std::string& step)
    {
        SCOPED_TRACE(step);
        EXPECT_EQ(rc(step + ".master.rc"), 0) << read(step + ".master.out");
        EXPECT_EQ(rc(step + ".slave.rc"), 0) << read(step + ".slave.out");
        for (const char* end : {".master.out", ".slave.out"})
            EXPECT_EQ(read(step + end).find("Sanitizer"), std::string::npos) << read(step + end);
    }

    std::string skipReason_;
};

// 512-byte sectors: FAT16, FAT32 and a raw partition whose length is no
// whole number of 4096-byte sectors (NTFS keeps its sector size: below).
const Layout kFrom512{
    512,
    {{Kind::Fat16, 1 * kMib, 24 * kMib}, {Kind::Unknown, 26 * kMib, 2051 * 512}, {Kind::Fat32, 28 * kMib, 34 * kMib}}};

const Layout& kFrom4096 = kFat16NtfsRawOf4096;

// Over the link onto the secondary's disk of 4096-byte sectors and back: a
// capture of the primary's disk onto the secondary's volume, its restore
// onto the secondary's disk, a disk copy onto it, and a capture of that
// disk restored onto the primary's second disk (of 4096-byte sectors).
TEST_F(PeerSectorSizes, CaptureRestoreAndCopyOntoASecondaryOf4096ByteSectors)
{
    for (const Layout* layout : {&kFrom512, &kFrom4096}) {
        SCOPED_TRACE("primary of " + number(layout->sector) + "-byte sectors");
        for (const char* image :
             {"primary.img", "back.img", "secondary.img", "restored.img", "copied.img", "B/a.tov", "B/b.tov"})
            fs::remove(path(image));
        makeGptDisk("primary.img", *layout);
        ASSERT_FALSE(HasFatalFailure());
        folder_.makeImage("back.img", kDiskBytes);
        folder_.makeImage("secondary.img", kDiskBytes);
        describePeers(layout->sector, 4096, 4096);
        const std::string before = contentDigest(path("primary.img"));
        if (!scenario(R"SH(
step capture '-clone,mode=create,src=1,dst=C:\a.tov'
step restore '-clone,mode=load,src=C:\a.tov,dst=100'
mv secondary.img restored.img; truncate -s 64M secondary.img
step copy '-clone,mode=copy,src=1,dst=100'
cp secondary.img copied.img
step back '-clone,mode=create,src=100,dst=C:\b.tov'
step backload '-clone,mode=load,src=C:\b.tov,dst=2'
)SH"))
            GTEST_SKIP() << skipReason_;
        for (const char* step : {"capture", "restore", "copy", "back", "backload"})
            expectStepDone(step);
        EXPECT_TRUE(folder_.exists("B/a.tov")) << "the image lies on the secondary";
        EXPECT_FALSE(folder_.exists("A/a.tov"));
        for (const char* disk : {"restored.img", "copied.img", "back.img"}) {
            SCOPED_TRACE(disk);
            expectDestination(path(disk), *layout, path("primary.img"), 4096);
        }
        EXPECT_EQ(contentDigest(path("primary.img")), before) << "the source disk was written to";
    }
}

// An NTFS volume of 512-byte sectors is not rebuilt at 4096: the copy onto
// the secondary's disk is refused with both sizes named before a sector of
// it is written.
TEST_F(PeerSectorSizes, ACopyNoDriverRebuildsIsRefusedBeforeTheSecondarysDiskIsWritten)
{
    makeGptDisk("primary.img", {512, {{Kind::Fat16, 1 * kMib, 16 * kMib}, {Kind::Ntfs, 18 * kMib, 16 * kMib}}});
    ASSERT_FALSE(HasFatalFailure());
    folder_.makeImage("back.img", kDiskBytes);
    writeFile(path("secondary.img"), randomBytes(kDiskBytes, 77));
    describePeers(512, 512, 4096);
    const std::string before = contentDigest(path("secondary.img"));
    if (!scenario("step copy '-clone,mode=copy,src=1,dst=100'\n"))
        GTEST_SKIP() << skipReason_;
    EXPECT_EQ(rc("copy.master.rc"), 1) << read("copy.master.out");
    EXPECT_NE(read("copy.master.out").find("from 512-byte to 4096-byte sectors"), std::string::npos)
        << read("copy.master.out");
    EXPECT_EQ(read("copy.slave.out").find("Sanitizer"), std::string::npos) << read("copy.slave.out");
    EXPECT_EQ(contentDigest(path("secondary.img")), before) << "the secondary's disk was written to";
}

} // namespace
} // namespace Tovra::Testing
