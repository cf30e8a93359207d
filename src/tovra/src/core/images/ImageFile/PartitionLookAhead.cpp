#include "tovra/src/core/images/ImageFile/PartitionLookAhead.h"

#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

namespace Tovra {

PartitionLookAhead::PartitionLookAhead(TovImage_11& image, const ImagePartitionRecord& entry, int headerType)
    : image_(image)
{
    deviceCommand* device = image.getDevice();
    // A file here or on the peer's side, or a disc's file: each seeks.
    const int type = device == nullptr ? -1 : device->getDeviceType();
    if (entry.startPosition <= 0 || (type != kDeviceImageFile && type != kDeviceRemoteMaster && type != kDeviceCdDvd))
        return;
    // A look a multicast client does not make: not sent to it.
    quiet_.emplace(&image);
    at_ = image.getTovPos();
    moved_ = true;
    image.setTovPos(static_cast<std::uint64_t>(entry.startPosition));
    found_ = image.tovRead(header_.data(), header_.size()) == header_.size() && header_[2] == headerType;
}

PartitionLookAhead::~PartitionLookAhead()
{
    if (!moved_)
        return;
    try {
        image_.setTovPos(at_);
    } catch (...) {
        // The refusal or read error that ends the look stands.
    }
}

} // namespace Tovra
