#include "Win32/PrivilegeEnabler.h"

#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Hal/Version/Version.h"
#include "Platform/Error.h"
#include "Win32/Handle.h"

namespace Tovra::Win32 {

namespace {

constexpr const char* kImp = "PrivilegeEnablerImp";
constexpr const char* kEnabler = "PrivilegeEnabler";

[[noreturn]] void throwLastError(const Core::SourceLocation& where)
{
    throw Core::XRuntimeGeneric(where, std::make_shared<ErrorWin32>(GetLastError()));
}

} // namespace

template <class Lookup>
void PrivilegeEnablerImp::enable(Lookup lookup)
{
    if (!Hal::isWindowsNTLike())
        return;
    if (!lookup(&mPrivilege))
        throwLastError(TOVRA_HERE);
    HANDLE token = INVALID_HANDLE_VALUE;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        throwLastError(TOVRA_HERE);
    mToken.reset(new Handle(token));

    TOKEN_PRIVILEGES newState{};
    newState.PrivilegeCount = 1;
    newState.Privileges[0].Luid = mPrivilege;
    newState.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    DWORD returned = 0;
    // The system reports a privilege the account does not hold as success
    // with ERROR_NOT_ALL_ASSIGNED.
    const BOOL ok = AdjustTokenPrivileges(mToken->get(), FALSE, &newState, sizeof(mPreviousState),
                                          &mPreviousState, &returned);
    if (!ok || GetLastError() != ERROR_SUCCESS) {
        const DWORD code = GetLastError();
        mToken.reset();
        throw Core::XRuntimeGeneric(TOVRA_HERE, std::make_shared<ErrorWin32>(code));
    }
}

PrivilegeEnablerImp::PrivilegeEnablerImp(const std::string& name)
{
    Core::TraceScope scope(kImp, "ctor");
    enable([&](LUID* luid) { return LookupPrivilegeValueA(nullptr, name.c_str(), luid); });
}

PrivilegeEnablerImp::PrivilegeEnablerImp(const std::u16string& name)
{
    Core::TraceScope scope(kImp, "ctor");
    enable([&](LUID* luid) { return LookupPrivilegeValueW(nullptr, name.c_str(), luid); });
}

PrivilegeEnablerImp::~PrivilegeEnablerImp()
{
    Core::TraceScope scope(kImp, "dtor");
    if (mToken)
        AdjustTokenPrivileges(mToken->get(), FALSE, &mPreviousState, 0, nullptr, nullptr);
    mToken.reset();
}

PrivilegeEnabler::PrivilegeEnabler(const std::string& name) : mImp(std::make_unique<PrivilegeEnablerImp>(name))
{
    Core::TraceScope scope(kEnabler, "ctor");
}

PrivilegeEnabler::PrivilegeEnabler(const std::u16string& name) : mImp(std::make_unique<PrivilegeEnablerImp>(name))
{
    Core::TraceScope scope(kEnabler, "ctor");
}

PrivilegeEnabler::~PrivilegeEnabler()
{
    Core::TraceScope scope(kEnabler, "dtor");
    mImp.reset();
}

} // namespace Tovra::Win32
