// Immediate-action, logging and debug switches: help, version, the export of
// the error codes and the other switches that end the run when their pass
// runs, the class-log level and sections, and the debug switch "-*".
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>
#include <string>

namespace Tovra {

// The file -EXPORTERRORS writes in the current directory.
inline constexpr const char* kErrorCodesFileName = "tovraerrorcodes.txt";
// Setting cleared by -nFWM: authorise the program in Windows Firewall
// before network use.
inline constexpr const char* kFirewallManipulationKey = "FirewallManipulation";

// Writes one line per record of the program's message table whose name holds
// "ERROR_": the id in decimal left-justified in 10 columns, then the text with
// its line breaks as spaces. A file that cannot be created stays unwritten.
void exportErrorCodes(const std::string& path);

// The version line of -VER, product tokens expanded.
std::string versionInfoText();

// The console help of -HELP (without its final line end).
extern const char* const kConsoleHelpText;

// The rows: passes 1, 2, 3, 7, 8 and 15.
std::span<const SwitchEntry> immediateSwitchRows();

} // namespace Tovra
