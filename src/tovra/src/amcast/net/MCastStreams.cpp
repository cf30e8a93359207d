#include "tovra/src/amcast/net/MCastStreams.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"
#include "Platform/Event.h"
#include "Platform/Handle.h"
#include "Platform/MemoryStatus.h"
#include "tovra/src/amcast/net/ClientList.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace Tovra {

namespace {

constexpr std::uint32_t kErrorCancelledCode = 2;
constexpr std::uint32_t kErrorTooSlow = 141;
constexpr std::uint32_t kErrorNetworkCode = 142;
constexpr std::uint32_t kErrorReadTimeout = 143;
constexpr std::uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr std::size_t kDataDatagram = kNetPktHeaderSize + kNetPktDataCapacity;
// Datagrams taken from the socket at most per poll of the feedback.
constexpr int kFeedbackPerPass = 512;
// How long a resent packet is taken to be on its way: requests for it meanwhile
// were sent before it came (microseconds).
constexpr std::uint64_t kResendGrace = 100000;
// How often the master asks the clients where they stand, at most.
constexpr std::uint64_t kAskEvery = 20000;
// Packets resent after a client's first gap when nothing new is sent.
constexpr std::uint32_t kResendStretch = 1024;
// How far a client may fall behind the newest packet before new data waits
// (at most the history).
constexpr std::uint32_t kHoldLag = 8192;

// The highest number a repair request's client has seen (after the
// master's NodeId in its payload).
std::uint32_t highestSeen(const NetPkt& request)
{
    const std::uint8_t* p = request.payload() + 6;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int64_t memoryFactor()
{
    static const std::int64_t x = [] {
        MEMORYSTATUS status{};
        status.dwLength = sizeof status;
        GlobalMemoryStatus(&status);
        std::uint64_t available = status.dwAvailPhys;
        if (available == static_cast<std::uint64_t>(static_cast<SIZE_T>(-1)))
            available = 0x80000000u;
        return static_cast<std::int64_t>(available / 4500) - 4000;
    }();
    return x;
}

// The sending step of both ends: wait until writable (the answer is not
// acted on), then the whole datagram.
void sendThrough(IPSocket* socket, const NetPkt& packet)
{
    socket->waitReady(10, 0, true);
    socket->send(packet.buffer(), packet.length());
}

} // namespace

std::uint32_t readWindowSize()
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(memoryFactor(), 100, 10000));
}

std::uint32_t historySize()
{
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(memoryFactor(), 1000, 50000));
}

// ---- the master's end ----

MCastWriteStream::MCastWriteStream(std::uint32_t history)
    : historyLimit_(history), pool_(kNetPktBufferSize, history + 2), lastSpeedUp_(std::time(nullptr))
{
}

MCastWriteStream::~MCastWriteStream()
{
    for (const NetPkt& p : history_)
        giveBack(p);
    history_.clear();
    giveBack(current_);
    current_.replaceBuffer(nullptr);
}

std::uint8_t* MCastWriteStream::takeBuffer()
{
    auto* buffer = static_cast<std::uint8_t*>(pool_.allocate());
    if (buffer != nullptr)
        return buffer;
    // The pool is empty: a buffer of the packet's own.
    buffer = new std::uint8_t[kNetPktBufferSize]();
    extras_.insert(buffer);
    return buffer;
}

void MCastWriteStream::giveBack(const NetPkt& packet)
{
    std::uint8_t* buffer = packet.buffer();
    if (buffer == nullptr)
        return;
    if (extras_.erase(buffer) != 0)
        delete[] buffer;
    else
        pool_.free(buffer);
}

void MCastWriteStream::newCurrent()
{
    std::uint8_t* buffer = takeBuffer();
    current_ = NetPkt();
    current_.build(kPktData, sequence_, buffer, static_cast<std::uint16_t>(kNetPktDataCapacity));
}

void MCastWriteStream::setSocket(IPSocket* socket)
{
    socket_ = socket;
    newCurrent();
}

void MCastWriteStream::sendPacket(const NetPkt& packet)
{
    sendThrough(socket_, packet);
}

std::size_t MCastWriteStream::write(const std::uint8_t* bytes, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        hasData_ = true;
        const std::size_t n = current_.append(bytes + done, length - done);
        done += n;
        if (done < length || smallPackets_)
            flush();
    }
    if (fixedSpeed_ == 0 && adaptiveSpeed_ < ceiling_ && std::time(nullptr) - lastSpeedUp_ >= 1) {
        ++adaptiveSpeed_;
        socket_->setSpeed(adaptiveSpeed_);
        lastSpeedUp_ = std::time(nullptr);
    }
    return length;
}

