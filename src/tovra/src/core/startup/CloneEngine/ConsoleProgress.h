// A run without the interface: the clone engine's progress numbers, status
// texts and waits on the console, as the interface gives them while no
// window shows them.
#pragma once

#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/run/Progress/ProgressSink.h"

#include <string>

namespace Tovra {

class ClonePoint;

// While it lives, the status texts and waits of the code below reach it.
class ConsoleProgress : public InterfaceCallback {
public:
    ConsoleProgress();
    ~ConsoleProgress() override;
    ConsoleProgress(const ConsoleProgress&) = delete;
    ConsoleProgress& operator=(const ConsoleProgress&) = delete;

    ProgressSink& sink() noexcept { return sink_; }

    // The numbers of the running copy of source; the line of numbers, or
    // the blind run's percentage line.
    void showPercent(ClonePoint* source);

    void showStatusMessage(const char* text) override;
    void clearStatusMessage() override;
    // The next span found by its name or on the drive list; nobody is asked.
    bool askForSpan(SpanFileTarget& target, bool reading) override;
    void addWaitTime(std::uint32_t milliseconds) override;

private:
    ProgressSink sink_;
    InterfaceCallback* before_ = nullptr;
};

// The line of numbers of the running step of source (the image's while a
// capture reads it back), with the sink's times.
void showProgressLine(ProgressSink& sink, ClonePoint* source);
// The point's current partition: "n/m Type:xx [type], Size: s MB" and its
// stored volume name; empty when it has none.
std::string describePartition(ClonePoint& point);

} // namespace Tovra
