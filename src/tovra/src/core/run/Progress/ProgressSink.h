// The run's progress numbers and their console forms: the record of the
// running operation, the line of numbers on the console, the blind run's
// percentage line and the status text. The clone engine feeds it in a run
// without the interface; the interface's progress state is one, and feeds
// its console forms while no window shows the numbers.
#pragma once

#include "tovra/src/core/run/Progress/ConsoleProgressLine.h"
#include "tovra/src/core/run/Progress/ProgressInfo.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

namespace Tovra {

struct ProgressSink {
    ProgressInfo info;
    std::uint32_t startTick = 0; // 0: no operation timed
    // A wait counted in the waited seconds is open: the time of its
    // questions stays in the elapsed time.
    bool waitCounted = false;
    std::uint32_t lastTick = 0;
    std::int32_t lastElapsed = 0;
    std::int32_t lastPercent = -1; // -1 after a new progress line
    std::uint64_t waitedMs = 0;    // waits for media or peers in this operation
    // The numbers on the console when no window shows them.
    ConsoleProgressLine console;
    // The status text of the blind percentage line, padded.
    std::string blindStatusText;

    // The operation's timing starts with its first screen; true when it
    // starts now.
    bool beginOperation();
    // The record brought up to date with the running copy's sectors;
    // false when no operation is timed or the percentage moved less than
    // a whole step (nothing new to show).
    bool update(ProgressInfo* record, std::uint64_t done, std::uint64_t total);
    // The line of numbers on the console (the sample's counters, its
    // times taken here); label gives the partition's text.
    void showConsoleLine(ConsoleProgressSample sample, const std::function<std::string()>& label);
    // The blind run's "Percent complete" line, drawn again in place.
    void showBlindLine() const;
    // The status text without a window: kept for the blind line in blind
    // runs, else a console line of its own.
    void showStatus(const char* text);
    // The blind line's status text blanked.
    void clearStatus();
    void addWaitTime(std::uint32_t milliseconds);
    // The end of the progress display: the console line ends, the numbers
    // are zeroed.
    void finish();
    // Before a copy: the next percentage is shown whatever it is.
    void restartLine() { lastPercent = -1; }
};

// Seconds as "m:ss" and three blanks, or "h:mm:ss".
std::string formatProgressTime(std::int32_t seconds);
// The "Operation Details" section of the abort report.
void writeOperationDetails(std::ostream& report, const ProgressInfo& info);
// The "quiet" setting: no numbers shown.
bool progressQuiet();

} // namespace Tovra
