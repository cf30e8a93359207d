// Files the program names by a Windows path (its reports and logs, argument,
// script and settings files): opened through the machine's drive folders.
#pragma once

#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace Tovra::Core {

// The host path of a program file: a drive path ("C:\x", "c:/x", "\x" on C:)
// in the folder of its drive, "." and ".." resolved and never above that
// folder; a relative path stays relative to the current folder. Empty when
// the drive has no folder on this machine, the path names a device, or the
// machine description cannot be read.
std::optional<std::string> programFileHostPath(std::string_view windowsPath);

// Opens the program file with a C-runtime mode ("w", "a", "r", ...); null
// when it cannot be opened (errno ENOENT when it has no host path).
std::FILE* openProgramFile(std::string_view windowsPath, const char* mode);

// The existing regular file, opened for reading in binary; null otherwise.
std::unique_ptr<std::istream> openProgramFileForReading(std::string_view windowsPath);
// Whether the path names an existing regular file.
bool programFileExists(std::string_view windowsPath);

} // namespace Tovra::Core
