// The dirty bits of FAT16 and FAT32 in entry 1; a set bit means clean (or no
// hard error). A change reaches every written FAT copy at once.
#pragma once

#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Fat/FatVolumeIntegrity.h"

#include <cstdint>

namespace Tovra::Filesystem {

class Fat1632VolumeIntegrity : public FatVolumeIntegrity {
public:
    static constexpr std::uint32_t kFat16Clean = 0x8000;
    static constexpr std::uint32_t kFat16NoHardError = 0x4000;
    static constexpr std::uint32_t kFat32Clean = 0x08000000;
    static constexpr std::uint32_t kFat32NoHardError = 0x04000000;
    static constexpr std::uint32_t kFat32XpClean = 0x80000000;
    static constexpr std::uint32_t kFat32XpNoHardError = 0x40000000;

    Fat1632VolumeIntegrity(FatTableSet& tableSet, const std::uint8_t* readOnly, std::uint32_t cleanShutdownMask,
                           std::uint32_t hardErrorMask)
        : tableSet_(tableSet), readOnly_(readOnly), cleanShutdownMask_(cleanShutdownMask), hardErrorMask_(hardErrorMask)
    {
    }

    bool getCleanlyShutdown() override { return (tableSet_.getEntry(1) & cleanShutdownMask_) != 0; }
    bool getNoHardError() override { return (tableSet_.getEntry(1) & hardErrorMask_) != 0; }
    void setCleanlyShutdown(bool clean) override { setBit(cleanShutdownMask_, clean); }
    void setNoHardError(bool noError) override { setBit(hardErrorMask_, noError); }

private:
    void setBit(std::uint32_t mask, bool on);

    FatTableSet& tableSet_;
    const std::uint8_t* readOnly_;
    std::uint32_t cleanShutdownMask_;
    std::uint32_t hardErrorMask_;
};

} // namespace Tovra::Filesystem
