// A run given its operation by switches meets the checks of the same
// operation chosen in the menus: a copy onto its own source disk, a
// partition copied onto itself, a partition restore onto the partition that
// holds its image (a whole-disk restore moves the image aside first), and a
// copy onto a disk of the source's dynamic disk group, on a BIOS machine
// and on a UEFI one. Each is refused with the
// pickers' message and exit code 1, every disk's bytes as they were, its
// table and volumes passing their checkers.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A firmware folder of a UEFI machine: an empty boot order.
std::string uefiMachine(const fs::path& folder)
{
    fs::create_directories(folder);
    writeFile(folder / "BootOrder-8be4df61-93ca-11d2-aa0d-00e098032b8c", std::string("\x07\0\0\0", 4));
    return "firmware \"" + folder.string() + "\"\n";
}

struct Refusal {
    const char* name;
    const char* clone;
    const char* message;
};

class SwitchDestinations : public MbrSourceRun, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        if (IsSkipped())
            return;
        // Disk 2: one FAT32 partition, which holds the image.
        const fs::path part = folder_.makeImage("part.img", 48u << 20);
        if (!shellOk("mkfs.fat -F 32 -s 1 " + quoted(part) + " >/dev/null 2>&1"))
            GTEST_SKIP() << "mkfs.fat is not available";
        makeOnePartitionDisk("host.img", 50u << 20, part, 2048, "c");
        describe({path("source.img").string(), path("host.img").string()},
                 GetParam() ? uefiMachine(path("fw")) : std::string());
    }

    // Both disks' tables and the volumes they hold still pass their checks.
    void expectDisksValid()
    {
        expectTableValid(path("source.img"), false);
        expectTableValid(path("host.img"), false);
        std::string out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(partitionFile(path("host.img"), 0, "hostpart.img")) + " 2>&1", &out))
            << out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(partitionFile(path("source.img"), 0, "sourcepart.img")) + " 2>&1",
                            &out))
            << out;
    }
};

TEST_P(SwitchDestinations, ADestinationTheMenusDoNotOfferIsRefusedBeforeAnythingIsWritten)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=2:1:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const Refusal refusals[] = {
        {"a disk copied onto itself", "-clone,mode=copy,src=1,dst=1", "Invalid destination drive"},
        {"a partition copied onto itself", "-clone,mode=pcopy,src=1:1,dst=1:1", "Source and target partition identical"},
        {"a partition restore onto the partition holding its image", "-clone,mode=pload,src=2:1:\\a.tov:1,dst=2:1",
         "Source image file on target partition"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const std::string source = contentDigest(path("source.img"));
        const std::string host = contentDigest(path("host.img"));
        const ProgramResult result = program({"-sure", r.clone});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(has(result.output, std::string("ABORT: ")) && has(result.output, r.message)) << result.output;
        EXPECT_EQ(contentDigest(path("source.img")), source);
        EXPECT_EQ(contentDigest(path("host.img")), host);
        expectDisksValid();
    }
    // The image the refused runs would have overwritten still restores.
    const ProgramResult check = program({"-chkimg,2:1:\\a.tov"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Machines, SwitchDestinations, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Uefi" : "Bios"; });

// Two disks of one dynamic disk group hold one volume container: a copy of
// one onto the other is refused, the group's disks as they were.
class SwitchDestinationsOfAGroup : public ImagingRun {};

TEST_F(SwitchDestinationsOfAGroup, ACopyOntoADiskOfTheSourcesGroupIsRefused)
{
    const fs::path data = TOVRA_LDM_TEST_DATA;
    if (data.empty() || !fs::exists(data / "ldm-data.tar.xz") || !toolAvailable("xz"))
        GTEST_SKIP() << "the real dynamic disks (shared/testdata/ldm/ldm-data.tar.xz) are not above the source tree";
    const ProgramResult unpacked = runTool({"tar", "xJf", (data / "ldm-data.tar.xz").string(), "-C",
                                            folder_.path().string(), "ldm-2003r2-spanned-1.img",
                                            "ldm-2003r2-spanned-2.img"});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.output;
    for (const bool uefi : {false, true}) {
        SCOPED_TRACE(uefi ? "UEFI machine" : "BIOS machine");
        describe({path("ldm-2003r2-spanned-1.img").string(), path("ldm-2003r2-spanned-2.img").string()},
                 uefi ? uefiMachine(path("fw")) : std::string());
        const std::string first = sha256(path("ldm-2003r2-spanned-1.img"));
        const std::string second = sha256(path("ldm-2003r2-spanned-2.img"));
        const ProgramResult result = program({"-sure", "-clone,mode=copy,src=1,dst=2"});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(has(result.output, "ABORT: ") && has(result.output, "Invalid destination drive")) << result.output;
        EXPECT_EQ(sha256(path("ldm-2003r2-spanned-1.img")), first);
        EXPECT_EQ(sha256(path("ldm-2003r2-spanned-2.img")), second);
    }
}

} // namespace
} // namespace Tovra::Testing
