#include "Platform/DebugOutput.h"

#include <mutex>

namespace {

std::mutex& sinkMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::function<void(std::string_view)>& sink()
{
    static auto* instance = new std::function<void(std::string_view)>;
    return *instance;
}

}

void OutputDebugStringA(LPCSTR text)
{
    if (text == nullptr)
        return;
    std::lock_guard lock(sinkMutex());
    if (sink())
        sink()(text);
}

namespace Tovra::Platform {

void setDebugOutputSink(std::function<void(std::string_view)> receiver)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(receiver);
}

}
