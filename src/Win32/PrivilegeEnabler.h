// Turns one privilege of the process token on for its lifetime.
#pragma once

#include "Platform/Process.h"

#include <memory>
#include <string>

namespace Tovra::Win32 {

class Handle;

class PrivilegeEnablerImp {
public:
    // Throws XRuntimeGeneric with an ErrorWin32 when the name is unknown,
    // the token cannot be opened or the account lacks the privilege. Does
    // nothing on a system outside the NT family.
    explicit PrivilegeEnablerImp(const std::string& name);
    explicit PrivilegeEnablerImp(const std::u16string& name);
    // Restores the token's previous state.
    ~PrivilegeEnablerImp();
    PrivilegeEnablerImp(const PrivilegeEnablerImp&) = delete;
    PrivilegeEnablerImp& operator=(const PrivilegeEnablerImp&) = delete;

private:
    template <class Lookup>
    void enable(Lookup lookup);

    std::shared_ptr<Handle> mToken;
    LUID mPrivilege{};
    TOKEN_PRIVILEGES mPreviousState{};
};

class PrivilegeEnabler {
public:
    explicit PrivilegeEnabler(const std::string& name);
    explicit PrivilegeEnabler(const std::u16string& name);
    ~PrivilegeEnabler();
    PrivilegeEnabler(const PrivilegeEnabler&) = delete;
    PrivilegeEnabler& operator=(const PrivilegeEnabler&) = delete;

private:
    std::unique_ptr<PrivilegeEnablerImp> mImp;
};

} // namespace Tovra::Win32
