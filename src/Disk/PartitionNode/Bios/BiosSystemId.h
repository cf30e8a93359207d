// Classes of BIOS system ids (partition type bytes) and their maps to node
// roles and formats.
#pragma once

#include "Disk/PartitionNode/PartitionNodeRole.h"

#include <cstdint>

namespace Tovra::Disk {

// The type of a GPT's protective MBR entry.
inline constexpr std::uint8_t kGptProtectiveSystemId = 0xEE;

// 05h, 0Fh, 85h.
bool isExtendedSystemId(std::uint8_t id) noexcept;
// 12h, A0h, DEh, FEh.
bool isDiagnosticSystemId(std::uint8_t id) noexcept;
bool isFatSystemId(std::uint8_t id) noexcept;
// Ids addressed by cylinder, head and sector only.
bool isChsSystemId(std::uint8_t id) noexcept;
// The block-addressed twin of a CHS-addressed id; others unchanged.
std::uint8_t lbaSystemId(std::uint8_t id) noexcept;

PartitionNodeFormat formatFromBiosSystemId(std::uint8_t id) noexcept;
PartitionNodeRole roleFromBiosSystemId(std::uint8_t id) noexcept;
// False (id untouched) when neither the role nor the format has an id.
bool systemIdFromRoleAndFormat(PartitionNodeRole role, PartitionNodeFormat format, std::uint8_t& id) noexcept;
// The id and its hidden twin (bit 10h) map to one known role and format.
bool isHideableSystemId(std::uint8_t id) noexcept;

} // namespace Tovra::Disk
