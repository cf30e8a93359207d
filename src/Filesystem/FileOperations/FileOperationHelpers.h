// Small steps shared by the file operations.
#pragma once

#include "Core/Ucs2.h"
#include "Filesystem/Lfo/LfoFilesystem.h"

#include <string>

namespace Tovra::Filesystem::FileOperations {

inline std::u16string lowerCopy(std::u16string text)
{
    ExtLib::ucs2ToLowerInPlace(text);
    return text;
}

// A lookup whose failure counts as not found.
inline LfoDirectoryEntryRef findEntryQuietly(LfoFilesystem& filesystem, const PathComponents& path)
{
    try {
        return filesystem.findDirectoryEntry(path);
    } catch (const Core::XRuntime&) {
        return {};
    }
}

} // namespace Tovra::Filesystem::FileOperations
