// The peer channel over the TCP transport, with the greeting that the
// master sends and the slave checks before any command.
#pragma once

#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

#include <array>

namespace Tovra {

inline constexpr std::uint16_t kPeerGreetingCommand = 40;
inline constexpr std::size_t kPeerGreetingSize = 8;

// The 8 greeting bytes: the setting "Tovra::PeerGreeting" cut to 7
// characters and ended by NUL, or without it the fixed text.
std::array<char, kPeerGreetingSize> peerGreeting();
// True when the user gave no greeting of their own.
bool peerGreetingIsFixed();
// The settings of the link's time limits, in seconds (fewer than one:
// the default): the greeting, from the secondary's accept or the
// primary's connect until the first reply; and the silence the primary
// bears while any later reply is under way.
inline constexpr const char* kPeerGreetingTimeoutSetting = "TCPIPRemoteComm::timeout";
inline constexpr const char* kPeerReplyTimeoutSetting = "TCPIPRemoteComm::replyTimeout";
inline constexpr int kDefaultPeerGreetingTimeout = 120;
inline constexpr int kDefaultPeerReplyTimeout = 1800;

enum class PeerGreeting { passed, stranger };
// The secondary's first read of a connection: passed for the primary's
// greeting; stranger (why in the transport log) for a connection that ends
// or sends no greeting (a first message that is not command 40); a
// greeting that differs raises ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN.
PeerGreeting receivePeerGreeting(remoteComm& channel);

class TCPIPRemoteComm : public remoteComm {
public:
    TCPIPRemoteComm();

    void send(const void* header, std::uint32_t headerLength, const void* part1, std::uint32_t length1,
              const void* part2, std::uint32_t length2) override;
    std::uint32_t recvBuffer(void* buffer, std::uint32_t size) override;
    // A secondary that ends the link before its first answer refused the
    // greeting: that is raised as its refusal.
    bool checkVersionInfo() override;
    int connectionKind() const override { return kPeerLinkTcp; }
    std::uint32_t slaveModeMessageId() const override;
    void showConnecting() override;
    std::string connectPromptText() override;
    std::string progressText() override;
    bool isConnected() override;
    bool connectSlave(ClonePoint* point, const std::string& name) override;
    bool connectMaster(ClonePoint* point, const std::string& name) override;
    bool recvWaiting() override;
    void waitForRecv(unsigned milliseconds) override;
    void close_connections() override;
    void shutdown() override;
    std::string name() override { return peerName_; }

protected:
    void replyHeaderArrived() override;

private:
    enum class Phase { none, primaryGreeting, replies, secondaryGreeting };
    void enterPhase(Phase phase);
    // The primary that greets, or false when the user cancelled the wait.
    bool waitForPrimary();
    [[noreturn]] void raiseNoAnswer();

    std::string peerName_;
    bool answered_ = false;
    Phase phase_ = Phase::none;
    int greetingSeconds_ = kDefaultPeerGreetingTimeout;
    int replySeconds_ = kDefaultPeerReplyTimeout;
};

} // namespace Tovra
