// Messages of the partition graph and the disk formats (disk table 0x05).
#pragma once

#include "Core/Exception.h"

#include <cstdint>
#include <string>

namespace Tovra::Disk {

inline constexpr std::uint32_t ERROR_DISK_DESCRIPTION_DAMAGED = 0x05A002;
inline constexpr std::uint32_t ERROR_PARTITION_BEYOND_MBR_LIMIT = 0x05A003;
// "%0": the disk.
inline constexpr std::uint32_t ERROR_DISK_HAS_DAMAGED_TABLE = 0x05A004;
// "%0": the disk.
inline constexpr std::uint32_t ERROR_DISK_HAS_DAMAGED_GPT = 0x05A005;

// Throws the message as an XDisplayableError (the table is linked with it).
[[noreturn]] void throwPartitionGraphError(const Core::SourceLocation& location, std::uint32_t messageId,
                                           const std::u16string& arg0 = {}, const std::u16string& arg1 = {});

} // namespace Tovra::Disk
