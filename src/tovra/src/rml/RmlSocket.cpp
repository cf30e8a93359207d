#include "tovra/src/rml/RmlSocket.h"

#include "Core/ByteOrder.h"
#include "Platform/Thread.h"
#include "Platform/Time.h"
#include "tovra/src/rml/RmlLibraryState.h"
#include "tovra/src/rml/SessionDiscovery.h"
#include "tovra/src/rml/TransportLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace Tovra {

namespace {

constexpr std::uint32_t kJoinPeriod = 5000;
constexpr std::uint32_t kTimeWaitPeriod = 1000;
constexpr std::uint32_t kAckPeriod = 200;
constexpr std::uint32_t kMaxPeriod = 60000;
constexpr std::uint32_t kCongestionCap = 1465344;
constexpr std::uint32_t kCongestionStep = 2047761;
constexpr std::uint32_t kBackoff[10] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
constexpr int kMaxRetransmits = 8;

std::uint32_t remaining(std::uint32_t start, std::uint32_t period, std::uint32_t now)
{
    const std::uint32_t passed = now - start;
    return passed >= period ? 0 : period - passed;
}

// Sizes from the operating system: the ring holds what the UDP buffer can
// take less two segments, never more than 57240 bytes.
std::uint32_t receiveRingFor(int granted)
{
    const std::int64_t usable = static_cast<std::int64_t>(granted) - static_cast<std::int64_t>(kRmlTwoSegments);
    if (usable <= 0)
        return kRmlSegmentSize;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(kRmlReceiveRingMax, usable));
}

std::uint32_t measureGranularity()
{
    const DWORD first = GetTickCount();
    DWORD next = first;
    for (int i = 0; i < 100000000 && next == first; ++i)
        next = GetTickCount();
    return next == first ? 1 : next - first;
}

} // namespace

std::uint32_t RmlSocket::now() const
{
    return GetTickCount();
}

void RmlSocket::trace(char direction, const RmlHeader& h, std::size_t payload)
{
    if (transportLogLevel() > 10)
        return;
    MCastLogPrintf(10, "%s", rmlTraceLine(direction, h, payload, rmlAddressText(root_, true).c_str()).c_str());
}

void RmlSocket::setUpForTest(std::uint32_t ringSize, std::uint32_t granularity)
{
    ringSize_ = ringSize;
    receiveRing_.assign(ringSize, 0);
    sendRing_.assign(kRmlSendRingSize, 0);
    holes_.release();
    holes_.initialise(16);
    holes_.add(1, ringSize + 1);
    rcvWnd_ = ringSize;
    halfTick_ = (granularity + 1) / 2;
    minRto_ = 2 * granularity;
    state = kRmlEstablished;
}

bool RmlSocket::open(int family, int type, int protocol, bool root)
{
    role = root ? 2 : 0;
    clients_ = RmlClientList{};
    udp_ =
        WSASocket(family, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_MULTIPOINT_C_LEAF | WSA_FLAG_MULTIPOINT_D_LEAF);
    if (udp_ == INVALID_SOCKET) {
        rmlLogCallFailure("RmlSocket.cpp(open)", "WSASocket", WSAGetLastError());
        return false;
    }
    (void)type;
    (void)protocol;
    try {
        sendRing_.assign(kRmlSendRingSize, 0);
    } catch (const std::bad_alloc&) {
        MCastLogPrintf(kRmlErrorLevel, "%s: malloc failed\n", "RmlSocket.cpp(open)");
        rmlSetLastError(WSAENOBUFS);
        return false;
    }
    MCastLogPrintf(20, "RML socket send buffer size set to %lu\n", static_cast<unsigned long>(sendRing_.size()));
    int size = kRmlUdpReceiveBuffer;
    MCastLogPrintf(20, "Setting UDP socket receive buffer size to %d\n", size);
    if (Winsock::setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(open)", "tv_setsockopt", WSAGetLastError());
        return false;
    }
    int length = sizeof size;
    if (Winsock::getsockopt(udp_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&size), &length) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(open)", "tv_getsockopt", WSAGetLastError());
        return false;
    }
    MCastLogPrintf(20, "UDP socket receive buffer size set to %d\n", size);
    ringSize_ = receiveRingFor(size);
    MCastLogPrintf(20, "RML socket receive buffer size set to %lu\n", static_cast<unsigned long>(ringSize_));
    int sendSize = kRmlUdpSendBuffer;
    if (Winsock::setsockopt(udp_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendSize), sizeof sendSize) !=
        0) {
        rmlLogCallFailure("RmlSocket.cpp(open)", "tv_setsockopt", WSAGetLastError());
        return false;
    }
    try {
        receiveRing_.assign(ringSize_, 0);
    } catch (const std::bad_alloc&) {
        MCastLogPrintf(kRmlErrorLevel, "%s: malloc failed\n", "RmlSocket.cpp(open)");
        rmlSetLastError(WSAENOBUFS);
        return false;
    }
    if (!holes_.initialise(16) || !holes_.add(1, ringSize_ + 1)) {
        rmlSetLastError(WSAENOBUFS);
        return false;
    }
    rcvWnd_ = ringSize_;
    const std::uint32_t granularity = measureGranularity();
    halfTick_ = (granularity + 1) / 2;
    minRto_ = 2 * granularity;
    udpEvent_ = WSACreateEvent();
    if (udpEvent_ == WSA_INVALID_EVENT) {
        rmlLogCallFailure("RmlSocket.cpp(open)", "WSACreateEvent", WSAGetLastError());
        return false;
    }
    if (WSAEventSelect(udp_, udpEvent_, FD_READ | FD_WRITE) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(open)", "WSAEventSelect", WSAGetLastError());
        return false;
    }
    return true;
}

void RmlSocket::free()
{
    if (joinedGroup_) {
        IP_MREQ request{joinedGroupAddress_, boundAddress.sin_addr};
        if (Winsock::setsockopt(udp_, IPPROTO_IP, IP_DROP_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                                sizeof request) != 0)
            rmlLogCallFailure("RmlSocket.cpp(free)", "tv_setsockopt", WSAGetLastError(), kRmlCleanupLevel);
        joinedGroup_ = false;
    }
    if (udpEvent_ != WSA_INVALID_EVENT && !WSACloseEvent(udpEvent_))
        rmlLogCallFailure("RmlSocket.cpp(free)", "WSACloseEvent", WSAGetLastError(), kRmlCleanupLevel);
    udpEvent_ = WSA_INVALID_EVENT;
    if (udp_ != INVALID_SOCKET && Winsock::closesocket(udp_) != 0)
        rmlLogCallFailure("RmlSocket.cpp(free)", "closesocket", WSAGetLastError(), kRmlCleanupLevel);
    udp_ = INVALID_SOCKET;
    sendRing_.clear();
    receiveRing_.clear();
    holes_.release();
    clients_ = RmlClientList{};
}

void RmlSocket::signal(long events)
{
    const long fire = events & armedEvents;
    if (fire == 0)
        return;
    recordedEvents |= fire;
    armedEvents &= ~fire;
    if ((recordedEvents & selectedEvents) != 0 && selectedEvent != WSA_INVALID_EVENT)
        WSASetEvent(selectedEvent);
}

std::size_t RmlSocket::bufferedBytes() const
{
    std::uint32_t available = rcvNxt_ - readSeq_;
    if (peerEnd_ && rcvNxt_ == peerEndPos_ && available > 0)
        --available;
    return available;
}

void RmlSocket::changeState(int to)
{
    if (to == state)
        return;
    MCastLogPrintf(20, "State was %d, now %d\n", state, to);
    state = to;
    if (to == kRmlTimeWait)
        timeWaitStart_ = now();
}

void RmlSocket::updateStates()
{
    if (isRoot()) {
        for (RmlClient& c : clients_.clients)
            updateClientStates(c);
        followClients();
        return;
    }
    const bool peerComplete = peerEnd_ && rcvNxt_ == peerEndPos_;
    for (bool changed = true; changed;) {
        const int before = state;
        switch (state) {
        case kRmlEstablished:
            if (endSent_)
                changeState(kRmlFinWait1);
            else if (peerComplete)
                changeState(kRmlCloseWait);
            break;
        case kRmlFinWait1:
            if (endAcked_)
                changeState(kRmlFinWait2);
            else if (peerComplete)
                changeState(kRmlClosing);
            break;
        case kRmlFinWait2:
            if (peerComplete)
                changeState(kRmlTimeWait);
            break;
        case kRmlCloseWait:
            if (endSent_)
                changeState(kRmlLastAck);
            break;
        case kRmlClosing:
            if (endAcked_)
                changeState(kRmlTimeWait);
            break;
        case kRmlLastAck:
            if (endAcked_)
                changeState(kRmlDone);
            break;
        default:
            break;
        }
        changed = state != before;
    }
}

bool RmlSocket::bind(const SOCKADDR_IN& address)
{
    if (Winsock::bind(udp_, &address, sizeof address) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(bind)", "tv_bind", WSAGetLastError());
        return false;
    }
    int length = sizeof boundAddress;
    if (Winsock::getsockname(udp_, &boundAddress, &length) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(bind)", "tv_getsockname", WSAGetLastError());
        return false;
    }
    bound = true;
    return true;
}

bool RmlSocket::sendToDestList(WSABUF* parts, DWORD count, bool& wouldBlock)
{
    if (clients_.destinationsChanged)
        clients_.rebuildDestinations();
    for (const RmlDestination& d : clients_.destinations) {
        if (d.mode == kRmlModeMulticast && d.interfaceAddress != 0 &&
            Winsock::setsockopt(udp_, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&d.interfaceAddress),
                                sizeof d.interfaceAddress) != 0)
            rmlLogCallFailure("RmlSocket.cpp(sendToDestList)", "ws2SetMulticastInterface", WSAGetLastError(),
                              kRmlCleanupLevel);
        DWORD sent = 0;
        if (WSASendTo(udp_, parts, count, &sent, 0, &d.address, sizeof d.address, nullptr, nullptr) == 0)
            continue;
        int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            MCastLogPrintf(30, "switching to unbuffered sends\n");
            const int zero = 0;
            Winsock::setsockopt(udp_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&zero), sizeof zero);
            if (WSASendTo(udp_, parts, count, &sent, 0, &d.address, sizeof d.address, nullptr, nullptr) == 0)
                continue;
            error = WSAGetLastError();
        }
        if (error == WSAEWOULDBLOCK || error == WSAEINTR) {
            MCastLogPrintf(error == WSAEINTR ? 30 : 10,
                           error == WSAEINTR ? "Send interrupted\n" : "Send would block\n");
            wouldBlock = true;
            continue;
        }
        rmlSetLastError(error);
        return false;
    }
    return true;
}

