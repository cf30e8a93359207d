// Messages of the filesystem classes to their class log.
#pragma once

namespace Tovra::Filesystem {

// Writes the text as it is to the log of the class at the level, when
// that log is wanted.
void writeClassLog(const char* className, int level, const char* text);

} // namespace Tovra::Filesystem
