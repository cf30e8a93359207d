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
// How often the clients are asked where they stand while new data waits
// (microseconds).
constexpr std::uint64_t kAskWhileHolding = 2000;
// How far the slowest client may fall behind the newest packet before new
// data waits for it (packets; at most half the history).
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

// The sending step of both ends: the whole datagram (the socket waits
// until it is writable when its send buffer is full).
void sendThrough(IPSocket* socket, const NetPkt& packet)
{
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
    resentAt_.push_back(Resent{});
    ++sequence_;
    newCurrent();
    processFeedback();
}

// How far the slowest client that asked is behind the newest packet.
std::uint32_t MCastWriteStream::slowestLag() const
{
    std::uint32_t lag = 0;
    for (const auto& [id, gap] : gaps_)
        if (gap.from <= sequence_)
            lag = std::max(lag, sequence_ - gap.from);
    return lag;
}

// An end marker: each client answers with the first packet it misses.
void MCastWriteStream::askPositions(std::uint64_t now, std::uint64_t every)
{
    if (now - askedAt_ < every)
        return;
    NetPkt ask(kPktData, kEndMarker, nullptr, 0);
    sendPacket(ask);
    askedAt_ = now;
}

// Before a new packet goes out: every quarter of the allowed lag the
// clients are asked where they stand (each one on the list is followed,
// also one that never asked); while one is the whole lag behind, nothing
// new is sent (its repairs are served) until it is back within half of it,
// so that no client falls out of the history because the others are
// faster. One silent for half the time limit is dropped.
void MCastWriteStream::guardHistory()
{
    const std::uint32_t lag = std::min(historyLimit_ / 2, kHoldLag);
    if (!asked_ || sequence_ - askedSequence_ >= lag / 4) {
        const std::uint64_t now = clock_.now();
        const std::vector<NodeId> listed = ClientList::instance().entries();
        std::erase_if(gaps_, [&](const auto& entry) {
            return std::find(listed.begin(), listed.end(), entry.first) == listed.end();
        });
        for (const NodeId& id : listed)
            if (auto [entry, fresh] = gaps_.try_emplace(id); fresh) {
                entry->second.from = sequence_;
                entry->second.heardAt = now;
            }
        asked_ = true;
        askedSequence_ = sequence_;
        if (gaps_.empty())
            return;
        askPositions(now, 0);
    }
    if (slowestLag() < lag)
        return;
    const std::uint64_t silence = std::uint64_t{std::max<std::uint32_t>(timeLimit_ / 2, 1)} * 1000000;
    const std::uint64_t since = clock_.now();
    holding_ = true;
    for (;;) {
        const auto lagging = std::find_if(gaps_.begin(), gaps_.end(), [&](const auto& entry) {
            return entry.second.from <= sequence_ && sequence_ - entry.second.from >= lag / 2;
        });
        if (lagging == gaps_.end() || history_.empty())
            break;
        const std::uint64_t now = clock_.now();
        if (now - std::max(lagging->second.heardAt, since) >= silence) {
            dropClient(lagging->first);
            continue;
        }
        // Each answer has its first gap resent: asked often, a client
        // whose gaps were not all shown gets them one after another.
        askPositions(now, kAskWhileHolding);
        socket_->waitReady(0, 1000, false);
        processFeedback();
    }
    holding_ = false;
}

// A kind 3 packet tells the client it is dropped; it is off the list.
void MCastWriteStream::dropClient(const NodeId& client)
{
    NetPkt dropped(kPktClientDropped, 0, nullptr, 6);
    dropped.append(client.bytes.data(), 6);
    sendPacket(dropped);
    ClientList::instance().remove(client);
    gaps_.erase(client);
    dropped_.insert(client);
}

// One datagram of feedback, if one is waiting: repair requests move the
// resend, leaving clients are taken off the list. False when none waited.
bool MCastWriteStream::takeFeedback(std::uint8_t* buffer)
{
    const std::size_t got = socket_->receive(buffer, kDataDatagram);
    if (got == 0)
        return false;
    NetPkt packet;
    if (!packet.parseReceived(buffer, got))
        return true;
    if (packet.kind() == kPktRepairRequest)
        takeRepairRequest(packet);
    else if (packet.kind() == kPktSyncAck && syncing_)
        takeAcknowledgement(packet);
    else if (packet.kind() == kPktLeaving) {
        ClientList::instance().remove(packet.sender());
        gaps_.erase(packet.sender());
        acknowledged_.erase(packet.sender());
    }
    return true;
}