bool RmlSocket::sendDatagram(const RmlHeader& h, const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b,
                             std::size_t bLength, bool& wouldBlock, const SOCKADDR_IN* to)
{
    std::uint8_t head[kRmlHeaderSize];
    h.store(head);
    WSABUF parts[3] = {{static_cast<ULONG>(kRmlHeaderSize), reinterpret_cast<char*>(head)},
                       {static_cast<ULONG>(aLength), const_cast<char*>(reinterpret_cast<const char*>(a))},
                       {static_cast<ULONG>(bLength), const_cast<char*>(reinterpret_cast<const char*>(b))}};
    const DWORD count = bLength > 0 ? 3 : aLength > 0 ? 2 : 1;
    DWORD sent = 0;
    wouldBlock = false;
    if (isRoot() && to == nullptr) {
        // Data and acknowledgements go to every leaf.
        if (!sendToDestList(parts, count, wouldBlock)) {
            rmlLogCallFailure("RmlSocket.cpp(send)", "sendToDestList", rmlLastError());
            return false;
        }
        if (transportLogLevel() <= 10)
            MCastLogPrintf(10, "%s", rmlTraceLine('S', h, aLength + bLength, "[ALL]").c_str());
        return true;
    }
    const SOCKADDR_IN* target = to != nullptr ? to : connected_ ? nullptr : &root_;
    if (WSASendTo(udp_, parts, count, &sent, 0, target, sizeof root_, nullptr, nullptr) == 0) {
        if (to != nullptr && transportLogLevel() <= 10)
            MCastLogPrintf(10, "%s",
                           rmlTraceLine('S', h, aLength + bLength, rmlAddressText(*to, true).c_str()).c_str());
        else
            trace('S', h, aLength + bLength);
        return true;
    }
    const int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) {
        MCastLogPrintf(10, "Send would block\n");
        writable_ = false;
        wouldBlock = true;
        return true;
    }
    if (error == WSAEINTR) {
        MCastLogPrintf(30, "Send interrupted\n");
        wouldBlock = true;
        return true;
    }
    rmlLogCallFailure("RmlSocket.cpp(send)", "WSASendTo", error);
    return false;
}

bool RmlSocket::sendControl(const RmlHeader& h, const std::uint8_t* payload, std::size_t length)
{
    bool wouldBlock = false;
    return sendDatagram(h, payload, std::min(length, kRmlSegmentSize), nullptr, 0, wouldBlock);
}

bool RmlSocket::sendControlTo(const RmlHeader& h, const std::uint8_t* payload, std::size_t length,
                              const SOCKADDR_IN& to)
{
    bool wouldBlock = false;
    return sendDatagram(h, payload, std::min(length, kRmlSegmentSize), nullptr, 0, wouldBlock, &to);
}

// A control segment at the current send and receive positions.
RmlHeader RmlSocket::headerNow(std::uint8_t flags) const
{
    RmlHeader h;
    h.seq = sndNxt_;
    h.ack = rcvNxt_;
    h.win = rcvWnd_;
    h.flags = flags;
    return h;
}

// The reset that answers a segment refused: at its acknowledgement, or
// acknowledging it when it carries none.
RmlHeader RmlSocket::resetFor(const RmlHeader& h)
{
    RmlHeader reset;
    if (h.has(kRmlAck)) {
        reset.seq = h.ack;
        reset.flags = kRmlRst;
    } else {
        reset.ack = 1;
        reset.flags = kRmlRst | kRmlAck;
    }
    return reset;
}

void RmlSocket::rejectTo(const RmlHeader& h, const SOCKADDR_IN& to, RmlClient* c)
{
    const RmlHeader reset = resetFor(h);
    sendControlTo(reset, nullptr, 0, to);
    if (c != nullptr)
        changeClientState(*c, kRmlAborted);
}

void RmlSocket::sendReset()
{
    RmlHeader reset;
    reset.seq = sndNxt_;
    reset.ack = rcvNxt_;
    reset.flags = kRmlRst | kRmlAck;
    sendControl(reset, nullptr, 0);
}

void RmlSocket::reject(const RmlHeader& h)
{
    const RmlHeader reset = resetFor(h);
    sendControl(reset, nullptr, 0);
    changeState(kRmlAborted);
}

bool RmlSocket::joinLeaf(const SOCKADDR_IN& root, const std::uint8_t* data, std::size_t length)
{
    root_ = root;
    if (!bound) {
        SOCKADDR_IN any{};
        any.sin_family = boundAddress.sin_family != 0 ? boundAddress.sin_family : AF_INET;
        if (!bind(any))
            return false;
    }
    ULONG off = 0;
    if (WSAEventSelect(udp_, udpEvent_, 0) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(join)", "WSAEventSelect", WSAGetLastError());
        return false;
    }
    if (Winsock::ioctlsocket(udp_, static_cast<LONG>(FIONBIO), &off) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(join)", "ioctlsocket", WSAGetLastError());
        return false;
    }
    if (Winsock::connect(udp_, &root_, sizeof root_) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(join)", "tv_connect", WSAGetLastError());
        return false;
    }
    connected_ = true;
    if (WSAEventSelect(udp_, udpEvent_, FD_READ | FD_WRITE) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(join)", "WSAEventSelect", WSAGetLastError());
        return false;
    }
    const int mode = forcedMode < 0 ? 0 : forcedMode;
    if (mode == 0) {
        IP_MREQ request{Winsock::inet_addr(kJoinAnswerGroup), boundAddress.sin_addr};
        if (Winsock::setsockopt(udp_, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                                sizeof request) == 0) {
            joinedGroup_ = true;
            joinedGroupAddress_ = request.imr_multiaddr;
        } else {
            rmlLogCallFailure("RmlSocket.cpp(join)", "tv_setsockopt", WSAGetLastError(), kRmlCleanupLevel);
        }
    }
    // The option list: the mode asked for, then the interfaces.
    std::vector<InterfaceEntry> interfaces;
    rmlGetInterfaceList(interfaces);
    if (interfaces.empty()) {
        rmlSetLastError(WSA_INVALID_PARAMETER);
        return false;
    }
    std::vector<std::uint8_t> options;
    options.push_back(4);
    options.push_back(0);
    options.push_back(1);
    options.push_back(static_cast<std::uint8_t>(mode));
    const std::size_t itemLength = 3 + 8 * interfaces.size();
    options.push_back(static_cast<std::uint8_t>(itemLength));
    options.push_back(static_cast<std::uint8_t>(itemLength >> 8));
    options.push_back(2);
    for (const InterfaceEntry& entry : interfaces) {
        const auto* a = reinterpret_cast<const std::uint8_t*>(&entry.address);
        const auto* m = reinterpret_cast<const std::uint8_t*>(&entry.mask);
        options.insert(options.end(), a, a + 4);
        options.insert(options.end(), m, m + 4);
    }
    std::vector<std::uint8_t> payload;
    payload.push_back(static_cast<std::uint8_t>(options.size()));
    payload.push_back(static_cast<std::uint8_t>(options.size() >> 8));
    payload.insert(payload.end(), options.begin(), options.end());
    if (data != nullptr)
        payload.insert(payload.end(), data, data + length);
    RmlHeader request;
    request.win = ringSize_;
    request.flags = kRmlSyn;
    if (!sendControl(request, payload.data(), payload.size()))
        return false;
    changeState(kRmlSynSent);
    joinStart_ = now();
    while (state == kRmlSynSent) {
        if (!wait(-1) && state == kRmlSynSent)
            return false;
    }
    switch (state) {
    case kRmlReset:
        rmlLogFailure("RMLJoinLeaf", "connection refused", WSAECONNREFUSED);
        return false;
    case kRmlAborted:
        rmlLogFailure("RMLJoinLeaf", "connection aborted", WSAECONNABORTED);
        return false;
    case kRmlClosed:
        rmlLogFailure("RMLJoinLeaf", "connection timed out", WSAETIMEDOUT);
        return false;
    default:
        signal(FD_WRITE);
        return true;
    }
}

