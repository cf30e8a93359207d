// One operation of each kind run by switches and chosen from the menus on an
// X server of the test's own: the two roads refuse a destination too small
// with the same message, and leave the same result, the destination's
// table and partitions byte for byte, or an image that passes its check; a
// FAT16 volume grown to its largest under -F64 gets one size by either.
#include "ImagingRun.h"
#include "MenuScreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1u << 20;
// The Error requester's place, where both roads' refusals of a disk too
// small show.
constexpr const char* kRequester = "340x110+135+105";

// The menu road: "=text" is typed, "~key" is a key that changes nothing on
// the screen, anything else a key that does; the screen settles after the
// last.
struct Road {
    const char* name;
    std::vector<std::string> switches;
    std::vector<std::string> menu;
    const char* destination = nullptr; // the disk file whose table and partitions are compared
    const char* image = nullptr;       // the image made and checked (the menu road's in its own name)
    const char* menuImage = nullptr;
};

// Disks: 1 the source, one FAT32 partition with files; 2 too small for it;
// 3 and 4 blank; 5 and 6 with a partition too small and one large enough.
// The pickers offer disks 3 and 4 for a partition once the roads before
// have given them one.
const Road kRoads[] = {
    {"DiskCapture",
     {"-clone,mode=create,src=1,dst=C:\\sw.TOV"},
     {"l", "d", "i", "Return", "=mn", "Return", "n", "y"}, // n: the compression question
     nullptr,
     "sw.TOV",
     "mn.TOV"},
    {"DiskRestore",
     {"-clone,mode=load,src=C:\\cap.TOV,dst=3"},
     {"l", "d", "f", "=cap.TOV", "Return", "Down", "Down", "Return", "alt+o", "y"},
     "disk2.img"},
    {"DiskCopy",
     {"-clone,mode=copy,src=1,dst=4"},
     {"l", "d", "d", "Return", "Down", "Down", "Return", "alt+o", "y"},
     "disk3.img"},
    {"PartitionCapture",
     {"-clone,mode=pcreate,src=1:1,dst=C:\\psw.TOV"},
     {"l", "p", "i", "Return", "alt+o", "=pmn", "Return", "n", "y"},
     nullptr,
     "psw.TOV",
     "pmn.TOV"},
    {"PartitionRestore",
     {"-clone,mode=pload,src=C:\\pcap.TOV:1,dst=5:2"},
     {"l", "p", "f", "=pcap.TOV", "Return", "alt+o", "Down", "Down", "Down", "Return", "alt+o", "y"},
     "disk4.img"},
    {"PartitionCopy",
     {"-clone,mode=pcopy,src=1:1,dst=6:2"},
     {"l", "p", "p", "Return", "alt+o", "Down", "Down", "Down", "Return", "alt+o", "y"},
     "disk5.img"},
    {"ImageCheck", {"-chkimg,C:\\cap.TOV"}, {"l", "c", "i", "=cap.TOV", "Return", "y"}, nullptr},
};

class SwitchAndMenuRoads : public MenuScreen {
protected:
    // The machine of six disks, its pristine destinations kept aside, and
    // the disk's and its partition's images made by switches.
    void makeRoadMachine()
    {
        const fs::path source = folder_.makeImage("disk0.img", 64 * kMiB);
        writeFile(folder_.file("a.bin"), randomBytes(12000000, 7));
        folder_.write("b.txt", "the second file\n");
        const std::string disk = source.string();
        ASSERT_TRUE(shellOk("printf '2048,,c\\n' | sfdisk -q " + disk +
                            " && mkfs.fat -F 32 -s 1 -i 1234abcd --offset 2048 " + disk +
                            " 64512 >/dev/null && mcopy -i " + disk + "@@1M " + quoted(folder_.file("a.bin")) +
                            " ::A.BIN && mcopy -i " + disk + "@@1M " + quoted(folder_.file("b.txt")) + " ::B.TXT"));
        folder_.makeImage("disk1.img", 8 * kMiB);
        for (const char* name : {"disk2.img", "disk3.img"})
            folder_.makeImage(name, 96 * kMiB);
        const std::string parts = folder_.makeImage("parts.img", 96 * kMiB).string();
        ASSERT_TRUE(shellOk("printf 'label: dos\\nlabel-id: 0x5eed0001\\n2048,16384,c\\n,,c\\n' | sfdisk -q " + parts +
                            " && mkfs.fat -F 32 -s 1 -i 5678cdef --offset 18432 " + parts + " 89088 >/dev/null"));
        writeMachine(6);
        for (const char* name : {"disk2.img", "disk3.img"})
            fs::copy_file(folder_.file(name), folder_.file(std::string("pristine-") + name));
        for (const char* name : {"disk4.img", "disk5.img"})
            fs::copy_file(parts, folder_.file(std::string("pristine-") + name));
        resetDestinations();
        for (const char* clone :
             {"-clone,mode=create,src=1,dst=C:\\cap.TOV", "-clone,mode=pcreate,src=1:1,dst=C:\\pcap.TOV"}) {
            const ProgramResult made = folder_.run({"-batch", clone});
            ASSERT_EQ(made.exitCode, 0) << made.output;
        }
    }

