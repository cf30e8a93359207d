// Small steps shared by the file operations.
#pragma once

#include "Core/Ucs2.h"
#include "Filesystem/Lfo/LfoFilesystem.h"
#include "Filesystem/Path/PathComponents.h"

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

// A name a directory listing gave that names one child of that directory: a
// separator, "." or ".." in it (a damaged volume, a host name holding a
// backslash) would make the path built from it reach another entry.
inline bool namesOneChild(const std::u16string& name)
{
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(pathSeparators()) == std::u16string::npos;
}

} // namespace Tovra::Filesystem::FileOperations
