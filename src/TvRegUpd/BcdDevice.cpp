#include "TvRegUpd/BcdDevice.h"

#include <cstring>

namespace Tovra::TvRegUpd {

BcdDevice::BcdDevice(std::uint32_t elementType, const std::uint8_t* bytes, std::size_t length)
{
    if (length <= kGuidSize)
        return;
    std::memcpy(guid_, bytes, kGuidSize);
    device_ = DevicePath::parse(elementType, bytes + kGuidSize, length - kGuidSize);
    valid_ = device_ != nullptr;
}

bool BcdDevice::write(std::uint8_t* bytes, std::size_t length) const
{
    if (!valid_)
        return false;
    Core::ByteWriter writer(bytes, length);
    writer.write(guid_, kGuidSize);
    device_->write(writer);
    return writer.good();
}

} // namespace Tovra::TvRegUpd