void MCastWriteStream::flush()
{
    if (!hasData_)
        return;
    // The next number would be the end marker's: the stream cannot go on.
    if (sequence_ + 1 == kEndMarker)
        throw AError(kErrorNetworkCode, "MCastStreams.cpp", __LINE__, "multicast stream too long");
    if (!history_.empty())
        guardHistory();
    sendPacket(current_);
    lastSentAt_ = clock_.now();
    hasData_ = false;
    if (history_.size() > historyLimit_) {
        giveBack(history_.front());
        history_.pop_front();
        resentAt_.pop_front();
    }
    history_.push_back(current_);
    resentAt_.push_back(0);
    ++sequence_;
    newCurrent();
    processFeedback();
}

// Before a packet is sent: once a client is known to be half the allowed
// lag behind (at most the history), an end marker asks every client where
// it stands (each answers with the first packet it misses; one that never
// asked counts as holding nothing). While a client is the whole lag behind,
// nothing new goes out: its repairs are served and it is asked again, so
// that no client falls out of the history. One that does not answer for a
// while is gone or too slow: it is dropped, and the others go on.
void MCastWriteStream::guardHistory()
{
    const std::uint64_t now = clock_.now();
    if (now - listedAt_ >= kAskEvery) {
        listedAt_ = now;
        const std::vector<NodeId> listed = ClientList::instance().entries();
        std::erase_if(gaps_, [&](const auto& entry) {
            return std::find(listed.begin(), listed.end(), entry.first) == listed.end();
        });
        for (const NodeId& id : listed)
            if (auto [entry, fresh] = gaps_.try_emplace(id); fresh)
                entry->second.heardAt = now;
    }
    const auto lowest = std::min_element(gaps_.begin(), gaps_.end(), [](const auto& a, const auto& b) {
        return a.second.from < b.second.from;
    });
    if (lowest == gaps_.end() || sequence_ - lowest->second.from < holdLag() / 2)
        return;
    askPositions(now);
    if (sequence_ - lowest->second.from >= holdLag())
        holdForLagging();
}

std::uint32_t MCastWriteStream::holdLag() const
{
    return std::min(historyLimit_, kHoldLag);
}

void MCastWriteStream::askPositions(std::uint64_t now)
{
    if (now - askedAt_ < kAskEvery)
        return;
    NetPkt ask(kPktData, kEndMarker, nullptr, 0);
    sendPacket(ask);
    askedAt_ = now;
}

void MCastWriteStream::holdForLagging()
{
    const std::uint64_t silence = std::clamp<std::uint64_t>(timeLimit_ / 2, 1, 10) * 1000000;
    for (;;) {
        if (history_.empty())
            return;
        // Held until the slowest is back within half the lag: new data
        // then goes out in runs, not a packet per hold.
        const auto lagging = std::find_if(gaps_.begin(), gaps_.end(), [&](const auto& entry) {
            return sequence_ - entry.second.from >= holdLag() / 2;
        });
        if (lagging == gaps_.end()) {
            holding_ = false;
            return;
        }
        holding_ = true;
        const std::uint64_t now = clock_.now();
        if (now - lagging->second.heardAt >= silence) {
            dropClient(lagging->first);
            holding_ = false;
            continue;
        }
        askPositions(now);
        socket_->waitReady(0, 1000, false);
        processFeedback();
    }
}

// A kind 3 packet tells the client it is dropped; it is off the list.
void MCastWriteStream::dropClient(const NodeId& client)
{
    NetPkt dropped(kPktClientDropped, 0, nullptr, 6);
    dropped.append(client.bytes.data(), 6);
    sendPacket(dropped);
    ClientList::instance().remove(client);
    gaps_.erase(client);
}

// One datagram of feedback, if one is waiting: repair requests add what
// they show missing, leaving clients are taken off the list. False when
// none waited.
bool MCastWriteStream::takeFeedback(std::uint8_t* buffer)
{
    if (!socket_->waitReady(0, 0, false))
        return false;
    const std::size_t got = socket_->receive(buffer, kDataDatagram);
    if (got == 0)
        return false;
    NetPkt packet;
    if (!packet.parseReceived(buffer, got))
        return true;
    if (packet.kind() == kPktRepairRequest)
        takeRepairRequest(packet);
    else if (packet.kind() == kPktLeaving) {
        ClientList::instance().remove(packet.sender());
        gaps_.erase(packet.sender());
    }
    return true;
}

// Whether the packet was resent so lately that its copy is still on the
// way: requests for it meanwhile were sent before it came.
bool MCastWriteStream::resentLately(std::uint32_t number, std::uint64_t now) const
{
    const std::uint64_t at = resentAt_[number - history_.front().value()];
    return at != 0 && now - at < kResendGrace;
}

