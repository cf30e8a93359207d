// The CD library's process-wide state: the one drive handle, the probed
// drive count, the log stream and the history of logged lines.
#pragma once

#include "OpticalMedia/Iostream/fstream.h"

#include "Platform/Types.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace Tovra {

struct CdLibraryState {
    static constexpr std::size_t kHistoryLines = 1000;

    HANDLE driveHandle = nullptr;
    int driveIndex = -1;
    bool volumeLocked = false;
    int driveCount = 0;
    std::unique_ptr<Iostream::ofstream> log;
    // The last kHistoryLines lines, oldest first.
    std::deque<std::string> history;
};

CdLibraryState& cdLibraryState();

// The library's one logging routine: the debugger output, the history and
// the log stream when there is one.
void cdLog(std::string_view message);

}
