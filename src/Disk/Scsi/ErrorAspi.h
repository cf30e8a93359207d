// An ASPI request status as an error payload.
#pragma once

#include "Core/Exception.h"

#include <cstdint>

namespace Tovra::Disk {

class ErrorAspi : public Core::GenericError {
public:
    explicit ErrorAspi(std::uint8_t status) noexcept : mStatus(status) {}
    ~ErrorAspi() override;

    bool accept(Core::ErrorDispatcher& dispatcher) const override;
    // "ASPI error: <text> (0x<status>)\n"
    std::ostream& write(std::ostream& out) const override;

    std::uint8_t getStatus() const noexcept { return mStatus; }
    // The text of a status, without a line end.
    static const char* statusText(std::uint8_t status) noexcept;

private:
    std::uint8_t mStatus;
};

} // namespace Tovra::Disk
