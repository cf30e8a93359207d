// The windows of a peer link: the secondary's connect requester, which
// names the machine's address and whose Cancel ends the wait, and the
// "Connected" window.
#include "Platform/Sockets.h"
#include "tovra/src/core/targets/PeerLink/TcpipRemoteComm.h"
#include "tovra/src/core/targets/PeerLink/TcpTransport.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/ScreenWindows.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <cstring>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

using ConnectWindows = Testing::ScreenMachineFixture;

TEST_F(ConnectWindows, TheSecondarysRequesterShowsTheMachinesAddressAndCancelEndsTheWait)
{
    WSADATA data{};
    ASSERT_EQ(WSAStartup(0x0202, &data), 0);
    const std::string address = TcpipGetLocalIPAddress();
    WSACleanup();
    ASSERT_FALSE(address.empty()) << "the machine lists no address";
    WSAStartup(0x0202, &data);
    TCPIPRemoteComm channel;
    ASSERT_TRUE(showConnectRequester(true, channel.connectPromptText().c_str()));
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_EQ(requestersSeen()[0].rfind("Secondary Connect...: ", 0), 0u) << requestersSeen()[0];
    EXPECT_NE(requestersSeen()[0].find(address), std::string::npos) << requestersSeen()[0];
    // Its marks draw TCP/IP and the address in bold, not as bars.
    EXPECT_NE(requestersSeen()[0].find("via |BTCP/IP|b\nUse IP Address |B" + address + "|b in"), std::string::npos)
        << requestersSeen()[0];
    WSACleanup();
    // It does not wait: the caller polls it.
    EXPECT_FALSE(connectRequesterCancelled());
    press(Usage::kEscape);
    for (int i = 0; i < 100000 && !connectRequesterCancelled(); ++i)
        IdleTick();
    EXPECT_TRUE(connectRequesterCancelled());
    closeConnectRequester();
    EXPECT_TRUE(connectWasCancelled());
    EXPECT_EQ(openWindow<MessageWin>(), nullptr);
}

// The primary's requester names the address it connects to, as typed.
TEST_F(ConnectWindows, ThePrimarysRequesterShowsTheAddressAsTyped)
{
    ASSERT_TRUE(showConnectRequester(false, "10.9.0.2|B"));
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_EQ(requestersSeen()[0], "Primary Connect...: 10.9.0.2||B");
    EXPECT_FALSE(connectRequesterCancelled());
    closeConnectRequester();
    EXPECT_FALSE(connectWasCancelled());
    EXPECT_EQ(openWindow<MessageWin>(), nullptr);
}

TEST_F(ConnectWindows, TheConnectedWindowIsOpenUntilClosed)
{
    openConnectedWindow("Program connected in TCP/IP secondary mode");
    const MessageWin* window = openWindow<MessageWin>();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->title, "Connected");
    closeConnectedWindow();
    EXPECT_EQ(openWindow<MessageWin>(), nullptr);
}

} // namespace
} // namespace Tovra
