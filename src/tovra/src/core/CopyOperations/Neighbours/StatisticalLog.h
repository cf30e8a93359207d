// What the copy routines need of the legacy screens, which are not built:
// without them no statistics block of a finished operation is written.
#pragma once

namespace Tovra {

// The statistics block of the finished operation (its name as the block
// shows it).
void generateStatisticalLog(const char* operation);

} // namespace Tovra
