// BOOT.INI's "partition(n)" numbers renumbered for a partition that moved
// from number s to number d among its disk's partitions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Tovra {

// Every "partition(s" of the text becomes "partition(d"; report gets
// ERROR_NT_INVALID_BOOTINI or ERROR_NT_BOOTINI_MAX_PARTITIONS, each once.
// Nothing when s or d is -1 or they are equal; true when a number changed.
bool renumberBootIni(char* text, std::size_t length, int s, int d, const std::function<void(std::uint32_t)>& report);

} // namespace Tovra
