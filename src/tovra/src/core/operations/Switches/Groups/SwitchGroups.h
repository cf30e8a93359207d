// The groups of the engine's switch rows. A group is a constant array of
// SwitchEntry rows with an accessor of the form
//     std::span<const SwitchEntry> <accessor>();   // in namespace Tovra
// defined in the group's .cpp. The groups are listed, one line each, as
//     TOVRA_SWITCH_GROUP(<accessor>)
// in "SwitchGroupList.h" (no include guard, no other content);
// switchGroups() calls every accessor listed there, so each group's .cpp is
// linked.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>
#include <vector>

namespace Tovra {

// Every group listed in "SwitchGroupList.h", in list order.
std::vector<std::span<const SwitchEntry>> switchGroups();

} // namespace Tovra
