// The texts of the transfer-option menu and the TovraCast session dialog.
#include "tovra/src/core/base/MessageIds/DialogMessageIds.h"
#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

// Makes one table row from an id: its name as a string, its number and its text. The macro is
// undefined again after the table.
#define TOVRA_MESSAGE(id, text)                                                                                        \
    {                                                                                                                  \
#id, id, text                                                                                                  \
    }

// A label and its _HKEY row must agree: "&Back" goes with "b", and "|UA|uutomatic" marks the A
// that goes with "a". Whoever changes the marked letter has to change the key row as well.
// MSG_LOCAL_IP has one %s, so its user must supply exactly one string.
const Utilities::StringTableEntry kDialogMessages[] = {
    TOVRA_MESSAGE(BUTTON_BACK, "&Back"),
    TOVRA_MESSAGE(BUTTON_BACK_HKEY, "b"),
    TOVRA_MESSAGE(BUTTON_QUIT, "&Quit"),
    TOVRA_MESSAGE(BUTTON_QUIT_HKEY, "q"),
    TOVRA_MESSAGE(DLG_MCAST_TXT_SESSION_NAME, "TovraCast Session Name to Join"),
    TOVRA_MESSAGE(DLG_MCAST_TXT_SERVER_RUNNING, "|t010Make sure the TovraCast server is accepting clients,\n"
                                                "|t010then enter the name of the session to join:"),
    TOVRA_MESSAGE(MSG_LOCAL_IP, "Local IP address:  %s"),
    TOVRA_MESSAGE(TXT_UDM_DISCOVERY_METHOD, "|UDiscovery Method"),
    TOVRA_MESSAGE(TXT_UDM_DISCOVERY_AUTOMATIC, "|UA|uutomatic"),
    TOVRA_MESSAGE(TXT_UDM_DISCOVERY_AUTOMATIC_HKEY, "a"),
    TOVRA_MESSAGE(TXT_UDM_DISCOVERY_SERVERIP, "|US|uerver IP Address"),
    TOVRA_MESSAGE(TXT_UDM_DISCOVERY_SERVERIP_HKEY, "s"),
};

#undef TOVRA_MESSAGE

// std::size counts the rows, so an added message needs no other change here.
const Utilities::StringTable kDialogMessageTable(kDialogMessages, std::size(kDialogMessages));

} // namespace

} // namespace Tovra
