// Without a window the progress screen's numbers go to the console: in a
// terminal (a pseudo-terminal made by script) one line drawn again in
// place, through a pipe a line a 5 % step, and nothing under -QUIET; a run
// that would wait for the menus says that there is no screen.
#include "ConsoleTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct ProgressLine {
    int percent;
    int copied;
    int total;
    bool endsLine; // followed by a line end, not drawn over
};

// The progress lines of the output, split at returns and line ends.
std::vector<ProgressLine> progressLines(const std::string& output)
{
    static const std::regex line(" *([0-9]+)% \\| ([0-9]+) of ([0-9]+) MB \\| [0-9]+ MB/min \\| [0-9:]+ elapsed \\| "
                                 "[-0-9:]+ left \\| 1/1 Type:");
    std::vector<ProgressLine> lines;
    for (const TerminalPiece& piece : terminalPieces(output)) {
        std::smatch found;
        if (std::regex_search(piece.text, found, line) && found.position(0) == 0)
            lines.push_back({std::stoi(found[1]), std::stoi(found[2]), std::stoi(found[3]), piece.endsLine});
    }
    return lines;
}

// Through a pipe: one line at each 5 % step, from 0 to 100 %.
void expectFivePercentSteps(const std::string& output)
{
    EXPECT_EQ(output.find('\r'), std::string::npos);
    std::vector<int> steps;
    for (const ProgressLine& line : progressLines(output)) {
        EXPECT_TRUE(line.endsLine);
        steps.push_back(line.percent / 5);
    }
    EXPECT_EQ(steps.size(), 21U) << output;
    EXPECT_TRUE(std::adjacent_find(steps.begin(), steps.end(), std::greater_equal<int>()) == steps.end()) << output;
}

class ConsoleProgress : public ImagingRun {
protected:
    // disk0.img: 500 MiB, sparse, one partition of type 0xda (copied sector
    // by sector) with random data in three places; disk1.img blank.
    void makeDisks()
    {
        const fs::path disk = folder_.makeImage("disk0.img", 500ULL << 20);
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, "label: dos\nstart=2048, type=da\n").exitCode, 0);
        for (unsigned mib : {10U, 200U, 450U}) {
            writeFile(path("piece.bin"), randomBytes(4 << 20, mib));
            copySectors(path("piece.bin"), 0, disk, std::uint64_t(mib) * 2048, 4 * 2048);
        }
        fs::remove(path("piece.bin"));
        folder_.makeImage("disk1.img", 500ULL << 20);
        describe({disk.string(), path("disk1.img").string()});
    }

    // The program run by script in a pseudo-terminal, without a display.
    ProgramResult inTerminal(const std::string& switches) { return runInTerminal(folder_, switches); }
    // Through a pipe, without a display.
    ProgramResult piped(const std::vector<std::string>& switches)
    {
        return programThrough({"env", "DISPLAY=", "WAYLAND_DISPLAY=", TOVRA_PROGRAM_PATH}, switches, false);
    }
};

