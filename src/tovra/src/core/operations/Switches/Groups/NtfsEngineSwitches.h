// The NT switches that tune the NTFS copy engine's checks, cache hints and
// layout.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>

namespace Tovra {

std::span<const SwitchEntry> ntfsEngineSwitchRows();

} // namespace Tovra