void RmlSocket::completeJoin(const RmlHeader& h, const std::uint8_t* payload, std::size_t length)
{
    (void)length;
    // The leaf's address as the root saw it must be this socket's.
    const std::uint16_t family = Core::loadLittleEndian16(payload + 16);
    std::uint16_t port = 0;
    std::memcpy(&port, payload + 18, 2);
    DWORD address = 0;
    std::memcpy(&address, payload + 20, 4);
    const auto& local = rmlLocalAddresses();
    const bool ours =
        address == Winsock::inet_addr("127.0.0.1") || std::find(local.begin(), local.end(), address) != local.end();
    if (family != static_cast<std::uint16_t>(boundAddress.sin_family) || port != boundAddress.sin_port || !ours)
        return;
    const int mode = payload[40];
    const int setting = forcedMode < 0 ? 0 : forcedMode;
    if (setting == 0 && joinedGroup_) {
        IP_MREQ old{joinedGroupAddress_, boundAddress.sin_addr};
        Winsock::setsockopt(udp_, IPPROTO_IP, IP_DROP_MEMBERSHIP, reinterpret_cast<const char*>(&old), sizeof old);
        joinedGroup_ = false;
    }
    if (mode == 0) {
        IP_MREQ request{};
        std::memcpy(&request.imr_multiaddr, payload + 4, 4);
        request.imr_interface = boundAddress.sin_addr;
        if (Winsock::setsockopt(udp_, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&request),
                                sizeof request) != 0) {
            rmlLogCallFailure("RmlSocket.cpp(join)", "tv_setsockopt", WSAGetLastError());
            changeState(kRmlAborted);
            return;
        }
        joinedGroup_ = true;
        joinedGroupAddress_ = request.imr_multiaddr;
    } else if (mode == 1) {
        MCastLogPrintf(20, "Setting UDP Socket to accept broadcasts\n");
        const int on = 1;
        if (Winsock::setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) != 0) {
            rmlLogCallFailure("RmlSocket.cpp(join)", "tv_setsockopt", WSAGetLastError());
            changeState(kRmlAborted);
            return;
        }
    }
    sndUna_ = sndNxt_ = highSent_ = highNew_ = 1;
    oldestRetained_ = writeEnd_ = 1;
    peerWin_ = h.win;
    winSeq_ = h.seq;
    winAck_ = h.ack;
    // The same bound as a window that grows later: a hostile peer's first
    // window cannot ask for gigabytes either.
    if (const std::uint32_t ring = std::min(peerWin_, kRmlPeerWindowRingMax);
        ring > sendRing_.size() && !resizeSendRing(ring)) {
        changeState(kRmlAborted);
        return;
    }
    rcvNxt_ = 1;
    rcvWnd_ = ringSize_;
    RmlHeader completion;
    completion.seq = 1;
    completion.ack = 1;
    completion.win = ringSize_;
    completion.flags = kRmlAck;
    if (h.has(kRmlTak)) {
        role = 1;
        completion.flags |= kRmlTok;
    }
    if (!sendControl(completion, payload + 32, 4)) {
        changeState(kRmlClosed);
        role = 0;
        return;
    }
    changeState(kRmlEstablished);
    statusInterval_ = Core::loadBigEndian32(payload + 36);
    retransmits_ = 0;
}

bool RmlSocket::resizeSendRing(std::uint32_t size)
{
    std::vector<std::uint8_t> ring;
    try {
        ring.assign(size, 0);
    } catch (const std::bad_alloc&) {
        MCastLogPrintf(kRmlErrorLevel, "%s: malloc failed\n", "RmlSocket.cpp(resize)");
        rmlSetLastError(WSAENOBUFS);
        return false;
    }
    std::uint32_t retained = writeEnd_ - oldestRetained_;
    if (retained > size) {
        oldestRetained_ = writeEnd_ - size;
        retained = size;
    }
    const std::uint32_t capacity = static_cast<std::uint32_t>(sendRing_.size());
    for (std::uint32_t i = 0; i < retained; ++i)
        ring[i] = sendRing_[(writeOffset_ + capacity - retained + i) % capacity];
    sendRing_.swap(ring);
    writeOffset_ = retained % size;
    MCastLogPrintf(20, "RML socket send buffer size set to %lu\n", static_cast<unsigned long>(size));
    return true;
}

bool RmlSocket::setSendBuffer(std::uint32_t size)
{
    std::uint32_t want = std::max(size, std::min(peerWin_, kRmlPeerWindowRingMax));
    while (want > 0) {
        if (resizeSendRing(want))
            return true;
        want /= 2;
    }
    return false;
}

void RmlSocket::queuePending()
{
    if (pendingLength_ == 0)
        return;
    const std::int64_t room =
        static_cast<std::int64_t>(static_cast<std::int32_t>(sndUna_ + kRmlQueueLimit - writeEnd_));
    if (room <= 0)
        return;
    std::size_t amount = std::min(static_cast<std::size_t>(room), pendingLength_);
    const std::uint32_t capacity = static_cast<std::uint32_t>(sendRing_.size());
    if (RmlClient* slow = isRoot() ? clients_.find(clients_.slowest) : nullptr) {
        const std::int64_t spare =
            static_cast<std::int64_t>(static_cast<std::int32_t>(slow->acked + capacity - writeEnd_));
        if (spare - static_cast<std::int64_t>(amount) < 0) {
            // The slowest leaf would lose bytes it still needs.
            ++stats_.laggingClients;
            lagging(slow, slow->acked);
            amount = static_cast<std::size_t>(std::max<std::int64_t>(0, spare));
            if (amount == 0)
                return;
        }
    }
    for (std::size_t i = 0; i < amount; ++i) {
        sendRing_[writeOffset_] = pending_[i];
        writeOffset_ = (writeOffset_ + 1) % capacity;
    }
    writeEnd_ += static_cast<std::uint32_t>(amount);
    pending_ += amount;
    pendingLength_ -= amount;
    if (writeEnd_ - oldestRetained_ > capacity) {
        oldestRetained_ = writeEnd_ - capacity;
        if (resend_ && seqLess(resendPoint_, oldestRetained_))
            resend_ = false;
    }
}

std::uint32_t RmlSocket::sendable()
{
    const std::uint32_t w = std::min(cwnd_, peerWin_);
    const std::uint32_t s = resend_ ? resendPoint_ : sndNxt_;
    std::uint32_t e = resend_ && !probe_ ? highNew_ : writeEnd_;
    if (!probe_ && seqLess(sndUna_ + w, e))
        e = sndUna_ + w;
    if (resend_ && seqLess(s + kRmlSegmentSize, e))
        e = s + kRmlSegmentSize;
    std::uint32_t amount = seqLess(e, s) ? 0 : e - s;
    if (throttle_.on() && amount != 0 && !(endRequested_ && !endSent_))
        amount = std::min(amount, throttle_.window(now(), kRmlSegmentSize));
    if (amount >= kRmlSegmentSize)
        return amount;
    if (amount != 0 && ((endRequested_ && !endSent_) || sndUna_ == sndNxt_))
        return amount;
    return 0;
}

bool RmlSocket::output()
{
    std::uint32_t a = sendable();
    while (a > 0) {
        std::uint32_t s = resend_ ? resendPoint_ : sndNxt_;
        std::uint32_t d = 0;
        if (a > kRmlSegmentSize - 1)
            d = kRmlSegmentSize;
        else if ((endRequested_ && !endSent_) || sndUna_ == sndNxt_)
            d = a;
        else
            break;
        d = std::min(d, a);
        const bool last = endRequested_ && s + d == writeEnd_;
        if (role != 0 || last) {
            RmlHeader h;
            h.seq = s;
            h.ack = rcvNxt_;
            h.win = rcvWnd_;
            h.flags = kRmlAck;
            if (role == 1)
                h.flags |= kRmlTok;
            if (last)
                h.flags |= kRmlFin;
            // The bytes from the ring, in one or two pieces.
            const std::uint32_t capacity = static_cast<std::uint32_t>(sendRing_.size());
            const std::uint32_t back = writeEnd_ - s;
            const std::uint32_t start = (writeOffset_ + capacity - back % capacity) % capacity;
            const std::uint32_t first = std::min(d, capacity - start);
            bool wouldBlock = false;
            if (!sendDatagram(h, sendRing_.data() + start, first, sendRing_.data(), d - first, wouldBlock))
                return false;
            if (wouldBlock)
                return true;
            if (throttle_.on())
                throttle_.sent(now(), d);
            ackPending_ = false;
            ackNow_ = false;
        }
        if (timing_ && seqLess(s, highNew_)) {
            MCastLogPrintf(10, "Timing of %lu abandoned\n", static_cast<unsigned long>(timedSeq_));
            timing_ = false;
            ++abandoned_;
        }
        if (!resend_ && !timing_ && s == highNew_) {
            timing_ = true;
            timedSeq_ = s;
            timingStart_ = now();
            MCastLogPrintf(10, "Timing of %lu commenced\n", static_cast<unsigned long>(s));
        }
        if (!resend_) {
            sndNxt_ += d;
            if (seqLess(highNew_, sndNxt_)) {
                highNew_ = sndNxt_;
                clients_.tokenCycle = false;
            }
            retransStart_ = now();
        }
        if (seqLess(highSent_, s + d))
            highSent_ = s + d;
        resend_ = false;
        probe_ = false;
        if (endRequested_ && !endSent_ && seqLessEqual(writeEnd_, highSent_)) {
            endSent_ = true;
            if (highSent_ == sndUna_)
                endAcked_ = true;
            updateStates();
        }
        a = sendable();
    }
    return true;
}

bool RmlSocket::sendAcknowledgement()
{
    RmlHeader h = headerNow(kRmlAck);
    if (role == 1)
        h.flags |= kRmlTok;
    const bool fin = endRequested_ && writeEnd_ == sndNxt_;
    if (fin)
        h.flags |= kRmlFin;
    bool wouldBlock = false;
    if (!sendDatagram(h, nullptr, 0, nullptr, 0, wouldBlock)) {
        rmlLogCallFailure("RmlSocket.cpp(ack)", "sendToDestList", rmlLastError());
        return false;
    }
    if (wouldBlock)
        return true;
    ackPending_ = false;
    ackNow_ = false;
    ackAt_ = rcvNxt_ + kRmlTwoSegments;
    advertisedEdge_ = rcvNxt_ + rcvWnd_;
    if (fin && !endSent_) {
        endSent_ = true;
        if (highSent_ == sndUna_)
            endAcked_ = true;
        updateStates();
    }
    return true;
}

void RmlSocket::sendStatusAcknowledgement()
{
    const RmlHeader h = headerNow(kRmlSak | kRmlAck);
    bool wouldBlock = false;
    if (!sendDatagram(h, nullptr, 0, nullptr, 0, wouldBlock))
        rmlLogCallFailure("RmlSocket.cpp(status)", "tv_send", rmlLastError());
    lastStatus_ = rcvNxt_;
}

void RmlSocket::halve()
{
    const std::uint32_t w = std::min(cwnd_, peerWin_);
    ssthresh_ = std::max<std::uint32_t>(2, w / kRmlTwoSegments) * kRmlSegmentSize;
    MCastLogPrintf(10, "Slow start threshold %lu\n", static_cast<unsigned long>(ssthresh_));
    cwnd_ = ssthresh_;
    MCastLogPrintf(10, "Congestion window %lu\n", static_cast<unsigned long>(cwnd_));
}

