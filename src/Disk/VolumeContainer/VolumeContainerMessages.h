// Messages of the volume containers (disk table 0x05).
#pragma once

#include "Core/Exception.h"

#include <cstdint>

namespace Tovra::Disk {

inline constexpr std::uint32_t FEATURE_NOT_IMPLEMENTED = 0x50100;
inline constexpr std::uint32_t NO_FREE_SLOT_AVAILABLE_TO_CREATE_VOLUME = 0x50101;
inline constexpr std::uint32_t NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME = 0x50102;
inline constexpr std::uint32_t NO_MATCHING_VOLUME_FOUND_TO_DELETE_VOLUME = 0x50103;
inline constexpr std::uint32_t MULTIPLE_VOLUMES_FOUND_TO_DELETE_VOLUME = 0x50104;
inline constexpr std::uint32_t NO_MATCHING_VOLUME_FOUND_TO_UPDATE_VOLUME = 0x50105;
inline constexpr std::uint32_t SLOT_UNAVAILABLE_TO_CREATE_VOLUME = 0x50106;
inline constexpr std::uint32_t LVM_METADATA_INCONSISTENT = 0x50107;
inline constexpr std::uint32_t DYNAMIC_VOLUME_DISK_MISSING = 0x50108;
inline constexpr std::uint32_t VOLUME_DELETION_REFUSED = 0x50109;
inline constexpr std::uint32_t NO_FREE_PRIMARY_MBR_SLOT_AVAILABLE_TO_CREATE_VOLUME = 0x50200;
inline constexpr std::uint32_t INVALID_SUPERDISK_VOLUME = 0x51700;
inline constexpr std::uint32_t SUPERDISK_ONLY_SUPPORTS_ONE_VOLUME = 0x51701;

// Throws the message as an XDisplayableError without text arguments.
[[noreturn]] void throwVolumeContainerError(const Core::SourceLocation& location, std::uint32_t messageId);

// An internal error unless condition holds: the failed expression (a
// literal) goes to the abort server and is thrown as an XAssert.
void requireVolumeContainer(bool condition, const char* expression, const Core::SourceLocation& location);

} // namespace Tovra::Disk
