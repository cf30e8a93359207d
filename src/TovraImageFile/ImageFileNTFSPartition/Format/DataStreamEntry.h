// One data stream of an added file: the stream id it is created under, and
// where its content lies in the image.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

struct DataStreamEntry {
    std::uint32_t streamType = 0;
    std::u16string streamName;
    // Image position of the content's interleaved stream.
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool operator==(const DataStreamEntry&) const = default;
};

} // namespace Tovra
