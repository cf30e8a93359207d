// The texts of the operation screens' message ids.
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const Utilities::StringTableEntry kScreenMessages[] = {
    TOVRA_MESSAGE(REQ_CLONE_COMPLETE_TXT, "Clone Completed Successfully"),
    TOVRA_MESSAGE(REQ_RESTORE_COMPLETE_TITLE, "Restore Complete"),
    TOVRA_MESSAGE(REQ_CLONE_COMPLETE_TITLE, "Clone Complete"),
    TOVRA_MESSAGE(BUTTONS_CONTINUE_RESET_WINDOWS, "&Continue||&Reset Computer||Return to &Windows"),
    TOVRA_MESSAGE(BUTTONS_CONTINUE_RESET, "&Continue||&Reset Computer"),
    TOVRA_MESSAGE(REQ_IMAGE_COMPLETE_TXT, "Image Creation Completed Successfully"),
    TOVRA_MESSAGE(REQ_IMAGE_COMPLETE_TITLE, "Image Creation Complete"),
    TOVRA_MESSAGE(DLG_PASSWORD_TITLE, "Password"),
    TOVRA_MESSAGE(MSG_MAIN_SCREEN_TITLE, "%s"),
    TOVRA_MESSAGE(BUTTONS_OK, "&OK"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_PERCENT_COMPLETE, "Percent complete"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_SPEED, "Speed (MB/min)"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_MB_COPIED, "MB copied"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_MB_REMAINING, "MB remaining"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_TIME_ELAPSED, "Time elapsed"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_TIME_REMAINING, "Time remaining"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_CONNECTION_TYPE, "Connection type"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_SOURCE, "Source"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_DESTINATION, "Destination"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_CURRENT_PARTITION, "Current partition"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_CURRENT_FILE, "Current file"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_CURRENT_SCRIPT_OP, "Current operation"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_SOURCE_PARTITION, "Source Partition"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_TARGET_PARTITION, "Target Partition"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_DESTINATION_FILE, "Destination file"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_PARTITION_DETAILS, "Partition Details"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_INDICATOR, "Progress Indicator"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_STATISTICS, "Statistics"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_DETAILS, "Details"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_DRIVE_DATA, "%s drive [%d], %s MB"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_FILE_DATA_MB, "%s file %s, %s MB"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_FILE_DATA, "%s file %s"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_MCAST_SESSION_MB, "TovraCast Session <%s>, %s MB"),
    TOVRA_MESSAGE(DLG_PROGRESS_TXT_MCAST_SESSION, "TovraCast Session <%s>"),
    TOVRA_MESSAGE(MSG_MULTICAST_CLIENT_SOURCE, "Multicast Peer Session <%s>, %s MB"),
    TOVRA_MESSAGE(TXT_REMOTE, "Remote"),
    TOVRA_MESSAGE(DLG_SRC_PARTITION_DETAILS, "Type:%x [%s], %s MB, %s MB used, %s"),
    TOVRA_MESSAGE(DLG_DST_PARTITION_DETAILS, "Type:%x [%s], %s MB"),
    TOVRA_MESSAGE(DLG_PARTITION_DETAILS, "%d/%d Type:%x [%s], Size: %s MB"),
    TOVRA_MESSAGE(QUESTION_IMAGE_FILE_INTEGRITY_CHECK, "Proceed with image file integrity check?"),
    TOVRA_MESSAGE(QUESTION_GENERATE_ASCII_CRC32_FILE, "Proceed with ASCII CRC32 file generation"),
    TOVRA_MESSAGE(QUESTION_PROCEED_DISK_VERIFY, "Proceed with disk CRC32 verification?"),
    TOVRA_MESSAGE(QUESTION_ADD_FIREWALL_RULE, "Duziz32 needs a firewall rule for its network sessions.\nAdd the rule?"),
    TOVRA_MESSAGE(QUESTION_FIREWALL_RULE_NOT_INSTALLED,
                  "Duziz32 failed to install a firewall rule.\nThe firewall may need to be manually configured for "
                  "Duziz32 networking to operate.  Would you like to continue?"),
    TOVRA_MESSAGE(ERROR_MCAST_CANNOT_INSTALL_FIREWALL_RULE, "Duziz32 failed to install a firewall rule."),
    TOVRA_MESSAGE(REQ_CONNECT_TXT_MASTER_CONNECT, "Primary Connect..."),
    TOVRA_MESSAGE(REQ_CONNECT_TXT_SLAVE_CONNECT, "Secondary Connect..."),
    TOVRA_MESSAGE(DLG_SLAVE_TITLE, "Connected"),
    TOVRA_MESSAGE(SWITCH_SPANNING, "|US|upanning"),
    TOVRA_MESSAGE(SWITCH_AUTONAME, "Auto|UN|uame"),
    TOVRA_MESSAGE(SWITCH_COMPATIBLE, "C|Uo|umpatible Naming"),
    TOVRA_MESSAGE(SWITCH_CRC_IGNORE, "CRC |UI|ugnore"),
    TOVRA_MESSAGE(SWITCH_CREATE_CRC32, "C|Ur|ueate CRC32"),
    TOVRA_MESSAGE(SWITCH_FAT32_CONVERSION, "|UF|uAT32 Conversion"),
    TOVRA_MESSAGE(SWITCH_64K_FAT_CLUSTERS, "64K FA|UT|u Clusters"),
    TOVRA_MESSAGE(SWITCH_FAT_LIMIT, "FAT |UL|uimit"),
    TOVRA_MESSAGE(SWITCH_SURE, "S|Uu|ure"),
    TOVRA_MESSAGE(SWITCH_FORCE_CLONING, "|UF|uorce Cloning"),
    TOVRA_MESSAGE(SWITCH_REBOOT, "|UR|ueboot"),
    TOVRA_MESSAGE(SWITCH_EXIT_TO_DOS, "E|Ux|uit to preOS"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DEFAULT, "Defaul|Ut|u"),
    TOVRA_MESSAGE(SWITCH_IMAGE_ALL, "|UI|umage All"),
    TOVRA_MESSAGE(SWITCH_IMAGE_BOOT, "Image |UB|uoot"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DISK, "Image |UD|uisk"),
    TOVRA_MESSAGE(SWITCH_TAPE_DEFAULT, "Defau|Ul|ut"),
    TOVRA_MESSAGE(SWITCH_TAPE_BUFFERED, "Tape Bu|Uf|ufered"),
    TOVRA_MESSAGE(SWITCH_TAPE_UNBUFFERED, "Tape |UU|unbuffered"),
    TOVRA_MESSAGE(SWITCH_TAPE_EJECT, "Tape |UE|uject"),
    TOVRA_MESSAGE(SWITCH_PASSWORD_PROTECT, "Password protect all created images \"|B-pwd|b\"."),
    TOVRA_MESSAGE(SWITCH_SPANNING_DESC, "Split the image into spans of the chosen size"),
    TOVRA_MESSAGE(SWITCH_AUTONAME_DESC, "Name the next span files automatically"),
    TOVRA_MESSAGE(SWITCH_COMPATIBLE_DESC, "Name span files the old way"),
    TOVRA_MESSAGE(SWITCH_CRC_IGNORE_DESC, "Go on when a file's CRC does not match"),
    TOVRA_MESSAGE(SWITCH_CREATE_CRC32_DESC, "Create a CRC32 list of\nthe files of the image"),
    TOVRA_MESSAGE(SWITCH_FAT32_CONVERSION_DESC, "Convert FAT16 partitions to FAT32\nwhere they grow"),
    TOVRA_MESSAGE(SWITCH_64K_FAT_CLUSTERS_DESC, "Allow FAT16 partitions to use\n64K clusters"),
    TOVRA_MESSAGE(SWITCH_FAT_LIMIT_DESC, "Keep FAT16 partitions under\nthe 2 GB limit"),
    TOVRA_MESSAGE(SWITCH_SURE_DESC, "Answer every question\nwith yes"),
    TOVRA_MESSAGE(SWITCH_FORCE_CLONING_DESC, "Clone partitions even when\nthey have errors"),
    TOVRA_MESSAGE(SWITCH_REBOOT_DESC, "Reboot when the operation\nis done"),
    TOVRA_MESSAGE(SWITCH_EXIT_TO_DOS_DESC, "Exit when the operation\nis done"),
    TOVRA_MESSAGE(SWITCH_IMAGE_ALL_DESC, "Image every partition whatever its contents"),
    TOVRA_MESSAGE(SWITCH_IMAGE_BOOT_DESC, "Image the boot partition only"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DISK_DESC, "Image the whole disk sector by sector"),
    TOVRA_MESSAGE(OPTIONS_DLG_TITLE, "|l Options"),
    TOVRA_MESSAGE(OPTIONS_DLG_TAB_SPAN_CRC, "Span/CRC"),
    TOVRA_MESSAGE(OPTIONS_DLG_TAB_FAT32_64, "FAT32/64"),
    TOVRA_MESSAGE(OPTIONS_DLG_TAB_MISC, "Misc"),
    TOVRA_MESSAGE(OPTIONS_DLG_TAB_IMAGE_TAPE, "Image/Tape"),
    TOVRA_MESSAGE(OPTIONS_DLG_TAB_SECURITY, "Security"),
    TOVRA_MESSAGE(OPTIONS_DLG_TAB_SAVE_SETTINGS, "Save Settings"),
    TOVRA_MESSAGE(HELP_TAB_SPAN_OPTIONS, "Options for image checksum and spanning"),
    TOVRA_MESSAGE(HELP_TAB_FAT_OPTIONS, "FAT cloning specific"),
    TOVRA_MESSAGE(HELP_TAB_MISC_OPTIONS, "Miscellaneous cloning"),
    TOVRA_MESSAGE(HELP_TAB_TAPE_OPTIONS, "Image type and tape"),
    TOVRA_MESSAGE(HELP_TAB_SECURITY_OPTIONS, "Image security"),
    TOVRA_MESSAGE(BUTTON_ACCEPT, "&Accept"),
    TOVRA_MESSAGE(BUTTON_SAVE_SETTINGS, "&Save Settings"),
    TOVRA_MESSAGE(OPTIONS_DLG_TXT_ACTIVE_SWITCHES, "Active Switches:"),
    TOVRA_MESSAGE(TXT_DEFAULT, "Default"),
    TOVRA_MESSAGE(QUESTION_PROCEED_WITH_SAVING_TO_TOVRA_INI, "Proceed with saving the current settings to |In?"),
    TOVRA_MESSAGE(SWITCH_SPANNING_HKEY, "s"),
    TOVRA_MESSAGE(SWITCH_AUTONAME_HKEY, "n"),
    TOVRA_MESSAGE(SWITCH_COMPATIBLE_HKEY, "o"),
    TOVRA_MESSAGE(SWITCH_CRC_IGNORE_HKEY, "i"),
    TOVRA_MESSAGE(SWITCH_CREATE_CRC32_HKEY, "r"),
    TOVRA_MESSAGE(SWITCH_FAT32_CONVERSION_HKEY, "f"),
    TOVRA_MESSAGE(SWITCH_64K_FAT_CLUSTERS_HKEY, "t"),
    TOVRA_MESSAGE(SWITCH_FAT_LIMIT_HKEY, "l"),
    TOVRA_MESSAGE(SWITCH_SURE_HKEY, "u"),
    TOVRA_MESSAGE(SWITCH_FORCE_CLONING_HKEY, "f"),
    TOVRA_MESSAGE(SWITCH_REBOOT_HKEY, "r"),
    TOVRA_MESSAGE(SWITCH_EXIT_TO_DOS_HKEY, "x"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DEFAULT_HKEY, "t"),
    TOVRA_MESSAGE(SWITCH_IMAGE_ALL_HKEY, "i"),
    TOVRA_MESSAGE(SWITCH_IMAGE_BOOT_HKEY, "b"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DISK_HKEY, "d"),
    TOVRA_MESSAGE(SWITCH_TAPE_DEFAULT_HKEY, "l"),
    TOVRA_MESSAGE(SWITCH_TAPE_BUFFERED_HKEY, "f"),
    TOVRA_MESSAGE(SWITCH_TAPE_UNBUFFERED_HKEY, "u"),
    TOVRA_MESSAGE(SWITCH_TAPE_EJECT_HKEY, "e"),
    TOVRA_MESSAGE(SWITCH_PASSWORD_PROTECT_HKEY, "p"),
    TOVRA_MESSAGE(DLG_ABOUT_TITLE, "About |l |bn"),
    TOVRA_MESSAGE(DLG_ABOUT_TXT_PRODUCT, " Product"),
    TOVRA_MESSAGE(DLG_ABOUT_TXT_MANUFACTURER, "+Manufacturer"),
    TOVRA_MESSAGE(DLG_NOCDRAVAILABLE_TXT, "CD/DVD writing functionality is currently unavailable. Please see the "
                                          "Plavenor Tovra\nReference Guide to enable it."),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kScreenMessageTable(kScreenMessages, std::size(kScreenMessages));

} // namespace

// Referenced by the operation screens so that the table is linked with them.
bool screenMessagesLinked()
{
    return std::size(kScreenMessages) != 0;
}

} // namespace Tovra