void MCastWriteStream::takeRepairRequest(const NetPkt& packet)
{
    // Only a connected client asking this master is served: a stranger's
    // request would have the history sent again.
    if (history_.empty() || packet.payloadLength() < 10 || NodeId(packet.payload()) != packetHeaderDefaults().own ||
        !ClientList::instance().contains(packet.sender()))
        return;
    const std::uint32_t oldest = history_.front().value();
    const std::uint32_t newest = history_.back().value();
    const std::uint32_t e = packet.value();
    const NodeId requester = packet.sender();
    if (e < oldest) {
        dropClient(requester);
        return;
    }
    const std::uint64_t now = clock_.now();
    auto [entry, fresh] = gaps_.try_emplace(requester);
    Gap& gap = entry->second;
    gap.heardAt = now;
    if (e > newest) {
        // It holds everything sent (its answer to an end marker).
        gap.from = newest + 1;
        gap.top = newest;
        return;
    }
    // It holds all before e and misses e itself (also a packet it showed
    // before that did not fit its window). Above the highest it had shown,
    // it misses all up to the one whose arrival made it ask. Once nothing
    // new was sent for a while, what it misses after e is not known (resent
    // packets may have been lost too).
    if (fresh)
        gap.top = e;
    gap.from = e;
    const bool quiet = holding_ || now - lastSentAt_ >= kResendGrace;
    const std::uint32_t seen = highestSeen(packet);
    // The answer to an ask while data flows: e is most likely on its way.
    if (!quiet && seen == e + 2 && askedAt_ != 0 && now - askedAt_ < kResendGrace) {
        if (e > 0 && e - 1 > gap.top)
            gap.top = e - 1;
        return;
    }
    due_.insert(e);
    if (quiet) {
        // A stretch after e at a time, as much as a client takes in at once;
        // the next when e has moved on, the same again once its copies would
        // have come.
        const bool again = e == gap.sweptFrom && now - gap.sweptAt >= kResendGrace;
        if (e != gap.sweptFrom || again) {
            const std::uint64_t reach = std::min<std::uint64_t>(std::uint64_t{e} + kResendStretch, newest);
            for (std::uint64_t n = again ? e + std::uint64_t{1} : std::max<std::uint64_t>(e + std::uint64_t{1}, gap.sweptTo);
                 n <= reach; ++n)
                due_.insert(due_.end(), static_cast<std::uint32_t>(n));
            gap.sweptFrom = e;
            gap.sweptTo = static_cast<std::uint32_t>(reach + 1);
            gap.sweptAt = now;
            gap.top = std::max<std::uint32_t>(gap.top, static_cast<std::uint32_t>(reach));
        }
    } else {
        const std::uint64_t end = std::min<std::uint64_t>(seen, newest + std::uint64_t{1});
        for (std::uint64_t n = std::max(e, gap.top) + std::uint64_t{1}; n < end; ++n)
            due_.insert(due_.end(), static_cast<std::uint32_t>(n));
        if (seen > gap.top && seen <= newest)
            gap.top = seen;
    }
    // Each lower number asked for in a pass slows the adaptive speed.
    if (fixedSpeed_ == 0 && e < passLowest_ && !resentLately(e, now)) {
        adaptiveSpeed_ = adaptiveSpeed_ > 1 ? adaptiveSpeed_ - 1 : 1;
        ceiling_ = std::max<std::uint32_t>(adaptiveSpeed_, 5);
    }
    passLowest_ = std::min(passLowest_, e);
}

void MCastWriteStream::processFeedback()
{
    static std::uint8_t buffer[kNetPktBufferSize];
    // Resent packets after which what waits is taken, so that a resend
    // does not leave the requests to pile up in the socket.
    constexpr int kResendsPerDrain = 32;
    // A flood of datagrams cannot hold the stream here.
    const auto drain = [&] {
        for (int n = 0; n < kFeedbackPerPass && takeFeedback(buffer); ++n) {
        }
    };
    passLowest_ = kEndMarker;
    drain();
    if (due_.empty())
        return;
    if (fixedSpeed_ == 0)
        socket_->setSpeed(adaptiveSpeed_);
    // Each number is looked at once: one whose copy is still on the way is
    // asked for again, if it is lost too, once that copy would have come.
    for (int sent = 0; !due_.empty() && !history_.empty();) {
        const std::uint32_t n = *due_.begin();
        due_.erase(due_.begin());
        const std::uint32_t oldest = history_.front().value();
        if (n < oldest || n > history_.back().value())
            continue;
        const std::uint64_t now = clock_.now();
        if (resentLately(n, now))
            continue;
        sendPacket(history_[n - oldest]);
        resentAt_[n - oldest] = std::max<std::uint64_t>(now, 1);
        if (++sent % kResendsPerDrain == 0)
            drain();
    }
}

