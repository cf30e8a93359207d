// The progress numbers on the console: drawn again in place on a terminal
// and fitted to its width, a line a 5 % step elsewhere; the rate from the
// milliseconds elapsed; a capture's read-back a step of its own.
#include "tovra/src/core/run/Progress/ConsoleProgressLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

constexpr std::uint64_t kMb = 2048; // sectors

// What a line wrote for the samples given.
class Written {
public:
    Written(bool terminal, int width) : out_(::open_memstream(&buffer_, &size_)), line_(out_, terminal, width) {}
    ~Written()
    {
        if (out_ != nullptr)
            std::fclose(out_);
        std::free(buffer_);
    }
    Written(const Written&) = delete;
    Written& operator=(const Written&) = delete;
    ConsoleProgressLine& line() { return line_; }
    std::FILE* out() { return out_; }
    std::string text()
    {
        line_.finish();
        std::fflush(out_);
        std::string text(buffer_, size_);
        std::fclose(out_);
        out_ = nullptr;
        return text;
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* out_;
    ConsoleProgressLine line_;
};

ConsoleProgressSample sample(std::uint64_t doneMb, std::uint64_t totalMb, std::uint64_t elapsedMs)
{
    ConsoleProgressSample s;
    s.done = doneMb * kMb;
    s.total = totalMb * kMb;
    s.elapsedMs = elapsedMs;
    return s;
}

const auto kLabel = [] { return std::string("1/2 Type:83 [Linux], Size: 300 MB, root"); };

// The last line drawn in place.
std::string lastDrawn(const std::string& text)
{
    std::string last = text.substr(text.rfind('\r') + 1);
    while (!last.empty() && (last.back() == '\n' || last.back() == ' '))
        last.pop_back();
    return last;
}

TEST(ConsoleProgressLine, TheNumbersCloseUpToKeepTheLabelWhichIsCutBeforeAnyNumber)
{
    ConsoleProgressFigures f;
    f.percent = 42;
    f.mbDone = 210;
    f.mbTotal = 500;
    f.mbPerMinute = 1234;
    f.elapsedSeconds = 3725;
    f.leftSeconds = 17;
    const std::string label = kLabel();
    const std::string full = " 42% | 210 of 500 MB | 1234 MB/min | 1:02:05 elapsed | 0:17 left";
    const std::string compact = " 42% | 210/500 MB | 1234 MB/min | 1:02:05 elapsed | 0:17 left";
    const std::string tight = " 42%|210/500 MB|1234 MB/min|1:02:05 elapsed|0:17 left";
    const std::string least = " 42%|210/500 MB|1234 MB/min|0:17 left";
    struct Case {
        std::size_t width;
        std::string line;
    };
    const Case cases[] = {
        {0, full + " | " + label},
        {200, full + " | " + label},
        {full.size() + 3 + label.size(), full + " | " + label},
        {full.size() + 2 + label.size(), compact + " | " + label},
        {compact.size() + 2 + label.size(), tight + "|" + label},
        // Cut at a blank: "Size: 3" would be a wrong size.
        {tight.size() + label.size(), tight + "|1/2 Type:83 [Linux], Size: 300 MB"},
        {79, tight + "|1/2 Type:83 [Linux]"},
        {tight.size() + 1 + 7, tight}, // too little room for a piece of the label worth showing
        {tight.size(), tight},
        // Only when the numbers alone do not fit, the elapsed time goes.
        {tight.size() - 1, least + "|1/2 Type:83"},
        {least.size(), least},
        {20, " 42%|210/500 MB|1234"},
    };
    for (const Case& c : cases) {
        const std::string line = ConsoleProgressLine::text(f, label, c.width);
        EXPECT_EQ(line, c.line) << c.width;
        if (c.width != 0) {
            EXPECT_LE(line.size(), c.width);
        }
    }
    f.leftSeconds = -1;
    f.mbPerMinute = 0;
    EXPECT_EQ(ConsoleProgressLine::text(f, ""), " 42% | 210 of 500 MB | 0 MB/min | 1:02:05 elapsed | -:-- left");
    EXPECT_EQ(ConsoleProgressLine::text(f, "", 40), " 42%|210/500 MB|0 MB/min|-:-- left");
    // The read-back's name is kept as the numbers are; the partition goes first.
    f.readBack = true;
    f.leftSeconds = 5;
    EXPECT_EQ(ConsoleProgressLine::text(f, label, 79),
              " 42%|210/500 MB|0 MB/min|1:02:05 elapsed|0:05 left|checking the image");
    EXPECT_EQ(ConsoleProgressLine::text(f, label, 59), " 42%|210/500 MB|0 MB/min|0:05 left|checking the image");
}

TEST(ConsoleProgressLine, TheRateAndTimeLeftComeFromTheMillisecondsElapsed)
{
    struct Case {
        std::uint64_t doneMb, totalMb, elapsedMs, waitedMs;
        bool readBackPlanned;
        const char* numbers;
    };
    const Case cases[] = {
        // In the first second: a rate and a time left already.
        {5, 500, 250, 0, false, "  1% | 5 of 500 MB | 1200 MB/min | 0:00 elapsed | 0:25 left"},
        // At 10 %, 1.9 s: 50 MB in 1.9 s leaves 450 MB for 17.1 s (not 9 s).
        {50, 500, 1900, 0, false, " 10% | 50 of 500 MB | 1578 MB/min | 0:01 elapsed | 0:18 left"},
        // Waits are left out of the rate.
        {50, 500, 3000, 1000, false, " 10% | 50 of 500 MB | 1500 MB/min | 0:03 elapsed | 0:18 left"},
        // The read-back still to come reads the image again.
        // (450 MB of copy and 500 MB of read-back at 15 % of the copy's time a sector.)
        {50, 500, 2000, 0, true, " 10% | 50 of 500 MB | 1500 MB/min | 0:02 elapsed | 0:21 left"},
        // Nothing done yet: no rate.
        {0, 500, 500, 0, false, "  0% | 0 of 500 MB | 0 MB/min | 0:00 elapsed | -:-- left"},
        {500, 500, 20000, 0, false, "100% | 500 of 500 MB | 1500 MB/min | 0:20 elapsed | 0:00 left"},
    };
    for (const Case& c : cases) {
        Written written(true, 200);
        ConsoleProgressSample s = sample(c.doneMb, c.totalMb, c.elapsedMs);
        s.waitedMs = c.waitedMs;
        s.readBackPlanned = c.readBackPlanned;
        written.line().show(s, {});
        EXPECT_EQ(lastDrawn(written.text()), c.numbers);
    }
}

TEST(ConsoleProgressLine, ATerminalLineIsDrawnAgainInPlaceFittedToItsWidthAndEndsOnce)
{
    Written written(true, 80);
    for (std::uint64_t mb : {0, 5, 5, 250, 500})
        written.line().show(sample(mb, 500, 100 + mb * 40), kLabel);
    const std::string text = written.text();
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    // The same numbers in the same second are not drawn again.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 4) << text;
    for (std::size_t at = text.find('\r'); at != std::string::npos;) {
        const std::size_t next = text.find_first_of("\r\n", at + 1);
        EXPECT_LE(next - at - 1, 79U) << text;
        at = text.find('\r', at + 1);
    }
    EXPECT_EQ(lastDrawn(text), "100%|500/500 MB|1492 MB/min|0:20 elapsed|0:00 left|1/2 Type:83 [Linux], Size:");

    // Within a fifth of a second only a new percent is drawn again.
    Written often(true, 200);
    const std::pair<std::uint64_t, std::uint64_t> samples[] = {{5, 100}, {6, 150}, {7, 250}, {8, 300}, {10, 320}};
    for (const auto& [mb, ms] : samples)
        often.line().show(sample(mb, 500, ms), kLabel);
    const std::string drawn = often.text();
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 3) << drawn;
    EXPECT_NE(drawn.find("\r  1% | 8 of 500 MB"), std::string::npos) << drawn;

