// One RML socket's control block and engine: the send and receive rings,
// sequence and acknowledgement rules, retransmission, round-trip timing,
// congestion and flow control, the token rules of a leaf, the throttle, the
// protocol timers and the wait loop; a root also keeps its leaves (client
// list), accepts their joins, moves the token among them and sends to all.
#pragma once

#include "Platform/Sockets.h"
#include "tovra/src/rml/HoleControlClass.h"
#include "tovra/src/rml/RmlClientList.h"
#include "tovra/src/rml/RmlPacket.h"
#include "tovra/src/rml/RmlThrottle.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t kRmlSendRingSize = 1831680;
inline constexpr std::uint32_t kRmlQueueLimit = 457920;
inline constexpr std::uint32_t kRmlReceiveRingMax = 57240;
// The largest send ring a peer's advertised window grows.
inline constexpr std::uint32_t kRmlPeerWindowRingMax = 16u << 20;
inline constexpr int kRmlUdpReceiveBuffer = 60102;
inline constexpr int kRmlUdpSendBuffer = 131072;

// Timer kinds as the log and the wait name them.
enum RmlTimer : int {
    kRmlNoTimer = 0,
    kRmlRetransmitTimer = 1,
    kRmlAckTimer = 2,
    kRmlZeroWindowTimer = 3,
    kRmlTokenOfferTimer = 4,
    kRmlJoinTimer = 5,
    kRmlAcceptTimer = 6,
    kRmlCloseTimer = 7,
    kRmlTimeWaitTimer = 8,
    kRmlThrottleTimer = 9,
};

struct RmlStatistics {
    unsigned long retransmitsOnRequest = 0;
    unsigned long retransmitsOnTimeout = 0;
    unsigned long packetsMissing = 0;
    unsigned long zeroWindowProbes = 0;
    unsigned long noResponseTimeouts = 0;
    unsigned long droppedClients = 0;
    unsigned long laggingClients = 0;
    unsigned long tokenSwitches = 0;
    unsigned long tokenSwitchRetries = 0;
    unsigned long tokenSwitchFailures = 0;
    unsigned long connectTimeouts = 0;
    unsigned long acceptTimeouts = 0;
    unsigned long abruptCloses = 0;
};

// The accept condition: caller identity, caller data, two qualities of
// service, callee identity and data, group, and the condition data. 1
// refuses the join, 2 defers it.
using RmlAcceptCondition = int (*)(const WSABUF*, const WSABUF*, void*, void*, WSABUF*, WSABUF*, unsigned int*,
                                   DWORD_PTR);
inline constexpr int kRmlConditionReject = 1;
inline constexpr int kRmlConditionDefer = 2;

class RmlSocket {
public:
    // Made by RMLSocket: the UDP socket, its buffers, the rings.
    // False (with the last error) when a step fails.
    bool open(int family, int type, int protocol, bool root = false);
    void free();

    // The calls of the socket API that reach the engine.
    bool bind(const SOCKADDR_IN& address);
    bool joinLeaf(const SOCKADDR_IN& root, const std::uint8_t* data, std::size_t length);
    bool send(const std::uint8_t* data, std::size_t length, std::size_t& taken);
    int receive(std::uint8_t* buffer, std::size_t room, long limitMs);
    bool shutdown(int how);
    // 0 done (freed by the caller), 1 left open (limit ran out), -1 failed.
    int close(long limitMs);
    bool setThrottle(std::uint32_t megabytesPerMinute);
    // Root: keeps the backlog and enters LISTEN.
    void listen(int backlog);
    // Root: takes the newest join request that completes and makes its
    // client record with that handle; 0 or the error number (logged).
    int accept(RmlAcceptCondition condition, DWORD_PTR conditionData, SOCKET handle, SOCKADDR_IN* address, int* length);
    // Root in LISTEN: the first send, receive, shutdown or close starts the
    // session (no more accepts).
    void startSession();
    bool setMulticastTtl(int ttl);
    RmlClient* client(SOCKET handle) { return clients_.find(handle); }
    std::size_t clientCount() const { return clients_.clients.size() - clients_.droppedCount; }
    void signalClient(RmlClient& c, long events);
    bool ownsEvent(WSAEVENT event) const;
    SOCKADDR_IN sessionAddress{};
    bool isRoot() const { return role == 2; }
    bool setSendBuffer(std::uint32_t size);
    std::uint32_t sendBufferSize() const { return static_cast<std::uint32_t>(sendRing_.size()); }
    // One pass of the engine for at most limitMs (-1: no limit); false on
    // failure (last error set).
    bool wait(long limitMs);
    // The time to the next protocol timer, at most limitMs.
    DWORD nextTimerWait(DWORD limitMs);