TEST_F(ConsoleProgress, ACaptureInATerminalDrawsItsLineInPlaceAPipeGetsFivePercentStepsAndQuietNone)
{
    for (const char* tool : {"sfdisk", "script"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    ASSERT_NO_FATAL_FAILURE(makeDisks());

    // In a terminal: the line counts up in place and stays once at 100 %.
    const ProgramResult capture = inTerminal("-batch -z1 '-clone,mode=create,src=1,dst=C:\\cap.tov'");
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::vector<ProgressLine> drawn = progressLines(capture.output);
    ASSERT_FALSE(drawn.empty()) << withoutEscapes(capture.output);
    std::set<int> percents;
    for (const ProgressLine& line : drawn)
        percents.insert(line.percent);
    EXPECT_GT(percents.size(), 20U);
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end(),
                               [](const ProgressLine& a, const ProgressLine& b) { return a.copied < b.copied; }));
    EXPECT_EQ(drawn.back().percent, 100);
    EXPECT_EQ(drawn.back().copied, 499);
    EXPECT_EQ(drawn.back().total, 499);
    EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(), [](const ProgressLine& l) { return l.endsLine; }), 1);
    EXPECT_TRUE(drawn.back().endsLine);

    // Through a pipe: the restore writes a line at each 5 % step.
    const ProgramResult restore = piped({"-batch", "-clone,mode=load,src=C:\\cap.tov,dst=2"});
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    expectFivePercentSteps(restore.output);
    EXPECT_EQ(sha256(partitionFile(path("disk1.img"), 0, "restored.img")),
              sha256(partitionFile(path("disk0.img"), 0, "source.img")));

    // -QUIET: the operation's messages, no numbers.
    fs::remove(path("cap.tov"));
    const ProgramResult quiet = piped({"-batch", "-quiet", "-z1", "-clone,mode=create,src=1,dst=C:\\cap.tov"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_NE(quiet.output.find("Creating image"), std::string::npos) << quiet.output;
    EXPECT_TRUE(progressLines(quiet.output).empty()) << quiet.output;
    EXPECT_EQ(quiet.output.find(" MB/min"), std::string::npos) << quiet.output;
}

// An image check counts up as the restore does: a line a 5 % step through
// a pipe, none under -QUIET.
TEST_F(ConsoleProgress, AnImageCheckThroughAPipeGetsFivePercentStepsAndQuietNone)
{
    if (!toolAvailable("sfdisk"))
        GTEST_SKIP() << "sfdisk is not installed";
    ASSERT_NO_FATAL_FAILURE(makeDisks());
    ProgramResult result = piped({"-batch", "-quiet", "-z1", "-clone,mode=create,src=1,dst=C:\\cap.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_GT(fs::file_size(path("cap.tov")), 8U << 20);

    result = piped({"-batch", "-chkimg,C:\\cap.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectFivePercentSteps(result.output);
    for (const ProgressLine& line : progressLines(result.output))
        EXPECT_EQ(line.total, 499);

    result = piped({"-batch", "-quiet", "-chkimg,C:\\cap.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(progressLines(result.output).empty()) << result.output;
    EXPECT_EQ(result.output.find(" MB/min"), std::string::npos) << result.output;
}

// A filesystem copied file by file counts up while a large file's data
// moves, in its capture, its restore, a disk copy and the image's check.
struct FileSystemCase {
    const char* name;
    const char* tool;
    const char* type;
    // Makes the filesystem in "$1" holding the folder "$2" (its file big.bin).
    const char* make;
    std::size_t fileBytes;
};

class FileSystemProgress : public ConsoleProgress, public ::testing::WithParamInterface<FileSystemCase> {};

TEST_P(FileSystemProgress, CountsUpThroughTheCaptureTheRestoreAndADiskCopy)
{
    const FileSystemCase& c = GetParam();
    for (const char* tool : {"sfdisk", c.tool})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    fs::create_directories(path("tree"));
    writeFile(path("tree/big.bin"), randomBytes(c.fileBytes, 3));
    folder_.makeImage("part.img", 64 << 20);
    folder_.write("make.sh", std::string(c.make) + "\n");
    std::string out;
    ASSERT_TRUE(
        shellOk("sh " + quoted(path("make.sh")) + " " + quoted(path("part.img")) + " " + quoted(path("tree")), &out))
        << out;
    makeOnePartitionDisk("disk0.img", 66 << 20, path("part.img"), 2048, c.type);
    folder_.makeImage("disk1.img", 66 << 20);
    folder_.makeImage("disk2.img", 66 << 20);
    describe({path("disk0.img").string(), path("disk1.img").string(), path("disk2.img").string()});
    for (const std::string run : {"-clone,mode=create,src=1,dst=C:\\cap.tov", "-clone,mode=load,src=C:\\cap.tov,dst=2",
                                  "-clone,mode=copy,src=1,dst=3", "-chkimg,C:\\cap.tov"}) {
        const ProgramResult result = piped({"-batch", run});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::vector<int> percents;
        int total = 0;
        for (const ProgressLine& line : progressLines(result.output)) {
            percents.push_back(line.percent);
            total = line.total;
        }
        // Data moves in transfers of 4 MiB at most: a step for each, ten at least where there
        // are that many (an XFS copy moves only its used blocks).
        EXPECT_GE(percents.size(), std::min<std::size_t>(10U, static_cast<std::size_t>(total / 4)))
            << run << "\n" << result.output;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run;
        ASSERT_FALSE(percents.empty());
        EXPECT_EQ(percents.back(), 100) << run;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Drivers, FileSystemProgress,
    ::testing::Values(FileSystemCase{"ext4", "mke2fs", "83", "mke2fs -q -F -t ext4 -d \"$2\" \"$1\"", 40 << 20},
                      FileSystemCase{"xfs", "mkfs.xfs", "83",
                                     "printf '/dev/null\\n0 0\\nd--755 0 0\\nbig.bin ---644 0 0 %s/big.bin\\n$\\n' "
                                     "\"$2\" > \"$2.proto\" && TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f "
                                     "-d agcount=4 -p \"$2.proto\" \"$1\"",
                                     8 << 20}),
    [](const ::testing::TestParamInfo<FileSystemCase>& info) { return std::string(info.param.name); });

// A disk copy of a FAT32 and an NTFS partition from a slow disk, through a
// pipe with each line's arrival time: the line rises at least every 2
// seconds from the first to the last, through the large file of each.
TEST_F(ConsoleProgress, ADiskCopyFromASlowDiskRisesAtLeastEveryTwoSeconds)
{
    for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "mkntfs", "ntfscp"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path disk = makeFatAndNtfsDisks();
    if (HasFailure())
        return;

    // Reads of 80 ms a MiB: over 3 seconds for the FAT file alone.
    const std::string stamped = "\"$0\" \"$@\" 2>&1 | while IFS= read -r l; do "
                                "printf '%s %s\\n' \"$(date +%s.%N)\" \"$l\"; done";
    const ProgramResult result =
        programThrough({"env", "DISPLAY=", "WAYLAND_DISPLAY=", "sh", "-c", stamped, TOVRA_FAILING_WRITES_PATH,
                        disk.string(), "slow", "80000"},
                       {"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    static const std::regex line("^([0-9]+\\.[0-9]+) +([0-9]+)% \\| [0-9]+ of [0-9]+ MB .* ([12])/2 Type:");
    std::vector<std::pair<double, int>> seen;
    std::set<std::string> partitions;
    std::istringstream lines(result.output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch found;
        if (std::regex_search(text, found, line)) {
            seen.emplace_back(std::stod(found[1]), std::stoi(found[2]));
            partitions.insert(found[3]);
        }
    }
    // Under load the reads grow (a 16 MiB read takes 1.3 s here): few lines, none
    // more than 2 seconds after the last.
    ASSERT_GE(seen.size(), 4U) << result.output;
    EXPECT_EQ(partitions.size(), 2U) << result.output;
    EXPECT_EQ(seen.back().second, 100) << result.output;
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].second, seen[i - 1].second) << result.output;
        EXPECT_LE(seen[i].first - seen[i - 1].first, 2.0) << "no rise for over 2 seconds after "
                                                          << seen[i - 1].second << " %\n"
                                                          << result.output;
    }
}

// Nothing to do without a screen: the console says how to run an operation
// with switches, and the run fails with the screen error, in a terminal too.
TEST_F(ConsoleProgress, ARunWithoutAnOperationOrADisplaySaysThereIsNoScreen)
{
    if (!toolAvailable("script"))
        GTEST_SKIP() << "script is not installed";
    folder_.makeImage("disk0.img", 4 << 20);
    describe({path("disk0.img").string()});
    for (const ProgramResult& result : {piped({}), inTerminal("")}) {
        const std::string output = withoutEscapes(result.output);
        EXPECT_EQ(result.exitCode, 1) << output;
        EXPECT_NE(output.find("There is no screen"), std::string::npos) << output;
        EXPECT_NE(output.find("Run an operation with switches instead"), std::string::npos) << output;
        EXPECT_NE(output.find("ABORT: 8000, Could Not Open Screen"), std::string::npos) << output;
    }
}

} // namespace
} // namespace Tovra::Testing
