// How the screens are drawn, on an X server of the test's own: the main
// title inside its window, a submenu's title band down to its bottom, a
// menu row a click has left drawn as keys leave it, an options tab's page
// shown with the click that chose it (and no balloon left over it), the
// descriptions of a page in one column clear of the labels, and the
// destination disk picker starting on no disk or on one that is not the
// source.
#include "ProgramScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Testing {
namespace {

// Screen places (the program's 640x480 screen) as ImageMagick geometries.
// The right end of the main window's title bar.
constexpr const char* kTitleEnd = "30x10+588+33";
constexpr const char* kTitleMiddle = "200x10+300+33";
// The left column of the Partition submenu's title band, and the band.
constexpr const char* kPartitionBandEdge = "1x70+208+250";
constexpr const char* kPartitionBand = "12x70+209+250";
// The main menu's Local row, left of the Action menu it opens.
constexpr const char* kLocalRow = "86x19+52+221";
// The options panel's page, and where a tab's balloon opens above it.
constexpr const char* kPage = "520x190+45+110";
constexpr const char* kBalloon = "160x26+95+48";
constexpr int kTabY = 97;
constexpr int kFatTabX = 152;
constexpr int kMiscTabX = 205;
constexpr int kImageTabX = 262;
// Right of the Image/Tape page's labels.
constexpr int kImageDescriptionsLeft = 170;
// The rows of the Span/CRC page: their tops, from the check boxes on.
constexpr int kOptionRowTops[] = {145, 187, 229, 271, 313};
constexpr int kOptionRowLeft = 58;
// Where the labels begin, right of the check boxes.
constexpr int kLabelLeft = 80;

class ScreenDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import", "compare", "convert", "sfdisk", "mkfs.fat"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed (packages xvfb, xdotool, imagemagick, fdisk, dosfstools)";
        ASSERT_TRUE(screen_.open()) << "Xvfb did not start";
    }

    void TearDown() override
    {
        if (started_)
            ::kill(program_, SIGKILL), folder_.finish();
        screen_.close();
    }

    // disk 1: one FAT32 partition; disk 2 blank or with a partition table of
    // one (empty) partition; disk 3 blank.
    void makeMachine(bool secondPartitioned = false)
    {
        const std::string disk = folder_.makeImage("disk0.img", 64 << 20).string();
        ASSERT_EQ(runTool({"sh", "-c",
                           "printf '2048,,c\\n' | sfdisk -q " + disk + " && mkfs.fat -F 32 -s 1 --offset 2048 " +
                               disk + " 64512 >/dev/null"})
                      .exitCode,
                  0);
        const std::string second = folder_.makeImage("disk1.img", 32 << 20).string();
        if (secondPartitioned) {
            ASSERT_EQ(runTool({"sfdisk", "-q", second}, "2048,,83\n").exitCode, 0);
        }
        folder_.makeImage("disk2.img", 96 << 20);
        describeThreeDisks(folder_);
    }

    // The program on its main menu, kept as menu.png.
    void startProgram()
    {
        ASSERT_NO_FATAL_FAILURE(startOnScreen(screen_, folder_, program_, started_));
        keys("Escape"); // the About window
        screen_.shot("menu.png");
    }

    std::string keys(const std::string& names) { return screen_.keys(names); }

    // The options panel on its first tab, Span/CRC, kept as span.png.
    void openOptions()
    {
        ASSERT_NO_FATAL_FAILURE(makeMachine());
        ASSERT_NO_FATAL_FAILURE(startProgram());
        keys("o");
        screen_.shot("span.png");
    }

    // A pointer move and a click in one go, as a hand gives them.
    void clickAt(int column, int row)
    {
        screen_.pointer("mousemove " + std::to_string(column) + " " + std::to_string(row) + " click 1");
    }

    bool same(const std::string& a, const std::string& b, const char* place) const
    {
        return samePixels(folder_, a, b, place);
    }
    int colours(const std::string& shot, const std::string& place) const { return colourCount(folder_, shot, place); }

    // The place's mean brightness, 0 to 1.
    double brightness(const std::string& shot, const std::string& place) const
    {
        const ProgramResult r = runTool({"convert", folder_.file(shot).string(), "-crop", place, "+repage",
                                         "-colorspace", "gray", "-format", "%[fx:mean]", "info:"});
        return std::atof(r.output.c_str());
    }

    // Which columns (or rows) of a place of the shot hold something other
    // than the place's first pixel's colour.
    std::vector<bool> inked(const std::string& shot, int left, int top, int width, int height, bool rows) const
    {
        const std::string place =
            std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(left) + "+" + std::to_string(top);
        std::istringstream pixels(
            runTool({"convert", folder_.file(shot).string(), "-crop", place, "+repage", "txt:-"}).output);
        std::string line, background;
        std::vector<bool> used(std::size_t(rows ? height : width), false);
        std::getline(pixels, line); // the header
        while (std::getline(pixels, line)) {
            // "column,row: (r,g,b)  #RRGGBB  ..."
            const std::size_t comma = line.find(',');
            const std::size_t hash = line.find('#');
            if (comma == std::string::npos || hash == std::string::npos)
                continue;
            const int at = std::atoi(rows ? line.c_str() + comma + 1 : line.c_str());
            const std::string colour = line.substr(hash, line.find(' ', hash) - hash);
            if (background.empty())
                background = colour;
            if (colour != background && at >= 0 && std::size_t(at) < used.size())
                used[std::size_t(at)] = true;
        }
        return used;
    }

    // The inked columns of a strip joined into blocks wherever fewer than
    // five empty columns part them; each block's first and last screen
    // column.
    std::vector<std::pair<int, int>> blocks(const std::string& shot, int left, int top, int width, int height) const
    {
        const std::vector<bool> used = inked(shot, left, top, width, height, false);
        std::vector<std::pair<int, int>> found;
        int empty = 0;
        for (int c = 0; c < width; ++c) {
            if (!used[std::size_t(c)]) {
                ++empty;
                continue;
            }
            if (found.empty() || empty >= 5)
                found.emplace_back(left + c, left + c);
            else
                found.back().second = left + c;
            empty = 0;
        }
        return found;
    }

    // The most inked rows of a place one after another.
    int tallestInk(const std::string& shot, int left, int top, int width, int height) const
    {
        int tallest = 0, run = 0;
        for (bool used : inked(shot, left, top, width, height, true))
            tallest = std::max(tallest, run = used ? run + 1 : 0);
        return tallest;
    }

    ProgramFolder folder_;
    ProgramScreen screen_{folder_.path()};
    int program_ = -1;
    bool started_ = false;
};

