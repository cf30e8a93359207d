// The set-ups that need the partition pickers and the destination sizes
// screen, which are not built: they back out with "not available in this
// build" on the status line.
#pragma once

#include <cstdint>

namespace Tovra {

class OldTovraUI;

// True for the operations whose set-up needs the pickers or the sizing
// screen; the status line then says so.
bool needsSizingScreens(OldTovraUI& ui, std::int32_t option);

} // namespace Tovra
