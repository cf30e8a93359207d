// The firmware variables of the computer that holds a clone point: the
// local firmware, or for the master side of a peer link the peer's, asked
// for over the link.
#pragma once

#include "Efi/EfiEnvironmentVariables.h"

namespace Tovra {

class ClonePoint;
class remoteMasterDeviceCommand;

class TovraEfiVariables : public Efi::EfiEnvironmentVariables {
public:
    explicit TovraEfiVariables(ClonePoint* point);

    Efi::ErrorRef getVar(const std::u16string& name, const Utilities::UUID& guid, void* buffer, std::uint64_t size,
                         std::uint64_t& count) override;
    Efi::ErrorRef setVar(const std::u16string& name, const Utilities::UUID& guid, const void* data,
                         std::uint64_t size) override;

    bool isRemote() const noexcept { return remote_ != nullptr; }

private:
    Efi::EfiEnvironmentVariables& local_;
    // Not owned; null when the point is on this computer.
    remoteMasterDeviceCommand* remote_ = nullptr;
};

} // namespace Tovra
