// Open modes, share codes and open flags of the file-access layer.
#pragma once

#include <cstdint>

namespace Tovra::Filesystem {

enum LfoOpenMode : int {
    lfoReadWriteTruncateOrCreate = 0,
    lfoWriteTruncateOrCreate = 1,
    lfoReadWriteCreateNew = 2,
    lfoWriteCreateNew = 3,
    lfoReadWriteOpenOrCreate = 4,
    lfoWriteOpenOrCreate = 5,
    lfoReadWriteOpenExisting = 6,
    lfoWriteOpenExisting = 7,
    lfoReadOpenExisting = 8,
    lfoAttributesOnly = 9,
};

enum LfoShareCode : int {
    lfoShareAutomatic = 0,
    lfoShareNone = 1,
    lfoShareRead = 2,
};

enum LfoOpenFlags : std::uint64_t {
    lfoNoNativeBuffering = 1,
    lfoSequentialAccess = 2,
    lfoIfFound = 4,
    // A file read past the system's cache where the file system allows it
    // (sector-aligned transfers go direct, others through the cache), by
    // asynchronous reads at offsets only.
    lfoDirectTransfers = 8,
};

} // namespace Tovra::Filesystem
