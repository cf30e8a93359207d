// The image's dump header taken over into a clone point and made from one.
#pragma once

#include "tovra/src/core/format/ImageLayout/ImageLayout.h"

#include <cstdint>
#include <string>

namespace Tovra {

class ClonePoint;

// Checks a header read where type expectedType is wanted and takes it over
// into the point: 0, or 1 for a raw partition read as FAT (nothing taken
// over). Raises the header errors in the order of the checks.
int CheckDumpHeader(ClonePoint& point, const std::uint8_t* header, int expectedType);
// The fields a point writes for a header of the type; for type 1 the
// drive-data size is computed and stored in "Tovra::DriveSize".
DumpHeaderFields dumpHeaderFieldsFromPoint(ClonePoint& point, int type, bool cdDevice);
// "Tovra::ImageFileDescription" of the point, empty when it is not defined.
std::string imageFileDescription(ClonePoint& point);
// Twice the serialised drive record, rounded up to 512.
std::uint32_t computeDriveSize(ClonePoint& point);

} // namespace Tovra
