// Ids of the multicast peer device's messages; the texts are registered
// beside the device.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t MSG_NEGOTIATING_MASTER = 0x1BF880;
inline constexpr std::uint32_t ERROR_MULTICAST_PEER_ABORTED = 0x1BF881;
inline constexpr std::uint32_t ERROR_MULTICAST_PEER_ERROR = 0x1BF882;
inline constexpr std::uint32_t ERROR_MULTICAST_UNEXPECTED_EXCEPTION = 0x1BF883;
inline constexpr std::uint32_t MSG_MULTICAST_MASTER = 0x1BF884;
inline constexpr std::uint32_t MSG_MULTICAST_CLIENT = 0x1BF885;
inline constexpr std::uint32_t MSG_MULTICAST_CONNECTION_TYPE = 0x1BF886;
inline constexpr std::uint32_t ERROR_MULTICAST_PEER_LOST = 0x1BF887;

} // namespace Tovra
