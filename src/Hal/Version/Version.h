// Which Windows the program runs on, the machine's physical memory and byte
// order helpers. Every test asks the system afresh; nothing is cached.
#pragma once

#include "Platform/Heap.h"

#include <cstdint>

namespace Tovra::Hal {

bool isWindowsNTLike();
bool isAtLeastWindowsNT4();
bool isAtLeastWindows2000();
bool isAtLeastWindowsXP();
bool isAtLeastWindowsXPSP2();
bool isWindowsServer();
bool isAtLeastWindows2003();
bool isAtLeastWindows2003SP1();
bool isAtLeastWindowsVista();
bool isAtLeastWindowsVistaSP1();
bool isAtLeastWindowsLonghorn();
bool isAtLeastWindows7();
bool isAtLeastWindows7Server();
bool isWindowsPE();
// The program is built for 64-bit Windows only.
bool isWindows64Bit();

using GlobalMemoryStatusExFunction = BOOL (*)(MEMORYSTATUSEX*);
// GlobalMemoryStatusEx of the loaded "KERNEL32.DLL", or null.
GlobalMemoryStatusExFunction getExtendedMemoryFunction();
std::uint64_t getFreePhysicalMemoryInBytes();
std::uint64_t getTotalPhysicalMemoryInBytes();

constexpr std::uint16_t byteSwap16(std::uint16_t value) noexcept
{
    return static_cast<std::uint16_t>((value << 8) | (value >> 8));
}

constexpr std::uint32_t byteSwap32(std::uint32_t value) noexcept
{
    return (value << 24) | ((value << 8) & 0x00FF0000u) | ((value >> 8) & 0x0000FF00u) | (value >> 24);
}

constexpr std::uint64_t byteSwap64(std::uint64_t value) noexcept
{
    return (static_cast<std::uint64_t>(byteSwap32(static_cast<std::uint32_t>(value))) << 32) |
           byteSwap32(static_cast<std::uint32_t>(value >> 32));
}

} // namespace Tovra::Hal