    // Event selection of the socket API.
    WSAEVENT udpEvent() const { return udpEvent_; }
    WSAEVENT selectedEvent = WSA_INVALID_EVENT;
    long selectedEvents = 0;
    long recordedEvents = 0;
    long armedEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;
    void signal(long events);
    void rearm(long events) { armedEvents |= events; }

    bool blocking = true;
    std::uint32_t closeLimitMs = 60000;
    int forcedMode = -1; // RML_SIO_UDM_TYPE: -1 none
    SOCKADDR_IN boundAddress{};
    bool bound = false;
    int state = kRmlClosed;
    int role = 0;
    std::uint32_t receiveRingSize() const { return ringSize_; }
    bool peerEndReceived() const { return peerEnd_; }
    std::size_t bufferedBytes() const;
    bool receiveShutDown() const { return receiveShut_; }
    const RmlStatistics& statistics() const { return stats_; }

    // Parts of the engine the tests reach.
    std::uint32_t sendable();
    void processAcknowledgement(const RmlHeader& h, std::size_t payload, RmlClient* sender = nullptr);
    void takePayload(const RmlHeader& h, const std::uint8_t* payload, std::size_t length);
    void roundTripSample(std::uint32_t measured);
    std::uint32_t rto() const { return rto_; }
    std::int32_t smoothed() const { return srtt_; }
    std::int32_t variation() const { return rttvar_; }
    std::uint32_t congestionWindow() const { return cwnd_; }
    std::uint32_t peerWindow() const { return peerWin_; }
    std::uint32_t rcvNxt() const { return rcvNxt_; }
    std::uint32_t sndUna() const { return sndUna_; }
    std::uint32_t sndNxt() const { return sndNxt_; }
    std::uint32_t writeEnd() const { return writeEnd_; }
    // Joined state without the network (tests of the arithmetic).
    void setUpForTest(std::uint32_t ringSize, std::uint32_t granularity);

private:
    void changeState(int to);
    void updateStates();
    // Root: a client's state, and the root's state that follows the
    // clients'.
    void changeClientState(RmlClient& c, int to);
    void updateClientStates(RmlClient& c);
    void followClients();
    void dispatchRoot(const RmlHeader& h, const std::uint8_t* payload, std::size_t length, const SOCKADDR_IN& from);
    void tokenRulesRoot(const RmlHeader& h, RmlClient& c);
    void offerToken(RmlClient& c);
    void releaseToken(RmlClient& c);
    void lagging(RmlClient* c, std::uint32_t ack);
    void chooseTokenLeaf();
    void resetClient(RmlClient& c, std::uint32_t seq);
    bool answerJoin(RmlPendingJoin& request, int mode);
    void makeMulticastInterfaces();
    void rejectTo(const RmlHeader& h, const SOCKADDR_IN& to, RmlClient* c);
    bool sendControlTo(const RmlHeader& h, const std::uint8_t* payload, std::size_t length, const SOCKADDR_IN& to);
    bool receiveOne();
    void dispatch(const RmlHeader& h, const std::uint8_t* payload, std::size_t length, bool fromRoot);
    void completeJoin(const RmlHeader& h, const std::uint8_t* payload, std::size_t length);
    void tokenRules(const RmlHeader& h);
    bool beyondWindow(const RmlHeader& h, std::size_t length);
    static RmlHeader resetFor(const RmlHeader& h);
    RmlHeader headerNow(std::uint8_t flags) const;
    void reject(const RmlHeader& h);
    // RST and ACK with SND.NXT and RCV.NXT, to the root.
    void sendReset();
    bool sendControl(const RmlHeader& h, const std::uint8_t* payload, std::size_t length);
    bool sendDatagram(const RmlHeader& h, const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b,
                      std::size_t bLength, bool& wouldBlock, const SOCKADDR_IN* to = nullptr);
    bool sendToDestList(WSABUF* parts, DWORD count, bool& wouldBlock);
    bool output();
    bool sendAcknowledgement();
    void sendStatusAcknowledgement();
    void queuePending();
    void deliver();
    void halve();
    void slowStart();
    bool resizeSendRing(std::uint32_t size);
    std::uint32_t retransmitPeriod() const;
    bool ackDue() const;
    int waitOne(DWORD limitMs);
    void onTimer(int kind);
    void trace(char direction, const RmlHeader& h, std::size_t payload);
    std::uint32_t now() const;

