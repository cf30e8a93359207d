// Names one stream of a file: a stream type and a name.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

struct StreamId {
    // The unnamed data stream of a file.
    static constexpr std::uint32_t kData = 1;

    std::uint32_t type = kData;
    std::u16string name;

    StreamId() = default;
    StreamId(std::uint32_t streamType, std::u16string streamName = {}) : type(streamType), name(std::move(streamName)) {}

    // Types, then names unit by unit, case significant.
    bool operator==(const StreamId& other) const noexcept { return type == other.type && name == other.name; }
};

} // namespace Tovra::Filesystem
