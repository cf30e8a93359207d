// The registers of an ATA command the drive ended with an error.
#pragma once

#include "Core/Exception.h"

#include <cstdint>

namespace Tovra::Disk {

class ErrorIdeController : public Core::GenericError {
public:
    ErrorIdeController(std::int32_t kind, std::uint8_t error, std::uint8_t deviceHead, std::uint8_t cylinderHigh,
                       std::uint8_t cylinderLow, std::uint8_t sectorNumber, std::uint8_t sectorCount) noexcept
        : mKind(kind),
          mError(error),
          mDeviceHead(deviceHead),
          mCylinderHigh(cylinderHigh),
          mCylinderLow(cylinderLow),
          mSectorNumber(sectorNumber),
          mSectorCount(sectorCount)
    {
    }
    ~ErrorIdeController() override;

    bool accept(Core::ErrorDispatcher& dispatcher) const override;
    // The error bits one per line, then the registers and the 28-bit address.
    std::ostream& write(std::ostream& out) const override;

    std::int32_t getKind() const noexcept { return mKind; }
    std::uint8_t getErrorRegister() const noexcept { return mError; }
    std::uint8_t getDeviceHead() const noexcept { return mDeviceHead; }
    std::uint8_t getCylinderHigh() const noexcept { return mCylinderHigh; }
    std::uint8_t getCylinderLow() const noexcept { return mCylinderLow; }
    std::uint8_t getSectorNumber() const noexcept { return mSectorNumber; }
    std::uint8_t getSectorCount() const noexcept { return mSectorCount; }

private:
    std::int32_t mKind;
    std::uint8_t mError;
    std::uint8_t mDeviceHead;
    std::uint8_t mCylinderHigh;
    std::uint8_t mCylinderLow;
    std::uint8_t mSectorNumber;
    std::uint8_t mSectorCount;
};

// A failure of the ATA command sequence itself (code 12: device fault).
class ErrorIdeApplication : public Core::GenericError {
public:
    explicit ErrorIdeApplication(std::int32_t code) noexcept : mCode(code) {}
    ~ErrorIdeApplication() override;

    // "IDE  Application error: <text> (0x<code>)\n"
    std::ostream& write(std::ostream& out) const override;

    std::int32_t getCode() const noexcept { return mCode; }

private:
    std::int32_t mCode;
};

} // namespace Tovra::Disk
