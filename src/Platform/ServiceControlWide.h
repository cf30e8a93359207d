// The wide-text Service Control Manager calls and the status query, over the
// calls of Platform/ServiceControl.h (and its test double).
#pragma once

#include "Platform/ServiceControl.h"

#define SERVICE_QUERY_STATUS 0x0004u
#define SERVICE_START 0x0010u
#define SERVICE_STOP 0x0020u
#define SERVICE_CONTROL_INTERROGATE 0x00000004u
#define SERVICE_STOPPED 0x00000001u
#define SERVICE_STOP_PENDING 0x00000003u
#define SERVICE_RUNNING 0x00000004u
#define ERROR_SERVICE_ALREADY_RUNNING_CODE 1056u
#define ERROR_SERVICE_NOT_ACTIVE_CODE 1062u

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess);
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD desiredAccess);
BOOL StartServiceW(SC_HANDLE service, DWORD argumentCount, LPCWSTR* arguments);
// Asks the service (an interrogation): SERVICE_RUNNING when it answers,
// SERVICE_STOPPED when it is not active (ERROR_SERVICE_NOT_ACTIVE); any other
// failure fails the query.
BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
