// ATA commands to a drive through its ATA pass-through channel: IDENTIFY,
// TRIM with DATA SET MANAGEMENT, and the security erase sequence.
#pragma once

#include "Disk/Ata/AtaPassThrough.h"

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace Tovra::Disk {

// Sector ranges in insertion order.
class SectorRangeList {
public:
    struct Range {
        std::uint64_t first;
        std::uint64_t count;
        bool operator==(const Range&) const = default;
    };

    void add(std::uint64_t first, std::uint64_t count) { mRanges.push_back({first, count}); }
    // Cuts [first, first + count) out of every range.
    void remove(std::uint64_t first, std::uint64_t count);
    const std::list<Range>& ranges() const noexcept { return mRanges; }

private:
    std::list<Range> mRanges;
};

class AtaDevice {
public:
    static constexpr std::size_t kCommandBufferSize = 0x12000;
    // The setting that holds the security-erase password; there is no
    // built-in one.
    static constexpr const char* kPasswordSetting = "AtaDevice::securityErasePassword";

    // None when IDENTIFY gives no sectors.
    static std::shared_ptr<AtaDevice> make(std::shared_ptr<AtaPassThrough> passThrough);
    explicit AtaDevice(std::shared_ptr<AtaPassThrough> passThrough);
    virtual ~AtaDevice();

    // The pass-through's error; ErrorIdeController when the status has ERR,
    // ErrorIdeApplication 12 for a device fault.
    std::shared_ptr<Core::GenericError> executeCommand(std::uint8_t flags, std::uint16_t features,
                                                       std::uint16_t sectorCount, std::uint64_t lba,
                                                       std::uint8_t device, std::uint8_t command,
                                                       std::uint8_t registers[8], void* data,
                                                       std::uint32_t& dataLength, std::uint32_t timeoutSeconds);
    void identify();
    bool isTrimSupported() const;
    std::size_t getMaxTrimRanges() const;
    // XDiskError when a batch fails; earlier batches stay done.
    void trim(std::uint64_t first, std::uint64_t count);
    void trimRanges(const SectorRangeList& ranges);
    void sendTrimRanges(const std::vector<std::uint64_t>& entries);
    bool isSecureEraseSupported() const;
    // With the password of the setting; XDiskError when there is none or a
    // step fails (after SECURITY SET PASSWORD the password is disabled again).
    void secureErase();

    std::int64_t getTotalSectors() const noexcept { return mTotalSectors; }
    const std::optional<std::vector<std::uint8_t>>& getIdentifyData() const noexcept { return mIdentify; }

private:
    std::uint16_t word(int index) const;
    void runStep(std::uint8_t flags, std::uint8_t command, void* data, std::uint32_t length, std::uint32_t timeout);

    std::shared_ptr<AtaPassThrough> mPassThrough;
    std::vector<std::uint8_t> mCommandBuffer;
    std::int64_t mTotalSectors = 0;
    std::optional<std::vector<std::uint8_t>> mIdentify;
};

} // namespace Tovra::Disk