    SOCKET udp_ = INVALID_SOCKET;
    WSAEVENT udpEvent_ = WSA_INVALID_EVENT;
    SOCKADDR_IN root_{};
    bool connected_ = false;
    bool joinedGroup_ = false;
    // Root.
    RmlClientList clients_;
    SOCKADDR_IN joiner_{};
    std::uint8_t joinerCompletion_[4] = {};
    bool joinerTok_ = false;
    std::uint32_t joinerWin_ = 0;
    std::uint32_t resendAck_ = 0;
    std::size_t resendCount_ = 0;
    RmlClient* sender_ = nullptr;
    std::uint32_t acceptStart_ = 0, offerStart_ = 0;
    DWORD joinedGroupAddress_ = 0;

    // Send side.
    std::vector<std::uint8_t> sendRing_;
    std::uint32_t writeOffset_ = 0;
    std::uint32_t oldestRetained_ = 1;
    std::uint32_t writeEnd_ = 1;
    std::uint32_t sndUna_ = 1;
    std::uint32_t sndNxt_ = 1;
    std::uint32_t highNew_ = 1;
    std::uint32_t highSent_ = 1;
    std::uint32_t peerWin_ = 1;
    std::uint32_t winSeq_ = 0;
    std::uint32_t winAck_ = 0;
    std::uint32_t cwnd_ = kRmlSegmentSize;
    std::uint32_t ssthresh_ = 0xFFFFFFFFu;
    bool resend_ = false;
    std::uint32_t resendPoint_ = 0;
    bool probe_ = false;
    std::uint32_t dupAckValue_ = 0;
    int dupAckCount_ = 0;
    std::int32_t srtt_ = 0;
    std::int32_t rttvar_ = 24;
    bool timing_ = false;
    std::uint32_t timedSeq_ = 0;
    std::uint32_t timingStart_ = 0;
    int abandoned_ = 0;
    std::uint32_t halfTick_ = 0;
    std::uint32_t rto_ = 1000;
    std::uint32_t minRto_ = 0;
    std::uint32_t retransmits_ = 0;
    const std::uint8_t* pending_ = nullptr;
    std::size_t pendingLength_ = 0;
    bool sendBlocked_ = false;
    bool endRequested_ = false;
    bool endSent_ = false;
    bool endAcked_ = false;

    // Receive side.
    std::vector<std::uint8_t> receiveRing_;
    std::uint32_t ringSize_ = 0;
    std::uint32_t readOffset_ = 0;
    std::uint32_t readSeq_ = 1;
    std::uint32_t rcvNxt_ = 1;
    std::uint32_t rcvWnd_ = 0;
    std::uint32_t ackAt_ = 1 + kRmlTwoSegments;
    std::uint32_t advertisedEdge_ = 1;
    HoleControlClass holes_;
    bool ackPending_ = false;
    bool ackNow_ = false;
    bool peerEnd_ = false;
    std::uint32_t peerEndPos_ = 0;
    bool receiveShut_ = false;
    std::uint8_t* callerBuffer_ = nullptr;
    std::size_t callerRoom_ = 0;
    std::size_t callerCopied_ = 0;
    std::uint32_t statusInterval_ = 0;
    std::uint32_t lastStatus_ = 1;

    bool readable_ = false;
    bool writable_ = false;
    bool progress_ = false;

    // Timer starts and whether each runs.
    std::uint32_t joinStart_ = 0, timeWaitStart_ = 0, closeStart_ = 0, ackStart_ = 0, zeroStart_ = 0, retransStart_ = 0;
    bool closing_ = false;
    bool zeroWindowRunning_ = false;

    RmlThrottle throttle_;
    RmlStatistics stats_;
};

} // namespace Tovra
