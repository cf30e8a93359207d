// The status of a failed BIOS int 13h call as an error payload.
#pragma once

#include "Core/Exception.h"

#include <cstdint>

namespace Tovra::Disk {

class ErrorInt13 : public Core::GenericError {
public:
    explicit ErrorInt13(std::uint8_t status) noexcept : mStatus(status) {}
    ~ErrorInt13() override;

    bool accept(Core::ErrorDispatcher& dispatcher) const override;
    // "Int13 error: <text> (0x<status>)\n"
    std::ostream& write(std::ostream& out) const override;

    std::uint8_t getStatus() const noexcept { return mStatus; }
    // Anything but 00h and 11h (data ECC corrected).
    bool isFailure() const noexcept { return mStatus != 0x00 && mStatus != 0x11; }
    static const char* statusText(std::uint8_t status) noexcept;

private:
    std::uint8_t mStatus;
};

} // namespace Tovra::Disk
