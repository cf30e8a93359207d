// The progress screen of a capture run by switches in a window of its own
// X server (Xvfb): the bar and the figures move through a partition copied
// sector by sector, and the Details box names the destination image, the
// current partition and the current file.
#include "ImagingRun.h"
#include "ProgramScreen.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Places on the window (640 x 480; the main window's rows start 53 pixels
// down and 22 across from its own coordinates).
constexpr const char* kBar = "516x16+54+89";
constexpr const char* kFigures = "60x84+152+159";
constexpr const char* kDestinationRow = "430x10+152+304";
constexpr const char* kPartitionRow = "430x10+152+318";
constexpr const char* kFileBox = "390x20+153+332";

class ProgressScreen : public ImagingRun {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "convert", "sfdisk", "mkfs.fat", "mcopy"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        screen_ = std::make_unique<ProgramScreen>(path("."));
        ASSERT_TRUE(screen_->open()) << "Xvfb did not start";
    }
    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        if (screen_)
            screen_->close();
    }

    // disk0.img: partition 1 of type 0xda (copied sector by sector), 150
    // MiB and sparse but for three pieces; partition 2 FAT16 with a 100 MiB
    // file.
    void makeDisk()
    {
        const fs::path disk = folder_.makeImage("disk0.img", 340ULL << 20);
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()},
                          "label: dos\nstart=2048, size=307200, type=da\nstart=309248, type=6\n")
                      .exitCode,
                  0);
        for (unsigned mib : {20U, 80U, 140U}) {
            writeFile(path("piece.bin"), randomBytes(2 << 20, mib));
            copySectors(path("piece.bin"), 0, disk, 2048 + std::uint64_t(mib) * 2048, 2 * 2048);
        }
        const std::uint64_t fatSectors = (340ULL << 11) - 309248;
        folder_.makeImage("fat.img", fatSectors * kSector);
        writeFile(path("BIG.BIN"), randomBytes(100 << 20, 4));
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(path("fat.img")) + " >/dev/null && mcopy -i " +
                            quoted(path("fat.img")) + " " + quoted(path("BIG.BIN")) + " ::BIG.BIN"));
        copySectors(path("fat.img"), 0, disk, 309248, fatSectors);
        fs::remove(path("fat.img"));
        fs::remove(path("BIG.BIN"));
        describe({disk.string()});
    }

    // The crop's pixels, as a signature.
    std::string pixels(const std::string& shot, const char* place) const
    {
        return runTool({"convert", path(shot).string(), "-crop", place, "+repage", "-format", "%#", "info:"}).output;
    }
    // The width of what stands out from the crop's background (0: nothing).
    int width(const std::string& shot, const char* place) const
    {
        const std::string size =
            runTool({"convert", path(shot).string(), "-crop", place, "+repage", "-trim", "-format", "%w %h", "info:"})
                .output;
        int w = 0, h = 0;
        std::istringstream(size) >> w >> h;
        return w <= 1 && h <= 1 ? 0 : w;
    }

    // Runs the program with the switches and keeps shots of its window
    // until it ends; their names. With an image named, each shot is taken
    // with the program stopped, and between shots it runs until the image
    // has grown by another few MiB: on a loaded machine a shot can take
    // longer than a fast build's whole capture.
    std::vector<std::string> shotsOfRun(const std::vector<std::string>& switches, const std::string& image = {})
    {
        program_ = folder_.start(switches);
        started_ = program_ > 0;
        EXPECT_GT(program_, 0);
        screen_->forgetWindow();
        std::vector<std::string> names;
        if (!screen_->findWindow())
            return names;
        const bool paced = !image.empty();
        std::uintmax_t next = 0;
        for (int i = 0; i < 2000 && !childEnded(program_); ++i) {
            const std::string name = "shot" + std::to_string(names.size()) + ".png";
            if (paced)
                ::kill(program_, SIGSTOP);
            const bool taken = !screen_->shot(name).empty();
            if (paced)
                ::kill(program_, SIGCONT);
            if (taken && (paced || !childEnded(program_)))
                names.push_back(name);
            if (paced)
                waitForGrowth(path(image), next += 6 << 20);
        }
        started_ = false;
        const ProgramResult result = folder_.finish();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return names;
    }

    // Until the file holds at least size bytes or the program has ended.
    void waitForGrowth(const fs::path& file, std::uintmax_t size) const
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        std::error_code error;
        while (!childEnded(program_) && std::chrono::steady_clock::now() < until) {
            const std::uintmax_t now = fs::file_size(file, error);
            if (!error && now >= size)
                return;
            ::usleep(2000);
        }
    }

    // At least three looks of the bar and of the figures among the shots.
    void expectBarAndFiguresMove(const std::vector<std::string>& shots) const
    {
        std::set<std::string> bars, figures;
        for (const std::string& shot : shots) {
            bars.insert(pixels(shot, kBar));
            figures.insert(pixels(shot, kFigures));
        }
        EXPECT_GE(bars.size(), 3U) << "the bar did not move";
        EXPECT_GE(figures.size(), 3U) << "the figures did not move";
    }

    std::unique_ptr<ProgramScreen> screen_;
    int program_ = -1;
    bool started_ = false;
};