    void resetDestinations()
    {
        for (const char* name : {"disk2.img", "disk3.img", "disk4.img", "disk5.img"})
            fs::copy_file(folder_.file(std::string("pristine-") + name), folder_.file(name),
                          fs::copy_options::overwrite_existing);
    }

    // The disk's table and each partition's bytes: its first track holds
    // the run's own stamp, and a blank disk is given a signature of its own
    // by each run, both left out.
    std::string tableAndPartitions(const std::string& disk) const
    {
        const std::string file = quoted(folder_.file(disk));
        return runTool({"sh", "-c",
                        "sfdisk -d " + file + " | grep -v '^label-id:' && sfdisk -d " + file +
                            " | sed -n 's/.*start= *\\([0-9]*\\), size= *\\([0-9]*\\).*/\\1 \\2/p' | while read s n; "
                            "do dd if=" +
                            file + " bs=512 skip=$s count=$n status=none | sha256sum; done"})
            .output;
    }

    // Walks the menu road from the main menu; waits for the screen to settle.
    void walk(const std::vector<std::string>& steps, const std::string& name)
    {
        for (const std::string& step : steps) {
            if (step[0] == '=')
                screen_.type("type", step.substr(1));
            else if (step[0] == '~')
                screen_.type("key", step.substr(1));
            else
                keys(step);
        }
        waitForStillScreen(name + ".png");
    }

    bool imagePasses(const std::string& image)
    {
        const ProgramResult check = folder_.run({"-batch", "-chkimg,C:\\" + image});
        return check.exitCode == 0;
    }
};

TEST_F(SwitchAndMenuRoads, EachOperationGivesTheSameResultAndTheSameRefusalByEitherRoad)
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "sha256sum", "dd", "sed"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    ASSERT_NO_FATAL_FAILURE(makeRoadMachine());

    // By switches: the refusals, then every operation.
    struct Refusal {
        const char* clone;
        const char* message;
    };
    const Refusal refusals[] = {
        {"-clone,mode=load,src=C:\\cap.TOV,dst=2", "ABORT: 64024, Destination drive too small"},
        {"-clone,mode=copy,src=1,dst=2", "ABORT: 64024, Destination drive too small"},
        {"-clone,mode=copy,src=1,dst=1", "Invalid destination drive"},
        {"-clone,mode=pload,src=C:\\pcap.TOV:1,dst=5:1", "Not enough room on target partition"},
        {"-clone,mode=pcopy,src=1:1,dst=1:1", "Source and target partition identical"},
    };
    const std::string small = contentDigest(folder_.file("disk1.img"));
    const std::string source = contentDigest(folder_.file("disk0.img"));
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.clone);
        const ProgramResult refused = folder_.run({"-batch", r.clone});
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find(r.message), std::string::npos) << refused.output;
    }
    EXPECT_EQ(contentDigest(folder_.file("disk1.img")), small);
    EXPECT_EQ(contentDigest(folder_.file("disk0.img")), source);
    std::map<std::string, std::string> bySwitches;
    for (const Road& road : kRoads) {
        SCOPED_TRACE(std::string(road.name) + " by switches");
        std::vector<std::string> switches{"-batch"};
        switches.insert(switches.end(), road.switches.begin(), road.switches.end());
        const ProgramResult result = folder_.run(switches);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        if (road.destination != nullptr)
            bySwitches[road.name] = tableAndPartitions(road.destination);
        if (road.image != nullptr) {
            EXPECT_TRUE(imagePasses(road.image));
        }
    }
    resetDestinations();
    fs::remove(folder_.file("TOVRAERR.TXT"));

    // From the menus: a restore and a copy onto the disk too small show the
    // same error and go back to the menu; the copy's destination picker
    // does not go up to the source disk.
    ASSERT_NO_FATAL_FAILURE(startProgram());
    walk({"l", "d", "f", "=cap.TOV", "Return", "Down", "Return"}, "restore-refused");
    EXPECT_FALSE(same("menu.png", "restore-refused.png", kRequester)) << "no refusal shown";
    EXPECT_TRUE(backAtTheMenu("Return", "restore-refused"));
    walk({"l", "d", "d", "Return", "~Up", "Return"}, "copy-refused");
    EXPECT_TRUE(same("restore-refused.png", "copy-refused.png", kRequester)) << "another refusal";
    EXPECT_TRUE(backAtTheMenu("Return", "copy-refused"));
    EXPECT_EQ(contentDigest(folder_.file("disk1.img")), small);
    EXPECT_EQ(contentDigest(folder_.file("disk0.img")), source);

    for (const Road& road : kRoads) {
        SCOPED_TRACE(std::string(road.name) + " from the menus");
        walk(road.menu, road.name);
        EXPECT_FALSE(folder_.exists("TOVRAERR.TXT")) << folder_.read("TOVRAERR.TXT");
        // The notice's Continue.
        EXPECT_TRUE(backAtTheMenu(road.destination != nullptr ? "c" : "Return", road.name));
        if (road.destination != nullptr) {
            EXPECT_EQ(tableAndPartitions(road.destination), bySwitches[road.name]);
        }
        if (road.menuImage != nullptr) {
            ASSERT_TRUE(folder_.exists(road.menuImage));
            EXPECT_TRUE(imagePasses(road.menuImage));
        }
    }
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(contentDigest(folder_.file("disk0.img")), source);
}

