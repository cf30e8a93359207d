#include "tovra/src/core/targets/PeerLink/McastRemoteComm.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PeerLinkMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/targets/PeerLink/McastTransport.h"
#include "tovra/src/core/targets/PeerLink/PeerCommands.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "Utilities/StringTable.h"

#include <cstdio>
#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kChannelMessages[] = {
    {"ERROR_MCAST_INCOMPATIBLE_VERSION", ERROR_MCAST_INCOMPATIBLE_VERSION,
     "TovraCast server is an incompatible version.\n%s"},
    {"MSG_OBTAIN_UPDATED_MCAST_VER", MSG_OBTAIN_UPDATED_MCAST_VER,
     "Please obtain an updated version of the |l TovraCast server"},
    {"MSG_OBTAIN_UPDATED_TOVRA_VER", MSG_OBTAIN_UPDATED_TOVRA_VER, "Please obtain an updated version of |l"},
    {"MSG_MCAST_WAITING_FOR_SESSION_TO_START", MSG_MCAST_WAITING_FOR_SESSION_TO_START,
     "Waiting for TovraCast Session to start..."},
    {"DLG_PROGRESS_TXT_MULTICASTING", DLG_PROGRESS_TXT_MULTICASTING, "TovraCasting |t200%s: %s"},
    {"DLG_PROGRESS_TXT_LOCAL_IP_ADDRESS", DLG_PROGRESS_TXT_LOCAL_IP_ADDRESS, "Local IP Address"},
    {"ERROR_UNABLE_TO_ESTABLISH_CONTACT", ERROR_UNABLE_TO_ESTABLISH_CONTACT,
     "Unable to establish contact with session <%s>.\nCheck that the TovraCasting Server application is ready "
     "\nto accept clients!"},
};
const Utilities::StringTable kChannelMessageTable(kChannelMessages, std::size(kChannelMessages));

constexpr std::uint16_t kVersionReply = 6;
constexpr int kTcpAttempts = 4;

[[noreturn]] void incompatibleVersion(std::uint32_t adviceId)
{
    // The advice is a message of its own: its tokens are expanded here.
    raiseUsageError(static_cast<int>(ERROR_MCAST_INCOMPATIBLE_VERSION),
                    expandProductTokens(getMessageText(adviceId)).c_str());
}

} // namespace

MCastRemoteComm::MCastRemoteComm()
{
    mPollWhileWaiting = true;
    MCastInitalise();
}

void MCastRemoteComm::send(const void* header, std::uint32_t headerLength, const void* part1, std::uint32_t length1,
                           const void* part2, std::uint32_t length2)
{
    MCastSend(header, headerLength);
    if (part1 != nullptr && length1 != 0)
        MCastSend(part1, length1);
    if (part2 != nullptr && length2 != 0)
        MCastSend(part2, length2);
    MCastFlushSend();
}

std::uint32_t MCastRemoteComm::recvBuffer(void* buffer, std::uint32_t size)
{
    return MCastRecv(buffer, size);
}

bool MCastRemoteComm::checkVersionInfo()
{
    sendCommand(PeerCommand::kVersion, 0);
    if (recvCommand(true) != kVersionReply)
        incompatibleVersion(MSG_OBTAIN_UPDATED_MCAST_VER);
    if (mRecvHeader.length == 0 && mRecvHeader.value == 0) {
        MCastCloseConnections();
        connected_ = false;
        return false;
    }
    // A server that sends its version as the length sends nothing behind it.
    if (mRecvHeader.length != 0 && mRecvHeader.value == 0) {
        mRecvHeader.value = mRecvHeader.length;
        mRecvHeader.length = 0;
    }
    if (mRecvHeader.value == kMcastServerVersion)
        return true;
    incompatibleVersion(mRecvHeader.value > kMcastServerVersion ? MSG_OBTAIN_UPDATED_TOVRA_VER
                                                                : MSG_OBTAIN_UPDATED_MCAST_VER);
}

void MCastRemoteComm::sendVersionInfo()
{
    sendCommand(PeerCommand::kVersion, kMcastServerVersion);
}

std::string MCastRemoteComm::progressText()
{
    const std::string format = getMessageText(DLG_PROGRESS_TXT_MULTICASTING);
    char text[kFormatBufferSize];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, format.c_str(), getMessageText(DLG_PROGRESS_TXT_LOCAL_IP_ADDRESS).c_str(),
                  MCastGetLocalIPAddress().c_str());
#pragma GCC diagnostic pop
    return text;
}

bool MCastRemoteComm::connectMaster(ClonePoint*, const std::string& name)
{
    if (ContactSession(name) == 0)
        return false;
    for (int attempt = 1; attempt <= kTcpAttempts; ++attempt) {
        if (ContactSession(name) == 0)
            return false;
        if (MCastConnectTcp(attempt == kTcpAttempts)) {
            connected_ = true;
            return true;
        }
    }
    return false;
}

bool MCastRemoteComm::recvWaiting()
{
    return MCastWaitingForRecv();
}

void MCastRemoteComm::transferComplete()
{
    MCastSetClosing();
}

void MCastRemoteComm::switchReadModes(ClonePoint*)
{
    MCastSwitchSessions(mThrottleRate);
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->displayMessage(MSG_MCAST_WAITING_FOR_SESSION_TO_START);
    if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle()))
        engine->clearMessage();
}

void MCastRemoteComm::close_connections()
{
    MCastCloseConnections();
    connected_ = false;
}

void MCastRemoteComm::shutdown()
{
    MCastFinish();
    connected_ = false;
}

} // namespace Tovra
