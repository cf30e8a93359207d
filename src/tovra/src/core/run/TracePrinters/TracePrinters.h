// Trace actions that make the call-scope trace visible while the program
// runs: the call tree in the debug log (-*3) and the innermost routine as a
// status text (-*6, muted by -*8).
#pragma once

#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"

#include <cstddef>

namespace Tovra {

// Writes every scope entry (">") and leave ("<") to the debug log, indented
// by the stack's depth less one.
class LogTrace : public Core::TraceAction {
public:
    explicit LogTrace(Core::TraceStack& stack);
    ~LogTrace() override;

    void onPush() noexcept override;
    void onPop() noexcept override;
};

// Shows the innermost open routine with printStatusText; the empty text
// once the outermost scope is left.
class TraceCurrentRoutine : public Core::TraceAction {
public:
    explicit TraceCurrentRoutine(Core::TraceStack& stack);
    ~TraceCurrentRoutine() override;

    void onPush() noexcept override;
    void onPop() noexcept override;
};

// Longest status text, with its terminating zero.
inline constexpr std::size_t kStatusTextBufferSize = 4160;

// Formats a status text (at most 4159 characters) and shows it: in the
// interface window's title when the window exists, else on the standard
// output unless the run is blind.
void printStatusText(const char* format, ...) noexcept TOVRA_PRINTF_FORMAT(1, 2);

} // namespace Tovra
