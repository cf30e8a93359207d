// The console's progress line in a terminal of a given width: a capture's
// read-back of its image is a step of its own ("checking the image"),
// counted in the copy's time left; the totals stay as the first line gave
// them; no line is wider than the terminal, and the numbers are never cut.
#include "ConsoleTerminal.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVolumeName = "a-volume-name-too-long-for-narrow-screens";

struct DrawnLine {
    std::string text;
    int percent;
    int done;
    int total;
    bool elapsed; // the elapsed time is shown
    std::string left;
    bool readBack;
    std::string label;
    bool endsLine; // followed by a line end, not drawn over
};

// The progress lines of a terminal's output, split at returns and line ends.
std::vector<DrawnLine> drawnLines(const std::string& output)
{
    static const std::regex line("^ *([0-9]+)%( \\| |\\|)([0-9]+)(?: of |/)([0-9]+) MB\\2[0-9]+ MB/min"
                                 "(\\2[0-9:]+ elapsed)?\\2([-0-9:]+) left(\\2checking the image)?(?:\\2(.*))?$");
    std::vector<DrawnLine> lines;
    for (const TerminalPiece& piece : terminalPieces(output)) {
        std::string text = piece.text;
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        std::smatch found;
        if (std::regex_match(text, found, line))
            lines.push_back({text, std::stoi(found[1]), std::stoi(found[3]), std::stoi(found[4]), found[5].matched,
                             found[6], found[7].matched, found[8], piece.endsLine});
    }
    return lines;
}

class ConsoleProgressPty : public ImagingRun {
protected:
    // disk0.img: a partition copied sector by sector (random data in two
    // places), then an ext4 volume with a named label and a 24 MiB file;
    // disk1.img blank.
    void makeDisks()
    {
        fs::create_directories(path("tree"));
        writeFile(path("tree/big.bin"), randomBytes(24 << 20, 5));
        folder_.makeImage("ext.img", 96 << 20);
        std::string out;
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -L " + std::string(kVolumeName).substr(0, 16) + " -d " +
                                quoted(path("tree")) + " " + quoted(path("ext.img")),
                            &out))
            << out;
        const fs::path disk = folder_.makeImage("disk0.img", 200ULL << 20);
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()},
                          "label: dos\nstart=2048, size=180224, type=da\nstart=182272, size=196608, type=83\n")
                      .exitCode,
                  0);
        for (unsigned mib : {4U, 60U}) {
            writeFile(path("piece.bin"), randomBytes(4 << 20, mib));
            copySectors(path("piece.bin"), 0, disk, 2048 + std::uint64_t(mib) * 2048, 4 * 2048);
        }
        fs::remove(path("piece.bin"));
        copySectors(path("ext.img"), 0, disk, 182272, 196608);
        fs::remove(path("ext.img"));
        folder_.makeImage("disk1.img", 200ULL << 20);
        describe({disk.string(), path("disk1.img").string()});
    }
};

struct Width {
    int columns;
    bool readBackElapsed; // the read-back's numbers fit with the elapsed time
    const char* labelShown;
};

TEST_F(ConsoleProgressPty, TheReadBackIsItsOwnStepAndEveryLineFitsTheTerminalWithItsNumbersWhole)
{
    for (const char* tool : {"sfdisk", "script", "mke2fs"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    ASSERT_NO_FATAL_FAILURE(makeDisks());
    const std::string label = std::string("Size: 96 MB, ") + std::string(kVolumeName).substr(0, 16);
    const Width widths[] = {{200, true, label.c_str()}, {80, true, "Type:"}, {60, false, ""}};
    for (const Width& w : widths) {
        SCOPED_TRACE(w.columns);
        fs::remove(path("cap.tov"));
        const ProgramResult capture =
            runInTerminal(folder_, "-batch '-clone,mode=create,src=1,dst=C:\\cap.tov'", w.columns);
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        const std::vector<DrawnLine> lines = drawnLines(capture.output);
        ASSERT_FALSE(lines.empty()) << withoutEscapes(capture.output);

        std::vector<const DrawnLine*> copy;
        std::vector<const DrawnLine*> readBack;
        for (const DrawnLine& line : lines) {
            EXPECT_LT(line.text.size(), std::size_t(w.columns)) << line.text;
            EXPECT_EQ(line.elapsed, !line.readBack || w.readBackElapsed) << line.text;
            if (!readBack.empty()) {
                EXPECT_TRUE(line.readBack) << "a copy line after the read-back: " << line.text;
            }
            (line.readBack ? readBack : copy).push_back(&line);
        }
        ASSERT_FALSE(copy.empty());
        ASSERT_FALSE(readBack.empty()) << withoutEscapes(capture.output);

        // Each step's total is the one of its first line, its count rises to
        // 100 % and its last line stays.
        for (const std::vector<const DrawnLine*>* step : {&copy, &readBack}) {
            for (std::size_t i = 1; i < step->size(); ++i) {
                EXPECT_EQ((*step)[i]->total, step->front()->total) << (*step)[i]->text;
                EXPECT_GE((*step)[i]->done, (*step)[i - 1]->done) << (*step)[i]->text;
            }
            EXPECT_EQ(step->back()->percent, 100) << step->back()->text;
            EXPECT_EQ(step->back()->done, step->back()->total) << step->back()->text;
            EXPECT_TRUE(step->back()->endsLine) << step->back()->text;
            for (const DrawnLine* line : *step)
                EXPECT_TRUE(line == step->back() || !line->endsLine) << line->text;
        }
        // The read-back is still ahead while the copy runs: its time left is never nothing.
        for (const DrawnLine* line : copy)
            EXPECT_NE(line->left, "0:00") << line->text;
        EXPECT_EQ(readBack.back()->left, "0:00");
        // What the width leaves of the partition's text.
        bool labelSeen = false;
        for (const DrawnLine* line : copy)
            labelSeen = labelSeen || line->label.find(w.labelShown) != std::string::npos;
        EXPECT_TRUE(labelSeen) << w.labelShown << "\n" << withoutEscapes(capture.output);
        // The read-back names the image's partition it reads.
        if (w.columns == 200) {
            EXPECT_EQ(readBack.front()->label.rfind("1/2 ", 0), 0U) << readBack.front()->text;
            EXPECT_EQ(readBack.back()->label.rfind("2/2 ", 0), 0U) << readBack.back()->text;
        }
    }

    // The restore of the ext4 volume writes its new filesystem's tables
    // without changing the total, in a terminal of 80 columns.
    const ProgramResult restore = runInTerminal(folder_, "-batch '-clone,mode=load,src=C:\\cap.tov,dst=2'", 80);
    ASSERT_EQ(restore.exitCode, 0) << restore.output;
    const std::vector<DrawnLine> lines = drawnLines(restore.output);
    ASSERT_FALSE(lines.empty()) << withoutEscapes(restore.output);
    for (const DrawnLine& line : lines) {
        EXPECT_EQ(line.total, lines.front().total) << line.text;
        EXPECT_FALSE(line.readBack) << line.text;
        EXPECT_LT(line.text.size(), 80U) << line.text;
    }
    EXPECT_EQ(lines.back().percent, 100);
    std::string out;
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(partitionFile(path("disk1.img"), 1, "restored.img")), &out)) << out;
}

} // namespace
} // namespace Tovra::Testing