// A client's answer to the sync request under way; a stranger's
// acknowledgement does not end the wait for a client.
void MCastWriteStream::takeAcknowledgement(const NetPkt& packet)
{
    if (packet.value() == sequence_ && packet.payloadLength() >= 6 &&
        ClientList::instance().contains(NodeId(packet.payload())))
        acknowledged_.insert(NodeId(packet.payload()));
}

void MCastWriteStream::takeRepairRequest(const NetPkt& packet)
{
    // Only a connected client asking this master is served: a stranger's
    // request would have the history sent again.
    if (history_.empty() || packet.payloadLength() < 10 || NodeId(packet.payload()) != packetHeaderDefaults().own)
        return;
    const NodeId requester = packet.sender();
    // A dropped client still asking missed its notice: it is sent again.
    if (dropped_.count(requester) != 0 && !ClientList::instance().contains(requester)) {
        dropClient(requester);
        return;
    }
    if (!ClientList::instance().contains(requester))
        return;
    const std::uint32_t oldest = history_.front().value();
    const std::uint32_t newest = history_.back().value();
    const std::uint32_t e = packet.value();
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
        gap.top = std::max(gap.top, newest);
        gap.held.clear();
        gap.asked.clear();
        return;
    }
    const std::uint32_t seen = highestSeen(packet);
    // The answer to an ask: where the client stands. While data flows e is
    // most likely on its way; while new data waits or a sync does, the
    // client has read all sent before the ask and misses e.
    if (seen == e + 2 && askedAt_ != 0 && now - askedAt_ < 10 * kResendGrace) {
        gap.held.erase(gap.held.begin(), gap.held.upper_bound(e));
        gap.asked.erase(gap.asked.begin(), gap.asked.lower_bound(e));
        gap.from = e;
        if (holding_ || syncing_) {
            gap.asked.insert(e);
            due_.insert(e);
            askAgainLost(gap, now, 0);
        }
        return;
    }
    // The client has all before e and misses e itself: a packet taken as
    // held that did not fit its window comes back this way.
    if (fresh || gap.top < e)
        gap.top = e;
    gap.held.erase(gap.held.begin(), gap.held.upper_bound(e));
    gap.asked.erase(gap.asked.begin(), gap.asked.lower_bound(e));
    gap.from = e;
    gap.active = true;
    gap.asked.insert(e);
    due_.insert(e);
    // It holds the packet whose arrival made it ask, and misses what lies
    // between the highest it showed before and that one: each of them is
    // resent once, not the history after e for every request.
    const std::uint32_t end = seen <= newest ? seen : newest + 1;
    for (std::uint32_t n = gap.top + 1; n < end; ++n) {
        gap.asked.insert(gap.asked.end(), n);
        due_.insert(n);
    }
    if (seen > e && seen <= newest) {
        gap.held.insert(seen);
        gap.top = std::max(gap.top, seen);
    } else {
        gap.top = std::max(gap.top, end - 1);
    }
    // An arrival two past e is also how an answer to an end marker reads:
    // it proves nothing about the order.
    askAgainLost(gap, now, seen != e + 2 && seen <= newest ? seen : 0);
    if (fixedSpeed_ == 0 && e < passLowest_) {
        adaptiveSpeed_ = adaptiveSpeed_ > 1 ? adaptiveSpeed_ - 1 : 1;
        ceiling_ = std::max<std::uint32_t>(adaptiveSpeed_, 5);
    }
    passLowest_ = std::min(passLowest_, e);
    // Once nothing new was sent for a while, nothing is on the way: the
    // history after e is walked for all it misses. A walk under way from
    // p answers every request at or after p; a request before it takes it
    // back, over what was just sent (skipped, below).
    if (holding_ || now - lastSentAt_ < kResendGrace || (resending_ && e >= resendAt_))
        return;
    if (!resending_ || e < resendFrom_)
        resendFrom_ = e;
    resendAt_ = e;
    resending_ = true;
}

