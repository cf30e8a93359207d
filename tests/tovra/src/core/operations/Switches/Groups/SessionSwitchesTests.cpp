#include "DeviceSwitchesFixture.h"

#include "tovra/src/core/LogFilesSupport.h"

#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/operations/Switches/Groups/SessionSwitches.h"
#include "tovra/src/rml/TransportLog.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace Msg = DeviceSwitchMessages;

using SessionSwitches = DeviceSwitchesFixture;

TEST_F(SessionSwitches, PeerAndTovraCastSessionsEndTheInteractiveRun)
{
    const std::string address79(79, 'a');
    const struct {
        std::string text;
        int remoteOption;
        const char* peerAddress;
        std::uint64_t spanSplit; // 0: not written
    } cases[] = {
        {"-TCPM", 11, "", 1992294400ULL},
        {"/tcpm:192.168.1.5", 11, "192.168.1.5", 1992294400ULL},
        {"-TCPM:" + address79, 11, address79.c_str(), 1992294400ULL},
        // A longer address keeps its first 79 characters.
        {"-TCPM:" + address79 + "b", 11, address79.c_str(), 1992294400ULL},
        {"-TCPM:" + address79 + std::string(200, 'c'), 11, address79.c_str(), 1992294400ULL},
        {"-TCPS", 10, "", 0},
        {"-ja=test", 20, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        resetEngineState();
        resetDeviceState();
        clearSettings();
        legacyRunFlags().back = true;
        run(c.text);
        EXPECT_EQ(settings().getInt("Tovra::RemoteCommandOption", 0), c.remoteOption);
        // Only the secondary's switch takes Back from the transfer-option menu.
        EXPECT_EQ(legacyRunFlags().back, c.remoteOption != 10);
        EXPECT_FALSE(cloneArguments().interactiveRun);
        EXPECT_STREQ(sessionSwitchState().peerAddress, c.peerAddress);
        if (c.spanSplit != 0)
            EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), c.spanSplit);
        else
            EXPECT_FALSE(hasSetting("Tovra::SpanSplit"));
    }
}

TEST_F(SessionSwitches, PeerMasterKeepsTheUsersSplit)
{
    settings().setBool("Tovra::HaveUserDefinedSplit", true);
    settings().setUInt64("Tovra::SpanSplit", 104857600ULL);
    run("-TCPM");
    EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), 104857600ULL);
    EXPECT_EQ(settings().getInt("Tovra::RemoteCommandOption", 0), 11);
}

TEST_F(SessionSwitches, PeerSwitchesFailBeforeChangingAnythingWithoutTcpip)
{
    // An address longer than the 79 characters kept changes nothing either.
    const std::string longAddress = "-TCPM:" + std::string(80, 'a');
    const struct {
        std::string text;
        bool peerEnabled;
        bool usable;
        const char* message;
        std::uint32_t id;
    } cases[] = {
        {"-TCPM:10.0.0.1", false, true, "TCP/IP support disabled", ERROR_TCPIP_SUPPORT_DISABLED},
        {"-TCPS", false, true, "TCP/IP support disabled", ERROR_TCPIP_SUPPORT_DISABLED},
        {longAddress, false, true, "TCP/IP support disabled", ERROR_TCPIP_SUPPORT_DISABLED},
        {"-TCPM", true, false, "TCP/IP not available", ERROR_TCPIP_NOT_AVAILABLE},
        {"-TCPS", true, false, "TCP/IP not available", ERROR_TCPIP_NOT_AVAILABLE},
        {longAddress, true, false, "TCP/IP not available", ERROR_TCPIP_NOT_AVAILABLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 16));
        resetEngineState();
        resetDeviceState();
        clearSettings();
        settings().setBool("Tovra::FlagPeer", c.peerEnabled);
        tcpipUsable() = c.usable;
        loopbackUsable() = c.usable;
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message);
        EXPECT_EQ(error.getId(), static_cast<int>(c.id));
        EXPECT_TRUE(cloneArguments().interactiveRun);
        EXPECT_STREQ(sessionSwitchState().peerAddress, "");
        EXPECT_FALSE(hasSetting("Tovra::RemoteCommandOption"));
        EXPECT_FALSE(hasSetting("Tovra::SpanSplit"));
    }
}