    // A message blanks the line, and the next step draws it again below.
    Written cleared(true, 200);
    cleared.line().show(sample(5, 500, 100), kLabel);
    cleared.line().clear();
    std::fputs("a message\n", cleared.out());
    cleared.line().show(sample(10, 500, 200), kLabel);
    const std::string after = cleared.text();
    EXPECT_NE(after.find(std::string(40, ' ') + "\ra message\n\r  2%"), std::string::npos) << after;
}

TEST(ConsoleProgressLine, TheReadBackIsAStepOfItsOwnAfterTheCopyEndsComplete)
{
    for (bool terminal : {true, false}) {
        Written written(terminal, 200);
        ConsoleProgressSample s = sample(0, 400, 10);
        s.readBackPlanned = true;
        for (std::uint64_t mb : {0, 100, 399}) {
            s.done = mb * kMb;
            s.elapsedMs = 10 + mb * 10;
            written.line().show(s, kLabel);
        }
        // The read-back: its own count from 0, and a share of the copy's pace until it has its own.
        ConsoleProgressSample back = sample(0, 400, 4000);
        back.readBackPlanned = true;
        back.readingBack = true;
        written.line().show(back, kLabel);
        back.done = 200 * kMb;
        back.elapsedMs = 5000;
        written.line().show(back, kLabel);
        // The copy's own end comes after the read-back: it is not shown again.
        written.line().show(sample(400, 400, 5100), kLabel);
        back.done = 400 * kMb;
        back.elapsedMs = 6000;
        written.line().show(back, kLabel);
        const std::string text = written.text();
        const std::string complete = "100% | 400 of 400 MB | 5985 MB/min | 0:04 elapsed | 0:01 left | 1/2";
        const std::string started = "  0% | 0 of 400 MB | 0 MB/min | 0:04 elapsed | 0:01 left | checking the image";
        const std::string half = " 50% | 200 of 400 MB | 12000 MB/min | 0:05 elapsed | 0:01 left | checking the image";
        const std::string end = "100% | 400 of 400 MB | 12000 MB/min | 0:06 elapsed | 0:00 left | checking the image";
        std::size_t at = 0;
        for (const std::string& line : {complete, started, half, end}) {
            at = text.find(line, at);
            ASSERT_NE(at, std::string::npos) << terminal << ": " << line << "\n" << text;
        }
        // Lines that stay: the copy's end and the read-back's.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), terminal ? 2 : 7) << text;
        EXPECT_EQ(text.find("400 of 400 MB | 1500"), std::string::npos) << text;
    }
}

TEST(ConsoleProgressLine, ElsewhereALineAFivePercentStep)
{
    struct Case {
        std::vector<int> percents;
        std::vector<int> shown;
    };
    const Case cases[] = {
        {{0, 1, 2, 3, 4, 5, 6, 9, 10, 11}, {0, 5, 10}},
        {{3, 8, 9, 12, 100}, {3, 8, 12, 100}},
        {{100}, {100}},
    };
    for (const Case& c : cases) {
        Written written(false, 0);
        for (int percent : c.percents)
            written.line().show(sample(std::uint64_t(percent), 100, 1000 + std::uint64_t(percent)), kLabel);
        const std::string text = written.text();
        std::vector<int> shown;
        for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
            EXPECT_NE(text.find(" | ", at), std::string::npos);
            shown.push_back(std::atoi(text.c_str() + at));
        }
        EXPECT_EQ(shown, c.shown) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos);
    }
}

} // namespace
} // namespace Tovra
