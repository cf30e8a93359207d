// Ids of the XFS copy driver's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_XFS_FREE_SPACE_TREE_DAMAGED = 0x1B7941;
inline constexpr std::uint32_t ERROR_XFS_DESTINATION_TOO_SMALL = 0x1B7942;
inline constexpr std::uint32_t ERROR_XFS_SECTOR_SIZE = 0x1B7943;
inline constexpr std::uint32_t ERROR_XFS_DISK_READ = 0x1B7944;
inline constexpr std::uint32_t ERROR_XFS_DISK_WRITE = 0x1B7945;
inline constexpr std::uint32_t MSG_XFS_DAMAGED_SECTOR_COPY = 0x1B7946;

// Numbered image-corruption codes of the XFS restore.
inline constexpr int kXfsNoSmartHeader = 8040;
inline constexpr int kXfsBadHeaderLength = 8041;
inline constexpr int kXfsBadGeometry = 8042;
inline constexpr int kXfsBadRunLength = 8043;
inline constexpr int kXfsRunOutside = 8044;
inline constexpr int kXfsUnexpectedRecord = 8045;
inline constexpr int kXfsImageEnds = 8046;
inline constexpr int kXfsBadBootTrackLength = 8047;

} // namespace Tovra
