// The older engine's sector transfers by disk number: 0 success, 1 failure.
#pragma once

#include <cstdint>

namespace Tovra {

// count sectors from start into buffer; the slot must be occupied.
int DiskRead(std::uint8_t disk, std::uint64_t start, std::uint64_t count, void* buffer, std::uint8_t noCache);
// 0 also without writing under "Corvane::noWrite".
int DiskWrite(std::uint8_t disk, std::uint64_t start, std::uint64_t count, const void* buffer, std::uint8_t noCache);

} // namespace Tovra
