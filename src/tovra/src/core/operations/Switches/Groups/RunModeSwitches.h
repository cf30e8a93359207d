// Run mode, prompt and report switches: batch, sure, blind, wizard and
// console-only runs, reboot and exit after the operation, report files,
// drive lists, skip conditions and script variables.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <cstddef>
#include <span>

namespace Tovra {

// Script variables are written under this prefix.
inline constexpr const char* kScriptVariablePrefix = "vars.";

// The longest skip condition of -SKIP.
inline constexpr std::size_t kSkipNameMax = 256;

// The rows: passes 5, 11, 12, 14, 15, 16 and 18.
std::span<const SwitchEntry> runModeSwitchRows();

} // namespace Tovra
