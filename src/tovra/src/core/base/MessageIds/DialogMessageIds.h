// Ids of the transfer-option menu's and the TovraCast session dialog's texts
// (table 0x1B); their texts are registered with the screens.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t BUTTON_BACK = 0x1BF0E0;      // "&Back"
inline constexpr std::uint32_t BUTTON_BACK_HKEY = 0x1BF0E1; // "b"
inline constexpr std::uint32_t BUTTON_QUIT = 0x1BF0E2;      // "&Quit"
inline constexpr std::uint32_t BUTTON_QUIT_HKEY = 0x1BF0E3; // "q"

inline constexpr std::uint32_t DLG_MCAST_TXT_SESSION_NAME = 0x1BF0E4;   // "TovraCast Session Name to Join"
inline constexpr std::uint32_t DLG_MCAST_TXT_SERVER_RUNNING = 0x1BF0E5; // two lines asking for the session
inline constexpr std::uint32_t MSG_LOCAL_IP = 0x1BF0E6;                 // "Local IP address:  %s"
inline constexpr std::uint32_t TXT_UDM_DISCOVERY_METHOD = 0x1BF0E7;     // "|UDiscovery Method"
inline constexpr std::uint32_t TXT_UDM_DISCOVERY_AUTOMATIC = 0x1BF0E8;  // "|UA|uutomatic"
inline constexpr std::uint32_t TXT_UDM_DISCOVERY_AUTOMATIC_HKEY = 0x1BF0E9;
inline constexpr std::uint32_t TXT_UDM_DISCOVERY_SERVERIP = 0x1BF0EA; // "|US|uerver IP Address"
inline constexpr std::uint32_t TXT_UDM_DISCOVERY_SERVERIP_HKEY = 0x1BF0EB;

} // namespace Tovra
