// The fuzz targets the replay program holds.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    int (*entry)(const std::uint8_t* data, std::size_t size);
};

extern const FuzzTarget kFuzzTargets[];
extern const std::size_t kFuzzTargetCount;
