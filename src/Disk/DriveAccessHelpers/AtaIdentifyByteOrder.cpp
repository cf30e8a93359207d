#include "Disk/DriveAccessHelpers/AtaIdentifyByteOrder.h"

#include "Core/Trace.h"

#include <utility>

namespace Tovra::Disk {

void swapBytes(std::uint8_t* buffer, std::size_t length)
{
    Core::TraceScope scope("swapBytes");
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        std::swap(buffer[i], buffer[i + 1]);
    }
}

void fixupByteOrder(std::uint8_t* identify)
{
    Core::TraceScope scope("fixupByteOrder");
    swapBytes(identify + 20, 20);
    swapBytes(identify + 54, 40);
    swapBytes(identify + 46, 8);
}

} // namespace Tovra::Disk
