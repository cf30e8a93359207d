#include "tovra/src/core/run/Progress/ConsoleProgressLine.h"

#include "tovra/src/core/run/Progress/ProgressSink.h"

#include <algorithm>
#include <cmath>

#include <sys/ioctl.h>
#include <unistd.h>

namespace Tovra {

namespace {

constexpr std::uint64_t kSectorsPerMb = 2048;
// The least of a label worth showing after the numbers.
constexpr std::size_t kLeastLabel = 8;
// A read-back's time a sector against the copy's, until it has its own pace.
constexpr long double kReadBackShare = 0.15L;
// Within this many milliseconds a line is drawn again only for a new percent.
constexpr std::uint64_t kRedrawMs = 200;

int terminalWidth(int descriptor)
{
    winsize size{};
    if (::ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string withoutTrailingBlanks(std::string text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string time(std::int64_t seconds)
{
    return withoutTrailingBlanks(formatProgressTime(std::int32_t(std::min<std::int64_t>(seconds, INT32_MAX))));
}

// The forms of the numbers, widest first: every one keeps them all but the last.
enum class Form { Full, Compact, Tight, Least };

const char* separator(Form form)
{
    return form == Form::Full || form == Form::Compact ? " | " : "|";
}

std::string numbers(const ConsoleProgressFigures& f, Form form)
{
    const std::string bar = separator(form);
    char text[200];
    std::snprintf(text, sizeof text,
                  form == Form::Full ? "%3d%%%s%lld of %lld MB%s%lld MB/min" : "%3d%%%s%lld/%lld MB%s%lld MB/min",
                  f.percent, bar.c_str(), static_cast<long long>(f.mbDone), static_cast<long long>(f.mbTotal),
                  bar.c_str(), static_cast<long long>(f.mbPerMinute));
    std::string line = text;
    if (form != Form::Least)
        line += bar + time(f.elapsedSeconds) + " elapsed";
    line += bar + (f.leftSeconds < 0 ? std::string("-:--") : time(f.leftSeconds)) + " left";
    if (f.readBack)
        line += bar + "checking the image";
    return line;
}

// The label's words that fit in room characters (a word is not cut in two,
// so that no number shows cut short).
std::string cutLabel(const std::string& label, std::size_t room)
{
    if (label.size() <= room)
        return label;
    std::string cut = label.substr(0, room);
    if (label[room] != ' ') {
        const std::size_t blank = cut.rfind(' ');
        cut.resize(blank == std::string::npos ? 0 : blank);
    }
    while (!cut.empty() && (cut.back() == ' ' || cut.back() == ','))
        cut.pop_back();
    return cut;
}

bool sameLine(const ConsoleProgressFigures& a, const ConsoleProgressFigures& b)
{
    return a.percent == b.percent && a.mbDone == b.mbDone && a.mbTotal == b.mbTotal &&
           a.elapsedSeconds == b.elapsedSeconds && a.leftSeconds == b.leftSeconds && a.readBack == b.readBack;
}

// Whole seconds for milliseconds, rounded up.
std::int64_t seconds(long double milliseconds)
{
    return static_cast<std::int64_t>(std::ceil(std::max(milliseconds, 0.0L) / 1000.0L));
}

} // namespace

ConsoleProgressLine::ConsoleProgressLine() : out_(stdout), terminal_(::isatty(STDOUT_FILENO) != 0), width_(0) {}

ConsoleProgressLine::ConsoleProgressLine(std::FILE* out, bool terminal, int width)
    : out_(out), terminal_(terminal), width_(width)
{
}

std::string ConsoleProgressLine::text(const ConsoleProgressFigures& figures, const std::string& label,
                                      std::size_t width)
{
    // The widest numbers that take the whole label, else the closest that
    // fit with as much of the label as there is room for.
    auto whole = [&](Form form) {
        std::string line = numbers(figures, form);
        return label.empty() ? line : line + separator(form) + label;
    };
    if (width == 0)
        return whole(Form::Full);
    for (Form form : {Form::Full, Form::Compact, Form::Tight})
        if (whole(form).size() <= width)
            return whole(form);
    for (Form form : {Form::Tight, Form::Least}) {
        std::string line = numbers(figures, form);
        if (line.size() > width)
            continue;
        const std::size_t room = width - line.size();
        const std::size_t bar = std::string(separator(form)).size();
        const std::string cut = room > bar ? cutLabel(label, room - bar) : std::string();
        if (!cut.empty() && cut.size() >= std::min(label.size(), kLeastLabel))
            line += separator(form) + cut;
        return line;
    }
    // Narrower than the numbers themselves.
    return withoutTrailingBlanks(numbers(figures, Form::Least).substr(0, width));
}

ConsoleProgressFigures ConsoleProgressLine::figures(const ConsoleProgressSample& sample) const
{
    ConsoleProgressFigures f;
    f.readBack = step_ == 1;
    f.percent = sample.total == 0 || sample.done >= sample.total ? 100 : int(sample.done * 100 / sample.total);
    f.mbDone = std::int64_t(std::min(sample.done, sample.total) / kSectorsPerMb);
    f.mbTotal = std::int64_t(sample.total / kSectorsPerMb);
    f.elapsedSeconds = std::int64_t(sample.elapsedMs / 1000);
    const std::uint64_t waited = sample.waitedMs - std::min(sample.waitedMs, stepWaitedMs_);
    const std::uint64_t since = sample.elapsedMs - std::min(sample.elapsedMs, stepStartMs_);
    const std::uint64_t active = since - std::min(since, waited);
    const long double remaining = static_cast<long double>(sample.total - std::min(sample.done, sample.total));
    if (sample.done != 0 && active != 0) {
        const long double pace = static_cast<long double>(active) / static_cast<long double>(sample.done);
        f.mbPerMinute = std::int64_t(60000.0L / (pace * static_cast<long double>(kSectorsPerMb)));
        // The read-back still to come reads the whole image again.
        const long double later =
            step_ == 0 && sample.readBackPlanned ? static_cast<long double>(sample.total) * kReadBackShare : 0.0L;
        f.leftSeconds = seconds((remaining + later) * pace);
    } else if (step_ == 1 && copyPace_ != 0.0L) {
        f.leftSeconds = seconds(remaining * copyPace_ * kReadBackShare);
    }
    return f;
}

void ConsoleProgressLine::show(const ConsoleProgressSample& sample, const std::function<std::string()>& label)
{
    const int step = sample.readingBack ? 1 : 0;
    // A step that has ended does not come back in this operation.
    if (step < step_)
        return;
    if (step > step_) {
        // The copy is over: its line stays, complete.
        if (started_) {
            ConsoleProgressFigures done = shownFigures_;
            done.percent = 100;
            done.mbDone = done.mbTotal;
            // What is left is the read-back.
            done.leftSeconds = seconds(static_cast<long double>(copyTotal_) * copyPace_ * kReadBackShare);
            if (terminal_)
                draw(done);
            else if (lastStep_ != 100 / 5)
                std::fprintf(out_, "%s\n", text(done, label_).c_str());
        }
        endLine();
        step_ = step;
        stepStartMs_ = sample.elapsedMs;
        stepWaitedMs_ = sample.waitedMs;
    }
    if (step_ == 0) {
        copyTotal_ = sample.total;
        const std::uint64_t active = sample.elapsedMs - std::min(sample.elapsedMs, sample.waitedMs);
        if (sample.done != 0 && active != 0)
            copyPace_ = static_cast<long double>(active) / static_cast<long double>(sample.done);
    }
    const ConsoleProgressFigures now = figures(sample);
    if (!terminal_) {
        // A line when a new 5 % step is reached (the first one at once).
        if (now.percent / 5 == lastStep_)
            return;
        lastStep_ = now.percent / 5;
        label_ = label ? label() : std::string();
        started_ = true;
        shownFigures_ = now;
        std::fprintf(out_, "%s\n", text(now, label_).c_str());
        std::fflush(out_);
        return;
    }
    if (started_ && drawn_ &&
        (sameLine(now, shownFigures_) ||
         (now.percent == shownFigures_.percent && sample.elapsedMs < drawnAtMs_ + kRedrawMs)))
        return;
    label_ = label ? label() : std::string();
    started_ = true;
    drawnAtMs_ = sample.elapsedMs;
    draw(now);
}

void ConsoleProgressLine::draw(const ConsoleProgressFigures& figures)
{
    const int width = width_ > 0 ? width_ : terminalWidth(::fileno(out_));
    // The line never wraps: a carriage return would not reach its start.
    std::string line = text(figures, label_, std::size_t(std::max(width - 1, 1)));
    const std::size_t length = line.size();
    if (length < shown_)
        line.append(shown_ - length, ' ');
    std::fprintf(out_, "\r%s", line.c_str());
    std::fflush(out_);
    shown_ = length;
    shownFigures_ = figures;
    drawn_ = true;
}

void ConsoleProgressLine::endLine()
{
    if (terminal_ && drawn_) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    shown_ = 0;
    drawn_ = false;
    started_ = false;
    lastStep_ = -1;
}

void ConsoleProgressLine::clear()
{
    if (!terminal_ || !drawn_)
        return;
    std::fprintf(out_, "\r%s\r", std::string(shown_, ' ').c_str());
    std::fflush(out_);
    shown_ = 0;
    drawn_ = false;
}

void ConsoleProgressLine::finish()
{
    endLine();
    step_ = 0;
    drawnAtMs_ = 0;
    stepStartMs_ = 0;
    stepWaitedMs_ = 0;
    copyPace_ = 0.0L;
    copyTotal_ = 0;
}

} // namespace Tovra
