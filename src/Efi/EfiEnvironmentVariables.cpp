#include "Efi/EfiEnvironmentVariables.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Platform/Error.h"
#include "Platform/Handle.h"
#include "Platform/Library.h"
#include "Platform/Process.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

namespace Tovra::Efi {

const Utilities::UUID kEfiGlobalVariableGuid = Utilities::uuidFromString("8be4df61-93ca-11d2-aa0d-00e098032b8c");

namespace {

using GetFunction = DWORD (*)(LPCWSTR, LPCWSTR, void*, DWORD);
using SetFunction = BOOL (*)(LPCWSTR, LPCWSTR, const void*, DWORD);

constexpr DWORD kTokenAdjustPrivileges = 0x20;
constexpr DWORD kNoFirmwareVariables = 1;
constexpr std::size_t kProbeSize = 1024;

EfiEnvironmentVariables* gInstance = nullptr;

std::u16string guidText(const Utilities::UUID& guid)
{
    const std::string text = Utilities::uuidToBracedString(guid);
    return std::u16string(text.begin(), text.end());
}

// False when no token opens: the firmware functions are then not looked up.
bool enablePrivilege()
{
    HANDLE token = nullptr;
    // A thread that does not impersonate has no token of its own: the process token serves.
    if (!OpenProcessToken(GetCurrentProcess(), kTokenAdjustPrivileges, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, "SeSystemEnvironmentPrivilege", &privileges.Privileges[0].Luid))
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
    return true;
}

} // namespace

EfiEnvironmentVariables::EfiEnvironmentVariables()
{
    auto* settings = Corvane::CorvaneMgr::getStaticHandle().getConfigurationServer();
    if (settings == nullptr)
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<Core::ErrorString>("ConfigurationServer"));
    if (settings->get(Utilities::Keys::kUefiDisable))
        enabled_ = false;
}

EfiEnvironmentVariables::~EfiEnvironmentVariables() = default;

ErrorRef EfiEnvironmentVariables::readVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer,
                                          std::uint64_t size, std::uint64_t& count)
{
    if (!enabled_)
        return std::make_shared<Core::ErrorString>("UEFI Variables Disabled");
    return getVar(name, guid, buffer, size, count);
}

ErrorRef EfiEnvironmentVariables::writeVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                                           std::uint64_t size)
{
    if (!enabled_)
        return std::make_shared<Core::ErrorString>("UEFI Variables Disabled");
    return setVar(name, guid, data, size);
}

ErrorRef EfiEnvironmentVariables::deleteVar(const std::u16string& name, const Utilities::UUID& guid)
{
    return writeVar(name, guid, nullptr, 0);
}

std::uint32_t EfiEnvironmentVariables::get(const std::u16string& name, const Utilities::UUID& guid, void* buffer,
                                           std::uint64_t size)
{
    std::uint64_t count = 0;
    return readVar(name, guid, buffer, size, count) ? 0 : static_cast<std::uint32_t>(count);
}

bool EfiEnvironmentVariables::set(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                                  std::uint64_t size)
{
    return !writeVar(name, guid, data, size);
}

bool EfiEnvironmentVariables::isUefiFirmware()
{
    Core::TraceScope trace("EfiEnvironmentVariables", "isUefiFirmware");
    if (!enabled_)
        return false;
    std::uint8_t probe[kProbeSize];
    std::uint64_t count = 0;
    if (!readVar(u"Timeout", kEfiGlobalVariableGuid, probe, sizeof probe, count))
        return true;
    const ErrorRef error = readVar(u"", Utilities::UUID{}, probe, sizeof probe, count);
    const auto* win32 = dynamic_cast<const Core::ErrorWin32*>(error.get());
    return !(win32 != nullptr && win32->getErrorCode() == kNoFirmwareVariables);
}

EfiEnvironmentVariables& EfiEnvironmentVariables::getInstance()
{
    if (gInstance == nullptr)
        gInstance = new EfiEnvironmentVariablesWin32();
    return *gInstance;
}

void EfiEnvironmentVariables::destroy()
{
    delete gInstance;
    gInstance = nullptr;
}

struct EfiEnvironmentVariablesWin32::Functions {
    GetFunction get;
    SetFunction set;
};

EfiEnvironmentVariablesWin32::EfiEnvironmentVariablesWin32()
{
    if (!enablePrivilege())
        return;
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr)
        return;
    auto get = reinterpret_cast<GetFunction>(GetProcAddress(kernel32, "GetFirmwareEnvironmentVariableW"));
    auto set = reinterpret_cast<SetFunction>(GetProcAddress(kernel32, "SetFirmwareEnvironmentVariableW"));
    if (get != nullptr && set != nullptr)
        functions_ = std::make_unique<Functions>(Functions{get, set});
}

EfiEnvironmentVariablesWin32::~EfiEnvironmentVariablesWin32() = default;

ErrorRef EfiEnvironmentVariablesWin32::getVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer,
                                              std::uint64_t size, std::uint64_t& count)
{
    if (!functions_)
        return std::make_shared<Core::ErrorWin32>(kNoFirmwareVariables);
    const std::u16string text = guidText(guid);
    SetLastError(ERROR_SUCCESS);
    const DWORD read = functions_->get(name.c_str(), text.c_str(), buffer, static_cast<DWORD>(size));
    count = read;
    const DWORD code = GetLastError();
    if (read == 0 && code != 0)
        return std::make_shared<Core::ErrorWin32>(code);
    return {};
}

ErrorRef EfiEnvironmentVariablesWin32::setVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                                              std::uint64_t size)
{
    if (!functions_)
        return std::make_shared<Core::ErrorWin32>(kNoFirmwareVariables);
    const std::u16string text = guidText(guid);
    SetLastError(ERROR_SUCCESS);
    if (!functions_->set(name.c_str(), text.c_str(), data, static_cast<DWORD>(size))) {
        const DWORD code = GetLastError();
        if (code != 0)
            return std::make_shared<Core::ErrorWin32>(code);
    }
    return {};
}

} // namespace Tovra::Efi