void RmlSocket::slowStart()
{
    const std::uint32_t w = std::min(cwnd_, peerWin_);
    ssthresh_ = std::max<std::uint32_t>(2, w / kRmlTwoSegments) * kRmlSegmentSize;
    MCastLogPrintf(10, "Slow start threshold %lu\n", static_cast<unsigned long>(ssthresh_));
    cwnd_ = kRmlTwoSegments;
}

void RmlSocket::roundTripSample(std::uint32_t ticks)
{
    const std::int32_t m = static_cast<std::int32_t>(ticks + halfTick_);
    if (srtt_ == 0) {
        srtt_ = 8 * m;
        rttvar_ = 2 * m;
    } else {
        std::int32_t delta = m - 1 - (srtt_ >> 3);
        srtt_ += delta;
        if (srtt_ <= 0)
            srtt_ = 1;
        delta = (delta < 0 ? -delta : delta) - (rttvar_ >> 2);
        rttvar_ += delta;
        if (rttvar_ <= 0)
            rttvar_ = 1;
    }
    std::int64_t rto = (srtt_ >> 3) + rttvar_;
    rto = std::max<std::int64_t>(rto, minRto_);
    rto = std::min<std::int64_t>(rto, kMaxPeriod);
    rto_ = static_cast<std::uint32_t>(rto);
    timing_ = false;
    abandoned_ = 0;
    MCastLogPrintf(10, "RTT for %lu is %lu ticks\n", static_cast<unsigned long>(timedSeq_),
                   static_cast<unsigned long>(m));
    MCastLogPrintf(10, "Retransmit timeout %lu = %lu + 4 * %lu\n", static_cast<unsigned long>(rto_),
                   static_cast<unsigned long>(srtt_ >> 3), static_cast<unsigned long>(rttvar_ >> 2));
}

void RmlSocket::processAcknowledgement(const RmlHeader& h, std::size_t payload, RmlClient* sender)
{
    const std::uint32_t a = h.ack;
    const std::uint32_t w = h.win;
    // At the root only the token leaf's datagrams with TOK are taken.
    const bool mayTake = !isRoot() || (sender != nullptr && sender->handle == clients_.tokenLeaf && h.has(kRmlTok));
    if (role != 0 && mayTake && payload > 0 && seqLessEqual(h.seq + static_cast<std::uint32_t>(payload), rcvNxt_))
        ackNow_ = true;
    if (isRoot() && seqLess(a, sndUna_) && !mayTake && !h.has(kRmlSak) && sender != nullptr) {
        if (seqLess(a + w, sndNxt_)) {
            lagging(sender, a);
        } else {
            // A leaf asks for what it missed; served once per round of the clients.
            resendCount_ = a == resendAck_ ? resendCount_ + 1 : 1;
            resendAck_ = a;
            const std::size_t clients = std::max<std::size_t>(1, clientCount());
            if (resendCount_ % clients == 1 % clients) {
                MCastLogPrintf(10, "Resending %lu\n", static_cast<unsigned long>(a));
                ++stats_.retransmitsOnRequest;
                resend_ = true;
                resendPoint_ = a;
                halve();
            }
        }
        return;
    }
    if (!mayTake)
        return;
    if (seqLess(sndUna_, a) && seqLessEqual(a, writeEnd_)) {
        const std::uint32_t acked = a - sndUna_;
        if (cwnd_ < ssthresh_) {
            cwnd_ = std::min(cwnd_ + acked, ssthresh_);
        } else if (cwnd_ < kCongestionCap) {
            cwnd_ += kCongestionStep / cwnd_;
        }
        MCastLogPrintf(10, "Congestion window %lu\n", static_cast<unsigned long>(cwnd_));
        if (timing_ && seqLess(timedSeq_, a))
            roundTripSample(now() - timingStart_);
        sndUna_ = a;
        if (isRoot() && sender != nullptr) {
            sender->acked = a;
            if (clients_.slowest == sender->handle)
                clients_.electSlowest();
        }
        if (seqLess(sndNxt_, a)) {
            sndNxt_ = a;
            if (seqLess(highNew_, a))
                highNew_ = a;
            if (seqLess(highSent_, a))
                highSent_ = a;
        }
        retransmits_ = 0;
        retransStart_ = now();
        if (sendBlocked_) {
            signal(FD_WRITE);
            sendBlocked_ = false;
        }
    } else if (a == sndUna_ && seqLess(a, sndNxt_) && role != 0 && payload == 0 && w == peerWin_) {
        if (dupAckValue_ == a) {
            if (++dupAckCount_ == 3) {
                resend_ = true;
                resendPoint_ = a;
                if (sendable() != 0) {
                    MCastLogPrintf(10, "Fast retransmit of %lu\n", static_cast<unsigned long>(a));
                    ++stats_.retransmitsOnRequest;
                    halve();
                } else {
                    resend_ = false;
                }
            }
        } else {
            dupAckValue_ = a;
            dupAckCount_ = 1;
        }
    }
    if (seqLessEqual(sndNxt_, a + w)) {
        const bool newer = seqLess(winSeq_, h.seq) || (h.seq == winSeq_ && seqLess(winAck_, a)) ||
                           (h.seq == winSeq_ && a == winAck_ && w >= peerWin_);
        if (newer) {
            peerWin_ = w;
            winSeq_ = h.seq;
            winAck_ = a;
            // The ring follows the peer's window up to a bound, so a hostile
            // window cannot ask for gigabytes.
            const std::uint32_t ring = std::min(w, kRmlPeerWindowRingMax);
            if (ring > sendRing_.size() && !resizeSendRing(ring))
                changeState(kRmlAborted);
            else if (w == 0 && !zeroWindowRunning_) {
                zeroWindowRunning_ = true;
                zeroStart_ = now();
            } else if (w != 0) {
                zeroWindowRunning_ = false;
            }
        }
    }
    queuePending();
}

void RmlSocket::takePayload(const RmlHeader& h, const std::uint8_t* payload, std::size_t length)
{
    if (length == 0 || state == kRmlReset)
        return;
    const std::uint32_t s = h.seq;
    const std::uint32_t e = s + static_cast<std::uint32_t>(length);
    if (receiveShut_ && seqLess(rcvNxt_, e)) {
        if (isRoot() && sender_ != nullptr)
            rejectTo(h, sender_->address, sender_);
        else if (!isRoot())
            reject(h);
        return;
    }
    bool filledNext = false;
    const std::uint32_t oldNext = rcvNxt_;
    for (int hole = holes_.head(); hole != HoleControlClass::kNone;) {
        const HoleControlClass::Node n = holes_.node(hole);
        const int following = holes_.next(hole);
        if (seqLess(s, n.end) && seqLess(n.start, e)) {
            holes_.remove(hole);
            if (seqLess(n.start, s) && !holes_.add(n.start, s))
                rmlSetLastError(WSAENOBUFS);
            if (seqLess(e, n.end) && !holes_.add(e, n.end))
                rmlSetLastError(WSAENOBUFS);
            const std::uint32_t from = seqLess(s, n.start) ? n.start : s;
            const std::uint32_t to = seqLess(n.end, e) ? n.end : e;
            for (std::uint32_t q = from; q != to; ++q)
                receiveRing_[(readOffset_ + (q - readSeq_)) % ringSize_] = payload[q - s];
            if (n.start == oldNext) {
                filledNext = true;
                break;
            }
        }
        hole = following;
    }
    if (seqLess(rcvNxt_, s)) {
        MCastLogPrintf(10, "Missing packets\n");
        ++stats_.packetsMissing;
        ackPending_ = true;
        ackNow_ = true;
    }
    if (filledNext) {
        std::uint32_t next = rcvNxt_ + rcvWnd_;
        bool any = false;
        for (int hole = holes_.head(); hole != HoleControlClass::kNone; hole = holes_.next(hole)) {
            const std::uint32_t start = holes_.node(hole).start;
            if (!any || seqLess(start, next)) {
                next = start;
                any = true;
            }
        }
        const std::uint32_t advance = next - rcvNxt_;
        rcvNxt_ = next;
        rcvWnd_ -= std::min(advance, rcvWnd_);
        if (peerEnd_ && rcvNxt_ == peerEndPos_)
            updateStates();
        if (role != 0) {
            if (!ackPending_) {
                ackPending_ = true;
                ackStart_ = now();
            }
            if (seqLessEqual(ackAt_, rcvNxt_))
                ackNow_ = true;
        } else if (rcvNxt_ - lastStatus_ >= statusInterval_) {
            sendStatusAcknowledgement();
        }
        signal(FD_READ);
        if (callerBuffer_ != nullptr)
            deliver();
    }
    if (callerBuffer_ != nullptr && ringSize_ - kRmlTwoSegments >= rcvWnd_)
        progress_ = true;
}

void RmlSocket::deliver()
{
    std::uint32_t available = rcvNxt_ - readSeq_;
    const std::size_t room = callerRoom_ - callerCopied_;
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(room, available));
    if (count == 0)
        return;
    std::uint32_t reported = count;
    if (peerEnd_ && readSeq_ + count == peerEndPos_)
        --reported;
    for (std::uint32_t i = 0; i < reported; ++i)
        callerBuffer_[callerCopied_ + i] = receiveRing_[(readOffset_ + i) % ringSize_];
    const std::uint32_t old = readSeq_;
    readOffset_ = (readOffset_ + count) % ringSize_;
    readSeq_ += count;
    rcvWnd_ += count;
    holes_.add(old + ringSize_, old + ringSize_ + count);
    callerCopied_ += reported;
    if (isRoot() && peerEnd_ && readSeq_ == peerEndPos_)
        for (RmlClient& c : clients_.clients)
            if (c.state >= kRmlCloseWait && c.state <= kRmlDone)
                signalClient(c, FD_CLOSE);
    if (role == 0 && !(peerEnd_ && rcvNxt_ == peerEndPos_))
        return;
    if (!ackPending_) {
        ackPending_ = true;
        ackStart_ = now();
    }
    if ((seqLess(advertisedEdge_, rcvNxt_ + kRmlSegmentSize) && rcvWnd_ >= kRmlSegmentSize) ||
        seqLessEqual(advertisedEdge_ + kRmlTwoSegments, rcvNxt_ + rcvWnd_))
        ackNow_ = true;
}

