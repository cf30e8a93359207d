// Files the switches name (script files, the credential hand-over file),
// opened for reading through the machine's drive paths.
#pragma once

#include <istream>
#include <memory>
#include <string>

namespace Tovra {

// The file at path (a drive path such as "X:\kxcrypt.txt" or a relative
// path), opened for reading in binary; null when it cannot be opened.
std::unique_ptr<std::istream> openSwitchFile(const std::string& path);
// Whether path names an existing regular file.
bool switchFileExists(const std::string& path);

} // namespace Tovra
