// Resizing a filesystem, in sectors.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Filesystem {

struct ResizeLimits {
    std::int64_t minimum = -1;
    std::int64_t maximum = -1;
    std::uint32_t granularity = 1;
};

// A region to be emptied before a resize.
struct ResizeExtent {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int32_t kind = 1;
    std::u16string name;
};

class FilesystemResize {
public:
    virtual ~FilesystemResize();
    // True when the filesystem now has the size.
    virtual bool resize(std::int64_t newSize) = 0;
};

} // namespace Tovra::Filesystem
