// The texts of the operation screens' message ids.
#include "tovra/src/core/MessageIds/ScreenMessageIds.h"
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
    TOVRA_MESSAGE(SWITCH_SPANNING, "Spanning"),
    TOVRA_MESSAGE(SWITCH_AUTONAME, "AutoName"),
    TOVRA_MESSAGE(SWITCH_COMPATIBLE, "Old Style Span Extensions"),
    TOVRA_MESSAGE(SWITCH_CRC_IGNORE, "CRC Ignore"),
    TOVRA_MESSAGE(SWITCH_CREATE_CRC32, "Create CRC32"),
    TOVRA_MESSAGE(SWITCH_FAT32_CONVERSION, "FAT32 Conversion"),
    TOVRA_MESSAGE(SWITCH_64K_FAT_CLUSTERS, "64K FAT Clusters"),
    TOVRA_MESSAGE(SWITCH_FAT_LIMIT, "FAT Limit"),
    TOVRA_MESSAGE(SWITCH_SURE, "Sure"),
    TOVRA_MESSAGE(SWITCH_FORCE_CLONING, "Force Cloning"),
    TOVRA_MESSAGE(SWITCH_REBOOT, "Reboot"),
    TOVRA_MESSAGE(SWITCH_EXIT_TO_DOS, "Exit to DOS"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DEFAULT, "Default"),
    TOVRA_MESSAGE(SWITCH_IMAGE_ALL, "Image All"),
    TOVRA_MESSAGE(SWITCH_IMAGE_BOOT, "Image Boot"),
    TOVRA_MESSAGE(SWITCH_IMAGE_DISK, "Image Disk"),
    TOVRA_MESSAGE(SWITCH_TAPE_DEFAULT, "Default"),
    TOVRA_MESSAGE(SWITCH_TAPE_BUFFERED, "Tape Buffered"),
    TOVRA_MESSAGE(SWITCH_TAPE_UNBUFFERED, "Tape Unbuffered"),
    TOVRA_MESSAGE(SWITCH_TAPE_EJECT, "Tape Eject"),
    TOVRA_MESSAGE(SWITCH_PASSWORD_PROTECT, "Prompt for password"),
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
