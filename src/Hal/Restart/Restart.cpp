#include "Hal/Restart/Restart.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Hal/Version/Version.h"
#include "Platform/Error.h"
#include "Platform/Library.h"
#include "Platform/NtNamespace.h"
#include "Platform/Process.h"
#include "Platform/Restart.h"

namespace Tovra::Hal {

namespace {

[[noreturn]] void throwLastError(const Core::SourceLocation& location)
{
    throw Core::XRuntimeGeneric(location, std::make_shared<Core::ErrorWin32>(GetLastError()));
}

// Closes the token on every way out.
class TokenHolder {
public:
    explicit TokenHolder(HANDLE token) : token_(token) {}
    TokenHolder(const TokenHolder&) = delete;
    TokenHolder& operator=(const TokenHolder&) = delete;
    ~TokenHolder() { CloseHandle(token_); }

    HANDLE get() const noexcept { return token_; }

private:
    HANDLE token_;
};

void enableShutdownPrivilege()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
        throwLastError(TOVRA_HERE);
    }
    TokenHolder holder(token);
    TOKEN_PRIVILEGES privileges{};
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid)) {
        throwLastError(TOVRA_HERE);
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!AdjustTokenPrivileges(holder.get(), FALSE, &privileges, 0, nullptr, nullptr)) {
        throwLastError(TOVRA_HERE);
    }
}

} // namespace

NTSTATUS NtShutdownSystem(SHUTDOWN_ACTION action)
{
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
        if (auto shutdown = reinterpret_cast<PFN_NtShutdownSystem>(GetProcAddress(ntdll, "NtShutdownSystem"))) {
            return shutdown(action);
        }
    }
    return STATUS_NOT_IMPLEMENTED;
}

std::shared_ptr<Core::GenericError> shutdownSystem(int action)
{
    const SHUTDOWN_ACTION native = action == 1 ? ShutdownReboot : (action == 2 ? ShutdownPowerOff : ShutdownNoReboot);
    const NTSTATUS status = NtShutdownSystem(native);
    if (status == 0) {
        return {};
    }
    return std::make_shared<Core::ErrorNtStatus>(status);
}

void attemptReboot()
{
    Core::TraceScope scope("attemptReboot (Win32)");
    FreeConsole();
    if (isWindowsNTLike()) {
        enableShutdownPrivilege();
    }
    if (isAtLeastWindowsXP() && isWindowsPE()) {
        if (std::shared_ptr<Core::GenericError> error = shutdownSystem(1)) {
            throw Core::XRuntimeGeneric(TOVRA_HERE, error);
        }
    } else if (isAtLeastWindows2000()) {
        // Only when the library is loaded already: never loaded here.
        if (HMODULE advapi = GetModuleHandleA("advapi32.dll")) {
            if (auto initiate = reinterpret_cast<PFN_InitiateSystemShutdownExA>(
                    GetProcAddress(advapi, "InitiateSystemShutdownExA"))) {
                if (!initiate(nullptr, nullptr, 0, TRUE, TRUE, SHTDN_REASON_FLAG_PLANNED)) {
                    throwLastError(TOVRA_HERE);
                }
                return;
            }
        }
    }
    if (!ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_FLAG_PLANNED)) {
        throwLastError(TOVRA_HERE);
    }
}

} // namespace Tovra::Hal