void RmlSocket::tokenRules(const RmlHeader& h)
{
    if (h.has(kRmlRel)) {
        role = 0;
        return;
    }
    if (!h.has(kRmlTak) || seqLess(h.ack, oldestRetained_))
        return;
    ackNow_ = true;
    role = 1;
    if (seqLess(h.ack, sndUna_) || seqLess(highSent_, h.ack)) {
        if (sendBlocked_ && seqLess(sndUna_, h.ack))
            signal(FD_WRITE);
        sndUna_ = sndNxt_ = highNew_ = h.ack;
        peerWin_ = h.win;
        winSeq_ = h.seq;
        winAck_ = h.ack;
        if (seqLess(highSent_, sndNxt_))
            highSent_ = sndNxt_;
    }
    retransmits_ = 0;
    slowStart();
}

// A segment that starts past the receive window: counted missing and
// acknowledged at once, unless it is a reset.
bool RmlSocket::beyondWindow(const RmlHeader& h, std::size_t length)
{
    if (!seqLessEqual(rcvNxt_ + rcvWnd_, h.seq) || (h.seq == rcvNxt_ + rcvWnd_ && length == 0))
        return false;
    if (!h.has(kRmlRst)) {
        MCastLogPrintf(10, "Missing packets\n");
        ++stats_.packetsMissing;
        ackNow_ = true;
    }
    return true;
}

void RmlSocket::dispatch(const RmlHeader& h, const std::uint8_t* payload, std::size_t length, bool fromRoot)
{
    const int applies = fromRoot || state == kRmlAborted || state == kRmlReset ? state : kRmlClosed;
    switch (applies) {
    case kRmlSynSent:
        if (h.has(kRmlAck) && h.ack == 1) {
            if (h.has(kRmlRst))
                changeState(kRmlReset);
            else if (h.has(kRmlSyn)) {
                if (h.seq != 0 || length < kRmlJoinAnswerSize)
                    reject(h);
                else
                    completeJoin(h, payload, length);
            }
        } else if (!h.has(kRmlRst)) {
            reject(h);
        }
        return;
    case kRmlClosed:
    case kRmlAborted:
    case kRmlReset:
        // Resets go only to the root.
        if (!h.has(kRmlRst) && fromRoot)
            reject(h);
        return;
    default:
        break;
    }
    if (state < kRmlEstablished || state > kRmlTimeWait)
        return;
    if (!h.has(kRmlRst))
        tokenRules(h);
    if (beyondWindow(h, length))
        return;
    if (h.has(kRmlRst)) {
        changeState(kRmlReset);
        return;
    }
    if (h.has(kRmlSyn)) {
        if (h.seq != 0)
            reject(h);
        else
            ackNow_ = true;
        return;
    }
    if (!h.has(kRmlAck))
        return;
    if (h.has(kRmlFin)) {
        const std::uint32_t end = h.seq + static_cast<std::uint32_t>(length);
        if (peerEnd_ && end != peerEndPos_) {
            reject(h);
            return;
        }
        peerEnd_ = true;
        peerEndPos_ = end;
    }
    processAcknowledgement(h, length);
    if (endSent_ && h.ack == highSent_ && !endAcked_) {
        endAcked_ = true;
        updateStates();
    }
    if (state >= kRmlEstablished && state <= kRmlFinWait2)
        takePayload(h, payload, length);
    updateStates();
    if (state == kRmlTimeWait)
        timeWaitStart_ = now();
}

bool RmlSocket::receiveOne()
{
    std::uint8_t head[kRmlHeaderSize];
    std::uint8_t payload[kRmlSegmentSize];
    WSABUF parts[2] = {{static_cast<ULONG>(sizeof head), reinterpret_cast<char*>(head)},
                       {static_cast<ULONG>(sizeof payload), reinterpret_cast<char*>(payload)}};
    DWORD received = 0;
    DWORD flags = 0;
    SOCKADDR_IN from{};
    int fromLength = sizeof from;
    if (WSARecvFrom(udp_, parts, 2, &received, &flags, &from, &fromLength, nullptr, nullptr) != 0) {
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            readable_ = false;
            MCastLogPrintf(10, "Recv would block\n");
            return true;
        }
        if (error == WSAECONNRESET) {
            readable_ = false;
            MCastLogPrintf(30, "ICMP port unreachable received\n");
            return true;
        }
        if (error == WSAEMSGSIZE) {
            // Longer than any datagram of the protocol: dropped.
            MCastLogPrintf(30, "Oversized datagram dropped\n");
            return true;
        }
        rmlLogCallFailure("RmlSocket.cpp(receive)", "WSARecvFrom", error);
        return false;
    }
    RmlHeader h;
    if (received <= 12 || !RmlHeader::parse(head, received, h))
        return true;
    const std::size_t length = received - kRmlHeaderSize;
    if (isRoot()) {
        if (transportLogLevel() <= 10)
            MCastLogPrintf(10, "%s", rmlTraceLine('R', h, length, rmlAddressText(from, true).c_str()).c_str());
    } else {
        trace('R', h, length);
    }
    if (isRoot())
        dispatchRoot(h, payload, length, from);
    else
        dispatch(h, payload, length, from.sin_addr == root_.sin_addr);
    return true;
}

bool RmlSocket::ackDue() const
{
    return ackNow_;
}

std::uint32_t RmlSocket::retransmitPeriod() const
{
    const std::uint64_t period = static_cast<std::uint64_t>(rto_) * kBackoff[std::min<std::uint32_t>(retransmits_, 9)];
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(period, kMaxPeriod));
}

DWORD RmlSocket::nextTimerWait(DWORD limitMs)
{
    const std::uint32_t t = now();
    DWORD best = limitMs;
    auto consider = [&](bool armed, std::uint32_t start, std::uint32_t period) {
        if (armed)
            best = std::min<DWORD>(best, remaining(start, period, t));
    };
    consider(state == kRmlSynSent, joinStart_, kJoinPeriod);
    consider(state == kRmlTimeWait, timeWaitStart_, kTimeWaitPeriod);
    consider(closing_, closeStart_, closeLimitMs);
    const bool clocked = role == 1 || (isRoot() && clients_.tokenLeaf != 0);
    consider(state == kRmlSynReceived, acceptStart_, kJoinPeriod);
    consider(clients_.offered != 0, offerStart_, retransmitPeriod());
    consider(clocked && seqLess(sndUna_, sndNxt_), retransStart_, retransmitPeriod());
    consider(clocked && peerWin_ == 0 && zeroWindowRunning_, zeroStart_, retransmitPeriod());
    consider(ackPending_ && !ackNow_, ackStart_, kAckPeriod);
    if (throttle_.on() && throttle_.throttled())
        best = std::min<DWORD>(best, remaining(t, throttle_.reopenTick() - t, t));
    return best;
}

int RmlSocket::waitOne(DWORD limitMs)
{
    if (readable_)
        return -1;
    if (writable_ && (sendable() > 0 || ackDue()))
        return -1;
    // The earliest timer; on a tie the one with the longer period.
    const std::uint32_t t = now();
    int kind = kRmlNoTimer;
    DWORD best = limitMs;
    std::uint32_t bestPeriod = 0;
    auto consider = [&](int k, bool armed, std::uint32_t start, std::uint32_t period) {
        if (!armed)
            return;
        const DWORD left = remaining(start, period, t);
        if (left < best || (left == best && kind != kRmlNoTimer && period > bestPeriod) ||
            (left == best && kind == kRmlNoTimer && left <= limitMs)) {
            best = left;
            kind = k;
            bestPeriod = period;
        }
    };
    consider(kRmlJoinTimer, state == kRmlSynSent, joinStart_, kJoinPeriod);
    consider(kRmlTimeWaitTimer, state == kRmlTimeWait, timeWaitStart_, kTimeWaitPeriod);
    consider(kRmlCloseTimer, closing_, closeStart_, closeLimitMs);
    const bool clocked = role == 1 || (isRoot() && clients_.tokenLeaf != 0);
    consider(kRmlAcceptTimer, state == kRmlSynReceived, acceptStart_, kJoinPeriod);
    consider(kRmlTokenOfferTimer, clients_.offered != 0, offerStart_, retransmitPeriod());
    consider(kRmlRetransmitTimer, clocked && seqLess(sndUna_, sndNxt_), retransStart_, retransmitPeriod());
    consider(kRmlZeroWindowTimer, clocked && peerWin_ == 0 && zeroWindowRunning_, zeroStart_, retransmitPeriod());
    consider(kRmlAckTimer, ackPending_ && !ackNow_, ackStart_, kAckPeriod);
    if (throttle_.on() && throttle_.throttled())
        consider(kRmlThrottleTimer, true, t, throttle_.reopenTick() - t);
    if (best != 0)
        MCastLogPrintf(10, "\nWait(%ld) ", static_cast<long>(best));
    const DWORD woken = WSAWaitForMultipleEvents(1, &udpEvent_, 0, best, 0);
    if (woken == WSA_WAIT_TIMEOUT) {
        if (kind == kRmlThrottleTimer) {
            MCastLogPrintf(10, "throttle off after %ld ticks\n", static_cast<long>(now() - t));
            return -1;
        }
        if (best != 0 || now() != t)
            MCastLogPrintf(10, "timed out after %ld ticks\n", static_cast<long>(now() - t));
        return kind;
    }
    if (woken == WSA_WAIT_FAILED) {
        rmlLogCallFailure("RmlSocket.cpp(wait)", "WSAWaitForMultipleEvents", WSAGetLastError());
        return -2;
    }
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(udp_, udpEvent_, &events) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(wait)", "WSAEnumNetworkEvents", WSAGetLastError());
        return -2;
    }
    if ((events.lNetworkEvents & FD_READ) != 0)
        readable_ = true;
    if ((events.lNetworkEvents & FD_WRITE) != 0)
        writable_ = true;
    MCastLogPrintf(10, "returned (%s%s) after %ld ticks\n", readable_ ? "R" : "", writable_ ? "W" : "",
                   static_cast<long>(now() - t));
    return -1;
}

