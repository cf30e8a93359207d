// Routines of the widget module that the image code and the partition
// sizer share: the drive-data size setting and the sizer's snap to whole
// megabytes.
#pragma once

#include <cstdint>

namespace Tovra {

// "Tovra::DriveSize" of the run's settings; 2048 when it is below 1.
std::int64_t getDriveSizeSetting();

// x itself within 1e-6 of a whole number; otherwise the whole part, but
// exactly .5 goes away from zero.
double snapToWhole(double x);

} // namespace Tovra
