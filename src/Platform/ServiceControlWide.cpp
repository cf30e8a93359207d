#include "Platform/ServiceControlWide.h"

#include <string>

namespace {

std::string narrow(LPCWSTR text)
{
    std::string result;
    for (; text && *text; ++text)
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

} // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess)
{
    const std::string machine = narrow(machineName), database = narrow(databaseName);
    return OpenSCManagerA(machineName ? machine.c_str() : nullptr, databaseName ? database.c_str() : nullptr,
                          desiredAccess);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess)
{
    if (serviceName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenServiceA(manager, narrow(serviceName).c_str(), desiredAccess);
}

BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments)
{
    if (argumentCount != 0 || arguments != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);   // no service here takes arguments
        return FALSE;
    }
    const BOOL started = StartServiceA(service, 0, nullptr);
    if (started)
        SetLastError(ERROR_SUCCESS);
    return started;
}

BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status)
{
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SERVICE_STATUS answer{};
    if (ControlService(service, SERVICE_CONTROL_INTERROGATE, &answer)) {
        *status = answer;
        status->dwCurrentState = SERVICE_RUNNING;
        return TRUE;
    }
    if (GetLastError() == ERROR_SERVICE_NOT_ACTIVE_CODE) {
        *status = SERVICE_STATUS{};
        status->dwCurrentState = SERVICE_STOPPED;
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }
    return FALSE;
}