// On a machine whose only network is the loopback interface, a link over
// 127.0.0.1 may be set up (a secondary always listens there); one to any
// other address, or to one still to be asked for, may not.
TEST_F(SessionSwitches, OnlyALoopbackLinkNeedsNoNetworkBeyondTheLoopbackInterface)
{
    const struct {
        const char* text;
        bool loopback;
        int option; // 0: "TCP/IP not available"
    } cases[] = {
        {"-TCPM:127.0.0.1", true, 11},
        {"-TCPM:127.1.2.3", true, 11},
        {"-TCPS", true, 10},
        {"-TCPM:127.0.0.1", false, 0},
        {"-TCPS", false, 0},
        {"-TCPM:10.0.0.1", true, 0},
        {"-TCPM", true, 0},
        {"-TCPM:127.0.0.256", true, 0},
        {"-TCPM:127.0.0.1.5", true, 0},
        {"-TCPM:127.0.0.1x", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.loopback ? " with loopback" : " without loopback"));
        resetEngineState();
        resetDeviceState();
        clearSettings();
        tcpipUsable() = false;
        loopbackUsable() = c.loopback;
        if (c.option == 0) {
            const GError error = usageErrorOf(c.text);
            EXPECT_EQ(error.getId(), static_cast<int>(ERROR_TCPIP_NOT_AVAILABLE));
            EXPECT_FALSE(hasSetting("Tovra::RemoteCommandOption"));
        } else {
            run(c.text);
            EXPECT_EQ(settings().getInt("Tovra::RemoteCommandOption", 0), c.option);
        }
    }
}

TEST_F(SessionSwitches, JoinRecordsTheSessionImage)
{
    run("-JA=nightly");
    EXPECT_EQ(settings().getString("Tovra::DumpFile", ""), "@MCnightly");
    EXPECT_EQ(settings().getString("Tovra::SessionName", ""), "@MCnightly");
    EXPECT_FALSE(sessionSwitchState().cloneSessionFlag);

    // The longest name that fits the session text with its "@MC".
    const std::string longest(252, 's');
    run("-JA=" + longest);
    EXPECT_EQ(settings().getString("Tovra::SessionName", ""), "@MC" + longest);

    // JA belongs to pass 16.
    resetDeviceState();
    clearSettings();
    std::string text = "-JA=late";
    ProcessSwitch(text.data(), 15, 15, OPTION_NONE);
    EXPECT_TRUE(sessionSwitchState().cloneSessionFlag);
    EXPECT_FALSE(hasSetting("Tovra::DumpFile"));
}

TEST_F(SessionSwitches, OverlongValuesAreRefusedNotCut)
{
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"-JA=" + std::string(253, 's'), "Value of JA too long (at most 252 characters)\n"},
        {"-JADDR=" + std::string(256, 'h'), "Value of JADDR too long (at most 255 characters)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8));
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message);
    }
    EXPECT_STREQ(sessionSwitchState().peerAddress, "");
    EXPECT_TRUE(sessionSwitchState().cloneSessionFlag);
    EXPECT_TRUE(cloneArguments().interactiveRun);
    EXPECT_FALSE(hasSetting("Tovra::RemoteCommandOption"));
    EXPECT_EQ(mcastClientSettings().serverAddress, "");
    EXPECT_EQ(mcastClientSettings().directServerMode, 0);
}

TEST_F(SessionSwitches, RefusedAddressesNeverShowTheirCredentials)
{
    const std::string secret = "Sup3rSecretPwd";
    const std::string texts[] = {
        "-JADDR=http://admin:" + secret + "@" + std::string(260, 'h'),
        "-JA=" + secret + std::string(260, 'n'),
    };
    for (const std::string& text : texts) {
        const GError error = usageErrorOf(text);
        EXPECT_EQ(error.getText().find(secret), std::string::npos) << error.getText();
        EXPECT_EQ(error.getReportText().find(secret), std::string::npos) << error.getReportText();
    }
}

