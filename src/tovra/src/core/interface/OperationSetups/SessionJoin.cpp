// The TovraCast session chosen from the menus: its name and how its server
// is found, asked in the session dialog.
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/MessageIds/DialogMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/interface/screens/SessionDialog.h"

#include <cstdio>
#include <vector>

namespace Tovra {

namespace {

constexpr int kSessionNameMax = 70;

} // namespace

bool OldTovraUI::WinGetMCastSession(std::string& sessionName, bool skip)
{
    Core::TraceScope scope("WinGetMCastSession");
    if (skip)
        return false;
    const std::string title = getMessageText(DLG_MCAST_TXT_SESSION_NAME);
    sessionName = "@MC";
    const std::string format = getMessageText(MSG_LOCAL_IP);
    const std::string local = MCastGetLocalIPAddress();
    std::vector<char> line(format.size() + local.size() + 1);
    std::snprintf(line.data(), line.size(), format.c_str(), local.c_str());
    showStatusMessage(line.data());
    bool automatic = MCastGetDirectServerMode() == 0;
    std::string address = automatic ? std::string() : MCastGetServerAddress();
    const std::string body = getMessageText(DLG_MCAST_TXT_SERVER_RUNNING);
    if (askSessionDialog(sessionName, body.c_str(), title.c_str(), kSessionNameMax, automatic, address) == 0)
        return true;
    MCastSetDirectServerMode(automatic ? 0 : 1);
    if (!automatic)
        MCastSetServerAddress(address.c_str());
    return false;
}

} // namespace Tovra