TEST_F(ScreenDrawing, TheMainTitleEndsInsideItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    EXPECT_GT(colours("menu.png", kTitleMiddle), 1) << "no title";
    EXPECT_EQ(colours("menu.png", kTitleEnd), 1) << "the title runs to the window's edge";
}

// The Partition submenu opens beside Action, lower than Action ends: its
// title band is filled to its own bottom, not to Action's.
TEST_F(ScreenDrawing, ASubmenusTitleBandReachesItsOwnBottom)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("p");
    screen_.shot("partition.png");
    EXPECT_EQ(colours("partition.png", kPartitionBandEdge), 1) << "the band stops short";
    EXPECT_GT(colours("partition.png", kPartitionBand), 1) << "no title in the band";
}

// With the pointer on Options, clicks on Local and then on Disk leave the
// Local row as the keys l and d do: a row the focus left, not in white.
TEST_F(ScreenDrawing, ARowAClickLeavesBehindIsDrawnAsKeysLeaveIt)
{
    ASSERT_NO_FATAL_FAILURE(makeMachine());
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("d");
    screen_.shot("by-keys.png");
    keys("Escape");
    keys("Escape");
    screen_.pointer("mousemove 80 312"); // Options
    clickAt(80, 230);  // Local
    clickAt(180, 232); // Disk, in Action
    screen_.shot("by-clicks.png");
    EXPECT_FALSE(same("by-keys.png", "menu.png", kLocalRow)) << "the keys left Local highlighted";
    EXPECT_TRUE(same("by-keys.png", "by-clicks.png", kLocalRow));
}

