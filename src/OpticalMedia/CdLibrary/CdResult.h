// Result codes and the progress callback shared by the CD library's drive,
// media and command layer.
#pragma once

#include <cstdint>

namespace Tovra {

enum CdResult : unsigned {
    Ok = 0,
    NoMedium = 1,
    NotBlank = 2,
    Failed = 3,
    Error = 4,
    NotSupported = 5,
    InProgress = 6,
    Busy = 8,
    NotOptical = 9,
    ReadFailed = 10,
    NoSpace = 11,
    Cancelled = 12,
};

// (phase, name or null, done, total); only phase 1 looks at the result.
using CdProgressFn = int (*)(int phase, const char* name, std::uint64_t done, std::uint64_t total);

}
