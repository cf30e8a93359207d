// A channel that delivers ATA commands to a drive.
#pragma once

#include <cstdint>
#include <memory>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Disk {

class AtaPassThrough {
public:
    // Protocol flags of executeAtaCommand.
    static constexpr std::uint8_t kDeviceReady = 0x01;
    static constexpr std::uint8_t kDataIn = 0x02;
    static constexpr std::uint8_t kDataOut = 0x04;
    static constexpr std::uint8_t kDma = 0x08;
    static constexpr std::uint8_t kNoMultiple = 0x10;
    static constexpr std::uint8_t kCommand48Bit = 0x20;

    virtual ~AtaPassThrough();

    // Empty when the command was delivered and the 8 result registers
    // (error, sector count, LBA low, mid, high, device, status, reserved)
    // came back; dataLength is then the bytes transferred.
    virtual std::shared_ptr<Core::GenericError> executeAtaCommand(std::uint8_t flags, std::uint16_t features,
                                                                  std::uint16_t sectorCount, std::uint64_t lba,
                                                                  std::uint8_t device, std::uint8_t command,
                                                                  std::uint8_t registers[8], void* data,
                                                                  std::uint32_t& dataLength,
                                                                  std::uint32_t timeoutSeconds) = 0;
    // 0 no ATA pass-through, 1 an ATA device, 2 an ATAPI device.
    virtual std::int32_t getAtaPassThroughMode() = 0;
};

} // namespace Tovra::Disk
