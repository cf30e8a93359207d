// The file preservation switches: the files and folders of a destination
// volume kept through a restore, their destination partition, the metadata
// file's folder and what becomes of a preserved image.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>

namespace Tovra {

// The rows, all of pass 15; PRESERVE and PRESERVEIFEXISTS are raw rows.
std::span<const SwitchEntry> preservationSwitchRows();

} // namespace Tovra
