// The peer-to-peer (TCPM, TCPS), TovraCast client (J...) and multicast peer
// (MP and the switches after it) session switches.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>

namespace Tovra {

std::span<const SwitchEntry> sessionSwitchRows();

} // namespace Tovra