void RmlSocket::onTimer(int kind)
{
    switch (kind) {
    case kRmlJoinTimer:
        MCastLogPrintf(20, "JoinLeaf timeout\n");
        ++stats_.connectTimeouts;
        changeState(kRmlClosed);
        break;
    case kRmlTimeWaitTimer:
        MCastLogPrintf(20, "TimeWait timeout\n");
        for (RmlClient& c : clients_.clients)
            if (c.state == kRmlTimeWait)
                c.state = kRmlDone;
        changeState(kRmlDone);
        break;
    case kRmlCloseTimer:
        MCastLogPrintf(20, "Close timeout\n");
        ++stats_.abruptCloses;
        closing_ = false;
        changeState(kRmlAborted);
        break;
    case kRmlRetransmitTimer:
        MCastLogPrintf(20, "Retransmit timeout\n");
        ++stats_.retransmitsOnTimeout;
        ++retransmits_;
        retransStart_ = now();
        if (static_cast<int>(retransmits_) < kMaxRetransmits) {
            sndNxt_ = sndUna_;
            slowStart();
            if (abandoned_ > 4) {
                srtt_ *= 2;
                rto_ = static_cast<std::uint32_t>(
                    std::min<std::int64_t>(std::max<std::int64_t>((srtt_ >> 3) + rttvar_, minRto_), kMaxPeriod));
                MCastLogPrintf(10, "Retransmit timeout %lu = %lu + 4 * %lu\n", static_cast<unsigned long>(rto_),
                               static_cast<unsigned long>(srtt_ >> 3), static_cast<unsigned long>(rttvar_ >> 2));
            }
        } else {
            ++stats_.noResponseTimeouts;
            if (isRoot()) {
                clients_.tokenLeaf = 0;
            } else {
                sendReset();
                changeState(kRmlAborted);
            }
        }
        break;
    case kRmlAcceptTimer:
        MCastLogPrintf(20, "Accept timeout\n");
        ++stats_.acceptTimeouts;
        changeState(kRmlListen);
        break;
    case kRmlTokenOfferTimer:
        if (RmlClient* c = clients_.find(clients_.offered)) {
            ++stats_.tokenSwitchRetries;
            ++retransmits_;
            if (static_cast<int>(retransmits_) < kMaxRetransmits) {
                offerToken(*c);
            } else {
                ++stats_.tokenSwitchFailures;
                clients_.offered = 0;
                resetClient(*c, sndNxt_);
            }
        } else {
            clients_.offered = 0;
        }
        break;
    case kRmlZeroWindowTimer:
        MCastLogPrintf(20, "Zero Window timeout\n");
        ++stats_.zeroWindowProbes;
        ++retransmits_;
        probe_ = true;
        resend_ = true;
        resendPoint_ = sndNxt_;
        zeroStart_ = now();
        output();
        break;
    case kRmlAckTimer:
        MCastLogPrintf(10, "Acknowledgement timeout\n");
        ackNow_ = true;
        sendAcknowledgement();
        break;
    default:
        break;
    }
}

bool RmlSocket::wait(long limitMs)
{
    if (state == kRmlReset) {
        rmlLogFailure("rml_wait", "connection reset", WSAECONNRESET);
        return false;
    }
    if (state == kRmlAborted) {
        rmlLogFailure("rml_wait", "connection aborted", WSAECONNABORTED);
        return false;
    }
    if (isRoot() && clients_.tokenLeaf == 0 && clients_.offered == 0 &&
        (state == kRmlSynSent || (state >= kRmlEstablished && state <= kRmlTimeWait))) {
        chooseTokenLeaf();
        if (state == kRmlAborted) {
            rmlLogFailure("rml_wait", "connection aborted", WSAECONNABORTED);
            return false;
        }
    }
    const std::uint32_t start = now();
    for (;;) {
        if (!rmlCallBlockingHook())
            return false;
        DWORD pass = 1000;
        if (limitMs >= 0)
            pass = std::min<DWORD>(pass, static_cast<DWORD>(limitMs) - std::min<DWORD>(now() - start, limitMs));
        progress_ = false;
        const int result = waitOne(pass);
        if (result == -2)
            return false;
        if (result == -1) {
            while (readable_ && !progress_) {
                if (!receiveOne())
                    return false;
                if (writable_ && ackDue()) {
                    if (!output() || !sendAcknowledgement())
                        return false;
                }
            }
            if (writable_ || progress_) {
                if (!output())
                    return false;
                if (ackDue() && !sendAcknowledgement())
                    return false;
            }
            return true;
        }
        if (result != kRmlNoTimer) {
            onTimer(result);
            return true;
        }
        if (limitMs >= 0 && now() - start >= static_cast<DWORD>(limitMs))
            return true;
    }
}

bool RmlSocket::send(const std::uint8_t* data, std::size_t length, std::size_t& taken)
{
    pending_ = data;
    pendingLength_ = length;
    queuePending();
    while (pendingLength_ > 0) {
        if (!blocking) {
            taken = length - pendingLength_;
            pendingLength_ = 0;
            pending_ = nullptr;
            if (taken == 0) {
                sendBlocked_ = true;
                rmlSetLastError(WSAEWOULDBLOCK);
                return false;
            }
            return true;
        }
        if (!wait(-1)) {
            pendingLength_ = 0;
            pending_ = nullptr;
            return false;
        }
        queuePending();
    }
    taken = length;
    pending_ = nullptr;
    // Let what fits go out at once.
    if (writable_)
        output();
    return true;
}

int RmlSocket::receive(std::uint8_t* buffer, std::size_t room, long limitMs)
{
    callerBuffer_ = buffer;
    callerRoom_ = room;
    callerCopied_ = 0;
    deliver();
    const std::uint32_t start = now();
    const auto ended = [&] { return peerEnd_ && readSeq_ + 1 >= peerEndPos_ && rcvNxt_ == peerEndPos_; };
    while (callerCopied_ == 0 && !ended()) {
        if (!blocking) {
            callerBuffer_ = nullptr;
            recordedEvents &= ~FD_READ;
            rearm(FD_READ);
            rmlSetLastError(WSAEWOULDBLOCK);
            return -1;
        }
        long rest = -1;
        if (limitMs >= 0) {
            const long passed = static_cast<long>(now() - start);
            if (passed >= limitMs)
                break;
            rest = limitMs - passed;
        }
        if (!wait(rest)) {
            callerBuffer_ = nullptr;
            return -1;
        }
        deliver();
    }
    callerBuffer_ = nullptr;
    rearm(FD_READ);
    if (bufferedBytes() == 0)
        recordedEvents &= ~FD_READ;
    else
        signal(FD_READ);
    if (writable_ && ackDue())
        sendAcknowledgement();
    return static_cast<int>(callerCopied_);
}

bool RmlSocket::shutdown(int how)
{
    if (isRoot() && state == kRmlListen && !clients_.clients.empty())
        startSession();
    if (how == 0 || how == 2) {
        receiveShut_ = true;
        if (bufferedBytes() > 0 && !isRoot()) {
            sendReset();
        }
    }
    if ((how == 1 || how == 2) && !endRequested_) {
        static const std::uint8_t kEnd = 'Z';
        std::size_t taken = 0;
        const bool wasBlocking = blocking;
        blocking = true;
        // The segment that carries the marker has FIN.
        endRequested_ = true;
        const bool queued = send(&kEnd, 1, taken);
        blocking = wasBlocking;
        if (!queued)
            return false;
    }
    return true;
}

int RmlSocket::close(long limitMs)
{
    if (closeLimitMs != 0) {
        if (isRoot()) {
            clients_.pending.clear();
            if (state == kRmlListen) {
                if (clients_.clients.empty())
                    changeState(kRmlClosed);
                else
                    startSession();
            }
        }
        if (state != kRmlClosed && state < kRmlDone) {
            if (!shutdown(2) && state < kRmlDone)
                return -1;
        }
        closing_ = true;
        closeStart_ = now();
        const std::uint32_t start = now();
        while (state != kRmlClosed && state < kRmlDone) {
            long rest = -1;
            if (limitMs >= 0) {
                const long passed = static_cast<long>(now() - start);
                if (passed >= limitMs)
                    return 1;
                rest = limitMs - passed;
            }
            if (!wait(rest) && state != kRmlClosed && state < kRmlDone)
                break;
        }
    } else if (isRoot()) {
        for (RmlClient& c : clients_.clients)
            if (c.state >= kRmlListen && c.state <= kRmlTimeWait)
                resetClient(c, sndNxt_);
    } else if (state >= kRmlListen && state <= kRmlTimeWait && state != kRmlSynSent) {
        sendReset();
    }
    const struct {
        const char* name;
        unsigned long value;
    } counters[] = {
        {"Retransmits on Request", stats_.retransmitsOnRequest},
        {"Retransmits on Timeout", stats_.retransmitsOnTimeout},
        {"Packets Missing/Out of Order", stats_.packetsMissing},
        {"Zero Window Probes", stats_.zeroWindowProbes},
        {"No Response Timeouts", stats_.noResponseTimeouts},
        {"Dropped Clients", stats_.droppedClients},
        {"Lagging Clients", stats_.laggingClients},
        {"Token Switches", stats_.tokenSwitches},
        {"Token Switch Retries", stats_.tokenSwitchRetries},
        {"Token Switch Failures", stats_.tokenSwitchFailures},
        {"Connect Timeouts", stats_.connectTimeouts},
        {"Accept Timeouts", stats_.acceptTimeouts},
        {"Abrupt Closes", stats_.abruptCloses},
    };
    MCastLogPrintf(40, "\n\nRML Statistics\n\n");
    for (const auto& c : counters)
        if (c.value != 0)
            MCastLogPrintf(40, "%30s: %10lu\n", c.name, c.value);
    MCastLogPrintf(40, "\nEnd RML Statistics\n\n");
    return 0;
}

