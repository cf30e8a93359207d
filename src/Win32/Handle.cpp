#include "Win32/Handle.h"

#include "Core/Trace.h"
#include "Platform/Handle.h"

namespace Tovra::Win32 {

namespace {
constexpr const char* kClassName = "Handle";
}

Handle::Handle(HANDLE value) noexcept : mValue(value)
{
    Core::TraceScope scope(kClassName, "constructor");
}

Handle::~Handle()
{
    Core::TraceScope scope(kClassName, "destructor");
    closeHandle(*this);
}

void Handle::reset(HANDLE value) noexcept
{
    closeHandle(*this);
    mValue = value;
}

void closeHandle(Handle& handle) noexcept
{
    if (handle.mValue != INVALID_HANDLE_VALUE) {
        CloseHandle(handle.mValue);
        handle.mValue = INVALID_HANDLE_VALUE;
    }
}

} // namespace Tovra::Win32
