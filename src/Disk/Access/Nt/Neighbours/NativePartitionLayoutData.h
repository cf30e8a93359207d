// A partition layout in Windows' terms and its conversion into a drive
// layout (stand-in: the volume-container layer is not here yet; without it
// no layout converts).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Tovra::Disk {

// DRIVE_LAYOUT_INFORMATION_EX with its entries, as bytes.
using DriveLayout = std::vector<std::uint8_t>;

class NativePartitionLayoutData {
public:
    virtual ~NativePartitionLayoutData();
    // The MBR and EBR sectors of a BIOS disk (512 bytes each).
    virtual bool hasBiosSectors() const;
    virtual std::vector<std::vector<std::uint8_t>> getBiosSectors() const;
    // The GPT layout data of a GPT disk.
    virtual bool hasGptData() const;
    virtual std::vector<std::uint8_t> getGptData() const;
};

// Null when the layout cannot be converted.
std::shared_ptr<DriveLayout> ConvertBiosMbrToNtDiskLayout(const std::vector<std::vector<std::uint8_t>>& sectors);
std::shared_ptr<DriveLayout> ConvertGptToNtDiskLayout(const std::vector<std::uint8_t>& gpt,
                                                      std::uint32_t bytesPerSector);

} // namespace Tovra::Disk
