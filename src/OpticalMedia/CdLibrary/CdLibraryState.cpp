#include "OpticalMedia/CdLibrary/CdLibraryState.h"

#include "Platform/DebugOutput.h"

namespace Tovra {

CdLibraryState& cdLibraryState()
{
    static auto* state = new CdLibraryState;
    return *state;
}

void cdLog(std::string_view message)
{
    const std::string line(message);
    OutputDebugStringA(line.c_str());
    OutputDebugStringA("\r\n");
    CdLibraryState& state = cdLibraryState();
    state.history.push_back(line);
    while (state.history.size() > CdLibraryState::kHistoryLines)
        state.history.pop_front();
    if (state.log) {
        state.log->write(line.data(), static_cast<std::int64_t>(line.size()));
        state.log->put('\n');
    }
}

}
