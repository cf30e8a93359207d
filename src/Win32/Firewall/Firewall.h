// Windows Firewall authorisation of the program's executable. Each operation
// initialises COM for itself and leaves it as it found it.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <string>

namespace Tovra::Win32 {

// A COM call failed in a way the operation does not report as a result
// (a failed Remove, no memory for a text).
class XComError : public Core::XRuntime {
public:
    XComError(const Core::SourceLocation& location, std::int32_t hresult);
    XComError(const XComError&) = default;
    ~XComError() override;

    Core::GeneralException* clone() const override;
    std::int32_t getHresult() const noexcept { return hresult_; }

private:
    std::int32_t hresult_;
};

// False without a firewall manager; true when the profile cannot be read
// (the firewall is assumed to be on).
bool isFirewallEnabled();

// Adds an enabled entry for the image path unless one is listed. A listed
// entry that is disabled is enabled (keeping its name); the result tells
// whether the program is now authorised. Narrow texts are in the system's
// narrow code page.
bool authoriseApplication(const std::string& imagePath, const std::string& entryName);
bool authoriseApplication(const std::u16string& imagePath, const std::u16string& entryName);

// False when the list cannot be reached; throws XComError when Remove fails.
bool removeAuthorisedApplication(const std::string& imagePath);
bool removeAuthorisedApplication(const std::u16string& imagePath);

bool setFirewallEnabled(bool on);
bool setBlockAllInboundTraffic(bool block);

// Switches the firewall off for its lifetime; back on only when switching
// it off worked.
class ScopedFirewallDisable {
public:
    ScopedFirewallDisable();
    ScopedFirewallDisable(const ScopedFirewallDisable&) = delete;
    ScopedFirewallDisable& operator=(const ScopedFirewallDisable&) = delete;
    ~ScopedFirewallDisable();

    bool disabled() const noexcept { return disabled_; }

private:
    bool disabled_;
};

} // namespace Tovra::Win32
