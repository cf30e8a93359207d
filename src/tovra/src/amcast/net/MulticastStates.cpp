#include "tovra/src/amcast/net/MulticastStates.h"

#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"
#include "tovra/src/amcast/net/ClientList.h"
#include "tovra/src/amcast/net/MCastStreams.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>

namespace Tovra {

namespace {

constexpr std::uint64_t kSecond = 1000000;
constexpr std::uint32_t kEndMarker = 0xFFFFFFFFu;
// Datagrams looked at, at most, for one packet of the session.
constexpr int kDatagramsPerPass = 512;

bool carriesName(std::uint8_t kind)
{
    return kind == kPktBestMaster || (kind >= kPktBecomeStandalone && kind <= kPktDisconnectAck);
}

// The payload's bytes before the session name (the NodeId of the
// acknowledgements), or -1 when the name is not this session's.
int payloadBeforeName(const NetPkt& packet)
{
    const std::string& name = packetHeaderDefaults().sessionName;
    const std::size_t before = packet.kind() == kPktConnectAck || packet.kind() == kPktDisconnectAck ? 6 : 0;
    if (packet.payloadLength() != before + name.size())
        return -1;
    return std::memcmp(packet.payload() + before, name.data(), name.size()) == 0 ? static_cast<int>(before) : -1;
}

std::uint64_t seconds(double s)
{
    return static_cast<std::uint64_t>(s * static_cast<double>(kSecond));
}

std::string decimal(std::uint64_t v)
{
    return Unsigned64ToDecimalText(v);
}

} // namespace

NegotiationContext::NegotiationContext()
    : sendPacket(kPktDiscarded, 0, nullptr, static_cast<std::uint16_t>(kNetPktBufferSize)),
      receivePacket(kPktDiscarded, 0, nullptr, static_cast<std::uint16_t>(kNetPktBufferSize))
{
}

std::uint64_t NegotiationContext::remainingSeconds() const
{
    const std::int64_t left = static_cast<std::int64_t>(timeoutMinutes) * 60 - (std::time(nullptr) - startTime);
    return left > 0 ? static_cast<std::uint64_t>(left) : 0;
}

std::uint64_t NegotiationContext::randomInterval()
{
    return static_cast<std::uint64_t>(std::rand() % 1000 + 500) * 1000;
}

std::uint64_t NegotiationContext::negotiationWindow() const
{
    if (windowMinutes != 0)
        return static_cast<std::uint64_t>(windowMinutes) * 60 * kSecond;
    const float c =
        expectedClients == 0xFFFFFFFFu ? 50.0f : static_cast<float>(static_cast<std::int32_t>(expectedClients));
    return seconds(c / 10.0f + 5.0f);
}

std::uint64_t NegotiationContext::countWindow() const
{
    const float c =
        expectedClients == 0xFFFFFFFFu ? 50.0f : static_cast<float>(static_cast<std::int32_t>(expectedClients));
    return seconds(c / 10.0f + 2.0f);
}

std::uint64_t NegotiationContext::countReplyDelay() const
{
    const double w = static_cast<double>(countWindow()) / static_cast<double>(kSecond);
    const int range = static_cast<int>(std::trunc(w * 1000.0 - 1000.0));
    return range > 0 ? static_cast<std::uint64_t>(std::rand() % range) * 1000 : 0;
}

void NegotiationContext::send(std::uint8_t kind, const std::uint8_t* payload, std::size_t length, std::uint32_t value)
{
    sendPacket.setKind(kind);
    sendPacket.setValue(value);
    sendPacket.setPayloadLength(0);
    sendPacket.setPosition(0);
    sendPacket.setCapacity(static_cast<std::uint16_t>(kNetPktBufferSize - kNetPktHeaderSize));
    if (payload != nullptr)
        sendPacket.append(payload, length);
    if (carriesName(kind)) {
        const std::string& name = packetHeaderDefaults().sessionName;
        sendPacket.append(name.data(), name.size());
    }
    sendPacket.stampHeader();
    socket->send(sendPacket.buffer(), sendPacket.length());
}

// The next packet of the negotiation, its length; 0 when none waits.
// Other datagrams are dropped on the way, so that a flood of them neither
// delays the negotiation's own nor counts as a pass.
std::size_t NegotiationContext::receiveOwn()
{
    NetPkt& p = receivePacket;
    for (int n = 0; n < kDatagramsPerPass; ++n) {
        const std::size_t got = socket->receive(p.buffer(), kNetPktBufferSize);
        if (got == 0)
            return 0;
        if (!p.parseReceived(p.buffer(), got) || !p.isAccepted())
            continue;
        p.setCapacity(p.payloadLength());
        // Of the data stream's kinds only a repair request and a client's
        // leaving are acted on here.
        if (p.kind() == kPktRepairRequest || p.kind() == kPktLeaving)
            return got;
        if (!carriesName(p.kind()) || payloadBeforeName(p) < 0)
            continue; // or another session whose id is the same
        return got;
    }
    return 0;
}

int NegotiationContext::receiveAndDispatch(bool feedStream)
{
    const std::size_t got = receiveOwn();
    if (got == 0)
        return 0;
    NetPkt& p = receivePacket;
    std::uint8_t* buffer = p.buffer();
    const std::uint8_t kind = p.kind();
    if (kind == kPktBestMaster) {
        const std::uint8_t own = sendPacket.preference();
        if (own < p.preference())
            return 5;
        if (own > p.preference())
            return 6;
        const NodeId self = packetHeaderDefaults().own;
        const NodeId rival = p.sender();
        if (self < rival)
            return 5;
        return self == rival ? 0 : 6;
    }
    if (kind == kPktConnectAck || kind == kPktDisconnectAck) {
        if (NodeId(p.payload()) == packetHeaderDefaults().own) {
            setMasterNodeId(p.sender());
            return kind;
        }
        return 0;
    }
    if (kind == kPktRepairRequest) {
        socket->putBack(buffer, got);
        if (feedStream && writeStream != nullptr)
            writeStream->processFeedback();
        return 0;
    }
    return kind;
}

// Up to 1 ms, less when a datagram comes: a burst of them is taken as it
// comes instead of filling the socket's queue.
void NegotiationContext::pause()
{
    socket->waitReady(0, 1000, false);
}

void NegotiationContext::show(const char* tag, const std::string& text)
{
    if (status != nullptr)
        status->showStatus(tag != nullptr ? std::string(tag) + "::" + text : text);
}

int runStateMachine(MulticastState* start, NegotiationContext& context)
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    std::unique_ptr<MulticastState> state(start);
    while (!state->isFinal()) {
        MulticastState* next = state->run(context);
        state.release(); // run deleted it
        state.reset(next);
    }
    return state->result();
}