bool RmlSocket::setThrottle(std::uint32_t megabytesPerMinute)
{
    throttle_.setRate(megabytesPerMinute);
    return true;
}

void RmlSocket::listen(int backlog)
{
    const std::size_t limit = static_cast<std::size_t>(std::max(0, backlog));
    while (clients_.pending.size() > limit)
        clients_.pending.pop_back();
    clients_.backlog = limit;
    changeState(kRmlListen);
}

void RmlSocket::startSession()
{
    if (state != kRmlListen)
        return;
    clients_.pending.clear();
    changeState(kRmlEstablished);
    followClients();
}

bool RmlSocket::setMulticastTtl(int ttl)
{
    if (Winsock::setsockopt(udp_, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl), sizeof ttl) != 0) {
        rmlLogCallFailure("RmlSocket.cpp(ttl)", "ws2SetMulticastTTL", WSAGetLastError());
        return false;
    }
    return true;
}

void RmlSocket::signalClient(RmlClient& c, long events)
{
    const long fire = events & c.armedEvents;
    if (fire == 0)
        return;
    c.recordedEvents |= fire;
    c.armedEvents &= ~fire;
    if ((c.recordedEvents & c.selectedEvents) != 0 && c.event != WSA_INVALID_EVENT)
        WSASetEvent(c.event);
}

bool RmlSocket::ownsEvent(WSAEVENT event) const
{
    if (event == WSA_INVALID_EVENT)
        return false;
    if (selectedEvent == event)
        return true;
    return std::any_of(clients_.clients.begin(), clients_.clients.end(),
                       [&](const RmlClient& c) { return c.event == event; });
}

void RmlSocket::changeClientState(RmlClient& c, int to)
{
    if (c.state == to)
        return;
    MCastLogPrintf(20, "ConnectionState was %d, now %d\n", c.state, to);
    c.state = to;
    if (to == kRmlClosed || to == kRmlAborted || to == kRmlReset) {
        if ((state <= kRmlListen || state == kRmlSynReceived) && !c.dropped) {
            c.dropped = true;
            ++clients_.droppedCount;
        }
        clients_.destinationsChanged = true;
        if (clients_.tokenLeaf == c.handle)
            clients_.tokenLeaf = 0;
        if (clients_.offered == c.handle)
            clients_.offered = 0;
        if (to != kRmlClosed)
            signalClient(c, FD_CLOSE);
        clients_.electSlowest();
    } else if (to >= kRmlCloseWait && to <= kRmlDone && (!c.endWithData || (peerEnd_ && readSeq_ == peerEndPos_))) {
        signalClient(c, FD_CLOSE);
    }
    if (clients_.slowest == c.handle)
        clients_.electSlowest();
    followClients();
}

void RmlSocket::updateClientStates(RmlClient& c)
{
    const bool peerComplete = c.endReceived && (!c.endWithData || seqLessEqual(c.endPosition, rcvNxt_));
    for (bool changed = true; changed;) {
        const int before = c.state;
        int to = before;
        switch (before) {
        case kRmlEstablished:
            to = endSent_ ? kRmlFinWait1 : peerComplete ? kRmlCloseWait : before;
            break;
        case kRmlFinWait1:
            to = c.ownEndAcked ? kRmlFinWait2 : peerComplete ? kRmlClosing : before;
            break;
        case kRmlFinWait2:
            to = peerComplete ? kRmlTimeWait : before;
            break;
        case kRmlCloseWait:
            to = endSent_ ? kRmlLastAck : before;
            break;
        case kRmlClosing:
            to = c.ownEndAcked ? kRmlTimeWait : before;
            break;
        case kRmlLastAck:
            to = c.ownEndAcked ? kRmlDone : before;
            break;
        default:
            break;
        }
        if (to != before)
            changeClientState(c, to);
        changed = c.state != before;
    }
}

void RmlSocket::followClients()
{
    if (!isRoot() || state < kRmlEstablished || state > kRmlLastAck)
        return;
    bool allEnded = true, allAcked = true, someClosing = false;
    for (const RmlClient& c : clients_.clients) {
        if (!c.live())
            continue;
        allEnded = allEnded && c.state >= kRmlCloseWait && c.state <= kRmlDone;
        allAcked = allAcked && c.ownEndAcked;
        someClosing = someClosing || c.state == kRmlFinWait1 || c.state == kRmlFinWait2 || c.state == kRmlClosing ||
                      c.state == kRmlTimeWait;
    }
    int next;
    if (!endSent_) {
        next = allEnded ? kRmlCloseWait : kRmlEstablished;
    } else if (allAcked) {
        next = allEnded ? (someClosing ? kRmlTimeWait : kRmlDone) : kRmlFinWait2;
    } else {
        next = allEnded ? (someClosing ? kRmlClosing : kRmlLastAck) : kRmlFinWait1;
        // The retransmission timer runs for the end some leaf still lacks.
        if (sndUna_ == sndNxt_ && sndUna_ == highSent_)
            --sndUna_;
    }
    changeState(next);
}

void RmlSocket::resetClient(RmlClient& c, std::uint32_t seq)
{
    RmlHeader reset;
    reset.seq = seq;
    reset.ack = rcvNxt_;
    reset.flags = kRmlRst | kRmlAck;
    sendControlTo(reset, nullptr, 0, c.address);
    changeClientState(c, kRmlAborted);
}

void RmlSocket::offerToken(RmlClient& c)
{
    if (!c.live()) {
        if (clients_.offered == c.handle)
            clients_.offered = 0;
        return;
    }
    sendControlTo(headerNow(kRmlTak | kRmlAck), nullptr, 0, c.address);
    offerStart_ = now();
    if (clients_.offered != c.handle) {
        clients_.offered = c.handle;
        retransmits_ = 0;
        slowStart();
        srtt_ = 0;
        rto_ = 1000;
    }
}

void RmlSocket::releaseToken(RmlClient& c)
{
    sendControlTo(headerNow(kRmlRel | kRmlAck), nullptr, 0, c.address);
    if (clients_.tokenLeaf == c.handle) {
        clients_.tokenLeaf = 0;
        // No new data until a token leaf reports.
        peerWin_ = sndNxt_ - sndUna_;
    }
}

void RmlSocket::lagging(RmlClient* c, std::uint32_t ack)
{
    if (c == nullptr)
        return;
    if (seqLess(ack, oldestRetained_)) {
        resetClient(*c, ack);
        if (!c->dropped) {
            c->dropped = true;
            ++clients_.droppedCount;
        }
        ++stats_.droppedClients;
        clients_.electSlowest();
        return;
    }
    if (clients_.offered != 0)
        return;
    if (RmlClient* holder = clients_.find(clients_.tokenLeaf))
        releaseToken(*holder);
    offerToken(*c);
}

void RmlSocket::chooseTokenLeaf()
{
    if (!clients_.tokenCycle)
        for (RmlClient& c : clients_.clients)
            c.heldToken = false;
    std::vector<RmlClient*> candidates;
    for (RmlClient& c : clients_.clients)
        if (c.live() && !c.heldToken)
            candidates.push_back(&c);
    clients_.tokenCycle = true;
    if (candidates.empty()) {
        changeState(kRmlAborted);
        return;
    }
    static std::uint32_t seed = GetTickCount() | 1u;
    seed = seed * 1103515245u + 12345u;
    offerToken(*candidates[(seed >> 16) % candidates.size()]);
}

void RmlSocket::tokenRulesRoot(const RmlHeader& h, RmlClient& c)
{
    if (h.has(kRmlSak)) {
        if (seqLess(c.acked, h.ack)) {
            c.acked = h.ack;
            if (clients_.slowest == c.handle)
                clients_.electSlowest();
        }
    }
    if (h.has(kRmlTok)) {
        if (c.handle == clients_.offered) {
            if (seqLess(h.ack, oldestRetained_)) {
                clients_.offered = 0;
                rejectTo(h, c.address, &c);
                if (!c.dropped) {
                    c.dropped = true;
                    ++clients_.droppedCount;
                }
                ++stats_.droppedClients;
                return;
            }
            if (seqLessEqual(h.ack, highSent_)) {
                if (seqLess(h.ack, sndUna_)) {
                    sndUna_ = sndNxt_ = h.ack;
                    peerWin_ = h.win;
                    winSeq_ = h.seq;
                    winAck_ = h.ack;
                    resend_ = false;
                }
                clients_.tokenLeaf = c.handle;
                clients_.offered = 0;
                c.heldToken = true;
                ++stats_.tokenSwitches;
                c.acked = h.ack;
                clients_.electSlowest();
            }
        } else if (c.handle != clients_.tokenLeaf) {
            releaseToken(c);
        }
    } else if (c.handle == clients_.tokenLeaf) {
        // The token leaf lost the token: offer it again.
        clients_.tokenLeaf = 0;
        offerToken(c);
    }
}

