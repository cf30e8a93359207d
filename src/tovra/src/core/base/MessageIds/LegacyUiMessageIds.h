// Ids of the legacy interface's own texts (table 0x1B); their texts are
// registered with the screens.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t REQ_INFO_TITLE = 0x1BFC40;                // "Info..."
inline constexpr std::uint32_t BUTTON_CONTINUE = 0x1BFC41;               // "&Continue"
inline constexpr std::uint32_t REQ_BITMAP_SAVE_BITMAP = 0x1BFC42;        // "Save BitMap..."
inline constexpr std::uint32_t REQ_BITMAP_ENTER_FILENAME = 0x1BFC43;     // "Please enter a filename"
inline constexpr std::uint32_t BUTTON_OK_HKEY = 0x1BFC44;                // "o"
inline constexpr std::uint32_t BUTTON_CANCEL = 0x1BFC45;                 // "&Cancel"
inline constexpr std::uint32_t BUTTON_CANCEL_HKEY = 0x1BFC46;            // "c"
inline constexpr std::uint32_t REQ_GENERIC_QUESTION_TITLE = 0x1BFC47;    // "Question:"
inline constexpr std::uint32_t REQ_GENERIC_ABORT_TITLE = 0x1BFC49;       // "Abort"
inline constexpr std::uint32_t REQ_GENERIC_APPL_ABORT_TITLE = 0x1BFC4A;  // "Application Error %d"
inline constexpr std::uint32_t REQ_GENERIC_USAGE_ABORT_TITLE = 0x1BFC4B; // "Usage Error %d"
inline constexpr std::uint32_t REQ_GENERIC_USER_ABORT_TITLE = 0x1BFC4C;  // "User Abort %d"
inline constexpr std::uint32_t MENU_MAIN_TITLE = 0x1BFC50;               // "|Co"
inline constexpr std::uint32_t MENU_MAIN_OPT_LOCAL = 0x1BFC51;           // "&Local"
inline constexpr std::uint32_t MENU_MAIN_OPT_LOCAL_HKEY = 0x1BFC52;
inline constexpr std::uint32_t MENU_MAIN_OPT_PEERTOPEER = 0x1BFC53; // "&Peer to peer"
inline constexpr std::uint32_t MENU_MAIN_OPT_PEERTOPEER_HKEY = 0x1BFC54;
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM = 0x1BFC55; // "&TovraCast"
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_HKEY = 0x1BFC56;
inline constexpr std::uint32_t MENU_MAIN_OPT_OPTIONS = 0x1BFC57; // "&Options"
inline constexpr std::uint32_t MENU_MAIN_OPT_OPTIONS_HKEY = 0x1BFC58;
inline constexpr std::uint32_t MENU_MAIN_OPT_HELP = 0x1BFC59; // "&Help"
inline constexpr std::uint32_t MENU_MAIN_OPT_HELP_HKEY = 0x1BFC5A;
inline constexpr std::uint32_t MENU_MAIN_OPT_QUIT = 0x1BFC5B; // "&Quit"
inline constexpr std::uint32_t MENU_MAIN_OPT_QUIT_HKEY = 0x1BFC5C;
inline constexpr std::uint32_t MENU_PEERTOPEER = 0x1BFC5D;     // "Peer To Peer"
inline constexpr std::uint32_t MENU_MAIN_OPT_TCPIP = 0x1BFC5E; // "&TCP/IP"
inline constexpr std::uint32_t MENU_MAIN_OPT_TCPIP_HKEY = 0x1BFC5F;
inline constexpr std::uint32_t MENU_TCPIP = 0x1BFC60;           // "TCP/IP"
inline constexpr std::uint32_t MENU_TCPIP_OPT_SLAVE = 0x1BFC61; // "&Secondary"
inline constexpr std::uint32_t MENU_TCPIP_OPT_SLAVE_HKEY = 0x1BFC62;
inline constexpr std::uint32_t MENU_TCPIP_OPT_MASTER = 0x1BFC63; // "&Primary"
inline constexpr std::uint32_t MENU_TCPIP_OPT_MASTER_HKEY = 0x1BFC64;
inline constexpr std::uint32_t MENU_UDM = 0x1BFC65;                    // "TovraCast"
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_MULTICAST = 0x1BFC66; // "&Multicast"
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_MULTICAST_HKEY = 0x1BFC67;
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_DIRECTED_BROADCAST = 0x1BFC68; // "&Directed Broadcast"
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_DIRECTED_BROADCAST_HKEY = 0x1BFC69;
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_UNICAST = 0x1BFC6A; // "&Unicast"
inline constexpr std::uint32_t MENU_MAIN_OPT_UDM_UNICAST_HKEY = 0x1BFC6B;
inline constexpr std::uint32_t MENU_ACTION = 0x1BFC6C;        // "Action"
inline constexpr std::uint32_t MENU_DISK_OPT_DISK = 0x1BFC6D; // "&Disk"
inline constexpr std::uint32_t MENU_DISK_OPT_DISK_HKEY = 0x1BFC6E;
inline constexpr std::uint32_t MENU_PARTITION_OPT_PARTITION = 0x1BFC6F; // "&Partition"
inline constexpr std::uint32_t MENU_PARTITION_OPT_PARTITION_HKEY = 0x1BFC70;
inline constexpr std::uint32_t MENU_CHECK_OPT_CHECK = 0x1BFC71; // "&Check"
inline constexpr std::uint32_t MENU_CHECK_OPT_CHECK_HKEY = 0x1BFC72;
inline constexpr std::uint32_t MENU_DISK = 0x1BFC73;             // "Disk"
inline constexpr std::uint32_t MENU_DISK_OPT_TO_DISK = 0x1BFC74; // "To &Disk"
inline constexpr std::uint32_t MENU_DISK_OPT_TO_DISK_HKEY = 0x1BFC75;
inline constexpr std::uint32_t MENU_DISK_OPT_TO_IMAGE = 0x1BFC76; // "To &Image"
inline constexpr std::uint32_t MENU_DISK_OPT_TO_IMAGE_HKEY = 0x1BFC77;
inline constexpr std::uint32_t MENU_DISK_OPT_FROM_IMAGE = 0x1BFC78; // "&From Image"
inline constexpr std::uint32_t MENU_DISK_OPT_FROM_IMAGE_HKEY = 0x1BFC79;
inline constexpr std::uint32_t MENU_PARTITION = 0x1BFC7A;                  // "Partition"
inline constexpr std::uint32_t MENU_PARTITION_OPT_TO_PARTITION = 0x1BFC7B; // "To &Partition"
inline constexpr std::uint32_t MENU_PARTITION_OPT_TO_PARTITION_HKEY = 0x1BFC7C;
inline constexpr std::uint32_t MENU_PARTITION_OPT_TO_IMAGE = 0x1BFC7D; // "To &Image"
inline constexpr std::uint32_t MENU_PARTITION_OPT_TO_IMAGE_HKEY = 0x1BFC7E;
inline constexpr std::uint32_t MENU_PARTITION_OPT_FROM_IMAGE = 0x1BFC7F; // "&From Image"
inline constexpr std::uint32_t MENU_PARTITION_OPT_FROM_IMAGE_HKEY = 0x1BFC80;
inline constexpr std::uint32_t MENU_CHECK = 0x1BFC81;                // "Check"
inline constexpr std::uint32_t MENU_CHECK_OPT_IMAGE_FILE = 0x1BFC82; // "&Image File"
inline constexpr std::uint32_t MENU_CHECK_OPT_IMAGE_FILE_HKEY = 0x1BFC83;
inline constexpr std::uint32_t MENU_CHECK_OPT_DISK = 0x1BFC84; // "&Disk"
inline constexpr std::uint32_t MENU_CHECK_OPT_DISK_HKEY = 0x1BFC85;

} // namespace Tovra
