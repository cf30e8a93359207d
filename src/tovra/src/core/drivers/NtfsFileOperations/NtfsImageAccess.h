// The image of a clone point as the file-operation table reads and writes
// it: the point's image stream (TovImage) at image positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Tovra {

class ClonePoint;

class NtfsImageAccess {
public:
    virtual ~NtfsImageAccess();

    // The point is an image.
    virtual bool isImage(ClonePoint* point);
    // The image read and write of the point (at most 65,535 bytes); the count.
    // A write also adds to the point's byte total.
    virtual std::size_t imageRead(ClonePoint* point, void* buffer, std::uint16_t n);
    virtual std::size_t imageWrite(ClonePoint* point, const void* buffer, std::uint16_t n);
    virtual void setImagePosition(ClonePoint* point, std::int64_t position);
    // -1 for a point that is no image.
    virtual std::int64_t getImagePosition(ClonePoint* point);
};

NtfsImageAccess& ntfsImageAccess();
// Installs an access (tests); null puts the image points' own back.
void setNtfsImageAccess(std::shared_ptr<NtfsImageAccess> access);

} // namespace Tovra