// A click on a tab shows its page before anything else happens, and the
// tab's balloon, which the click ends, is gone.
TEST_F(ScreenDrawing, AClickedTabShowsItsPageAtOnceWithNoBalloonLeft)
{
    ASSERT_NO_FATAL_FAILURE(openOptions());
    clickAt(kFatTabX, kTabY);
    screen_.shot("fat.png");
    EXPECT_FALSE(same("span.png", "fat.png", kPage)) << "the FAT32/64 page did not come";
    EXPECT_TRUE(same("span.png", "fat.png", kBalloon)) << "a balloon stays";
    clickAt(kMiscTabX, kTabY);
    screen_.shot("misc.png");
    EXPECT_FALSE(same("fat.png", "misc.png", kPage)) << "the Misc page did not come";
    EXPECT_FALSE(same("span.png", "misc.png", kPage));
    EXPECT_TRUE(same("span.png", "misc.png", kBalloon)) << "a balloon stays";
}

// Every row of the Span/CRC page: the check box, the label and, apart from
// it, the description; the descriptions start in one column.
TEST_F(ScreenDrawing, ThePagesDescriptionsStandInOneColumnApartFromTheLabels)
{
    ASSERT_NO_FATAL_FAILURE(openOptions());
    int column = -1;
    for (int top : kOptionRowTops) {
        std::vector<std::pair<int, int>> found = blocks("span.png", kOptionRowLeft, top, 500, 8);
        std::erase_if(found, [](const std::pair<int, int>& b) { return b.first < kLabelLeft; });
        ASSERT_GE(found.size(), 2u) << "the label and the description run together in the row at " << top;
        if (column < 0)
            column = found.back().first;
        EXPECT_EQ(found.back().first, column) << "the description of the row at " << top;
    }
}

// The Image/Tape page's descriptions, right of the labels, lie on lines of
// their own: no ink taller than a line of the 12-pixel font.
TEST_F(ScreenDrawing, TheImagePagesDescriptionsDoNotRunIntoEachOther)
{
    ASSERT_NO_FATAL_FAILURE(openOptions());
    clickAt(kImageTabX, kTabY);
    screen_.shot("image.png");
    ASSERT_FALSE(same("span.png", "image.png", kPage)) << "the Image/Tape page did not come";
    EXPECT_LE(tallestInk("image.png", kImageDescriptionsLeft, 120, 360, 110), 10);
}

// The destination picker of a partition copy from disk 1: disk 1 may take
// the partition too, but it is not where the picker starts.
struct Preselection {
    const char* name;
    bool secondPartitioned; // disk 2 can take a partition as well
    int row;                // the row selected at the start, -1 for none
};

const Preselection kPreselections[] = {
    {"OnlyTheSourceTakesPartitions", false, -1},
    {"AnotherDiskTakesPartitions", true, 1},
};

void PrintTo(const Preselection& p, std::ostream* out)
{
    *out << p.name;
}

class DestinationPreselection : public ScreenDrawing, public ::testing::WithParamInterface<Preselection> {};

TEST_P(DestinationPreselection, StartsOnNoDiskOrOnOneThatIsNotTheSource)
{
    const Preselection& p = GetParam();
    ASSERT_NO_FATAL_FAILURE(makeMachine(p.secondPartitioned));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    keys("l");
    keys("p");
    keys("p");      // the source picker
    keys("Return"); // disk 1
    keys("Return"); // its partition 1
    screen_.shot("destination.png");
    ASSERT_FALSE(same("menu.png", "destination.png", "480x40+80+145")) << "no destination picker";
    for (int row = 0; row < 3; ++row) {
        const std::string place = "480x9+80+" + std::to_string(145 + 13 * row);
        EXPECT_EQ(brightness("destination.png", place) < 0.6, row == p.row) << "row " << row + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, DestinationPreselection, ::testing::ValuesIn(kPreselections),
                         [](const ::testing::TestParamInfo<Preselection>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
