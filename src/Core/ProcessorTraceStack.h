// The machine call stack of a moment, as text.
#pragma once

#include <iosfwd>

namespace Tovra::Core {

class ProcessorTraceStack {
public:
    virtual ~ProcessorTraceStack() = default;
    virtual std::ostream& write(std::ostream& out) const = 0;
};

// Captures the calling thread's machine call stack, starting at the caller's
// frame; null when nothing could be captured. The caller owns the result.
ProcessorTraceStack* captureProcessorTraceStack();

} // namespace Tovra::Core
