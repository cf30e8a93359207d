#include "Core/Crc32.h"

#include <zlib.h>

namespace Tovra::Core {

std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t previous) noexcept
{
    // zlib answers 0 for a null buffer, whatever came before.
    if (length == 0)
        return previous;
    return static_cast<std::uint32_t>(crc32_z(previous, static_cast<const Bytef*>(data), length));
}

} // namespace Tovra::Core
