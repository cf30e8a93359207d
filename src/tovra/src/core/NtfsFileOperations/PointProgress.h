// A clone point's progress count, reached apart from the clone point's
// header: its drive record is still its own stand-in and cannot meet the
// image's drive-data record in one file.
#pragma once

#include <cstdint>

namespace Tovra {

class ClonePoint;

void addProgressDone(ClonePoint* point, std::uint64_t amount);

} // namespace Tovra