MulticastState* NegotiatingMaster::run(NegotiationContext& c)
{
    std::unique_ptr<MulticastState> self(this);
    c.show("NM", "Becoming a negotiating master");
    c.status->setPhase(1);
    c.negotiated = true;
    std::uint64_t nextAnnouncement = c.now() + c.randomInterval() + kSecond;
    std::uint64_t windowEnd = c.now() + c.negotiationWindow();
    while (!c.timedOut() && c.now() < windowEnd) {
        if (c.status->pollCancel() == 1)
            return new Abort;
        switch (c.receiveAndDispatch(true)) {
        case 5:
            c.show("NM", "Another client is a better master");
            return new CountingClient;
        case 6:
            c.show("NM", "Another client is a worse master, letting it know");
            windowEnd = c.now() + c.negotiationWindow();
            nextAnnouncement = c.now();
            break;
        case kPktBecomeStandalone:
            c.show("NM", "A master told us to become a standalone master");
            return new StandaloneMaster;
        case kPktBecomeClient:
            c.show("NM", "A master told us to become a client");
            c.toldToConnect = true;
            return new ConnectingClient;
        default:
            if (c.now() >= nextAnnouncement) {
                c.show("NM", "Letting other clients know that we're the best master so far");
                c.send(kPktBestMaster);
                nextAnnouncement = c.now() + c.randomInterval();
            }
            break;
        }
        c.pause();
    }
    c.show("NM", "Done waiting to see a better master");
    return new CountingMaster;
}