TEST_F(SessionSwitches, TovraCastClientSettings)
{
    run("-JADDR=10.1.2.3");
    EXPECT_EQ(mcastClientSettings().serverAddress, "10.1.2.3");
    EXPECT_EQ(mcastClientSettings().directServerMode, 1);

    const struct {
        const char* text;
        int mode;
    } modes[] = {{"-JM=M", 0}, {"-jm=d", 1}, {"-JM=unicast", 2}, {"-JM=Multicast", 0}};
    for (const auto& c : modes) {
        run(c.text);
        EXPECT_EQ(mcastClientSettings().transferMode, c.mode) << c.text;
    }

    run("-JS=5");
    EXPECT_EQ(mcastClientSettings().scope, 5);
    run("-JS=-2");
    EXPECT_EQ(mcastClientSettings().scope, -2);
    run("-JT=120");
    EXPECT_EQ(settings().getInt("Tovra::discoveryTimeout", 0), 120);
    run("-JT=-5");
    EXPECT_EQ(settings().getInt("Tovra::discoveryTimeout", 0), -5);
}

TEST_F(SessionSwitches, TovraCastClientUsageErrors)
{
    const struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"-JA", usage(std::string("JA") + Msg::kUsageMcSession.text)},
        {"-JA=", usage(std::string("JA") + Msg::kUsageMcSession.text)},
        {"-JA:x", usage(std::string("JA") + Msg::kUsageMcSession.text)},
        {"-JM=x", usage("JM=[U||D||M]")},
        {"-JM", "JM is unavailable in this version of Tovra"},
        {"-JM=", "JM is unavailable in this version of Tovra"},
        {"-JADDR", "JADDR is unavailable in this version of Tovra"},
        {"-JADDR:1.2.3.4", "JADDR is unavailable in this version of Tovra"},
        {"-JS=0", usage("JS=scope")},
        {"-JS=abc", usage("JS=scope")},
        {"-JS", usage("JS=scope")},
        {"-JT=0", usage("JT=timeout (seconds), e.g. -jt=120")},
        {"-JT", usage("JT=timeout (seconds), e.g. -jt=120")},
        {"-JL:Q=log.txt", usage("JL:[E||S||W||I||A]=filename")},
        {"-JL:W=", usage("JL:[E||S||W||I||A]=filename")},
        {"-JL=W=log.txt", usage("JL:[E||S||W||I||A]=filename")},
        {"-JL:WW=log.txt", usage("JL:[E||S||W||I||A]=filename")},
        {"-JL", usage("JL:[E||S||W||I||A]=filename")},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
    }
    EXPECT_EQ(usageErrorOf("-JS=0").getId(), static_cast<int>(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS));
    EXPECT_EQ(usageErrorOf("-JM").getId(), static_cast<int>(ERROR_SWITCH_NOT_SUPPORTED));
    EXPECT_EQ(transportLogLevel(), kTransportLogClosed);
}

