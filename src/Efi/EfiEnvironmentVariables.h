// Reading and writing UEFI firmware variables: the interface every user
// goes through, and the process-wide instance over the firmware functions.
// Failures come back as error payloads, empty on success; nothing throws.
#pragma once

#include "Core/Exception.h"
#include "Utilities/Properties/Uuid.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Efi {

using ErrorRef = std::shared_ptr<Core::GenericError>;

// {8BE4DF61-93CA-11D2-AA0D-00E098032B8C}
extern const Utilities::UUID kEfiGlobalVariableGuid;

class EfiEnvironmentVariables {
public:
    // Disabled when "Uefi::disable" is set; the settings store must exist.
    EfiEnvironmentVariables();
    virtual ~EfiEnvironmentVariables();
    EfiEnvironmentVariables(const EfiEnvironmentVariables&) = delete;
    EfiEnvironmentVariables& operator=(const EfiEnvironmentVariables&) = delete;

    virtual ErrorRef getVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer, std::uint64_t size,
                            std::uint64_t& count) = 0;
    // A null data pointer with size 0 deletes the variable.
    virtual ErrorRef setVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                            std::uint64_t size) = 0;

    // "UEFI Variables Disabled" while disabled.
    ErrorRef readVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer, std::uint64_t size,
                     std::uint64_t& count);
    ErrorRef writeVar(const std::u16string& name, const Utilities::UUID& guid, const void* data, std::uint64_t size);
    ErrorRef deleteVar(const std::u16string& name, const Utilities::UUID& guid);
    // The bytes read; 0 for an empty variable and for a failure alike.
    std::uint32_t get(const std::u16string& name, const Utilities::UUID& guid, void* buffer, std::uint64_t size);
    bool set(const std::u16string& name, const Utilities::UUID& guid, const void* data, std::uint64_t size);
    // False only when disabled or when the firmware keeps no variables
    // (Win32 error 1 for the empty name), as on a BIOS computer.
    bool isUefiFirmware();
    bool isEnabled() const noexcept { return enabled_; }

    // The process-wide instance over the firmware functions.
    static EfiEnvironmentVariables& getInstance();
    static void destroy();

private:
    bool enabled_ = true;
};

class EfiEnvironmentVariablesWin32 : public EfiEnvironmentVariables {
public:
    // Enables "SeSystemEnvironmentPrivilege" and looks the firmware functions
    // up in "kernel32.dll".
    EfiEnvironmentVariablesWin32();
    ~EfiEnvironmentVariablesWin32() override;

    ErrorRef getVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer, std::uint64_t size,
                    std::uint64_t& count) override;
    ErrorRef setVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                    std::uint64_t size) override;

private:
    struct Functions;
    std::unique_ptr<Functions> functions_;
};

} // namespace Tovra::Efi
