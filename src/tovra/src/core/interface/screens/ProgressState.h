// The interface's progress record and the state of its progress screen:
// the numbers of the running operation (its progress sink), the bar, the current-file box, the
// labels and the blinking logo.
#pragma once

#include "tovra/src/core/controls/ProgressBar.h"
#include "tovra/src/core/controls/TextBox.h"
#include "tovra/src/core/run/Progress/ProgressSink.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

using ProgressLabels = std::array<std::string, 13>;

// The window's parts beside the run's numbers, which it feeds as every
// progress sink does.
struct ProgressState : ProgressSink {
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
};

} // namespace Tovra
