// Ids of the operation screens' texts (table 0x1B): the completion notices,
// the password prompt, the progress screens and the option names; their
// texts are registered with the screens.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t REQ_CLONE_COMPLETE_TXT = 0x1BF700;     // "Clone Completed Successfully"
inline constexpr std::uint32_t REQ_RESTORE_COMPLETE_TITLE = 0x1BF701; // "Restore Complete"
inline constexpr std::uint32_t REQ_CLONE_COMPLETE_TITLE = 0x1BF702;   // "Clone Complete"
inline constexpr std::uint32_t BUTTONS_CONTINUE_RESET_WINDOWS =
    0x1BF703;                                                       // "&Continue||&Reset Computer||Return to &Windows"
inline constexpr std::uint32_t BUTTONS_CONTINUE_RESET = 0x1BF704;   // "&Continue||&Reset Computer"
inline constexpr std::uint32_t REQ_IMAGE_COMPLETE_TXT = 0x1BF705;   // "Image Creation Completed Successfully"
inline constexpr std::uint32_t REQ_IMAGE_COMPLETE_TITLE = 0x1BF706; // "Image Creation Complete"
inline constexpr std::uint32_t DLG_PASSWORD_TITLE = 0x1BF707;       // "Password"
inline constexpr std::uint32_t MSG_MAIN_SCREEN_TITLE = 0x1BF708;    // "%s"
inline constexpr std::uint32_t BUTTONS_OK = 0x1BF709;               // "&OK"

inline constexpr std::uint32_t DLG_PROGRESS_TXT_PERCENT_COMPLETE = 0x1BF710;  // "Percent complete"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_SPEED = 0x1BF711;             // "Speed (MB/min)"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_MB_COPIED = 0x1BF712;         // "MB copied"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_MB_REMAINING = 0x1BF713;      // "MB remaining"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_TIME_ELAPSED = 0x1BF714;      // "Time elapsed"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_TIME_REMAINING = 0x1BF715;    // "Time remaining"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_CONNECTION_TYPE = 0x1BF716;   // "Connection type"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_SOURCE = 0x1BF717;            // "Source"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_DESTINATION = 0x1BF718;       // "Destination"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_CURRENT_PARTITION = 0x1BF719; // "Current partition"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_CURRENT_FILE = 0x1BF71A;      // "Current file"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_CURRENT_SCRIPT_OP = 0x1BF71B; // "Current operation"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_SOURCE_PARTITION = 0x1BF71C;  // "Source Partition"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_TARGET_PARTITION = 0x1BF71D;  // "Target Partition"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_DESTINATION_FILE = 0x1BF71E;  // "Destination file"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_PARTITION_DETAILS = 0x1BF71F; // "Partition Details"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_INDICATOR = 0x1BF720;         // "Progress Indicator"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_STATISTICS = 0x1BF721;        // "Statistics"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_DETAILS = 0x1BF722;           // "Details"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_DRIVE_DATA = 0x1BF723;        // "%s drive [%d], %s MB"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_FILE_DATA_MB = 0x1BF724;      // "%s file %s, %s MB"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_FILE_DATA = 0x1BF725;         // "%s file %s"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_MCAST_SESSION_MB = 0x1BF726;  // "TovraCast Session <%s>, %s MB"
inline constexpr std::uint32_t DLG_PROGRESS_TXT_MCAST_SESSION = 0x1BF727;     // "TovraCast Session <%s>"
inline constexpr std::uint32_t MSG_MULTICAST_CLIENT_SOURCE = 0x1BF728;        // "Multicast Peer Session <%s>, %s MB"
inline constexpr std::uint32_t TXT_REMOTE = 0x1BF729;                         // "Remote"
inline constexpr std::uint32_t DLG_SRC_PARTITION_DETAILS = 0x1BF72A;          // "Type:%x [%s], %s MB, %s MB used, %s"
inline constexpr std::uint32_t DLG_DST_PARTITION_DETAILS = 0x1BF72B;          // "Type:%x [%s], %s MB"
inline constexpr std::uint32_t DLG_PARTITION_DETAILS = 0x1BF72C;              // "%d/%d Type:%x [%s], Size: %s MB"

