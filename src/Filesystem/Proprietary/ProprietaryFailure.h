// Raising the file-access layer's exceptions from an engine status.
#pragma once

#include "Core/ExtLib/FileError.h"
#include "Filesystem/Status/ErrorFilesystemError.h"
#include "Filesystem/Status/FilesystemStatus.h"

#include <memory>
#include <string>

namespace Tovra::Filesystem {

[[noreturn]] inline void raiseOpenError(const char* unit, int line, const std::u16string& name,
                                        const FilesystemStatus& status)
{
    throw ExtLib::XFileOpenError(Core::SourceLocation(unit, line), name,
                                 std::make_shared<ErrorFilesystemError>(status));
}

[[noreturn]] inline void raiseIoError(const char* unit, int line, const std::u16string& name,
                                      const FilesystemStatus& status)
{
    throw ExtLib::XFileIoError(Core::SourceLocation(unit, line), name, std::make_shared<ErrorFilesystemError>(status));
}

} // namespace Tovra::Filesystem
