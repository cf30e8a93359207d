// The progress screen's numbers on the console when no window shows them:
// on a terminal one line drawn again in place, elsewhere a line at every
// 5 % step.
#pragma once

#include "tovra/src/core/run/Progress/ProgressInfo.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace Tovra {

class ConsoleProgressLine {
public:
    // On standard output, a terminal when it is one.
    ConsoleProgressLine();
    ConsoleProgressLine(std::FILE* out, bool terminal, int width = 0);

    // changed: the record moved a whole step. A terminal line is drawn
    // again with the numbers of the last step when only the elapsed time
    // moved (the record holds them only at a step).
    void show(const ProgressInfo& info, const std::string& partition, bool changed);
    // Another text comes: the line in place is blanked (drawn again later).
    void clear();
    // The operation's numbers end: a line in place stays, and the next
    // operation starts its steps again.
    void finish();

    // "42% | 210 of 500 MB | 1234 MB/min | 0:12 elapsed | 0:17 left | <partition>".
    static std::string text(const ProgressInfo& info, const std::string& partition);

private:
    std::FILE* out_;
    ProgressInfo last_;
    std::string partition_;
    bool terminal_;
    int width_;
    std::size_t shown_ = 0; // characters of the line in place
    std::int32_t shownElapsed_ = -1;
    int lastStep_ = -1;
    bool started_ = false; // a step was shown in this operation
    bool drawn_ = false;   // the line stands on the terminal
};

} // namespace Tovra
