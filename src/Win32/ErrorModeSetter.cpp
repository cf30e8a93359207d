#include "Win32/ErrorModeSetter.h"

#include "Core/Trace.h"
#include "Platform/Process.h"

namespace Tovra::Win32 {

ErrorModeSetter::ErrorModeSetter(std::uint32_t mask, std::uint32_t value)
{
    Core::TraceScope scope("ErrorModeSetter", "constructor");
    mPreviousMode = SetErrorMode(0);
    SetErrorMode(value | (mPreviousMode & ~mask));
}

ErrorModeSetter::~ErrorModeSetter()
{
    Core::TraceScope scope("ErrorModeSetter", "destructor");
    SetErrorMode(mPreviousMode);
}

} // namespace Tovra::Win32