void MCastWriteStream::sync()
{
    constexpr std::uint64_t kRequestEvery = 5000000;
    const std::time_t start = std::time(nullptr);
    const std::uint32_t limit = timeLimit_ / 2;
    std::set<NodeId> acknowledged;
    std::vector<std::uint8_t> own(kNetPktBufferSize);
    auto done = [&] { return acknowledged.size() >= ClientList::instance().size(); };
    if (done())
        return;
    for (std::uint64_t nextRequest = clock_.now();;) {
        if (clock_.now() >= nextRequest) {
            NetPkt request(kPktSyncRequest, sequence_, nullptr, 0);
            sendPacket(request);
            nextRequest = clock_.now() + kRequestEvery;
        }
        // A client known to miss packets is asked where it stands: it may
        // have nothing later coming to make it ask again.
        if (std::any_of(gaps_.begin(), gaps_.end(), [&](const auto& entry) { return entry.second.from < sequence_; }))
            askPositions(clock_.now());
        // Up to 1 ms, less when a datagram comes; everything that waits is
        // taken: a flood of datagrams that are not the session's would
        // else fill the queue and hide the clients' answers.
        socket_->waitReady(0, 1000, false);
        for (int taken = 0; taken < kFeedbackPerPass; ++taken) {
            const std::size_t got = socket_->receive(own.data(), kDataDatagram);
            if (got == 0)
                break;
            NetPkt packet;
            if (!packet.parseReceived(own.data(), got))
                continue;
            if (packet.kind() == kPktSyncAck && packet.value() == sequence_ && packet.payloadLength() >= 6) {
                // A stranger's acknowledgement does not end the wait for a client.
                if (ClientList::instance().contains(NodeId(packet.payload())))
                    acknowledged.insert(NodeId(packet.payload()));
            } else if (packet.kind() == kPktRepairRequest) {
                socket_->putBack(own.data(), got);
                processFeedback();
            } else if (packet.kind() == kPktLeaving) {
                ClientList::instance().remove(packet.sender());
                acknowledged.erase(packet.sender());
            }
        }
        if (static_cast<std::uint32_t>(std::time(nullptr) - start) > limit || done())
            break;
    }
}

// ---- a client's end ----