// What the client was shown missing and still does not hold, lost again:
// resent long enough ago that its copy would have come, or resent before
// seen was first sent (the datagrams of the group come in the order they
// were sent, so a client that has seen a later one lost the copy). Looked
// at a few times per grace, and whenever seen reaches the first number that
// can prove a copy lost; not for every request.
void MCastWriteStream::askAgainLost(Gap& gap, std::uint64_t now, std::uint32_t seen)
{
    if (now - gap.checkedAt < kResendGrace / 4 && (seen == 0 || seen < gap.provesLost))
        return;
    gap.checkedAt = now;
    gap.provesLost = kEndMarker;
    const std::uint32_t oldest = history_.empty() ? 0 : history_.front().value();
    for (auto n = gap.asked.begin(); n != gap.asked.end();) {
        if (gap.held.count(*n) != 0) {
            n = gap.asked.erase(n);
            continue;
        }
        const bool kept = !history_.empty() && *n >= oldest && *n <= history_.back().value();
        Resent* copy = kept ? &resentAt_[*n - oldest] : nullptr;
        if (copy != nullptr && copy->at != 0 && seen != 0 && seen >= copy->before)
            copy->at = 0;
        if (!resentLately(*n, now))
            due_.insert(*n);
        // A copy not sent yet goes out before the next new packet.
        const std::uint32_t proves = copy != nullptr && copy->at != 0 ? copy->before : sequence_;
        gap.provesLost = std::min(gap.provesLost, proves);
        ++n;
    }
}

bool MCastWriteStream::resentLately(std::uint32_t number, std::uint64_t now) const
{
    if (history_.empty() || number < history_.front().value() || number > history_.back().value())
        return false;
    const std::uint64_t at = resentAt_[number - history_.front().value()].at;
    return at != 0 && now - at < kResendGrace;
}

void MCastWriteStream::markResent(std::size_t at)
{
    resentAt_[at] = Resent{std::max<std::uint64_t>(clock_.now(), 1), sequence_};
}

// Whether a client asking in this resend still misses the packet: not
// resent a moment ago (its copy is still on the way), and for one of them
// at or after the first it misses, before the newest it has seen (later
// ones may be on the way while new ones go out) and not among those it
// has.
bool MCastWriteStream::stillMissed(std::uint32_t number, std::uint64_t sentAt) const
{
    const std::uint64_t now = clock_.now();
    if (sentAt != 0 && now - sentAt < kResendGrace)
        return false;
    // Once nothing new was sent for a while, nothing is on the way.
    const bool quiet = now - lastSentAt_ >= kResendGrace;
    for (const auto& [id, gap] : gaps_) {
        const std::uint32_t top = quiet             ? kEndMarker
                                  : gap.held.empty() ? gap.from + 1
                                                     : *gap.held.rbegin();
        if (gap.active && number >= gap.from && number < top && gap.held.count(number) == 0)
            return true;
    }
    return false;
}

// What waits is taken; a flood of datagrams cannot hold the stream here.
void MCastWriteStream::drainFeedback()
{
    static std::uint8_t buffer[kNetPktBufferSize];
    for (int n = 0; n < kFeedbackPerPass && takeFeedback(buffer); ++n) {
    }
}

// The numbers due, lowest first, each unless its copy is still on the
// way; the requests that wait are taken every few packets, so that they
// do not pile up in the socket.
void MCastWriteStream::resendDue()
{
    constexpr int kResendsPerDrain = 16;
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
        markResent(n - oldest);
        if (++sent % kResendsPerDrain == 0)
            drainFeedback();
    }
}

