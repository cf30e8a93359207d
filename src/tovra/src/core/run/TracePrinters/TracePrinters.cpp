#include "tovra/src/core/run/TracePrinters/TracePrinters.h"

#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/LegacyScreenState.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include <cstdarg>
#include <cstdio>

namespace Tovra {

namespace {

constexpr int kMuteDebugDigit = 8;

bool routineDisplayMuted() noexcept
{
    return legacyRunFlags().debug[kMuteDebugDigit].given;
}

int depthOf(const Core::TraceStack& stack) noexcept
{
    return static_cast<int>(stack.size());
}

// One line of the call tree; marker is '>' on entry and '<' on leave.
void logScope(const Core::TraceStack& stack, char marker) noexcept
{
    if (stack.size() == 0)
        return;
    const char* className = nullptr;
    const char* methodName = nullptr;
    stack.top(className, methodName);
    const int indent = depthOf(stack) - 1;
    if (className != nullptr)
        DebugPrintf("%*s%c%s::%s\n", indent, "", marker, className, methodName != nullptr ? methodName : "");
    else
        DebugPrintf("%*s%c%s\n", indent, "", marker, methodName != nullptr ? methodName : "");
}

void showRoutine(const char* className, const char* methodName) noexcept
{
    if (className != nullptr)
        printStatusText("%s::%s", className, methodName != nullptr ? methodName : "");
    else
        printStatusText("%s", methodName != nullptr ? methodName : "");
}

} // namespace

LogTrace::LogTrace(Core::TraceStack& stack)
    : TraceAction(stack)
{
}

LogTrace::~LogTrace() = default;

void LogTrace::onPush() noexcept
{
    logScope(getStack(), '>');
}

void LogTrace::onPop() noexcept
{
    logScope(getStack(), '<');
}

TraceCurrentRoutine::TraceCurrentRoutine(Core::TraceStack& stack)
    : TraceAction(stack)
{
}

TraceCurrentRoutine::~TraceCurrentRoutine() = default;

void TraceCurrentRoutine::onPush() noexcept
{
    if (routineDisplayMuted() || getStack().size() == 0)
        return;
    const char* className = nullptr;
    const char* methodName = nullptr;
    getStack().top(className, methodName);
    showRoutine(className, methodName);
}

void TraceCurrentRoutine::onPop() noexcept
{
    if (routineDisplayMuted())
        return;
    const std::size_t depth = getStack().size();
    if (depth <= 1) {
        printStatusText("%s", "");
        return;
    }
    // The routine that becomes innermost once the leaving entry is gone.
    const char* className = nullptr;
    const char* methodName = nullptr;
    getStack().get(depth - 2, className, methodName);
    showRoutine(className, methodName);
}

void printStatusText(const char* format, ...) noexcept
{
    char buffer[kStatusTextBufferSize];
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (written < 0)
        buffer[0] = '\0';
    try {
        if (legacyScreenState().screenWindow != nullptr)
            getQuestionCallback().showWindowStatus(buffer);
        else if (!legacyRunFlags().blind)
            std::printf("%s\n", buffer);
    } catch (...) {
        // A status text is never worth a failure.
    }
}

} // namespace Tovra
