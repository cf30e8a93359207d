// The progress screen's numbers on the console when no window shows them:
// on a terminal one line drawn again in place, fitted to its width,
// elsewhere a line at every 5 % step. A capture's read-back of its image
// is a step of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace Tovra {

// The operation's counters as the line reads them.
struct ConsoleProgressSample {
    std::uint64_t done = 0; // sectors of the running step
    std::uint64_t total = 0;
    std::uint64_t elapsedMs = 0;  // since the operation started
    std::uint64_t waitedMs = 0;   // waits for media or peers, left out of the rate
    bool readBackPlanned = false; // a read-back of the image follows the copy
    bool readingBack = false;     // the step is the read-back
};

// The numbers of one line, as the line shows them.
struct ConsoleProgressFigures {
    int percent = 0;
    std::int64_t mbDone = 0;
    std::int64_t mbTotal = 0;
    std::int64_t mbPerMinute = 0;
    std::int64_t elapsedSeconds = 0;
    std::int64_t leftSeconds = -1; // -1: no rate yet
    bool readBack = false;
};

class ConsoleProgressLine {
public:
    // On standard output, a terminal when it is one.
    ConsoleProgressLine();
    ConsoleProgressLine(std::FILE* out, bool terminal, int width = 0);

    // label gives the partition's text when a line is drawn.
    void show(const ConsoleProgressSample& sample, const std::function<std::string()>& label);
    // Another text comes: the line in place is blanked (drawn again later).
    void clear();
    // The operation's numbers end: a line in place stays, and the next
    // operation starts its steps again.
    void finish();

    // "42% | 210 of 500 MB | 1234 MB/min | 0:12 elapsed | 0:17 left | <label>"; in at most
    // width characters (0: any) the numbers close up ("210/500 MB", then no blanks
    // around the bars) to keep the whole label, else the label is cut; the
    // elapsed time goes only when the numbers alone do not fit.
    static std::string text(const ConsoleProgressFigures& figures, const std::string& label, std::size_t width = 0);

private:
    ConsoleProgressFigures figures(const ConsoleProgressSample& sample) const;
    void draw(const ConsoleProgressFigures& figures);
    void endLine();

    std::FILE* out_;
    bool terminal_;
    int width_;
    std::string label_;
    ConsoleProgressFigures shownFigures_;
    std::size_t shown_ = 0;       // characters of the line in place
    bool drawn_ = false;          // the line stands on the terminal
    bool started_ = false;        // a line was shown in this step
    int lastStep_ = -1;           // the 5 % step of the last line written elsewhere
    int step_ = 0;                // 0 the copy, 1 the read-back
    std::uint64_t drawnAtMs_ = 0; // when the line in place was drawn
    std::uint64_t stepStartMs_ = 0;
    std::uint64_t stepWaitedMs_ = 0;
    long double copyPace_ = 0.0L; // the copy's milliseconds a sector
    std::uint64_t copyTotal_ = 0;
};

} // namespace Tovra
