// Which Windows the program runs on, the machine's physical memory and byte
// order helpers. Every test asks the system afresh; nothing is cached.
#pragma once

#include "Core/ByteOrder.h"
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

// The byte order helpers are Core's.
using Core::byteSwap16;
using Core::byteSwap32;
using Core::byteSwap64;

} // namespace Tovra::Hal
