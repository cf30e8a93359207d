// The image-file input/output, optical media and tape switches.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>

namespace Tovra {

std::span<const SwitchEntry> imageIoSwitchRows();

} // namespace Tovra