MCastReadStream::MCastReadStream(std::uint32_t window) : window_(window), pool_(kNetPktBufferSize, window * 3 + 2)
{
    wantData_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    dataReady_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

void MCastReadStream::stop()
{
    stop_ = true;
    if (wantData_ != nullptr)
        SetEvent(wantData_);
    if (thread_.joinable())
        thread_.join();
}

MCastReadStream::~MCastReadStream()
{
    stop();
    current_.replaceBuffer(nullptr);
    receive_.replaceBuffer(nullptr);
    if (wantData_ != nullptr)
        CloseHandle(wantData_);
    if (dataReady_ != nullptr)
        CloseHandle(dataReady_);
}

std::uint8_t* MCastReadStream::takeBuffer()
{
    auto* b = static_cast<std::uint8_t*>(pool_.allocate());
    return b;
}

void MCastReadStream::giveBack(std::uint8_t* buffer)
{
    if (buffer != nullptr)
        pool_.free(buffer);
}

void MCastReadStream::setSocket(IPSocket* socket)
{
    socket_ = socket;
    current_ = NetPkt();
    current_.build(kPktDiscarded, 0, takeBuffer(), static_cast<std::uint16_t>(kNetPktDataCapacity));
    current_.setCapacity(0);
    receive_ = NetPkt();
    receive_.build(kPktDiscarded, 0, takeBuffer(), static_cast<std::uint16_t>(kNetPktDataCapacity));
    slots_.assign(window_, nullptr);
    hasSocket_ = true;
}

void MCastReadStream::sendPacket(NetPkt& packet)
{
    sendThrough(socket_, packet);
}

std::size_t MCastReadStream::read(std::uint8_t* buffer, std::size_t length)
{
    if (!thread_.joinable() && hasSocket_)
        thread_ = std::thread([this] { receiverLoop(); });
    if (length == 0)
        return 0;
    std::size_t done = 0;
    while (done < length) {
        if (current_.kind() == kPktData)
            done += current_.read(buffer + done, length - done);
        if (done == length)
            break;
        if (ready_.empty()) {
            SetEvent(wantData_);
            const DWORD woken = WaitForSingleObject(dataReady_, readTimeout_ * 1000u);
            if (failure_ != 0)
                throw AError(failure_, "MCastStreams.cpp", __LINE__);
            if (woken != WAIT_OBJECT_0 || ready_.empty())
                throw AError(kErrorReadTimeout, "MCastStreams.cpp", __LINE__);
        }
        consumed_.push_back(current_.buffer());
        std::uint8_t* next = ready_.front();
        ready_.pop_front();
        current_.replaceBuffer(nullptr);
        current_.parse(next);
    }
    return length;
}

void MCastReadStream::leave()
{
    NetPkt packet(kPktLeaving, 0, nullptr, 0);
    sendPacket(packet);
}

void MCastReadStream::receiverLoop()
{
    DWORD wait = 0;
    readerWaiting_ = false;
    try {
        for (;;) {
            const DWORD woken = WaitForSingleObject(wantData_, wait * 1000u);
            if (woken == WAIT_OBJECT_0) {
                if (stop_)
                    break;
                readerWaiting_ = true;
            } else if (!readerWaiting_) {
                if (incoming_.size() < window_)
                    receiveInOrder();
                else
                    wait = 60;
                continue;
            }
            if (!incoming_.empty()) {
                std::swap(incoming_, ready_);
                for (std::uint8_t* b : consumed_)
                    giveBack(b);
                consumed_.clear();
                SetEvent(dataReady_);
                readerWaiting_ = false;
                wait = 0;
            } else {
                answerSync();
            }
            if (incoming_.size() < window_)
                receiveInOrder();
            else
                wait = 60;
        }
    } catch (const AError& error) {
        failure_ = error.status() != 0 ? error.status() : kErrorNetworkCode;
    }
    SetEvent(dataReady_);
}

void MCastReadStream::receiveInOrder()
{
    while (slots_[expected_ % window_] != nullptr) {
        incoming_.push_back(slots_[expected_ % window_]);
        slots_[expected_ % window_] = nullptr;
        ++expected_;
    }
    if (!receivePacket())
        return;
    if (receive_.kind() != kPktData)
        return;
    const std::uint32_t v = receive_.value();
    if (v == expected_) {
        incoming_.push_back(receive_.buffer());
        receive_.replaceBuffer(nullptr);
        receive_.parse(takeBuffer());
        ++expected_;
    } else if (v > expected_) {
        NetPkt repair(kPktRepairRequest, expected_, nullptr, 10);
        repair.append(packetHeaderDefaults().master.bytes.data(), 6);
        repair.append32(v == kEndMarker ? expected_ + 2 : v);
        sendPacket(repair);
        if (v - expected_ < window_ && slots_[v % window_] == nullptr) {
            slots_[v % window_] = receive_.buffer();
            receive_.replaceBuffer(nullptr);
            receive_.parse(takeBuffer());
        }
    }
}

bool MCastReadStream::receivePacket()
{
    if (receive_.buffer() == nullptr)
        receive_.parse(takeBuffer());
    if (receive_.buffer() == nullptr)
        return false;
    // Datagrams that are not the master's are dropped on the way.
    for (int n = 0;; ++n) {
        if (n == kFeedbackPerPass || !socket_->waitReady(0, n == 0 ? 100 : 0, false))
            return false;
        const std::size_t got = socket_->receive(receive_.buffer(), kDataDatagram);
        if (got == 0)
            return false;
        if (receive_.parseReceived(receive_.buffer(), got) && receive_.isAccepted())
            break;
        receive_.setKind(kPktDiscarded);
    }
    if (receive_.kind() == kPktClientDropped && receive_.payloadLength() >= 6 &&
        NodeId(receive_.payload()) == packetHeaderDefaults().own)
        throw AError(kErrorTooSlow, "MCastStreams.cpp", __LINE__);
    if (receive_.kind() == kPktLeaving)
        throw AError(kErrorCancelledCode, "MCastStreams.cpp", __LINE__);
    if (receive_.kind() == kPktSyncRequest) {
        heldSync_ = receive_.value();
        syncHeld_ = true;
        answerSync();
    }
    return true;
}

// The master waits for this answer: it is sent as soon as the reader has
// taken everything and asks for more, not only when the request happens
// to arrive at that moment.
void MCastReadStream::answerSync()
{
    if (!syncHeld_ || !readerWaiting_ || !incoming_.empty())
        return;
    NetPkt ack(kPktSyncAck, heldSync_, nullptr, 6);
    ack.append(packetHeaderDefaults().own.bytes.data(), 6);
    sendPacket(ack);
    syncHeld_ = false;
}

} // namespace Tovra
