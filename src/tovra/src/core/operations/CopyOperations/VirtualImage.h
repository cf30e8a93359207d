// A VHD or VMDK file as one end of an operation: opened (or created) as a
// virtual disk in the disk table, so the copy runs disk to disk.
#pragma once

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

class VirtualImage : public ClonePoint {
public:
    VirtualImage(const std::string& fileName, int diskId);
    // The virtual disk leaves the disk table with the point.
    ~VirtualImage() override;

    std::u16string nameText() const override;
    int getDiskId() const noexcept { return diskId_; }

private:
    std::string fileName_;
    int diskId_;
};

// False for names shorter than 4 characters and for ".tov" and ".tvs"
// names; true for the virtual-disk endings (".vh", ".vhd", ".avhd",
// ".vmdk", ".rvm", ".irvm", ".zmi"); otherwise whether the file opens as a
// VHD or a VMDK file.
bool isVirtualImageFile(const std::string& name);

// The point of the file, its drive data read (side 0 source, 1
// destination); a new file gets sectors sectors. None for a name that is
// no virtual disk; a file that cannot be opened or made raises its fault.
std::unique_ptr<VirtualImage> makeVirtualImage(const std::string& name, bool create, std::uint64_t sectors, int side);

} // namespace Tovra
