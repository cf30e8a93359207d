// The Content-Range value of a web server's answer: any text gives a first
// byte or -1, and a first byte is the number the text starts with; a value
// that fits a range starts with that range's first byte.
#include "Filesystem/Http/HttpLfoStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);
    const std::int64_t first = Tovra::Filesystem::contentRangeStart(value);
    if (first < -1)
        std::abort();
    if (first >= 0 && Tovra::Filesystem::contentRangeStart("bytes " + std::to_string(first) + "-") != first)
        std::abort();
    const std::int64_t length = size > 0 ? static_cast<std::int64_t>(data[0]) * 1000 - 1 : -1;
    if (first >= 0 && Tovra::Filesystem::contentRangeFits(value, first + 1, length))
        std::abort();
    if (Tovra::Filesystem::contentRangeFits(value, 0, length) && first != 0)
        std::abort();
    return 0;
}
