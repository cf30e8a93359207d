// The progress numbers on the console: drawn again in place on a terminal,
// a line a 5 % step elsewhere.
#include "tovra/src/core/interface/screens/ConsoleProgressLine.h"
#include "tovra/src/core/interface/screens/ProgressState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace Tovra {
namespace {

// What the line wrote for a row of percents (one second a percent).
std::string written(bool terminal, const std::vector<int>& percents, int width = 0, bool clearAfterFirst = false)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    {
        ConsoleProgressLine line(out, terminal, width);
        bool first = true;
        for (int percent : percents) {
            ProgressInfo info;
            info.percent = percent;
            info.totalMb = 500;
            info.mbCopied = percent * 5;
            info.timeElapsed = percent;
            info.speed = percent != 0 ? 300 : 0;
            info.timeRemaining = 100 - percent;
            line.show(info, "1/1 Type:da [Unknown], Size: 500 MB", true);
            if (first && clearAfterFirst) {
                line.clear();
                std::fputs("a message\n", out);
            }
            first = false;
        }
        line.finish();
    }
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

TEST(ConsoleProgressLine, TheFieldsOfTheProgressScreenInOneLine)
{
    ProgressInfo info;
    info.percent = 42;
    info.totalMb = 500;
    info.mbCopied = 210;
    info.speed = 1234;
    info.timeElapsed = 3725;
    info.timeRemaining = 17;
    EXPECT_EQ(ConsoleProgressLine::text(info, "1/2 Type:7 [NTFS], Size: 300 MB"),
              " 42% | 210 of 500 MB | 1234 MB/min | 1:02:05 elapsed | 0:17 left | 1/2 Type:7 [NTFS], Size: 300 MB");
    info.speed = 0;
    EXPECT_EQ(ConsoleProgressLine::text(info, ""), " 42% | 210 of 500 MB | 0 MB/min | 1:02:05 elapsed | -:-- left");
}

TEST(ConsoleProgressLine, ATerminalLineIsDrawnAgainInPlaceAndEndsOnce)
{
    const std::string text = written(true, {0, 1, 2, 50, 100}, 200);
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    EXPECT_EQ(text.rfind("\r100% | 500 of 500 MB", text.size()), text.rfind('\r')) << text;
    int returns = 0;
    for (char c : text)
        returns += c == '\r';
    EXPECT_EQ(returns, 5);

    // Never wider than the terminal, so that a return reaches its start.
    const std::string narrow = written(true, {7}, 30);
    EXPECT_EQ(narrow, "\r  7% | 35 of 500 MB | 300 MB/\n");

    // A message blanks the line, and the next step draws it again below.
    const std::string cleared = written(true, {1, 2}, 200, true);
    EXPECT_NE(cleared.find(std::string(40, ' ') + "\ra message\n\r  2%"), std::string::npos) << cleared;
}

// Between steps the record is zeroed while the first second runs: a line
// drawn again for the time keeps the numbers of the last step.
TEST(ConsoleProgressLine, ALineDrawnAgainForTheTimeKeepsTheNumbersOfTheLastStep)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    {
        ConsoleProgressLine line(out, true, 200);
        ProgressInfo info;
        info.percent = 9;
        info.totalMb = 500;
        info.mbCopied = 45;
        line.show(info, "1/1", true);
        ProgressInfo between;
        between.percent = 9;
        line.show(between, "", false); // the same second: nothing drawn
        between.timeElapsed = 1;
        line.show(between, "", false);
    }
    std::fclose(out);
    const std::string text(buffer, size);
    std::free(buffer);
    EXPECT_EQ(text.rfind("\r  9% | 45 of 500 MB | 0 MB/min | 0:01 elapsed | -:-- left | 1/1"), text.rfind('\r'))
        << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 2);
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
        const std::string text = written(false, c.percents);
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
