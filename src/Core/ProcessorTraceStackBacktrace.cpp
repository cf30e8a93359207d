#include "Core/ProcessorTraceStackBacktrace.h"

#include <execinfo.h>

#include <cstdio>
#include <ostream>

namespace Tovra::Core {

namespace {
constexpr int kMaxFrames = 64;
// Frames written before the dump is cut with a "  ...." line.
constexpr std::size_t kMaxLines = 20;
}

ProcessorTraceStackBacktrace::ProcessorTraceStackBacktrace(std::vector<void*> frames)
    : frames_(std::move(frames))
{
    char line[32];
    std::size_t written = 0;
    for (void* frame : frames_) {
        if (++written > kMaxLines) {
            text_ += "  ....\r\n";
            break;
        }
        std::snprintf(line, sizeof line, "0x%llX\r\n",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frame)));
        text_ += line;
    }
}

std::ostream& ProcessorTraceStackBacktrace::write(std::ostream& out) const
{
    out << "Call Stack\n" << text_ << std::endl;
    return out;
}

ProcessorTraceStack* captureProcessorTraceStack()
{
    void* buffer[kMaxFrames];
    const int count = ::backtrace(buffer, kMaxFrames);
    if (count <= 0)
        return nullptr;
    // Leave out this function's own frame.
    return new ProcessorTraceStackBacktrace(std::vector<void*>(buffer + 1, buffer + count));
}

} // namespace Tovra::Core
