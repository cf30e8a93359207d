// The fuzz targets the replay and fuzzing programs hold.
#pragma once

#include <cstddef>
#include <cstdint>

struct FuzzTarget {
    const char* name;
    int (*entry)(const std::uint8_t* data, std::size_t size);
};

extern const FuzzTarget kFuzzTargets[];
extern const std::size_t kFuzzTargetCount;

// The target of the name; null when there is none.
const FuzzTarget* fuzzTargetNamed(const char* name);