TEST_F(SessionSwitches, SessionLogStartsAtTheChosenLevel)
{
    TempFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const struct {
        const char* letter;
        int level;
    } cases[] = {{"A", 0}, {"i", 20}, {"W", 30}, {"s", 40}, {"E", 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.letter);
        const std::string log = folder.file(std::string("mc") + c.letter + ".log");
        run(std::string("-JL:") + c.letter + "=" + log);
        EXPECT_EQ(transportLogLevel(), c.level);
        EXPECT_EQ(transportLogFileName(), log);
        resetMcastClient(); // closes and flushes the log
        const std::string written = readFile(log);
        // The level line, then each heading line behind its 11-character tick stamp.
        const std::string level = std::string("Log Level ") + transportLogLevelName(c.level) + "\n";
        ASSERT_EQ(written.compare(0, level.size(), level), 0) << written;
        const std::string head = "TOVRA 12.0.0.11379\n";
        ASSERT_EQ(written.compare(level.size() + 11, head.size(), head), 0) << written;
        // The asctime line ("Www Mmm dd hh:mm:ss yyyy\n") and the line end behind it.
        const std::string stamp = written.substr(level.size() + 11 + head.size() + 11);
        ASSERT_EQ(stamp.size(), 26u) << stamp;
        EXPECT_EQ(stamp.substr(24), "\n\n");
        EXPECT_EQ(stamp[13], ':');
        EXPECT_EQ(stamp[16], ':');
    }

    const GError error = usageErrorOf("-JL:E=" + folder.file("missing/mc.log"));
    EXPECT_EQ(error.getText(), "Unable to start TovraCast log");
    EXPECT_EQ(transportLogLevel(), kTransportLogClosed);
}

TEST_F(SessionSwitches, MulticastPeerSettings)
{
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"-MP", "Tovra::mp", "true"},
        {"-mdb", "Tovra::mp", "true"},
        {"-MASTER", "Tovra::master", "true"},
        {"-IP=224.1.1.1:500", "Tovra::mpIp", "224.1.1.1:500"},
        {"-IP:224.1.1.2:501", "Tovra::mpIp", "224.1.1.2:501"},
        {"-SESSION=backup", "Tovra::mpSession", "backup"},
        {"-Ibackup", "Tovra::mpSession", "backup"},
        {"-I=Nightly", "Tovra::mpSession", "Nightly"},
        {"-SESSION7", "Tovra::mpSession", "7"},
        {"-BOUNDIP=10.0.0.1", "Tovra::mpBoundIP", "10.0.0.1"},
        {"-MCINT:10.0.0.2", "Tovra::mpBoundIP", "10.0.0.2"},
        {"-S5", "Tovra::mpClients", "5"},
        {"-S=6", "Tovra::mpClients", "6"},
        {"-CLIENTS=7", "Tovra::mpClients", "7"},
        {"-THRESHOLD=0", "Tovra::mpThreshold", "0"},
        {"-THRESHOLD:3", "Tovra::mpThreshold", "3"},
        {"-THRESHOLD=abc", "Tovra::mpThreshold", "0"},
        {"-CONNECTTIMEOUT=4", "Tovra::mpConnect", "4"},
        {"-W5", "Tovra::mpConnect", "5"},
        {"-w=6", "Tovra::mpConnect", "6"},
        {"-DISCONNECTTIMEOUT=3", "Tovra::mpDisconnect", "3"},
        {"-DISCONNECTTIMEOUT:4", "Tovra::mpDisconnect", "4"},
        {"-READTIMEOUT=12", "Tovra::mpRead", "12"},
        {"-READTIMEOUT#2", "Tovra::mpRead", "2"},
        {"-BSL=100", "Tovra::mpSpeed", "100"},
        {"-SPEED:50", "Tovra::mpSpeed", "50"},
    };
    for (const auto& c : cases) {
        clearSettings();
        EXPECT_NO_THROW(run(c.text)) << c.text;
        EXPECT_EQ(settings().getString(c.key, "?"), c.value) << c.text;
    }
    // The session secret comes from the environment only.
    clearSettings();
    ASSERT_EQ(setenv("TOVRA_MP_SECRET", "k1", 1), 0);
    EXPECT_NO_THROW(run("-MP"));
    unsetenv("TOVRA_MP_SECRET");
    EXPECT_EQ(settings().getString("Tovra::mpSecret", "?"), "k1");
}

