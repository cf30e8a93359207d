// The Service Control Manager. This machine has none: OpenSCManagerA fails
// with RPC_S_SERVER_UNAVAILABLE, as where the manager cannot be reached.
// Tests install a double that stands for the manager's service database.
#pragma once

#include "Platform/Error.h"
#include "Platform/Types.h"

#include <memory>
#include <string>

using SC_HANDLE = struct SC_HANDLE__*;

#define SC_MANAGER_ALL_ACCESS 0x000F003Fu
#define SERVICE_ALL_ACCESS 0x000F01FFu
#define SERVICE_KERNEL_DRIVER 0x00000001u
#define SERVICE_DEMAND_START 0x00000003u
#define SERVICE_ERROR_NORMAL 0x00000001u
#define SERVICE_CONTROL_STOP 0x00000001u
#define SERVICE_CONTROL_PAUSE 0x00000002u
#define SERVICE_CONTROL_CONTINUE 0x00000003u

struct SERVICE_STATUS {
    DWORD dwServiceType;
    DWORD dwCurrentState;
    DWORD dwControlsAccepted;
    DWORD dwWin32ExitCode;
    DWORD dwServiceSpecificExitCode;
    DWORD dwCheckPoint;
    DWORD dwWaitHint;
};

// Null on failure (the last error says why).
SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD desiredAccess);
SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPathName,
                         LPCSTR loadOrderGroup, DWORD* tagId, LPCSTR dependencies, LPCSTR serviceStartName,
                         LPCSTR password);
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess);
BOOL StartServiceA(SC_HANDLE service, DWORD argumentCount, LPCSTR* arguments);
BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
BOOL DeleteService(SC_HANDLE service);
// ERROR_INVALID_HANDLE for a handle that is not open.
BOOL CloseServiceHandle(SC_HANDLE handle);

namespace Tovra::Platform {

// Stands for the service database; each answers 0 or a Windows error code.
class ServiceControlManagerDouble {
public:
    virtual ~ServiceControlManagerDouble() = default;

    virtual DWORD openManager(const std::string& machine, DWORD access) = 0;
    virtual DWORD createService(const std::string& name, const std::string& displayName, DWORD type,
                                DWORD startType, const std::string& binaryPath) = 0;
    virtual DWORD openService(const std::string& name, DWORD access) = 0;
    virtual DWORD startService(const std::string& name) = 0;
    virtual DWORD controlService(const std::string& name, DWORD control) = 0;
    virtual DWORD deleteService(const std::string& name) = 0;
};

// Installs the double (null: the manager is absent again).
void setServiceControlManagerDouble(std::shared_ptr<ServiceControlManagerDouble> manager);
// Open manager and service handles (tests: every one is closed).
std::size_t openServiceHandleCount();

}
