#include "Platform/Process.h"

#include "Platform/Error.h"
#include "Platform/Library.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

class Token : public Tovra::Platform::KernelObject {
public:
    explicit Token(DWORD granted) : access(granted) {}
    const DWORD access;
};

// The well-known privileges and their local identifiers.
const std::pair<const char*, DWORD> kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2},           {"SeAssignPrimaryTokenPrivilege", 3},
    {"SeLockMemoryPrivilege", 4},            {"SeIncreaseQuotaPrivilege", 5},
    {"SeMachineAccountPrivilege", 6},        {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8},              {"SeTakeOwnershipPrivilege", 9},
    {"SeLoadDriverPrivilege", 10},           {"SeSystemProfilePrivilege", 11},
    {"SeSystemtimePrivilege", 12},           {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14}, {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16},      {"SeBackupPrivilege", 17},
    {"SeRestorePrivilege", 18},              {"SeShutdownPrivilege", 19},
    {"SeDebugPrivilege", 20},                {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22},    {"SeChangeNotifyPrivilege", 23},
    {"SeRemoteShutdownPrivilege", 24},       {"SeUndockPrivilege", 25},
    {"SeSyncAgentPrivilege", 26},            {"SeEnableDelegationPrivilege", 27},
    {"SeManageVolumePrivilege", 28},         {"SeImpersonatePrivilege", 29},
    {"SeCreateGlobalPrivilege", 30},
};

struct PrivilegeState {
    bool held = true;
    bool enabled = false;
};

struct TokenState {
    std::mutex mutex;
    std::map<DWORD, PrivilegeState> privileges;
    std::string executablePath;
};

TokenState& tokenState()
{
    static TokenState* state = [] {
        auto* s = new TokenState;
        for (const auto& [name, id] : kPrivileges)
            s->privileges[id] = PrivilegeState{};
        s->privileges[23].enabled = true;   // change notify is on in every token
        return s;
    }();
    return *state;
}

bool equalNoCase(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b))
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool privilegeId(const std::string& name, DWORD& id)
{
    for (const auto& [known, value] : kPrivileges) {
        if (equalNoCase(name, known)) {
            id = value;
            return true;
        }
    }
    return false;
}

std::string narrow(LPCWSTR text)
{
    std::string result;
    for (; text && *text; ++text)
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

BOOL lookup(const std::string& systemName, const char* name, LUID* luid)
{
    if (name == nullptr || luid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!systemName.empty()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    DWORD id = 0;
    if (!privilegeId(name, id)) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    luid->LowPart = id;
    luid->HighPart = 0;
    return TRUE;
}

std::atomic<UINT> gErrorMode{0};

std::string executablePath()
{
    {
        TokenState& s = tokenState();
        std::lock_guard lock(s.mutex);
        if (!s.executablePath.empty())
            return s.executablePath;
    }
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

template <class Char>
DWORD moduleFileName(HMODULE module, Char* buffer, DWORD size)
{
    if (module != nullptr && module != GetModuleHandleA(nullptr)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    const std::string path = executablePath();
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (buffer == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::size_t n = std::min<std::size_t>(path.size(), size - 1);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<Char>(static_cast<unsigned char>(path[i]));
    buffer[n] = 0;
    if (path.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(n);
}

} // namespace

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token)
{
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *token = Tovra::Platform::addHandle(std::make_shared<Token>(desiredAccess));
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, LUID* luid)
{
    return lookup(systemName ? systemName : "", name, luid);
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, LUID* luid)
{
    if (name == nullptr)
        return lookup(narrow(systemName), nullptr, luid);
    const std::string narrowName = narrow(name);
    return lookup(narrow(systemName), narrowName.c_str(), luid);
}

BOOL AdjustTokenPrivileges(HANDLE tokenHandle, BOOL disableAll, TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength)
{
    auto token = Tovra::Platform::findHandleOf<Token>(tokenHandle);
    if (!token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((token->access & TOKEN_ADJUST_PRIVILEGES) == 0 ||
        (previousState != nullptr && (token->access & TOKEN_QUERY) == 0)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (!disableAll && newState == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    TokenState& s = tokenState();
    std::lock_guard lock(s.mutex);

    // What would change: privilege id -> new enabled state.
    std::vector<std::pair<DWORD, bool>> changes;
    bool notAll = false;
    if (disableAll) {
        for (auto& [id, state] : s.privileges)
            if (state.enabled)
                changes.emplace_back(id, false);
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& entry = newState->Privileges[i];
            auto it = entry.Luid.HighPart == 0 ? s.privileges.find(entry.Luid.LowPart) : s.privileges.end();
            if (it == s.privileges.end() || !it->second.held) {
                notAll = true;
                continue;
            }
            const bool enable = (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            if (it->second.enabled != enable)
                changes.emplace_back(it->first, enable);
        }
    }
    if (previousState != nullptr) {
        const DWORD needed = static_cast<DWORD>(sizeof(DWORD) +
                                                std::max<std::size_t>(changes.size(), 1) * sizeof(LUID_AND_ATTRIBUTES));
        if (returnLength != nullptr)
            *returnLength = needed;
        if (bufferLength < needed) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        previousState->PrivilegeCount = static_cast<DWORD>(changes.size());
        for (std::size_t i = 0; i < changes.size(); ++i) {
            LUID_AND_ATTRIBUTES* entry = &previousState->Privileges[0] + i;
            entry->Luid.LowPart = changes[i].first;
            entry->Luid.HighPart = 0;
            entry->Attributes = changes[i].second ? 0 : SE_PRIVILEGE_ENABLED;
        }
    }
    for (const auto& [id, enable] : changes)
        s.privileges[id].enabled = enable;
    SetLastError(notAll ? ERROR_NOT_ALL_ASSIGNED : ERROR_SUCCESS);
    return TRUE;
}

UINT SetErrorMode(UINT mode)
{
    return gErrorMode.exchange(mode);
}

UINT GetErrorMode()
{
    return gErrorMode.load();
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    return moduleFileName(module, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    return moduleFileName(module, buffer, size);
}

namespace Tovra::Platform {

void setPrivilegeHeld(const std::string& name, bool held)
{
    DWORD id = 0;
    if (!privilegeId(name, id))
        return;
    TokenState& s = tokenState();
    std::lock_guard lock(s.mutex);
    s.privileges[id].held = held;
    if (!held)
        s.privileges[id].enabled = false;
}

bool isPrivilegeEnabled(const std::string& name)
{
    DWORD id = 0;
    if (!privilegeId(name, id))
        return false;
    TokenState& s = tokenState();
    std::lock_guard lock(s.mutex);
    return s.privileges[id].enabled;
}

void setExecutablePath(const std::string& path)
{
    TokenState& s = tokenState();
    std::lock_guard lock(s.mutex);
    s.executablePath = path;
}

} // namespace Tovra::Platform
