/*
 * Prints a copy's progress numbers to a stdio stream in one of two ways, fixed at construction. On
 * a terminal, show() rewrites one line in place and keeps the last full record, so that later
 * calls can refresh the elapsed time alone; clear() blanks that line and finish() ends it and
 * resets the state for the next operation. On another stream, show() appends a new line as the
 * percentage reaches another 5 % step.
 */
#include "tovra/src/core/interface/screens/ConsoleProgressLine.h"

#include "tovra/src/core/base/LegacyInterface.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace Tovra {

namespace {

int terminalWidth(int descriptor)
{
    // A failed query or a reported width of zero falls back to 80 columns.
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

ConsoleProgressLine::ConsoleProgressLine() : out_(stdout), terminal_(::isatty(STDOUT_FILENO) != 0), width_(0) {}

ConsoleProgressLine::ConsoleProgressLine(std::FILE* out, bool terminal, int width)
    : out_(out), terminal_(terminal), width_(width)
{
}

std::string ConsoleProgressLine::text(const ProgressInfo& info, const std::string& partition)
{
    char numbers[200];
    // A speed of zero gives no usable estimate, so the time left prints as "-:--".
    std::snprintf(numbers, sizeof numbers, "%3d%% | %lld of %lld MB | %lld MB/min | %s elapsed | %s left",
                  int(info.percent), static_cast<long long>(info.mbCopied), static_cast<long long>(info.totalMb),
                  static_cast<long long>(info.speed), trimmed(OldTovraUI::formatTime(info.timeElapsed)).c_str(),
                  info.speed != 0 ? trimmed(OldTovraUI::formatTime(info.timeRemaining)).c_str() : "-:--");
    std::string line = numbers;
    if (!partition.empty())
        line += " | " + partition;
    return line;
}

void ConsoleProgressLine::show(const ProgressInfo& info, const std::string& partition, bool changed)
{
    if (!terminal_) {
        // A line when a new 5 % step is reached (the first one at once).
        const int step = int(info.percent) / 5;
        // Integer division makes the step: 42 and 44 both give 8 and print once, 45 gives 9 and
        // prints again. The initial -1 lets 0 % print too.
        if (!changed || step == lastStep_)
            return;
        lastStep_ = step;
        std::fprintf(out_, "%s\n", text(info, partition).c_str());
        std::fflush(out_);
        return;
    }
    // A call without a new step draws only after a first step was shown, and then only if the
    // seconds moved or clear() took the line away.
    if (!changed && (!started_ || (drawn_ && info.timeElapsed == shownElapsed_)))
        return;
    if (changed) {
        last_ = info;
        partition_ = partition;
    }
    last_.timeElapsed = info.timeElapsed;
    started_ = true;
    shownElapsed_ = info.timeElapsed;
    std::string line = text(last_, partition_);
    const int width = width_ > 0 ? width_ : terminalWidth(::fileno(out_));
    // The line never wraps: a carriage return would not reach its start.
    if (width > 1 && line.size() > std::size_t(width - 1))
        line.resize(std::size_t(width - 1));
    const std::size_t length = line.size();
    // Blanks cover the tail of a longer earlier line: after 60 characters, a line of 55 gets five.
    // shown_ then keeps 55, the length without padding.
    if (length < shown_)
        line.append(shown_ - length, ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    shown_ = length;
    drawn_ = true;
}

void ConsoleProgressLine::clear()
{
    if (!terminal_ || !drawn_)
        return;
    // started_ and last_ stay as they are, so the next show() can draw the line again without a
    // new step.
    std::fprintf(out_, "\r%s\r", std::string(shown_, ' ').c_str());
    std::fflush(out_);
    shown_ = 0;
    drawn_ = false;
}

void ConsoleProgressLine::finish()
{
    if (terminal_ && drawn_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    shown_ = 0;
    drawn_ = false;
    started_ = false;
    shownElapsed_ = -1;
    lastStep_ = -1;
}

} // namespace Tovra