MulticastState* CountingMaster::run(NegotiationContext& c)
{
    std::unique_ptr<MulticastState> self(this);
    c.show("CM", "Becoming a counting master");
    c.status->setPhase(1);
    c.show("CM", "Sending a count request to all clients");
    c.send(kPktCountRequest);
    std::uint64_t nextAnnouncement = c.now() + c.randomInterval();
    std::uint64_t countEnd = c.now() + c.countWindow();
    // Each computer's reply counts once.
    std::set<NodeId> replied;
    auto replies = [&] { return static_cast<std::uint32_t>(replied.size()); };
    bool enough = false;
    for (;;) {
        if (c.timedOut() || c.now() >= countEnd)
            break;
        if (replies() >= c.threshold) {
            enough = true;
            break;
        }
        if (replies() >= c.expectedClients)
            break;
        if (c.status->pollCancel() == 1)
            return new Abort;
        if (c.now() >= nextAnnouncement) {
            c.show("CM", "Letting other clients know that we're the best master so far");
            c.send(kPktBestMaster);
            nextAnnouncement = c.now() + c.randomInterval();
        }
        const int event = c.receiveAndDispatch(true);
        if (event == 5) {
            c.show("CM", "Another client is a better master");
            return new CountingClient;
        }
        if (event == kPktCountReply && replied.insert(c.receivePacket.sender()).second) {
            c.show("CM", decimal(replies()) + " client(s) have replied so far");
            countEnd = c.now() + c.countWindow();
        }
        c.pause();
    }
    if (enough || replies() >= c.threshold) {
        c.show("CM", "Telling potential clients to become real clients");
        c.send(kPktBecomeClient);
        c.show("CM", "Saw enough clients to do a multicast");
        return new ConnectingMaster;
    }
    if (replies() >= c.expectedClients || c.timedOut()) {
        c.show("CM", "Telling potential clients to become standalone masters");
        c.send(kPktBecomeStandalone);
        c.show("CM", replies() >= c.expectedClients
                         ? "All clients are here but there are not enough clients to do a multicast"
                         : "Didn't see enough clients to do a multicast");
        return new StandaloneMaster;
    }
    c.show("CM", "Not enough clients yet to determine if we can multicast or not");
    return new NegotiatingMaster;
}

// A counting client that heard no master in its time negotiates again,
// unless it has no image to serve.
MulticastState* CountingClient::neverTold(NegotiationContext& c)
{
    c.show("CC", "The master never told us what to do");
    if (!c.holdsImage)
        return new TimedOut;
    c.startTime = std::time(nullptr);
    return new NegotiatingMaster;
}

MulticastState* CountingClient::run(NegotiationContext& c)
{
    std::unique_ptr<MulticastState> self(this);
    std::uint64_t notice = c.now() + kSecond;
    c.show("CC", "Becoming a counting client");
    c.status->setPhase(1);
    if (c.timedOut())
        return neverTold(c);
    for (;;) {
        if (c.status->pollCancel() == 1)
            return new Abort;
        if (c.now() >= notice) {
            c.show("CC", "Waiting for a count request from a master");
            notice = c.now() + kSecond;
        }
        switch (c.receiveAndDispatch(true)) {
        case kPktBecomeStandalone:
            c.show("KM", "The master told us to become a standalone master");
            if (!c.holdsImage) {
                c.show("KM", "This computer does not hold the image");
                return new TimedOut;
            }
            return new StandaloneMaster;
        case kPktBecomeClient:
            c.show("CC", "The master told us to become a client");
            c.toldToConnect = true;
            return new ConnectingClient;
        case kPktCountRequest: {
            const std::uint64_t d = c.countReplyDelay();
            c.show("CC", "Received a count request.  Sleeping for " + decimal(d / 1000) + " milliseconds...");
            timer_.start(d);
            timer_.waitNext();
            c.show("CC", "Sending a count reply to the master");
            c.send(kPktCountReply);
            break;
        }
        default:
            break;
        }
        c.pause();
        if (c.timedOut())
            return neverTold(c);
    }
}