TEST_F(ProgressScreen, TheBarAndFiguresMoveAndTheDetailsNameImagePartitionAndFile)
{
    ASSERT_NO_FATAL_FAILURE(makeDisk());
    const std::vector<std::string> shots = shotsOfRun({"-sure", "-z1", "-clone,mode=create,src=1,dst=C:\\cap.tov"});
    ASSERT_GE(shots.size(), 3U);
    expectBarAndFiguresMove(shots);
    // The image throughout; while partition 2 is copied, the partition and
    // its file.
    EXPECT_GT(width(shots[shots.size() / 2], kDestinationRow), 100);
    bool fileShown = false;
    for (const std::string& shot : shots)
        fileShown = fileShown || (width(shot, kFileBox) > 20 && width(shot, kPartitionRow) > 150);
    EXPECT_TRUE(fileShown) << "no shot names the current partition and file";
    EXPECT_EQ(runTool({"sh", "-c",
                       "cd " + quoted(folder_.path()) + " && TOVRA_MACHINE=machine.txt DISPLAY= " +
                           quoted(TOVRA_PROGRAM_PATH) + " -batch '-chkimg,C:\\cap.tov'"})
                  .exitCode,
              0);
}

// A disk copy of a FAT32 and an NTFS partition from a slow disk: the
// figures and the bar move at least every 2 seconds until the copy is done,
// through the large file of each partition (as the console line does).
TEST_F(ProgressScreen, ADiskCopyFromASlowDiskMovesAtLeastEveryTwoSeconds)
{
    for (const char* tool : {"mkntfs", "ntfscp"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const fs::path disk = makeFatAndNtfsDisks();
    if (HasFailure())
        return;

    // Reads of 80 ms a MiB: over 3 seconds for the FAT file alone.
    program_ = folder_.start({"-sure", "-clone,mode=copy,src=1,dst=2"},
                             {TOVRA_FAILING_WRITES_PATH, disk.string(), "slow", "80000"});
    started_ = program_ > 0;
    ASSERT_GT(program_, 0);
    screen_->forgetWindow();
    ASSERT_TRUE(screen_->findWindow());
    struct Shot {
        double from, to; // seconds, before and after the shot was taken
        std::uint64_t readFrom, readTo; // the program's bytes read by then
        std::string look; // the figures and the bar
    };
    const auto bytesRead = [&] {
        std::ifstream io("/proc/" + std::to_string(program_) + "/io");
        std::uint64_t value = 0;
        for (std::string key; io >> key >> value;)
            if (key == "rchar:")
                return value;
        return std::uint64_t{0};
    };
    std::vector<Shot> shots;
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; i < 2000 && !childEnded(program_); ++i) {
        const std::string name = "slow" + std::to_string(i) + ".png";
        const double from = seconds();
        const std::uint64_t readFrom = bytesRead();
        const bool taken = !screen_->shot(name).empty();
        const double to = seconds();
        const std::uint64_t readTo = bytesRead();
        if (!taken || childEnded(program_))
            break;
        shots.push_back({from, to, readFrom, readTo, pixels(name, kFigures) + pixels(name, kBar)});
        fs::remove(path(name));
    }
    started_ = false;
    const ProgramResult result = folder_.finish();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_GE(shots.size(), 3U);
    // Up to the last shot that differs from the final look (which may be the
    // first one again, the figures cleared): any two
    // shots taken more than 2 seconds apart, with 8 MiB or more read between
    // them (a program a loaded machine holds back reads and paints nothing),
    // look different.
    std::size_t last = shots.size() - 1;
    while (last > 0 && shots[last].look == shots.back().look)
        --last;
    for (std::size_t i = 0; i < last; ++i)
        for (std::size_t j = i + 1; j <= last; ++j)
            if (shots[j].from - shots[i].to > 2.0 && shots[j].readFrom >= shots[i].readTo + (8 << 20)) {
                EXPECT_NE(shots[i].look, shots[j].look)
                    << "the window stood still from " << shots[i].to << " s to " << shots[j].from << " s";
            }
}

// A partition capture's "Destination file" row is the image's name: a
// longer name is a longer row.
TEST_F(ProgressScreen, APartitionCaptureNamesItsImageAsTheDestinationFile)
{
    ASSERT_NO_FATAL_FAILURE(makeDisk());
    int widths[2] = {};
    const char* names[2] = {"C:\\p.tov", "C:\\a-much-longer-name-of-an-image.tov"};
    for (int i = 0; i < 2; ++i) {
        const std::vector<std::string> shots =
            shotsOfRun({"-sure", "-z1", std::string("-clone,mode=pcreate,src=1:1,dst=") + names[i]});
        ASSERT_FALSE(shots.empty());
        // Partition-level rows: the destination file at the third row of the
        // box, as most shots that show the row draw it (on a loaded machine
        // the middle shot may fall before the row is drawn).
        std::vector<int> drawn;
        for (const std::string& shot : shots) {
            if (const int w = width(shot, kPartitionRow); w > 0)
                drawn.push_back(w);
            fs::remove(path(shot));
        }
        ASSERT_FALSE(drawn.empty()) << "no shot draws the destination file's row";
        std::sort(drawn.begin(), drawn.end());
        widths[i] = drawn[drawn.size() / 2];
    }
    EXPECT_GT(widths[0], 50);
    EXPECT_GT(widths[1], widths[0] + 100) << widths[0] << " " << widths[1];
}

// Each kind of partition moves the bar and the figures of the capture's
// progress screen while its copy driver reads a large file.
struct PartitionKind {
    const char* name;
    const char* tool;
    const char* type;
    // Makes the filesystem in "$1" holding the file "$2".
    const char* make;
};

// (mkfs.xfs writes a file of its prototype over the headers of the groups
// it spans: the XFS volume has one group.)
const PartitionKind kKinds[] = {
    {"ntfs", "ntfscp", "7", "mkntfs -q -F -Q -c 4096 \"$1\" >/dev/null && ntfscp -q \"$1\" \"$2\" big.bin"},
    {"ext4", "mke2fs", "83", "mkdir -p \"$2.d\" && cp \"$2\" \"$2.d/\" && mke2fs -q -F -t ext4 -d \"$2.d\" \"$1\""},
    {"xfs", "mkfs.xfs", "83",
     "printf '/dev/null\\n0 0\\nd--755 0 0\\nbig.bin ---644 0 0 %s\\n$\\n' \"$2\" > \"$2.proto\" && TEST_DIR=1 "
     "TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -d agcount=1 -p \"$2.proto\" \"$1\""},
    {"fat32", "mcopy", "c", "mkfs.fat -F 32 -s 1 \"$1\" >/dev/null && mcopy -i \"$1\" \"$2\" ::BIG.BIN"},
};

void PrintTo(const PartitionKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class PartitionKindProgress : public ProgressScreen, public ::testing::WithParamInterface<PartitionKind> {};

TEST_P(PartitionKindProgress, TheBarAndFiguresMoveThroughTheCapture)
{
    const PartitionKind& kind = GetParam();
    if (!toolAvailable(kind.tool))
        GTEST_SKIP() << kind.tool << " is not installed";
    folder_.makeImage("part.img", 160 << 20);
    writeFile(path("big.bin"), randomBytes(100 << 20, 6));
    folder_.write("make.sh", std::string(kind.make) + "\n");
    std::string out;
    ASSERT_TRUE(shellOk("sh " + quoted(path("make.sh")) + " " + quoted(path("part.img")) + " " +
                            quoted(path("big.bin")) + " 2>&1",
                        &out))
        << out;
    fs::remove(path("big.bin"));
    makeOnePartitionDisk("disk0.img", 162 << 20, path("part.img"), 2048, kind.type);
    fs::remove(path("part.img"));
    describe({path("disk0.img").string()});
    const std::vector<std::string> shots =
        shotsOfRun({"-sure", "-z1", "-clone,mode=create,src=1,dst=C:\\cap.tov"}, "cap.tov");
    ASSERT_GE(shots.size(), 3U);
    expectBarAndFiguresMove(shots);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PartitionKindProgress, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<PartitionKind>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
