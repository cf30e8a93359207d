// The CD/DVD drives reachable through the ASPI server's adapters, each a
// drive object like the hard disks.
#pragma once

#include "Core/CorvaneObject.h"
#include "Disk/Drive/DiskDrive.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra::Core {
class GenericError;
}

namespace Tovra::Disk {

class CdDriveManager : public Corvane::CorvaneObject {
public:
    // Lists the drives once.
    CdDriveManager();
    ~CdDriveManager() override;
    // "CdDriveManager"
    const char* getName() const override;

    std::uint32_t getCdDriveCount() const { return static_cast<std::uint32_t>(mCdDrives.size()); }
    // index below the count; not checked.
    DiskDriveRef getCdDrive(std::uint32_t index) const { return mCdDrives[index]; }

private:
    void scanCdDrives();

    DiskDriveRefList mCdDrives;
};

// An ErrorString payload holding a copy of the text.
std::shared_ptr<Core::GenericError> makeErrorString(const std::string& text);

} // namespace Tovra::Disk