inline constexpr std::uint32_t QUESTION_IMAGE_FILE_INTEGRITY_CHECK =
    0x1BF730; // "Proceed with image file integrity check?"
inline constexpr std::uint32_t QUESTION_GENERATE_ASCII_CRC32_FILE =
    0x1BF731;                                                           // "Proceed with ASCII CRC32 file generation"
inline constexpr std::uint32_t QUESTION_PROCEED_DISK_VERIFY = 0x1BF732; // "Proceed with disk CRC32 verification?"
inline constexpr std::uint32_t QUESTION_ADD_FIREWALL_RULE = 0x1BF733;
inline constexpr std::uint32_t QUESTION_FIREWALL_RULE_NOT_INSTALLED = 0x1BF734;
inline constexpr std::uint32_t ERROR_MCAST_CANNOT_INSTALL_FIREWALL_RULE = 0x1BF735;
inline constexpr std::uint32_t REQ_CONNECT_TXT_MASTER_CONNECT = 0x1BF736; // "Primary Connect..."
inline constexpr std::uint32_t REQ_CONNECT_TXT_SLAVE_CONNECT = 0x1BF737;  // "Secondary Connect..."
inline constexpr std::uint32_t DLG_SLAVE_TITLE = 0x1BF738;                // "Connected"

inline constexpr std::uint32_t SWITCH_SPANNING = 0x1BF740;
inline constexpr std::uint32_t SWITCH_AUTONAME = 0x1BF741;
inline constexpr std::uint32_t SWITCH_COMPATIBLE = 0x1BF742;
inline constexpr std::uint32_t SWITCH_CRC_IGNORE = 0x1BF743;
inline constexpr std::uint32_t SWITCH_CREATE_CRC32 = 0x1BF744;
inline constexpr std::uint32_t SWITCH_FAT32_CONVERSION = 0x1BF745;
inline constexpr std::uint32_t SWITCH_64K_FAT_CLUSTERS = 0x1BF746;
inline constexpr std::uint32_t SWITCH_FAT_LIMIT = 0x1BF747;
inline constexpr std::uint32_t SWITCH_SURE = 0x1BF748;
inline constexpr std::uint32_t SWITCH_FORCE_CLONING = 0x1BF749;
inline constexpr std::uint32_t SWITCH_REBOOT = 0x1BF74A;
inline constexpr std::uint32_t SWITCH_EXIT_TO_DOS = 0x1BF74B;
inline constexpr std::uint32_t SWITCH_IMAGE_DEFAULT = 0x1BF74C;
inline constexpr std::uint32_t SWITCH_IMAGE_ALL = 0x1BF74D;
inline constexpr std::uint32_t SWITCH_IMAGE_BOOT = 0x1BF74E;
inline constexpr std::uint32_t SWITCH_IMAGE_DISK = 0x1BF74F;
inline constexpr std::uint32_t SWITCH_TAPE_DEFAULT = 0x1BF750;
inline constexpr std::uint32_t SWITCH_TAPE_BUFFERED = 0x1BF751;
inline constexpr std::uint32_t SWITCH_TAPE_UNBUFFERED = 0x1BF752;
inline constexpr std::uint32_t SWITCH_TAPE_EJECT = 0x1BF753;
inline constexpr std::uint32_t SWITCH_PASSWORD_PROTECT = 0x1BF754;