MulticastState* ConnectingMaster::run(NegotiationContext& c)
{
    std::unique_ptr<MulticastState> self(this);
    const char* tag = c.connecting ? "KM" : "DM";
    std::uint64_t nextAnnouncement = c.now() + 2 * c.randomInterval();
    const std::uint64_t t0 = c.now();
    std::uint32_t clients = 0;
    ClientList& list = ClientList::instance();
    if (c.connecting) {
        c.show(tag, "Connecting to clients...");
        c.status->setPhase(3);
    } else {
        clients = static_cast<std::uint32_t>(list.size());
        if (clients == 0) {
            c.show(tag, "No clients left to disconnect...");
            c.status->setPhase(1);
            return new MulticastMaster;
        }
        c.show(tag, "Disconnecting from clients...");
        c.status->setPhase(1);
    }
    c.startTime = std::time(nullptr);
    std::uint64_t statusTime = t0 + kSecond;
    while (!c.timedOut()) {
        const int cancel = c.status->pollCancel();
        if (cancel == 1)
            return new Abort;
        if (cancel == 2)
            return new MulticastMaster;
        const int event = c.receiveAndDispatch(false);
        const NodeId requester = c.receivePacket.sender();
        if (event == kPktConnectRequest && c.connecting) {
            c.send(kPktConnectAck, requester.bytes.data(), 6);
            if (list.insert(requester))
                ++clients;
            if (clients >= c.expectedClients) {
                c.show(tag, "All clients have connected!");
                return new MulticastMaster;
            }
        } else if (event == kPktDisconnectRequest || (event == kPktLeaving && list.contains(requester))) {
            // A client that left asks for no disconnect: it is done too.
            if (event == kPktDisconnectRequest)
                c.send(kPktDisconnectAck, requester.bytes.data(), 6);
            if (list.remove(requester) && clients > 0)
                --clients;
            if (clients == 0) {
                c.show(tag, "All clients have disconnected!");
                return new MulticastMaster;
            }
        } else if (event != kPktConnectRequest) {
            if (c.now() >= nextAnnouncement) {
                if (c.connecting)
                    c.send(kPktBecomeClient);
                else
                    c.send(kPktData, nullptr, 0, kEndMarker);
                nextAnnouncement = c.now() + 2 * c.randomInterval();
            }
            if (c.writeStream != nullptr)
                c.writeStream->processFeedback();
        }
        if (c.now() >= statusTime) {
            const std::string left = " left)";
            const std::string t = FormatDuration(static_cast<std::uint32_t>(c.remainingSeconds()), true);
            const bool unknown = c.expectedClients == 0xFFFFFFFFu;
            if (c.connecting && clients < c.expectedClients)
                c.show(tag, unknown ? decimal(clients) + " client(s) have connected. (" + t + left
                                    : decimal(clients) + " of " + decimal(c.expectedClients) +
                                          " client(s) have connected. (" + t + left);
            else if (!c.connecting && clients != 0)
                c.show(tag, unknown ? decimal(clients) + " client(s) have disconnected. (" + t + left
                                    : decimal(c.expectedClients - clients) + " of " + decimal(c.expectedClients) +
                                          " client(s) have disconnected. (" + t + left);
            statusTime = c.now() + kSecond;
        }
        c.pause();
    }
    if (c.expectedClients != 0xFFFFFFFFu)
        c.show(tag, c.connecting ? "Not all clients connected.  Continuing without them..."
                                 : "Not all clients disconnected.  Exiting without them...");
    if (clients != 0)
        return new MulticastMaster;
    return new StandaloneMaster;
}

MulticastState* ConnectingClient::run(NegotiationContext& c)
{
    std::unique_ptr<MulticastState> self(this);
    const char* tag = c.connecting ? "KC" : "DC";
    c.show(tag, c.connecting ? "Becoming a connecting client" : "Becoming a disconnecting client");
    c.status->setPhase(1);
    c.startTime = std::time(nullptr);
    std::uint64_t nextRequest = c.now();
    while (!c.timedOut()) {
        if (c.status->pollCancel() == 1)
            return new Abort;
        const int event = c.receiveAndDispatch(true);
        if (event == kPktConnectAck || event == kPktDisconnectAck) {
            c.show(tag, c.connecting ? "Connected to the master, waiting to start..."
                                     : "Disconnected from the master, exiting...");
            return new MulticastClient;
        }
        if (c.now() >= nextRequest) {
            c.show(tag, c.connecting ? "Trying to connect to a master" : "Trying to disconnect from a master");
            c.send(c.connecting ? kPktConnectRequest : kPktDisconnectRequest);
            nextRequest = c.now() + 2 * c.randomInterval();
        }
        c.pause();
    }
    c.show(tag, c.connecting ? "Couldn't find a master to connect to" : "Couldn't find the master to disconnect from");
    if (c.connecting && c.negotiated && c.holdsImage) {
        c.startTime = std::time(nullptr);
        return new NegotiatingMaster;
    }
    return new TimedOut;
}

} // namespace Tovra
