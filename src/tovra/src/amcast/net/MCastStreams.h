// The data stream of a multicast peer session: the master's write stream
// (numbered packets, history, resends on repair requests, adaptive speed,
// the end-of-data sync) and a client's read stream (a receiver thread that
// restores the order and asks for what is missing).
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"
#include "Filesystem/AltFilesystem/imglib/common/SlotAllocator.h"
#include "Platform/Types.h"
#include "tovra/src/amcast/net/IPSocket.h"
#include "tovra/src/amcast/net/NetPkt.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace Tovra {

// Window and history sizes from the free physical memory (once per process).
std::uint32_t readWindowSize();
std::uint32_t historySize();

class AReadStreamBase {
public:
    virtual ~AReadStreamBase() = default;
    virtual std::size_t read(std::uint8_t* buffer, std::size_t length) = 0;
};

class AWriteStreamBase {
public:
    virtual ~AWriteStreamBase() = default;
    virtual std::size_t write(const std::uint8_t* bytes, std::size_t length) = 0;
};

class MCastWriteStream : public AWriteStreamBase {
public:
    explicit MCastWriteStream(std::uint32_t history = historySize());
    ~MCastWriteStream() override;

    void setSocket(IPSocket* socket);
    std::size_t write(const std::uint8_t* bytes, std::size_t length) override;
    void flush();
    void sync();
    void processFeedback();
    void setFixedSpeed(std::uint32_t speed) { fixedSpeed_ = speed; }
    void setTimeLimit(std::uint32_t seconds) { timeLimit_ = seconds; }
    void setSmallPackets(bool on) { smallPackets_ = on; }
    std::uint32_t sequence() const { return sequence_; }
    std::uint32_t adaptiveSpeed() const { return adaptiveSpeed_; }
    std::size_t historyCount() const { return history_.size(); }

private:
    void sendPacket(const NetPkt& packet);
    bool takeFeedback(std::uint8_t* buffer);
    void takeRepairRequest(const NetPkt& packet);
    void takeAcknowledgement(const NetPkt& packet);
    bool stillMissed(std::uint32_t number, std::uint64_t sentAt) const;
    std::uint8_t* takeBuffer();
    void giveBack(const NetPkt& packet);
    void newCurrent();

    IPSocket* socket_ = nullptr;
    std::deque<NetPkt> history_;
    std::uint32_t sequence_ = 0;
    NetPkt current_;
    bool hasData_ = false;
    std::uint32_t historyLimit_;
    SlotAllocator pool_;
    std::set<std::uint8_t*> extras_;
    std::time_t lastSpeedUp_;
    std::uint32_t fixedSpeed_ = 0;
    std::uint32_t ceiling_ = 100;
    std::uint32_t adaptiveSpeed_ = 1;
    bool smallPackets_ = false;
    std::uint32_t timeLimit_ = 60;
    // Per client that asked: it holds everything before from and what is in
    // held; asked is what it was shown missing and not yet known to hold;
    // top is the highest number whose state it showed.
    struct Gap {
        std::uint32_t from = 0;
        std::uint32_t top = 0;
        std::set<std::uint32_t> held;
        std::set<std::uint32_t> asked;
        std::uint64_t checkedAt = 0;
        // The lowest number whose arrival shows a copy resent to it lost.
        std::uint32_t provesLost = 0xFFFFFFFFu;
        std::uint64_t heardAt = 0;
        bool active = false;
    };
    void guardHistory();
    std::uint32_t slowestLag() const;
    void askPositions(std::uint64_t now, std::uint64_t every);
    void dropClient(const NodeId& client);
    void askAgainLost(Gap& gap, std::uint64_t now, std::uint32_t seen);
    void drainFeedback();
    bool resentLately(std::uint32_t number, std::uint64_t now) const;
    void markResent(std::size_t at);
    void resendDue();
    // The numbers to resend while new data flows (each once, then again
    // only when a client still misses it once its copy would have come),
    // and the walk over the history once nothing new is sent (begun at
    // resendFrom_, next at resendAt_).
    std::set<std::uint32_t> due_;
    std::uint32_t passLowest_ = 0;
    bool resending_ = false;
    std::uint32_t resendFrom_ = 0;
    std::uint32_t resendAt_ = 0;
    // When each history packet was last resent (0: not lately) and the
    // number of the next new packet then.
    struct Resent {
        std::uint64_t at = 0;
        std::uint32_t before = 0;
    };
    std::deque<Resent> resentAt_;
    std::map<NodeId, Gap> gaps_;
    // Clients dropped as too slow: a request of theirs is told so again.
    std::set<NodeId> dropped_;
    // New data waits while a client lags too far behind (holding_); the
    // clients were last asked where they stand at askedAt_, when the
    // packet askedSequence_ was next.
    bool holding_ = false;
    // A sync waits for the clients' acknowledgements (acknowledged_): they
    // are taken also where repair requests are.
    bool syncing_ = false;
    std::set<NodeId> acknowledged_;
    bool asked_ = false;
    std::uint32_t askedSequence_ = 0;
    std::uint64_t askedAt_ = 0;
    std::uint64_t lastSentAt_ = 0;
    MicrosecondTimer clock_;
};

class MCastReadStream : public AReadStreamBase {
public:
    explicit MCastReadStream(std::uint32_t window = readWindowSize());
    ~MCastReadStream() override;

    void setSocket(IPSocket* socket);
    // Raises AError 143 when no data comes within the read time-out, 141
    // when the master dropped this computer, 2 when the master left.
    std::size_t read(std::uint8_t* buffer, std::size_t length) override;
    void leave();
    // Ends the receiver thread (the stream is not read again).
    void stop();
    void setReadTimeout(std::uint32_t seconds) { readTimeout_ = seconds; }
    void setSmallPackets(bool on) { smallPackets_ = on; }

private:
    void receiverLoop();
    void receiveInOrder();
    bool receivePacket();
    void askRepair(std::uint32_t seen);
    void answerSync();
    void sendPacket(NetPkt& packet);
    std::uint8_t* takeBuffer();
    void giveBack(std::uint8_t* buffer);

    IPSocket* socket_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    HANDLE wantData_ = nullptr;
    HANDLE dataReady_ = nullptr;
    NetPkt current_;
    std::deque<std::uint8_t*> ready_;
    std::deque<std::uint8_t*> incoming_;
    std::deque<std::uint8_t*> consumed_;
    std::vector<std::uint8_t*> slots_;
    std::uint32_t window_;
    SlotAllocator pool_;
    NetPkt receive_;
    std::uint32_t expected_ = 0;
    std::uint32_t readTimeout_ = 60;
    bool smallPackets_ = false;
    // The socket was found empty by the last receive.
    bool drained_ = true;
    std::atomic<bool> readerWaiting_{false};
    // The newest sync request not answered yet: it came while the reader
    // still had bytes to take, and is answered once the reader waits.
    std::uint32_t heldSync_ = 0;
    bool syncHeld_ = false;
    // An error the receiver thread met, raised to the reader.
    std::atomic<std::uint32_t> failure_{0};
    bool hasSocket_ = false;
};

} // namespace Tovra
