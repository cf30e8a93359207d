// The registry's exception: a kind with its text, a payload and the trace.
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <memory>

namespace Tovra::WindowsRegistry {

enum RegistryErrorKind : std::int32_t {
    kRegistryNoError = 0,
    kRegistryKeyDoesNotExist = 1,
    kRegistryKeyNotEmpty = 2,
    kRegistryRootKeyDoesNotExist = 3,
    kRegistryValueDoesNotExist = 4,
    kRegistryInvalidName = 5,
    kRegistryAccessDenied = 6,
    kRegistryInternalError = 7,
    kRegistryNotImplemented = 8,
    kRegistryNotSupported = 9,
    kRegistryUnspecified = 10,
};

class XRegistryError : public Core::XRuntime {
public:
    XRegistryError(const Core::SourceLocation& location, const std::shared_ptr<Core::GenericError>& error,
                   std::int32_t kind);
    XRegistryError(const XRegistryError&) = default;
    ~XRegistryError() override;

    // "A registry error occurred", the kind's text, the payload, the trace.
    std::ostream& describe(std::ostream& out) const override;
    Core::GeneralException* clone() const override;

    std::int32_t getKind() const noexcept { return kind_; }
    // The kind's text; empty above 10.
    static const char* kindText(std::int32_t kind) noexcept;

private:
    std::int32_t kind_;
};

// Always raises an XRegistryError with an ErrorString of the check text.
[[noreturn]] void registryAssert(const Core::SourceLocation& location, const char* check, std::int32_t kind);

} // namespace Tovra::WindowsRegistry

// Raises the registry assertion (kind 7 unless given) with the text when the condition fails.
#define TOVRA_REGISTRY_CHECK(condition, text)                                                      \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::Tovra::WindowsRegistry::registryAssert(TOVRA_HERE, text,                             \
                                                     ::Tovra::WindowsRegistry::kRegistryInternalError); \
    } while (false)
