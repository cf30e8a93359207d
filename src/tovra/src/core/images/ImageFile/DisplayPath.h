// An image path as the user sees it: its volume part as the drive list
// names the drive ("D:" or "2:1:" for "2:1\"), in the console's code page.
#pragma once

#include <string>

namespace Tovra {

class deviceCommand;

// The image device of the engine's current source, else of its current
// destination, names the drive; a path it knows no drive of, or without a
// separator after its first character, is shown as given.
std::string generateDisplayPathString(const std::string& path);
// The same with the device given (null: the path as given).
std::string displayPathOnDevice(deviceCommand* device, const std::string& path);

} // namespace Tovra
