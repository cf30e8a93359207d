// The progress screens of a running operation: the numbers computed from
// the engine's sector counters, the progress line, and the statistics and
// details boxes.
#pragma once

#include "tovra/src/core/interface/screens/ProgressState.h"

#include <cstdint>

namespace Tovra {

class ClonePoint;
class OldTovraUI;

// Recomputes the record from the current source's counters; true when the
// percentage moved by a whole step (the first call after a new progress
// line always does).
bool GetProgressInfo(OldTovraUI& ui, ProgressInfo* record);
// Creates or resets the progress bar and prints its scale.
void PaintProgressLine(OldTovraUI& ui);

// The text of a point's drive: "<where> drive [n], m MB".
std::string progressDriveLine(ClonePoint& point, const char* where);
// The point's current partition: "n/m Type:xx [type], Size: s MB" and its
// stored volume name; empty when it has none.
std::string partitionDetails(ClonePoint& point);

} // namespace Tovra
