// Routines of the widget module that the image code shares: the drive-data
// size setting.
#pragma once

#include <cstdint>

namespace Tovra {

// "Tovra::DriveSize" of the run's settings; 2048 when it is below 1.
std::int64_t getDriveSizeSetting();

} // namespace Tovra
