// A look at one partition's data in an image file before anything is
// written: the image is moved to the partition's place and its partition
// header read; the image position, and the multicast sending a client does
// not follow, come back when the look ends.
#pragma once

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <array>
#include <cstdint>
#include <optional>

namespace Tovra {

class TovImage_11;
struct ImagePartitionRecord;

class PartitionLookAhead {
public:
    // Nothing is read when the image is not a file (here, on the peer's
    // side or on a disc), the entry has no place or its header is not of
    // headerType: found() is false then.
    PartitionLookAhead(TovImage_11& image, const ImagePartitionRecord& entry, int headerType);
    ~PartitionLookAhead();
    PartitionLookAhead(const PartitionLookAhead&) = delete;
    PartitionLookAhead& operator=(const PartitionLookAhead&) = delete;

    bool found() const noexcept { return found_; }
    const std::uint8_t* header() const noexcept { return header_.data(); }

private:
    TovImage_11& image_;
    std::optional<SuspendDeviceGuard> quiet_;
    std::uint64_t at_ = 0;
    bool moved_ = false;
    bool found_ = false;
    std::array<std::uint8_t, kDumpHeaderSize> header_{};
};

} // namespace Tovra
