// What the console says, as a user meets it without a display: the steps of
// a restore and a copy of an NTFS and an ext4 partition, each once and in
// the order they happen; and runs that cannot go on, each with a message
// that tells why and exit code 1.
#include "ImagingRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kPartitionSectors = 131072; // 64 MiB
constexpr std::uint64_t kDiskBytes = 140ULL << 20;

class ConsoleMessages : public ImagingRun {
protected:
    // source.img: NTFS (partition 1) and ext4 (partition 2), each holding a
    // few files; destination.img blank; disks 1 and 2.
    void makeDisks()
    {
        for (const char* tool : {"sfdisk", "mkntfs", "ntfscp", "mke2fs", "e2fsck", "ntfsfix"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        fs::create_directories(path("files"));
        writeFile(path("files") / "big.bin", randomBytes(3 << 20, 5));
        writeFile(path("files") / "note.txt", "a note\n");
        folder_.makeImage("ntfs.part", kPartitionSectors * kSector);
        folder_.makeImage("ext.part", kPartitionSectors * kSector);
        const std::string cd = "cd " + quoted(folder_.path()) + " && ";
        ASSERT_TRUE(
            shellOk(cd + "mkntfs -q -F -Q ntfs.part >/dev/null 2>&1 && ntfscp -q ntfs.part files/big.bin /big.bin"));
        ASSERT_TRUE(shellOk(cd + "mke2fs -q -F -t ext4 -d files ext.part"));
        const fs::path disk = folder_.makeImage("source.img", kDiskBytes);
        const std::string table = "label: dos\nstart=2048, size=" + std::to_string(kPartitionSectors) +
                                  ", type=7\nstart=" + std::to_string(2048 + kPartitionSectors) +
                                  ", size=" + std::to_string(kPartitionSectors) + ", type=83\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        copySectors(path("ntfs.part"), 0, disk, 2048, kPartitionSectors);
        copySectors(path("ext.part"), 0, disk, 2048 + kPartitionSectors, kPartitionSectors);
        fs::remove(path("ntfs.part"));
        fs::remove(path("ext.part"));
        folder_.makeImage("destination.img", kDiskBytes);
        describe({disk.string(), path("destination.img").string()});
    }

    // The program without a display, as a user runs it, or the command of
    // wrapper that runs it; batch puts -batch first.
    ProgramResult run(const std::vector<std::string>& switches, const std::vector<std::string>& wrapper = {},
                      bool batch = true)
    {
        std::vector<std::string> command{"env", "DISPLAY=", "WAYLAND_DISPLAY="};
        if (wrapper.empty())
            command.push_back(TOVRA_PROGRAM_PATH);
        command.insert(command.end(), wrapper.begin(), wrapper.end());
        return programThrough(command, switches, batch);
    }

    // The same in a pseudo-terminal made by script, 160 columns wide.
    ProgramResult inTerminal(const std::vector<std::string>& switches)
    {
        return run(switches, {"bash", "-c", "exec script -qefc \"stty cols 160; exec ${*@Q}\" /dev/null", "bash",
                              TOVRA_PROGRAM_PATH});
    }

    // The lines the output holds, without the terminal's escape codes and
    // progress lines.
    static std::vector<std::string> messageLines(const std::string& text)
    {
        static const std::regex escapes("\x1b(\\[[0-9;?]*[A-Za-z]|\\][^\x07]*\x07|[()][A-Za-z0-9])");
        const std::string output = std::regex_replace(text, escapes, "");
        std::vector<std::string> lines;
        std::size_t at = 0;
        while (at < output.size()) {
            std::size_t end = output.find_first_of("\r\n", at);
            if (end == std::string::npos)
                end = output.size();
            const std::string line = output.substr(at, end - at);
            if (line.find_first_not_of(' ') != std::string::npos && line.find("% |") == std::string::npos)
                lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(ConsoleMessages, ARestoreAndACopyOfNtfsAndExt4SayEachStepOnceInTheOrderItHappens)
{
    ASSERT_NO_FATAL_FAILURE(makeDisks());
    if (IsSkipped())
        return;
    const ProgramResult capture = run({"-clone,mode=create,src=1,dst=C:\\both.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    struct Case {
        const char* name;
        const char* clone;
        const char* start; // the operation's own first line
        bool terminal;     // in a pseudo-terminal, else through a pipe
    };
    for (const Case& c :
         {Case{"restore in a terminal", "-clone,mode=load,src=C:\\both.tov,dst=2", "Restoring...", true},
          Case{"copy", "-clone,mode=copy,src=1,dst=2", "Copying...", false}}) {
        SCOPED_TRACE(c.name);
        // Through a pipe where script is not installed.
        const bool terminal = c.terminal && toolAvailable("script");
        folder_.makeImage("destination.img", kDiskBytes);
        const ProgramResult result = terminal ? inTerminal({c.clone}) : run({c.clone});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        // A terminal ends its lines with a return and a line feed.
        EXPECT_EQ(result.output.find("\r\n") != std::string::npos, terminal) << result.output;
        const std::vector<std::string> lines = messageLines(result.output);
        const std::string checksums = "The filesystem of partition 2 was written without its checksums: run "
                                      "\"e2fsck -f\" on it, then \"tune2fs -O metadata_csum\", to turn them on again";
        // Each step once, in this order.
        const std::vector<std::string> steps{"Please wait, configuring destination disk layout...",
                                             c.start,
                                             "Restoring... NTFS MFT table",
                                             "Restoring... NTFS MFT Bootstrap File",
                                             "Allocating space for NTFS MFT Mirror file",
                                             "Restoring... NTFS Log file",
                                             "Restoring... NTFS Volume record",
                                             "Restoring... NTFS Attribute definition record",
                                             "Restoring... NTFS Root directory",
                                             "Allocating NTFS Cluster Bitmap record",
                                             "Rebuilding NTFS Bad Cluster file",
                                             "Rebuilding NTFS Diskspace Quota file",
                                             "Restoring... NTFS Unicode Uppercase conversion record",
                                             "Restoring... remaining NTFS MFT files",
                                             "Rebuilding NTFS MFT Bitmap file",
                                             "Rebuilding NTFS MFT Mirror file",
                                             "Finished Restoring... NTFS volume",
                                             "Creating ext4 filesystem",
                                             "Syncing ext4 filesystem",
                                             checksums,
                                             "Configuring operating systems disk layout..."};
        std::vector<std::string> seen;
        for (const std::string& line : lines)
            for (const std::string& step : steps)
                if (line == step)
                    seen.push_back(line);
        EXPECT_EQ(seen, steps) << result.output;
        // No line said twice.
        for (const std::string& line : lines)
            EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line << "\n" << result.output;

        // Both partitions pass their checkers.
        const fs::path ntfs = partitionFile(path("destination.img"), 0, "ntfs.check");
        const fs::path ext = partitionFile(path("destination.img"), 1, "ext.check");
        std::string report;
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(ntfs) + " 2>&1", &report)) << report;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(ext) + " 2>&1", &report)) << report;
        fs::remove(ntfs);
        fs::remove(ext);
    }

    // Writes of the restored ext4's metadata that fail, some of them while
    // a read writes cached blocks back: the run ends with the write error
    // naming the disk and the sectors, once, never that blocks were bad on
    // read.
    struct FailedWrite {
        std::uint64_t mib; // into the partition
        bool writeBack;    // while a read writes cached blocks back
    };
    const std::uint64_t extStart = rows(path("destination.img")).at(1).first;
    for (const FailedWrite& w : {FailedWrite{0, false}, FailedWrite{1, true}, FailedWrite{8, true}}) {
        SCOPED_TRACE(w.mib);
        folder_.makeImage("destination.img", kDiskBytes);
        const std::uint64_t offset = extStart * kSector + (w.mib << 20);
        const ProgramResult failed = run({"-clone,mode=load,src=C:\\both.tov,dst=2"},
                                         {TOVRA_FAILING_WRITES_PATH, path("destination.img").string(),
                                          std::to_string(offset), std::to_string(1 << 20)});
        EXPECT_EQ(failed.exitCode, 1) << failed.output;
        EXPECT_EQ(failed.output.find("encountered on read"), std::string::npos) << failed.output;
        EXPECT_NE(failed.output.find("I/O device error"), std::string::npos) << failed.output;
        if (w.writeBack) {
            const std::regex sectors(
                "Write sector failure, result = [^\n]*, device = Disk 2, sectors ([0-9]+) to ([0-9]+)");
            std::smatch range;
            ASSERT_TRUE(std::regex_search(failed.output, range, sectors)) << failed.output;
            // The sectors named overlap those whose writes fail.
            const std::uint64_t last = std::stoull(range[2]);
            EXPECT_LE(std::stoull(range[1]), last) << failed.output;
            EXPECT_GE(last, offset / kSector) << failed.output;
            EXPECT_LT(std::stoull(range[1]), (offset + (1 << 20)) / kSector) << failed.output;
        }
        EXPECT_NE(failed.output.find("ABORT: "), std::string::npos) << failed.output;
        EXPECT_EQ(failed.output.find("ABORT: "), failed.output.rfind("ABORT: ")) << failed.output;
    }
}

// A capture of an NTFS partition, then a FAT one, in -blind's status line
// drawn again in place: the NTFS copier's last message stays no longer than
// its partition, neither while the FAT partition is captured nor while it
// is read back.
TEST_F(ConsoleMessages, TheStatusLineDropsAPartitionsMessageWhenTheNextPartitionBegins)
{
    for (const char* tool : {"sfdisk", "mkntfs", "ntfscp", "mkfs.fat", "mcopy"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    writeFile(path("big.bin"), randomBytes(3 << 20, 9));
    folder_.makeImage("ntfs.part", kPartitionSectors * kSector);
    folder_.makeImage("fat.part", kPartitionSectors * kSector);
    const std::string cd = "cd " + quoted(folder_.path()) + " && ";
    ASSERT_TRUE(shellOk(cd + "mkntfs -q -F -Q ntfs.part >/dev/null 2>&1 && ntfscp -q ntfs.part big.bin /big.bin"));
    ASSERT_TRUE(shellOk(cd + "mkfs.fat -F 16 fat.part >/dev/null && mcopy -i fat.part big.bin ::/BIG.BIN"));
    const fs::path disk = folder_.makeImage("source.img", kDiskBytes);
    const std::string table = "label: dos\nstart=2048, size=" + std::to_string(kPartitionSectors) +
                              ", type=7\nstart=" + std::to_string(2048 + kPartitionSectors) +
                              ", size=" + std::to_string(kPartitionSectors) + ", type=6\n";
    ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
    copySectors(path("ntfs.part"), 0, disk, 2048, kPartitionSectors);
    copySectors(path("fat.part"), 0, disk, 2048 + kPartitionSectors, kPartitionSectors);
    describe({disk.string()});

    const ProgramResult capture = run({"-blind", "-clone,mode=create,src=1,dst=C:\\two.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    // The status after each "Percent complete : n%".
    const std::regex line("Percent complete : +[0-9]+%  (.*?) *(?=Percent complete|\r|\n|$)");
    std::vector<std::string> statuses;
    for (std::sregex_iterator it(capture.output.begin(), capture.output.end(), line), end; it != end; ++it) {
        statuses.push_back((*it)[1]);
    }
    ASSERT_FALSE(statuses.empty()) << capture.output;
    const auto mft = std::find_if(statuses.begin(), statuses.end(),
                                  [](const std::string& status) { return status.find("MFT") != std::string::npos; });
    ASSERT_NE(mft, statuses.end()) << capture.output;
    // Once the FAT partition begins, no NTFS message comes back.
    const auto blank = std::find(mft, statuses.end(), "");
    ASSERT_NE(blank, statuses.end()) << "the NTFS message stays\n" << capture.output;
    for (auto it = blank; it != statuses.end(); ++it)
        EXPECT_EQ(it->find("MFT"), std::string::npos) << *it << "\n" << capture.output;
    EXPECT_EQ(statuses.back(), "") << capture.output;
}

struct RefusedRun {
    const char* name;
    std::vector<std::string> switches;
    std::string said;
};

// Runs that cannot go on: each message names the reason, and the exit code is 1.
TEST_F(ConsoleMessages, RunsThatCannotGoOnSayWhyAndExitWithOne)
{
    folder_.makeImage("disk0.img", 8 << 20);
    folder_.makeImage("disk1.img", 8 << 20);
    describe({path("disk0.img").string(), path("disk1.img").string()});

    const std::vector<RefusedRun> runs{
        {"no operation", {}, "ABORT: 8000, Could Not Open Screen"},
        {"no such disk", {"-clone,mode=create,src=3,dst=C:\\x.tov"}, "Disk 3 does not exist"},
    };
    for (const RefusedRun& r : runs) {
        SCOPED_TRACE(r.name);
        const ProgramResult result = run(r.switches, {}, !r.switches.empty());
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(r.said), std::string::npos) << result.output;
    }

    // The no-screen message promises no more than -? shows: the usage of -clone.
    const ProgramResult none = run({}, {}, false);
    EXPECT_NE(none.output.find("There is no screen"), std::string::npos) << none.output;
    EXPECT_NE(none.output.find("-? shows how to write -clone"), std::string::npos) << none.output;
    EXPECT_EQ(none.output.find("-? lists"), std::string::npos) << none.output;
    const ProgramResult usage = run({"-?"}, {}, false);
    EXPECT_EQ(usage.exitCode, 0) << usage.output;
    EXPECT_NE(usage.output.find("tovra -CLONE"), std::string::npos) << usage.output;

    // A disk whose first sector cannot be read.
    const ProgramResult unreadable = run({"-clone,mode=create,src=1,dst=C:\\x.tov"},
                                         {TOVRA_FAILING_WRITES_PATH, path("disk0.img").string(), "reads", "0", "512"});
    EXPECT_EQ(unreadable.exitCode, 1) << unreadable.output;
    EXPECT_NE(unreadable.output.find("Disk 1 cannot be read: its first sector gives The request could not be "
                                     "performed because of an I/O device error."),
              std::string::npos)
        << unreadable.output;

    // A disk the user may not open: root without the capability that passes
    // over file permissions.
    fs::permissions(path("disk0.img"), fs::perms::none);
    const std::vector<std::string> unprivileged{"capsh", "--drop=cap_dac_override,cap_dac_read_search", "--", "-c",
                                                "exec \"$0\" \"$@\""};
    if (!toolAvailable("capsh") || runTool({"capsh", "--drop=cap_dac_override", "--", "-c", "true"}).exitCode != 0 ||
        runTool({"capsh", "--drop=cap_dac_override,cap_dac_read_search", "--", "-c",
                 "exec cat " + quoted(path("disk0.img")) + " >/dev/null 2>&1"})
                .exitCode == 0) {
        fs::permissions(path("disk0.img"), fs::perms::owner_read | fs::perms::owner_write);
        GTEST_SKIP() << "no way to run the program without access to a file here";
    }
    std::vector<std::string> wrapper = unprivileged;
    wrapper.push_back(TOVRA_PROGRAM_PATH);
    const ProgramResult denied = run({"-clone,mode=create,src=1,dst=C:\\x.tov"}, wrapper);
    fs::permissions(path("disk0.img"), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(denied.exitCode, 1) << denied.output;
    EXPECT_NE(denied.output.find("Disk 1 cannot be opened: Access is denied."), std::string::npos) << denied.output;
}

// The sample's run-menu without a display says what the program does then,
// and ends as the program does: exit code 1.
TEST(ConsoleMessagesSample, RunMenuWithoutADisplayExitsWithOne)
{
    const char* source = std::getenv("TOVRA_TEST_SOURCE_DIR");
    if (source == nullptr)
        GTEST_SKIP() << "TOVRA_TEST_SOURCE_DIR is not set";
    const ProgramResult result =
        runTool({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", std::string(source) + "/tools/sample/run-menu"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("the main screen cannot be opened"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\"ABORT: 8000, Could Not Open Screen\" and exit code 1"), std::string::npos)
        << result.output;
}

} // namespace
} // namespace Tovra::Testing
