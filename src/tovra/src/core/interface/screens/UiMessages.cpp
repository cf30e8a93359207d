// The texts of the legacy interface's own message ids.
#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

const Utilities::StringTableEntry kUiMessages[] = {
    TOVRA_MESSAGE(REQ_INFO_TITLE, "Info..."),
    TOVRA_MESSAGE(BUTTON_CONTINUE, "&Continue"),
    TOVRA_MESSAGE(REQ_BITMAP_SAVE_BITMAP, "Save BitMap..."),
    TOVRA_MESSAGE(REQ_BITMAP_ENTER_FILENAME, "Please enter a filename"),
    TOVRA_MESSAGE(BUTTON_OK_HKEY, "o"),
    TOVRA_MESSAGE(BUTTON_CANCEL, "&Cancel"),
    TOVRA_MESSAGE(BUTTON_CANCEL_HKEY, "c"),
    TOVRA_MESSAGE(REQ_GENERIC_QUESTION_TITLE, "Question:"),
    TOVRA_MESSAGE(REQ_GENERIC_ABORT_TITLE, "Abort"),
    TOVRA_MESSAGE(REQ_GENERIC_APPL_ABORT_TITLE, "Application Error %d"),
    TOVRA_MESSAGE(REQ_GENERIC_USAGE_ABORT_TITLE, "Usage Error %d"),
    TOVRA_MESSAGE(REQ_GENERIC_USER_ABORT_TITLE, "User Abort %d"),
    TOVRA_MESSAGE(MENU_MAIN_TITLE, "|Co"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_LOCAL, "&Local"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_LOCAL_HKEY, "l"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_PEERTOPEER, "&Peer to peer"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_PEERTOPEER_HKEY, "p"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM, "&TovraCast"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_HKEY, "t"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_OPTIONS, "&Options"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_OPTIONS_HKEY, "o"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_HELP, "&Help"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_HELP_HKEY, "h"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_QUIT, "&Quit"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_QUIT_HKEY, "q"),
    TOVRA_MESSAGE(MENU_PEERTOPEER, "Peer To Peer"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_TCPIP, "&TCP/IP"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_TCPIP_HKEY, "T"),
    TOVRA_MESSAGE(MENU_TCPIP, "TCP/IP"),
    TOVRA_MESSAGE(MENU_TCPIP_OPT_SLAVE, "&Secondary"),
    TOVRA_MESSAGE(MENU_TCPIP_OPT_SLAVE_HKEY, "s"),
    TOVRA_MESSAGE(MENU_TCPIP_OPT_MASTER, "&Primary"),
    TOVRA_MESSAGE(MENU_TCPIP_OPT_MASTER_HKEY, "m"),
    TOVRA_MESSAGE(MENU_UDM, "TovraCast"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_MULTICAST, "&Multicast"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_MULTICAST_HKEY, "m"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_DIRECTED_BROADCAST, "&Directed Broadcast"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_DIRECTED_BROADCAST_HKEY, "d"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_UNICAST, "&Unicast"),
    TOVRA_MESSAGE(MENU_MAIN_OPT_UDM_UNICAST_HKEY, "u"),
    TOVRA_MESSAGE(MENU_ACTION, "Action"),
    TOVRA_MESSAGE(MENU_DISK_OPT_DISK, "&Disk"),
    TOVRA_MESSAGE(MENU_DISK_OPT_DISK_HKEY, "d"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_PARTITION, "&Partition"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_PARTITION_HKEY, "p"),
    TOVRA_MESSAGE(MENU_CHECK_OPT_CHECK, "&Check"),
    TOVRA_MESSAGE(MENU_CHECK_OPT_CHECK_HKEY, "c"),
    TOVRA_MESSAGE(MENU_DISK, "Disk"),
    TOVRA_MESSAGE(MENU_DISK_OPT_TO_DISK, "To &Disk"),
    TOVRA_MESSAGE(MENU_DISK_OPT_TO_DISK_HKEY, "d"),
    TOVRA_MESSAGE(MENU_DISK_OPT_TO_IMAGE, "To &Image"),
    TOVRA_MESSAGE(MENU_DISK_OPT_TO_IMAGE_HKEY, "i"),
    TOVRA_MESSAGE(MENU_DISK_OPT_FROM_IMAGE, "&From Image"),
    TOVRA_MESSAGE(MENU_DISK_OPT_FROM_IMAGE_HKEY, "f"),
    TOVRA_MESSAGE(MENU_PARTITION, "Partition"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_TO_PARTITION, "To &Partition"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_TO_PARTITION_HKEY, "p"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_TO_IMAGE, "To &Image"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_TO_IMAGE_HKEY, "i"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_FROM_IMAGE, "&From Image"),
    TOVRA_MESSAGE(MENU_PARTITION_OPT_FROM_IMAGE_HKEY, "f"),
    TOVRA_MESSAGE(MENU_CHECK, "Check"),
    TOVRA_MESSAGE(MENU_CHECK_OPT_IMAGE_FILE, "&Image File"),
    TOVRA_MESSAGE(MENU_CHECK_OPT_IMAGE_FILE_HKEY, "i"),
    TOVRA_MESSAGE(MENU_CHECK_OPT_DISK, "&Disk"),
    TOVRA_MESSAGE(MENU_CHECK_OPT_DISK_HKEY, "d"),
};

#undef TOVRA_MESSAGE

const Utilities::StringTable kUiMessageTable(kUiMessages, std::size(kUiMessages));

} // namespace

// Referenced by the screens so that the table is linked with them.
bool uiMessagesLinked()
{
    return std::size(kUiMessages) != 0;
}

} // namespace Tovra
