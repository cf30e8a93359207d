// Machine call stack from the C library's backtrace: return addresses only.
#pragma once

#include "Core/ProcessorTraceStack.h"

#include <string>
#include <vector>

namespace Tovra::Core {

class ProcessorTraceStackBacktrace : public ProcessorTraceStack {
public:
    explicit ProcessorTraceStackBacktrace(std::vector<void*> frames);

    // "Call Stack\n", one "0x<ADDRESS>\r\n" line per frame (upper-case
    // digits; after 20 frames a "  ....\r\n" line ends the list), a line end.
    std::ostream& write(std::ostream& out) const override;

    const std::vector<void*>& getFrames() const noexcept { return frames_; }

private:
    std::vector<void*> frames_;
    std::string text_;
};

} // namespace Tovra::Core
