// The restore, copy and partition set-ups of the menus, which are not built:
// they back out with "not available in this build" on the status line (the
// pickers and the destination sizes screen they would use are in Pickers/).
#pragma once

#include <cstdint>

namespace Tovra {

class OldTovraUI;

// True for the operations whose set-up is not built; the status line then
// says so.
bool needsSizingScreens(OldTovraUI& ui, std::int32_t option);

} // namespace Tovra
