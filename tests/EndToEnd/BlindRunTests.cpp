// A blind run in a terminal (tmux): the percent display is one line that
// the run rewrites in place, and the finished operation writes its
// statistics line to the operation log.
#include "ImagingRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class BlindRun : public ImagingRun {
protected:
    // A disk with one FAT16 partition holding a file.
    void makeFatDisk()
    {
        const fs::path part = path("part.img");
        ASSERT_TRUE(shellOk("truncate -s 7M " + quoted(part) + " && mkfs.fat -F 16 -s 1 " + quoted(part) +
                            " >/dev/null && printf hello > " + quoted(path("a.txt")) + " && mcopy -i " + quoted(part) +
                            " " + quoted(path("a.txt")) + " ::a.txt"));
        makeOnePartitionDisk("disk0.img", 8 << 20, part, 2048, "6");
        describe({path("disk0.img").string()});
    }
};

TEST_F(BlindRun, ThePercentIsOneLineInTheTerminalAndTheStatisticsGoToTheOperationLog)
{
    for (const char* tool : {"tmux", "mkfs.fat", "mcopy", "sfdisk"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    makeFatDisk();
    const std::string socket = "tovra-blind-" + std::to_string(::getpid());
    const std::string command = "cd " + quoted(folder_.path()) + " && TOVRA_MACHINE=" + quoted(path("machine.txt")) +
                                " " + quoted(TOVRA_PROGRAM_PATH) +
                                " -blind '-clone,mode=create,src=1,dst=C:\\cap.tov'; echo EXIT=$?; sleep 30";
    const ProgramResult started =
        runTool({"tmux", "-L", socket, "new-session", "-d", "-x", "120", "-y", "24", command});
    ASSERT_EQ(started.exitCode, 0) << started.output;
    std::string screen;
    for (int i = 0; i < 300 && screen.find("EXIT=") == std::string::npos; ++i) {
        ::usleep(100000);
        screen = runTool({"tmux", "-L", socket, "capture-pane", "-p"}).output;
    }
    runTool({"tmux", "-L", socket, "kill-server"});
    EXPECT_NE(screen.find("EXIT=0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Finished."), std::string::npos) << screen;
    // Every repaint went over the same line: one line of it is left.
    std::istringstream lines(screen);
    int percentLines = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Percent complete") == std::string::npos)
            continue;
        ++percentLines;
        EXPECT_EQ(line.rfind("Percent complete : 100%", 0), 0U) << line;
    }
    EXPECT_EQ(percentLines, 1) << screen;
    EXPECT_TRUE(fs::exists(path("cap.tov")));

    fs::remove(path("cap.tov"));
    const ProgramResult logged =
        program({"-LOGT", "-LOG=TovraOperationLog", "-clone,mode=create,src=1,dst=C:\\cap.tov"});
    ASSERT_EQ(logged.exitCode, 0) << logged.output;
    // Name, total MB, percent, speed, MB copied and remaining, seconds
    // elapsed and remaining, the FAT cache's block size, blocks and mode.
    const std::size_t at = logged.output.find("DiskToImage|");
    ASSERT_NE(at, std::string::npos) << logged.output;
    const std::string line = logged.output.substr(at, logged.output.find('\n', at) - at);
    int fields = 1;
    for (char c : line)
        fields += c == '|';
    EXPECT_EQ(fields, 11) << line;
    EXPECT_NE(line.find("|100|"), std::string::npos) << line;
}

// The percents the blind line showed, in order.
std::vector<int> blindPercents(const std::string& output)
{
    std::vector<int> percents;
    const std::string label = "Percent complete : ";
    for (std::size_t at = output.find(label); at != std::string::npos; at = output.find(label, at + 1))
        percents.push_back(std::atoi(output.c_str() + at + label.size()));
    return percents;
}

// A partition of a type no driver knows is copied sector by sector; its
// capture and its restore count up on the blind line, not only 100 %.
TEST_F(BlindRun, ASectorCopiedPartitionCountsUpThroughItsCaptureAndRestore)
{
    if (!toolAvailable("sfdisk"))
        GTEST_SKIP() << "sfdisk is not installed";
    writeFile(path("part.img"), randomBytes(48 << 20, 7));
    makeOnePartitionDisk("disk0.img", 50 << 20, path("part.img"), 2048, "da");
    folder_.makeImage("disk1.img", 50 << 20);
    describe({path("disk0.img").string(), path("disk1.img").string()});
    for (const std::string run : {"-clone,mode=create,src=1,dst=C:\\cap.tov", "-clone,mode=load,src=C:\\cap.tov,dst=2"}) {
        const ProgramResult result = program({"-blind", run}, false);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const std::vector<int> percents = blindPercents(result.output);
        ASSERT_FALSE(percents.empty()) << result.output;
        EXPECT_GT(std::set<int>(percents.begin(), percents.end()).size(), 10U) << run;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run;
        EXPECT_EQ(percents.back(), 100) << run;
    }
    EXPECT_EQ(sha256(partitionFile(path("disk1.img"), 0, "restored.img")),
              sha256(partitionFile(path("disk0.img"), 0, "source.img")));
}

} // namespace
} // namespace Tovra::Testing
