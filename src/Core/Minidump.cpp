#include "Core/Minidump.h"

#include <atomic>

namespace Tovra::Core {

namespace {
std::atomic<ProcessMinidumpWriter> g_writer{nullptr};
}

void writeProcessMinidump(EXCEPTION_POINTERS* pointers, bool fullMemory)
{
    if (ProcessMinidumpWriter writer = g_writer.load())
        writer(pointers, fullMemory);
}

ProcessMinidumpWriter setProcessMinidumpWriter(ProcessMinidumpWriter writer)
{
    return g_writer.exchange(writer);
}

} // namespace Tovra::Core
