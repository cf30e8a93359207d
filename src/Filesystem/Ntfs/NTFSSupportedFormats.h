// The NTFS formats the engine can create, by index.
#pragma once

#include "Filesystem/Format/FilesystemFormatType.h"

#include <cstddef>

namespace Tovra::Filesystem {

class NTFSSupportedFormats {
public:
    static std::size_t getCount();
    // An index past the list fails its assertion.
    static FilesystemFormatType getFormat(std::size_t index);
};

} // namespace Tovra::Filesystem
