// The outcome of a failed SCSI command: host adapter status, target status,
// sense data and the command block.
#pragma once

#include "Core/Exception.h"

#include <cstddef>
#include <cstdint>

namespace Tovra::Disk {

class ErrorScsi : public Core::GenericError {
public:
    static constexpr std::size_t kMaxSense = 256;
    static constexpr std::size_t kMaxCdb = 16;
    static constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;

    // Keeps at most 256 sense bytes and 16 CDB bytes.
    ErrorScsi(std::uint8_t hostAdapterStatus, std::uint8_t targetStatus, const void* sense, std::size_t senseLength,
              const void* cdb, std::size_t cdbLength) noexcept;
    ~ErrorScsi() override;

    bool accept(Core::ErrorDispatcher& dispatcher) const override;
    std::ostream& write(std::ostream& out) const override;

    std::uint8_t getHostAdapterStatus() const noexcept { return mHostAdapterStatus; }
    std::uint8_t getTargetStatus() const noexcept { return mTargetStatus; }
    const std::uint8_t* getSense() const noexcept { return mSense; }
    std::size_t getSenseLength() const noexcept { return mSenseLength; }
    const std::uint8_t* getCdb() const noexcept { return mCdb; }
    std::size_t getCdbLength() const noexcept { return mCdbLength; }

    // Of fixed-format sense data (0x70, 0x71) long enough to hold the byte,
    // else kNoValue.
    std::uint32_t getSenseKey() const noexcept;
    std::uint32_t getAdditionalSenseCode() const noexcept;
    std::uint32_t getAdditionalSenseCodeQualifier() const noexcept;

private:
    std::uint32_t fixedSenseByte(std::size_t index, std::uint8_t mask) const noexcept;
    void writeSense(std::ostream& out) const;

    std::uint8_t mHostAdapterStatus;
    std::uint8_t mTargetStatus;
    std::uint8_t mSense[kMaxSense] = {};
    std::size_t mSenseLength;
    std::uint8_t mCdb[kMaxCdb] = {};
    std::size_t mCdbLength;
};

} // namespace Tovra::Disk
