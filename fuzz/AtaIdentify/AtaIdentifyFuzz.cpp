// The ATA device over IDENTIFY data a drive returns (the first 512 bytes of
// the input), then a TRIM of a range the next bytes give; the pass-through
// is a double that takes every command.
#include "Disk/Ata/AtaDevice.h"
#include "Disk/Errors/XDiskError.h"
#include "Support/FuzzServices.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Feeds fuzzer bytes to the ATA device code as a drive's identify data, then asks for a trim. The
// double keeps the first 512 bytes and hands them out whenever the device sends an identify
// command. The entry point builds the device on it, queries its abilities and takes the trim range
// from the eight bytes that follow.
class IdentifyOnly : public Tovra::Disk::AtaPassThrough {
public:
    // Input shorter than 512 bytes leaves the rest of the array at the zeros it was initialised
    // with.
    IdentifyOnly(const std::uint8_t* data, std::size_t size) { std::memcpy(identify_, data, std::min<std::size_t>(size, 512)); }
    std::shared_ptr<Tovra::Core::GenericError> executeAtaCommand(std::uint8_t, std::uint16_t, std::uint16_t,
                                                                 std::uint64_t, std::uint8_t, std::uint8_t command,
                                                                 std::uint8_t registers[8], void* data,
                                                                 std::uint32_t& length, std::uint32_t) override
    {
        if ((command == 0xEC || command == 0xA1) && length >= 512)
            std::memcpy(data, identify_, 512);
        std::memset(registers, 0, 8);
        registers[6] = 0x50;
        return nullptr;
    }
    // Bit 0 of the first identify byte also picks the mode, so 0x01 gives 2 and 0x40 gives 1.
    std::int32_t getAtaPassThroughMode() override { return identify_[0] & 1 ? 2 : 1; }

private:
    std::uint8_t identify_[512] = {};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::services();
    auto passThrough = std::make_shared<IdentifyOnly>(data, size);
    auto device = Tovra::Disk::AtaDevice::make(passThrough);
    // Tested after make, so short inputs still exercise the identify parsing; the trim needs all
    // 520 bytes.
    if (!device || size < 512 + 8) {
        return 0;
    }
    std::uint32_t first = 0, count = 0;
    std::memcpy(&first, data + 512, 4);
    std::memcpy(&count, data + 516, 4);
    (void)device->isTrimSupported();
    (void)device->isSecureEraseSupported();
    try {
        // The remainder keeps the count below 1000000, so 1000005 becomes 5, while the first
        // sector may be any 32-bit value.
        device->trim(first, count % 1000000);
    } catch (const Tovra::Disk::XDiskError&) {
    }
    return 0;
}