void MCastWriteStream::processFeedback()
{
    passLowest_ = kEndMarker;
    drainFeedback();
    if (due_.empty() && !resending_)
        return;
    if (fixedSpeed_ == 0)
        socket_->setSpeed(adaptiveSpeed_);
    resendDue();
    // What waits is taken before each packet of the walk, so that requests
    // it already answers are not served again.
    while (resending_ && !history_.empty()) {
        const std::uint32_t oldest = history_.front().value();
        const std::uint32_t newest = history_.back().value();
        if (resendAt_ < oldest || resendAt_ > newest)
            break;
        const std::size_t at = resendAt_ - oldest;
        ++resendAt_;
        if (stillMissed(resendAt_ - 1, resentAt_[at].at)) {
            sendPacket(history_[at]);
            markResent(at);
            drainFeedback();
        }
    }
    resending_ = false;
    for (auto& [id, gap] : gaps_)
        gap.active = false;
    resendDue();
}

void MCastWriteStream::sync()
{
    constexpr std::uint64_t kRequestEvery = 5000000;
    const std::time_t start = std::time(nullptr);
    const std::uint32_t limit = timeLimit_ / 2;
    acknowledged_.clear();
    auto done = [&] { return acknowledged_.size() >= ClientList::instance().size(); };
    if (done())
        return;
    // A client that has not acknowledged may miss packets at the end, where
    // nothing new follows them: it is asked where it stands once per grace,
    // and its answer has its first gap resent.
    syncing_ = true;
    struct Syncing {
        bool& flag;
        ~Syncing() { flag = false; }
    } syncing{syncing_};
    for (std::uint64_t nextRequest = clock_.now();;) {
        if (clock_.now() >= nextRequest) {
            NetPkt request(kPktSyncRequest, sequence_, nullptr, 0);
            sendPacket(request);
            nextRequest = clock_.now() + kRequestEvery;
        }
        const bool behind = std::any_of(gaps_.begin(), gaps_.end(), [&](const auto& entry) {
            return entry.second.from < sequence_ && acknowledged_.count(entry.first) == 0;
        });
        if (behind)
            askPositions(clock_.now(), kResendGrace);
        // Up to 1 ms, less when a datagram comes; everything that waits is
        // taken (acknowledgements, repair requests, leaving clients): a flood
        // of datagrams that are not the session's would else fill the queue
        // and hide the clients' answers.
        socket_->waitReady(0, 1000, false);
        processFeedback();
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
        askRepair(v == kEndMarker ? expected_ + 2 : v);
        if (v - expected_ < window_ && slots_[v % window_] == nullptr) {
            slots_[v % window_] = receive_.buffer();
            receive_.replaceBuffer(nullptr);
            receive_.parse(takeBuffer());
        }
    }
}

// A repair request: the first number missing, then the one whose arrival
// showed it.
void MCastReadStream::askRepair(std::uint32_t seen)
{
    NetPkt repair(kPktRepairRequest, expected_, nullptr, 10);
    repair.append(packetHeaderDefaults().master.bytes.data(), 6);
    repair.append32(seen);
    sendPacket(repair);
}

bool MCastReadStream::receivePacket()
{
    if (receive_.buffer() == nullptr)
        receive_.parse(takeBuffer());
    if (receive_.buffer() == nullptr)
        return false;
    // Datagrams that are not the master's are dropped on the way. While
    // datagrams come they are taken at once; once the socket was found
    // empty, up to 100 microseconds for the next.
    for (int n = 0;; ++n) {
        if (n == kFeedbackPerPass || (drained_ && !socket_->waitReady(0, n == 0 ? 100 : 0, false)))
            return false;
        const std::size_t got = socket_->receive(receive_.buffer(), kDataDatagram);
        drained_ = got == 0;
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
        // Behind the master: its first gap is asked for as an end marker's
        // answer asks, and the acknowledgement waits until it has caught up.
        if (expected_ < heldSync_)
            askRepair(expected_ + 2);
        answerSync();
    }
    return true;
}

// The master waits for this answer: it is sent as soon as the reader has
// taken everything sent before the request and asks for more, not only
// when the request happens to arrive at that moment.
void MCastReadStream::answerSync()
{
    if (!syncHeld_ || !readerWaiting_ || !incoming_.empty() || expected_ < heldSync_)
        return;
    NetPkt ack(kPktSyncAck, heldSync_, nullptr, 6);
    ack.append(packetHeaderDefaults().own.bytes.data(), 6);
    sendPacket(ack);
    syncHeld_ = false;
}

} // namespace Tovra