inline constexpr std::uint32_t SWITCH_SPANNING_DESC = 0x1BF760;
inline constexpr std::uint32_t SWITCH_AUTONAME_DESC = 0x1BF761;
inline constexpr std::uint32_t SWITCH_COMPATIBLE_DESC = 0x1BF762;
inline constexpr std::uint32_t SWITCH_CRC_IGNORE_DESC = 0x1BF763;
inline constexpr std::uint32_t SWITCH_CREATE_CRC32_DESC = 0x1BF764;
inline constexpr std::uint32_t SWITCH_FAT32_CONVERSION_DESC = 0x1BF765;
inline constexpr std::uint32_t SWITCH_64K_FAT_CLUSTERS_DESC = 0x1BF766;
inline constexpr std::uint32_t SWITCH_FAT_LIMIT_DESC = 0x1BF767;
inline constexpr std::uint32_t SWITCH_SURE_DESC = 0x1BF768;
inline constexpr std::uint32_t SWITCH_FORCE_CLONING_DESC = 0x1BF769;
inline constexpr std::uint32_t SWITCH_REBOOT_DESC = 0x1BF76A;
inline constexpr std::uint32_t SWITCH_EXIT_TO_DOS_DESC = 0x1BF76B;
inline constexpr std::uint32_t SWITCH_IMAGE_ALL_DESC = 0x1BF76C;
inline constexpr std::uint32_t SWITCH_IMAGE_BOOT_DESC = 0x1BF76D;
inline constexpr std::uint32_t SWITCH_IMAGE_DISK_DESC = 0x1BF76E;
inline constexpr std::uint32_t OPTIONS_DLG_TITLE = 0x1BF780;               // "|l Options"
inline constexpr std::uint32_t OPTIONS_DLG_TAB_SPAN_CRC = 0x1BF781;        // "Span/CRC"
inline constexpr std::uint32_t OPTIONS_DLG_TAB_FAT32_64 = 0x1BF782;        // "FAT32/64"
inline constexpr std::uint32_t OPTIONS_DLG_TAB_MISC = 0x1BF783;            // "Misc"
inline constexpr std::uint32_t OPTIONS_DLG_TAB_IMAGE_TAPE = 0x1BF784;      // "Image/Tape"
inline constexpr std::uint32_t OPTIONS_DLG_TAB_SECURITY = 0x1BF785;        // "Security"
inline constexpr std::uint32_t OPTIONS_DLG_TAB_SAVE_SETTINGS = 0x1BF786;   // "Save Settings"
inline constexpr std::uint32_t HELP_TAB_SPAN_OPTIONS = 0x1BF787;           // "Options for image checksum and spanning"
inline constexpr std::uint32_t HELP_TAB_FAT_OPTIONS = 0x1BF788;            // "FAT cloning specific"
inline constexpr std::uint32_t HELP_TAB_MISC_OPTIONS = 0x1BF789;           // "Miscellaneous cloning"
inline constexpr std::uint32_t HELP_TAB_TAPE_OPTIONS = 0x1BF78A;           // "Image type and tape"
inline constexpr std::uint32_t HELP_TAB_SECURITY_OPTIONS = 0x1BF78B;       // "Image security"
inline constexpr std::uint32_t BUTTON_ACCEPT = 0x1BF78C;                   // "&Accept"
inline constexpr std::uint32_t BUTTON_SAVE_SETTINGS = 0x1BF78D;            // "&Save Settings"
inline constexpr std::uint32_t OPTIONS_DLG_TXT_ACTIVE_SWITCHES = 0x1BF78E; // "Active Switches:"
inline constexpr std::uint32_t TXT_DEFAULT = 0x1BF78F;                     // "Default"
inline constexpr std::uint32_t QUESTION_PROCEED_WITH_SAVING_TO_TOVRA_INI =
    0x1BF790; // "Proceed with saving the current settings to |In?"

