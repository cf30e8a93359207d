// One BCD device element: a GUID, then one device structure; bytes after
// the structure are kept as they are.
#pragma once

#include "TvRegUpd/DevicePath.h"

#include <cstdint>
#include <memory>

namespace Tovra::TvRegUpd {

class BcdDevice {
public:
    static constexpr std::size_t kGuidSize = 16;

    BcdDevice(std::uint32_t elementType, const std::uint8_t* bytes, std::size_t length);

    bool isValid() const noexcept { return valid_; }
    DevicePath* device() const noexcept { return device_.get(); }
    bool retarget(const DiskLocation& from, const DiskLocation& to) { return device_ && device_->retarget(from, to); }
    // Serialises the element over its own bytes; false when it does not fit.
    bool write(std::uint8_t* bytes, std::size_t length) const;

private:
    bool valid_ = false;
    std::uint8_t guid_[kGuidSize] = {};
    std::unique_ptr<DevicePath> device_;
};

} // namespace Tovra::TvRegUpd