// A FAT16 volume restored with -F64 onto a disk of 6 GiB grows to the
// largest size the switch allows it: the menus' restore, whose sizing
// screen shows that size, lays out the same table as the switch run.
TEST_F(SwitchAndMenuRoads, AFat16VolumeGrownToItsLargestByF64IsLaidOutAlikeByEitherRoad)
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const std::string disk = folder_.makeImage("disk0.img", 42048 * kSector).string();
    folder_.write("first.txt", "the first file\n");
    ASSERT_TRUE(shellOk("printf '2048,40000,6\\n' | sfdisk -q " + disk + " && mkfs.fat -F 16 --offset 2048 " + disk +
                        " 20000 >/dev/null && mcopy -i " + disk + "@@1M " + quoted(folder_.file("first.txt")) +
                        " ::FIRST.TXT"));
    folder_.makeImage("disk1.img", 6ull << 30);
    writeMachine(2);
    const ProgramResult capture = folder_.run({"-batch", "-clone,mode=create,src=1,dst=C:\\f.TOV"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const ProgramResult restore = folder_.run({"-batch", "-F64", "-clone,mode=load,src=C:\\f.TOV,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    const std::string bySwitches = runTool({"sfdisk", "-d", folder_.file("disk1.img").string()}).output;
    const std::size_t size = bySwitches.find("size=");
    ASSERT_NE(size, std::string::npos) << bySwitches;
    EXPECT_GT(std::stoull(bySwitches.substr(size + 5)), 4194050u) << bySwitches;

    fs::remove(folder_.file("disk1.img"));
    folder_.makeImage("disk1.img", 6ull << 30);
    program_ = folder_.start({"-F64"});
    ASSERT_GT(program_, 0);
    started_ = true;
    screen_.follow(program_);
    ASSERT_TRUE(screen_.findWindow());
    screen_.settle();
    keys("Escape"); // the About window
    copyShot("menu.png");
    walk({"l", "d", "f", "=f.TOV", "Return", "Down", "Return", "alt+o", "y"}, "restore");
    EXPECT_TRUE(backAtTheMenu("c", "restore"));
    const ProgramResult result = quit();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const auto withoutSignature = [](const std::string& table) {
        return table.substr(0, table.find("label-id:")) + table.substr(table.find('\n', table.find("label-id:")));
    };
    EXPECT_EQ(withoutSignature(runTool({"sfdisk", "-d", folder_.file("disk1.img").string()}).output),
              withoutSignature(bySwitches));
}

} // namespace
} // namespace Tovra::Testing
