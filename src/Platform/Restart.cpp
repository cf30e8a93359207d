#include "Platform/Restart.h"

#include "Platform/Error.h"

#include <mutex>

namespace {

std::mutex& restartMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

Tovra::Platform::ExitWindowsDouble& exitDouble()
{
    static auto* function = new Tovra::Platform::ExitWindowsDouble;
    return *function;
}

bool gDetached = false;

} // namespace

BOOL ExitWindowsEx(UINT flags, DWORD reason)
{
    Tovra::Platform::ExitWindowsDouble function;
    {
        std::lock_guard lock(restartMutex());
        function = exitDouble();
    }
    if (function)
        return function(flags, reason);
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL FreeConsole()
{
    std::lock_guard lock(restartMutex());
    if (gDetached) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    gDetached = true;
    return TRUE;
}

namespace Tovra::Platform {

void setExitWindowsDouble(ExitWindowsDouble function)
{
    std::lock_guard lock(restartMutex());
    exitDouble() = std::move(function);
}

bool isConsoleDetached()
{
    std::lock_guard lock(restartMutex());
    return gDetached;
}

void reattachConsole()
{
    std::lock_guard lock(restartMutex());
    gDetached = false;
}

}