void RmlSocket::dispatchRoot(const RmlHeader& h, const std::uint8_t* payload, std::size_t length,
                             const SOCKADDR_IN& from)
{
    RmlClient* c = clients_.findAddress(from);
    int applies = kRmlClosed;
    if (c != nullptr)
        applies = c->state;
    else if (state == kRmlListen || state == kRmlAborted || state == kRmlReset)
        applies = state;
    else if (state == kRmlSynReceived)
        applies = sameAddress(from, joiner_) ? kRmlSynReceived : kRmlListen;
    switch (applies) {
    case kRmlListen:
        if (h.has(kRmlRst))
            return;
        if (h.has(kRmlAck)) {
            rejectTo(h, from, nullptr);
        } else if (h.has(kRmlSyn)) {
            if (h.seq != 0) {
                rejectTo(h, from, nullptr);
            } else if (clients_.pending.size() < clients_.backlog) {
                RmlPendingJoin request;
                request.from = from;
                request.payload.assign(payload, payload + std::min(length, kRmlPendingPayloadMax));
                clients_.pending.push_back(std::move(request));
                signal(FD_ACCEPT);
            }
        }
        return;
    case kRmlClosed:
    case kRmlAborted:
    case kRmlReset:
        if (!h.has(kRmlRst))
            rejectTo(h, from, c);
        return;
    case kRmlSynReceived:
        if (seqLessEqual(1, h.seq) && seqLessEqual(h.seq, rcvWnd_)) {
            if (h.has(kRmlRst)) {
                changeState(kRmlListen);
            } else if (h.has(kRmlSyn)) {
                rejectTo(h, from, nullptr);
                changeState(kRmlListen);
            } else if (h.has(kRmlAck)) {
                if (h.ack == 1 && length >= 4) {
                    std::memcpy(joinerCompletion_, payload, 4);
                    joinerTok_ = h.has(kRmlTok);
                    joinerWin_ = h.win;
                    changeState(kRmlEstablished);
                    // The leaf's next datagrams wait for its client record.
                    progress_ = true;
                } else {
                    rejectTo(h, from, nullptr);
                    changeState(kRmlListen);
                }
            }
        } else if (!h.has(kRmlRst)) {
            sendControlTo(headerNow(kRmlAck), nullptr, 0, from);
        }
        return;
    default:
        break;
    }
    if (c == nullptr || applies < kRmlEstablished || applies > kRmlTimeWait)
        return;
    if (state == kRmlTimeWait)
        timeWaitStart_ = now();
    if (!h.has(kRmlRst))
        tokenRulesRoot(h, *c);
    if (c->state == kRmlAborted)
        return;
    if (beyondWindow(h, length))
        return;
    if (h.has(kRmlRst)) {
        changeClientState(*c, kRmlReset);
        return;
    }
    if (h.has(kRmlSyn)) {
        if (h.seq != 0)
            rejectTo(h, from, c);
        else
            ackNow_ = true;
        return;
    }
    if (!h.has(kRmlAck))
        return;
    if (seqLess(highSent_, h.ack)) {
        ackNow_ = true;
        return;
    }
    const bool mayTake = c->handle == clients_.tokenLeaf && h.has(kRmlTok);
    if (h.has(kRmlFin)) {
        const std::uint32_t end = h.seq + static_cast<std::uint32_t>(length);
        if (c->endReceived && end != c->endPosition) {
            rejectTo(h, from, c);
            return;
        }
        c->endReceived = true;
        c->endPosition = end;
        c->endWithData = mayTake;
        if (mayTake) {
            peerEnd_ = true;
            peerEndPos_ = end;
        }
    }
    sender_ = c;
    processAcknowledgement(h, length, c);
    if (endSent_ && h.ack == highSent_)
        c->ownEndAcked = true;
    if (mayTake && c->state >= kRmlEstablished && c->state <= kRmlFinWait2)
        takePayload(h, payload, length);
    sender_ = nullptr;
    updateClientStates(*c);
    followClients();
}

void RmlSocket::makeMulticastInterfaces()
{
    if (clients_.interfacesMade)
        return;
    clients_.interfacesMade = true;
    for (DWORD address : rmlLocalAddresses()) {
        if (clients_.interfaces.size() >= kRmlMulticastInterfacesMax)
            break;
        if (Winsock::setsockopt(udp_, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&address),
                                sizeof address) == 0)
            clients_.interfaces.push_back(address);
        else
            rmlLogCallFailure("RmlSocket.cpp(accept)", "ws2SetMulticastInterface", WSAGetLastError(), kRmlCleanupLevel);
    }
}

bool RmlSocket::answerJoin(RmlPendingJoin& request, int mode)
{
    std::uint8_t answer[kRmlJoinAnswerSize] = {};
    const auto storeAddress = [](std::uint8_t* out, const SOCKADDR_IN& a) {
        Core::storeLittleEndian16(out, AF_INET);
        std::memcpy(out + 2, &a.sin_port, 2);
        std::memcpy(out + 4, &a.sin_addr, 4);
    };
    storeAddress(answer, sessionAddress);
    storeAddress(answer + 16, request.from);
    Core::storeBigEndian32(answer + 36, static_cast<std::uint32_t>(sendRing_.size() / 2));
    answer[40] = static_cast<std::uint8_t>(mode);
    RmlHeader h;
    h.seq = 0;
    h.ack = 1;
    h.win = ringSize_;
    h.flags = kRmlSyn | kRmlAck;
    if (clients_.tokenLeaf == 0)
        h.flags |= kRmlTak;
    if (mode == kRmlModeMulticast) {
        makeMulticastInterfaces();
        if (clients_.interfaces.size() > 1) {
            SOCKADDR_IN routed{};
            DWORD returned = 0;
            if (WSAIoctl(udp_, SIO_ROUTING_INTERFACE_QUERY, &request.from, sizeof request.from, &routed, sizeof routed,
                         &returned, nullptr, nullptr) == 0) {
                MCastLogPrintf(20, "Determined multicast interface via IOCTL %s\n",
                               rmlAddressText(routed, false).c_str());
                std::memcpy(answer + 32, &routed.sin_addr, 4);
            } else {
                rmlLogCallFailure("RmlSocket.cpp(accept)", "WSAIoctl(SIO_ROUTING_INTERFACE_QUERY)", WSAGetLastError());
                SOCKADDR_IN group{};
                group.sin_family = AF_INET;
                group.sin_port = request.from.sin_port;
                group.sin_addr = Winsock::inet_addr(kJoinAnswerGroup);
                for (DWORD interfaceAddress : clients_.interfaces) {
                    Winsock::setsockopt(udp_, IPPROTO_IP, IP_MULTICAST_IF,
                                        reinterpret_cast<const char*>(&interfaceAddress), sizeof interfaceAddress);
                    std::memcpy(answer + 32, &interfaceAddress, 4);
                    if (!sendControlTo(h, answer, sizeof answer, group))
                        return false;
                    SOCKADDR_IN via{};
                    via.sin_addr = interfaceAddress;
                    MCastLogPrintf(20, "Sent second packet multicast via %s\n", rmlAddressText(via, false).c_str());
                }
                return true;
            }
        }
    }
    if (!sendControlTo(h, answer, sizeof answer, request.from))
        return false;
    MCastLogPrintf(20, "Sent second packet unicast\n");
    return true;
}

int RmlSocket::accept(RmlAcceptCondition condition, DWORD_PTR conditionData, SOCKET handle, SOCKADDR_IN* address,
                      int* length)
{
    for (;;) {
        while (!clients_.pending.empty()) {
            if (condition != nullptr) {
                std::vector<std::uint8_t> data = rmlCallerData(clients_.pending.back().payload);
                WSABUF callerData{static_cast<ULONG>(data.size()), reinterpret_cast<char*>(data.data())};
                const int verdict =
                    condition(nullptr, &callerData, nullptr, nullptr, nullptr, nullptr, nullptr, conditionData);
                if (verdict == kRmlConditionReject) {
                    RmlHeader refusal;
                    refusal.ack = 1;
                    refusal.flags = kRmlSyn | kRmlAck | kRmlRst;
                    sendControlTo(refusal, nullptr, 0, clients_.pending.back().from);
                    clients_.pending.pop_back();
                    rmlLogFailure("RMLAccept", "connection refused", WSAECONNREFUSED);
                    return WSAECONNREFUSED;
                }
                if (verdict == kRmlConditionDefer) {
                    rmlLogFailure("RMLAccept", "connection deferred", WSATRY_AGAIN);
                    return WSATRY_AGAIN;
                }
            }
            RmlPendingJoin request = std::move(clients_.pending.back());
            clients_.pending.pop_back();
            const int mode = forcedMode >= 0 ? forcedMode : rmlRequestedMode(request.payload);
            if (mode == kRmlModeBroadcast) {
                MCastLogPrintf(20, "Setting UDP Socket to allow broadcasts\n");
                const int on = 1;
                if (Winsock::setsockopt(udp_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
                                        sizeof on) != 0) {
                    rmlLogCallFailure("RmlSocket.cpp(accept)", "tv_setsockopt", WSAGetLastError());
                    return rmlLastError();
                }
            }
            MCastLogPrintf(20, "Telling client (%s) to use %s data transfer mode\n",
                           rmlAddressText(request.from, false).c_str(), rmlTransferModeName(mode));
            joiner_ = request.from;
            joinerTok_ = false;
            if (!answerJoin(request, mode))
                return rmlLastError();
            changeState(kRmlSynReceived);
            acceptStart_ = now();
            while (state == kRmlSynReceived) {
                if (!wait(-1) && state == kRmlSynReceived)
                    return rmlLastError();
            }
            if (state != kRmlEstablished) {
                changeState(kRmlListen);
                continue;
            }
            changeState(kRmlListen);
            RmlClient c;
            c.handle = handle;
            c.state = kRmlEstablished;
            c.address = request.from;
            c.mode = mode;
            c.destination.mode = mode;
            if (mode == kRmlModeMulticast) {
                c.destination.address = sessionAddress;
                std::memcpy(&c.destination.interfaceAddress, joinerCompletion_, 4);
            } else if (mode == kRmlModeBroadcast) {
                c.destination.address = request.from;
                c.destination.address.sin_addr = rmlBroadcastAddress(request.payload, request.from.sin_addr);
            } else {
                c.destination.address = request.from;
            }
            if (clients_.tokenLeaf == 0 && joinerTok_) {
                clients_.tokenLeaf = handle;
                c.heldToken = true;
                peerWin_ = joinerWin_;
                winSeq_ = 1;
                winAck_ = 1;
            }
            clients_.clients.push_back(c);
            clients_.destinationsChanged = true;
            clients_.electSlowest();
            if (address != nullptr && length != nullptr && *length >= static_cast<int>(sizeof *address)) {
                *address = request.from;
                *length = sizeof *address;
            }
            if (clients_.clients.size() == 1)
                signal(FD_WRITE);
            if (!clients_.pending.empty())
                signal(FD_ACCEPT);
            return 0;
        }
        if (!blocking) {
            rearm(FD_ACCEPT);
            rmlSetLastError(WSAEWOULDBLOCK);
            return WSAEWOULDBLOCK;
        }
        if (!wait(-1))
            return rmlLastError();
    }
}

} // namespace Tovra
