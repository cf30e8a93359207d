// The Content-Range value of a web server's answer: any text gives a first
// byte or -1, and a first byte is the number the text starts with.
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
    return 0;
}
