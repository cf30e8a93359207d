// The negotiation of a multicast peer session: the peers elect a master,
// count and connect its clients, and at the end disconnect them, over
// NetPkt packets on the session's socket.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"
#include "tovra/src/amcast/net/IPSocket.h"
#include "tovra/src/amcast/net/MulticastStatus.h"
#include "tovra/src/amcast/net/NetPkt.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace Tovra {

class MCastWriteStream;

struct NegotiationContext {
    std::time_t startTime = 0;
    std::uint32_t timeoutMinutes = 0;
    std::uint32_t threshold = 0;
    std::uint32_t expectedClients = 0xFFFFFFFFu;
    NetPkt sendPacket;
    NetPkt receivePacket;
    IPSocket* socket = nullptr;
    Status* status = nullptr;
    bool connecting = true;
    MCastWriteStream* writeStream = nullptr;
    std::uint32_t windowMinutes = 0;
    bool negotiated = false;
    // A peer without the image never becomes a master of any kind.
    bool holdsImage = true;
    // A master told this peer to connect to it.
    bool toldToConnect = false;
    MicrosecondTimer clock;

    NegotiationContext();
    std::uint64_t remainingSeconds() const;
    bool timedOut() const { return remainingSeconds() == 0; }
    std::uint64_t now() const { return clock.now(); }
    static std::uint64_t randomInterval();
    std::uint64_t negotiationWindow() const;
    std::uint64_t countWindow() const;
    std::uint64_t countReplyDelay() const;
    // Sends a packet of the kind; negotiation kinds carry the session name
    // after their payload.
    void send(std::uint8_t kind, const std::uint8_t* payload = nullptr, std::size_t length = 0,
              std::uint32_t value = 0);
    // The event code of the next packet (0: none).
    int receiveAndDispatch(bool feedStream);
    std::size_t receiveOwn();
    void pause();
    void show(const char* tag, const std::string& text);
};

class MulticastState {
public:
    virtual ~MulticastState() = default;
    virtual MulticastState* run(NegotiationContext& context) = 0;
    virtual bool isFinal() const { return false; }
    virtual int result() const { return 0; }

protected:
    MicrosecondTimer timer_;
};

class MulticastFinalState : public MulticastState {
public:
    MulticastState* run(NegotiationContext&) override { return this; }
    bool isFinal() const override { return true; }
};

class MulticastMaster : public MulticastFinalState {
public:
    int result() const override { return 1; }
};
class StandaloneMaster : public MulticastFinalState {
public:
    int result() const override { return 2; }
};
class MulticastClient : public MulticastFinalState {
public:
    int result() const override { return 3; }
};
class Abort : public MulticastFinalState {
public:
    int result() const override { return 4; }
};
class TimedOut : public MulticastFinalState {
public:
    int result() const override { return 5; }
};

class NegotiatingMaster : public MulticastState {
public:
    MulticastState* run(NegotiationContext& context) override;
};
class CountingMaster : public MulticastState {
public:
    MulticastState* run(NegotiationContext& context) override;
};
class CountingClient : public MulticastState {
public:
    MulticastState* run(NegotiationContext& context) override;

private:
    static MulticastState* neverTold(NegotiationContext& context);
};
class ConnectingMaster : public MulticastState {
public:
    MulticastState* run(NegotiationContext& context) override;
};
class ConnectingClient : public MulticastState {
public:
    MulticastState* run(NegotiationContext& context) override;
};

// Runs the machine from the start state to a final one; its result 1 to 5.
int runStateMachine(MulticastState* start, NegotiationContext& context);

} // namespace Tovra
