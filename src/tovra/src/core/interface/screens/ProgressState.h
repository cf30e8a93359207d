// The interface's progress record and the state of its progress screen:
// the numbers of the running operation, the bar, the current-file box, the
// labels and the blinking logo.
#pragma once

#include "tovra/src/core/controls/ProgressBar.h"
#include "tovra/src/core/controls/TextBox.h"
#include "tovra/src/core/run/Progress/ProgressInfo.h"
#include "tovra/src/core/interface/screens/ConsoleProgressLine.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

using ProgressLabels = std::array<std::string, 13>;

struct ProgressState {
    ProgressInfo info;
    std::uint32_t startTick = 0; // 0: no operation timed
    // A wait counted in the waited seconds is open: the time of its
    // questions stays in the elapsed time.
    bool waitCounted = false;
    std::uint32_t lastTick = 0;
    std::int32_t lastElapsed = 0;
    std::int32_t lastPercent = -1; // -1 after a new progress line
    std::uint64_t waitedMs = 0;    // waits for media or peers in this operation
    std::unique_ptr<ProgressBar> bar;
    std::unique_ptr<TextBox> fileTextBox;
    ProgressLabels diskLabels;
    ProgressLabels partitionLabels;
    // The status text waiting for the next repaint of the numbers.
    std::string pendingStatus;
    bool statusPending = false;
    // A source or destination path was turned into a drive-letter path.
    bool translatedPath = false;
    // The logo blink.
    bool blinking = false;
    bool randomSeeded = false;
    std::uint32_t lastBlinkSwitch = 0;
    // The file being copied, waiting to be shown in the file box.
    std::string currentFileName;
    bool newFilePending = false;
    std::string shownFileName; // the text the file box was given

    // The numbers on the console when no window shows them.
    ConsoleProgressLine console;
};

} // namespace Tovra