inline constexpr std::uint32_t SWITCH_SPANNING_HKEY = 0x1BF7A0;
inline constexpr std::uint32_t SWITCH_AUTONAME_HKEY = 0x1BF7A1;
inline constexpr std::uint32_t SWITCH_COMPATIBLE_HKEY = 0x1BF7A2;
inline constexpr std::uint32_t SWITCH_CRC_IGNORE_HKEY = 0x1BF7A3;
inline constexpr std::uint32_t SWITCH_CREATE_CRC32_HKEY = 0x1BF7A4;
inline constexpr std::uint32_t SWITCH_FAT32_CONVERSION_HKEY = 0x1BF7A5;
inline constexpr std::uint32_t SWITCH_64K_FAT_CLUSTERS_HKEY = 0x1BF7A6;
inline constexpr std::uint32_t SWITCH_FAT_LIMIT_HKEY = 0x1BF7A7;
inline constexpr std::uint32_t SWITCH_SURE_HKEY = 0x1BF7A8;
inline constexpr std::uint32_t SWITCH_FORCE_CLONING_HKEY = 0x1BF7A9;
inline constexpr std::uint32_t SWITCH_REBOOT_HKEY = 0x1BF7AA;
inline constexpr std::uint32_t SWITCH_EXIT_TO_DOS_HKEY = 0x1BF7AB;
inline constexpr std::uint32_t SWITCH_IMAGE_DEFAULT_HKEY = 0x1BF7AC;
inline constexpr std::uint32_t SWITCH_IMAGE_ALL_HKEY = 0x1BF7AD;
inline constexpr std::uint32_t SWITCH_IMAGE_BOOT_HKEY = 0x1BF7AE;
inline constexpr std::uint32_t SWITCH_IMAGE_DISK_HKEY = 0x1BF7AF;
inline constexpr std::uint32_t SWITCH_TAPE_DEFAULT_HKEY = 0x1BF7B0;
inline constexpr std::uint32_t SWITCH_TAPE_BUFFERED_HKEY = 0x1BF7B1;
inline constexpr std::uint32_t SWITCH_TAPE_UNBUFFERED_HKEY = 0x1BF7B2;
inline constexpr std::uint32_t SWITCH_TAPE_EJECT_HKEY = 0x1BF7B3;
inline constexpr std::uint32_t SWITCH_PASSWORD_PROTECT_HKEY = 0x1BF7B4;

inline constexpr std::uint32_t DLG_ABOUT_TITLE = 0x1BF7B5;            // "About |l |bn"
inline constexpr std::uint32_t DLG_ABOUT_TXT_PRODUCT = 0x1BF7B6;      // " Product"
inline constexpr std::uint32_t DLG_ABOUT_TXT_MANUFACTURER = 0x1BF7B7; // "+Manufacturer"
inline constexpr std::uint32_t DLG_NOCDRAVAILABLE_TXT = 0x1BF7B8;

// The spanning prompt.
inline constexpr std::uint32_t MSG_REINSERT_FIRST_IMAGE_PORTION = 0x1B062F;
inline constexpr std::uint32_t MSG_REINSERT_VOLUME_1 = 0x1B0630;
inline constexpr std::uint32_t MSG_INSERT_MEDIA_EXISTING_SPAN = 0x1B0631;
inline constexpr std::uint32_t MSG_INSERT_MEDIA_NEW_SPAN = 0x1B0632;
inline constexpr std::uint32_t MSG_BROWSE_EXISTING_SPAN = 0x1B0633;
inline constexpr std::uint32_t MSG_BROWSE_NEW_SPAN = 0x1B0634;
inline constexpr std::uint32_t MSG_SPAN_VOLUME_XXX_DONE = 0x1B0635;      // "Span Volume [%d] Done"
inline constexpr std::uint32_t MSG_NAME_OF_XXX_IMAGE_PORTION = 0x1B0636; // "Name of portion %d of image"
inline constexpr std::uint32_t ERROR_SPAN_NOT_LOCATED = 0x1B0637;
inline constexpr std::uint32_t ERROR_SPAN_NOT_LOCATED_WHILE_WRITING = 0x1B0638;
inline constexpr std::uint32_t BUTTONS_OK_CANCEL_FILENAME = 0x1B0639; // "&OK||&Cancel||&Browse..."

} // namespace Tovra
