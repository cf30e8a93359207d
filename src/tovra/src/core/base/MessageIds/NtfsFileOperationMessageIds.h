// Ids of the program's messages (table 0x1B) of the NTFS file operations.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t MSG_NTFS_REMOVING_DELETED_FILES = 0x1BFC01;
inline constexpr std::uint32_t MSG_NTFS_REMOVING_DELETED_FILES_COMPLETE = 0x1BFC02;
inline constexpr std::uint32_t MSG_NTFS_CHECKING_ADDITIONAL_FILES = 0x1BFC03;
inline constexpr std::uint32_t MSG_NTFS_CHECKING_ADDITIONAL_FILES_COMPLETE = 0x1BFC04;
inline constexpr std::uint32_t MSG_NTFS_RESTORING_ADDITIONAL_FILES = 0x1BFC05;
inline constexpr std::uint32_t MSG_NTFS_RESTORING_ADDITIONAL_FILES_COMPLETE = 0x1BFC06;

} // namespace Tovra
