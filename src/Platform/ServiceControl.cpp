#include "Platform/ServiceControl.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

struct Entry {
    bool isManager;
    std::string name;   // of a service
};

struct State {
    std::mutex mutex;
    std::shared_ptr<Tovra::Platform::ServiceControlManagerDouble> manager;
    std::map<std::uintptr_t, Entry> handles;
    std::uintptr_t next = 0x5C0;
};

State& state()
{
    static auto* instance = new State;
    return *instance;
}

std::string text(LPCSTR value)
{
    return value != nullptr ? std::string(value) : std::string();
}

SC_HANDLE addEntry(State& s, Entry entry)
{
    const std::uintptr_t value = s.next;
    s.next += 4;
    s.handles.emplace(value, std::move(entry));
    return reinterpret_cast<SC_HANDLE>(value);
}

// The entry of an open handle of the wanted kind, or null with the last error set.
const Entry* entryOf(State& s, SC_HANDLE handle, bool manager)
{
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == s.handles.end() || it->second.isManager != manager || !s.manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return &it->second;
}

BOOL answer(DWORD error)
{
    SetLastError(error);
    return error == 0 ? TRUE : FALSE;
}

} // namespace

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR, DWORD desiredAccess)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.manager) {
        SetLastError(RPC_S_SERVER_UNAVAILABLE);
        return nullptr;
    }
    if (DWORD error = s.manager->openManager(text(machineName), desiredAccess)) {
        SetLastError(error);
        return nullptr;
    }
    return addEntry(s, Entry{true, {}});
}

SC_HANDLE CreateServiceA(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD, DWORD serviceType,
                         DWORD startType, DWORD, LPCSTR binaryPathName, LPCSTR, DWORD*, LPCSTR, LPCSTR, LPCSTR)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (entryOf(s, manager, true) == nullptr)
        return nullptr;
    if (DWORD error = s.manager->createService(text(serviceName), text(displayName), serviceType, startType,
                                               text(binaryPathName))) {
        SetLastError(error);
        return nullptr;
    }
    return addEntry(s, Entry{false, text(serviceName)});
}

SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (entryOf(s, manager, true) == nullptr)
        return nullptr;
    if (DWORD error = s.manager->openService(text(serviceName), desiredAccess)) {
        SetLastError(error);
        return nullptr;
    }
    return addEntry(s, Entry{false, text(serviceName)});
}

BOOL StartServiceA(SC_HANDLE service, DWORD, LPCSTR*)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Entry* entry = entryOf(s, service, false);
    return entry != nullptr ? answer(s.manager->startService(entry->name)) : FALSE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Entry* entry = entryOf(s, service, false);
    if (entry == nullptr)
        return FALSE;
    if (status != nullptr)
        *status = SERVICE_STATUS{};
    return answer(s.manager->controlService(entry->name, control));
}

BOOL DeleteService(SC_HANDLE service)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    const Entry* entry = entryOf(s, service, false);
    return entry != nullptr ? answer(s.manager->deleteService(entry->name)) : FALSE;
}

BOOL CloseServiceHandle(SC_HANDLE handle)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.handles.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace Tovra::Platform {

void setServiceControlManagerDouble(std::shared_ptr<ServiceControlManagerDouble> manager)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.manager = std::move(manager);
}

std::size_t openServiceHandleCount()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.handles.size();
}

}