TEST_F(SessionSwitches, MulticastPeerUsageErrors)
{
    const struct {
        const char* text;
        std::string shown;
        const char* usageText;
    } cases[] = {
        {"-MP=1", "MP", ""},
        {"-MDB:x", "MDB", ""},
        {"-MASTER=yes", "MASTER", ""},
        {"-TCPS:x", "TCPS", ""},
        {"-TCPM=10.0.0.1", "TCPM", Msg::kUsageTcpm.text},
        {"-IP", "IP", Msg::kUsageIp.text},
        {"-IP=", "IP", Msg::kUsageIp.text},
        {"-SESSION=", "SESSION", Msg::kUsageSession.text},
        {"-I", "I", Msg::kUsageSession.text},
        {"-BOUNDIP", "BOUNDIP", Msg::kUsageBoundIp.text},
        {"-MCINT10.0.0.1", "MCINT", Msg::kUsageBoundIp.text},
        {"-S0", "S", Msg::kUsageClients.text},
        {"-Sx", "S", Msg::kUsageClients.text},
        {"-CLIENTS=-3", "CLIENTS", Msg::kUsageClients.text},
        {"-THRESHOLD=-1", "THRESHOLD", Msg::kUsageThreshold.text},
        {"-THRESHOLD5", "THRESHOLD", Msg::kUsageThreshold.text},
        {"-CONNECTTIMEOUT=0", "CONNECTTIMEOUT", Msg::kUsageConnect.text},
        {"-W0", "W", Msg::kUsageConnect.text},
        {"-DISCONNECTTIMEOUT", "DISCONNECTTIMEOUT", Msg::kUsageDisconnect.text},
        {"-DISCONNECTTIMEOUT=", "DISCONNECTTIMEOUT", Msg::kUsageDisconnect.text},
        {"-READTIMEOUT=0", "READTIMEOUT", Msg::kUsageRead.text},
        {"-BSL=0", "BSL", Msg::kUsageSpeed.text},
        {"-SPEED", "SPEED", Msg::kUsageSpeed.text},
        {"-SPEED10", "SPEED", Msg::kUsageSpeed.text},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), usage(c.shown + c.usageText)) << c.text;
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS)) << c.text;
    }
}

// Records the rows a test table's handlers were given.
std::vector<std::string>& calls()
{
    static std::vector<std::string> names;
    return names;
}

void recordCall(const char* name, char* text, char* rest)
{
    calls().push_back(std::string(name) + "|" + rest);
}

TEST_F(SessionSwitches, PrefixRowsTakeOnlyWhatNoFullNameTakes)
{
    const std::span<const SwitchEntry> rows = sessionSwitchRows();
    std::vector<SwitchEntry> ownRows(rows.begin(), rows.end());
    const SwitchEntry others[] = {
        {"SPAN", &recordCall, SwitchPass::Options, 0}, {"SURE", &recordCall, SwitchPass::RunMode, 0},
        {"IA", &recordCall, SwitchPass::Disks, 0},     {"WIZARD", &recordCall, SwitchPass::RunMode, 0},
        {"SPLIT", &recordCall, SwitchPass::Options, 0},
    };
    const std::span<const SwitchEntry> groups[] = {ownRows, others};
    ScopedSwitchTable table(assembleSwitchTable(groups));
    calls().clear();

    for (const char* text : {"-SPAN", "-sure", "-IA", "-WIZARD", "-SPLIT=5"})
        run(text);
    const std::vector<std::string> expected = {"SPAN|", "SURE|", "IA|", "WIZARD|", "SPLIT|=5"};
    EXPECT_EQ(calls(), expected);
    EXPECT_FALSE(hasSetting("Tovra::mpClients"));
    EXPECT_FALSE(hasSetting("Tovra::mpSession"));
    EXPECT_FALSE(hasSetting("Tovra::mpConnect"));

    // What no full name takes falls to the prefix rows.
    run("-S9");
    run("-IRQ");
    run("-W3");
    EXPECT_EQ(settings().getString("Tovra::mpClients", ""), "9");
    EXPECT_EQ(settings().getString("Tovra::mpSession", ""), "RQ");
    EXPECT_EQ(settings().getString("Tovra::mpConnect", ""), "3");
}

} // namespace
} // namespace Tovra::Testing
