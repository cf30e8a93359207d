// A FAT volume held in memory for the fuzz targets; reads and writes past
// its end fail.
#pragma once

#include "tovra/src/core/drivers/Fat/FatPartSectors.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace Tovra::Fuzz {

// Serves sector requests from one zero-filled buffer in which sector n starts at byte n * 512.
// Reads and writes check the range before they copy, so a refused request leaves both the buffer
// and the volume unchanged. What is written stays for later reads.
class FatMemoryVolume : public Tovra::FatSectorDevice {
public:
    explicit FatMemoryVolume(std::uint64_t sectors) : bytes_(sectors * 512) {}
    bool read(std::uint64_t sector, std::uint32_t count, std::uint8_t* bytes) override
    {
        if ((sector + count) * 512 > bytes_.size())
            return false;
        std::memcpy(bytes, bytes_.data() + sector * 512, count * 512u);
        return true;
    }
    bool write(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes) override
    {
        if ((sector + count) * 512 > bytes_.size())
            return false;
        std::memcpy(bytes_.data() + sector * 512, bytes, count * 512u);
        return true;
    }
    // Reports success for any range without looking at the volume.
    bool verify(std::uint64_t, std::uint32_t) override { return true; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace Tovra::Fuzz
