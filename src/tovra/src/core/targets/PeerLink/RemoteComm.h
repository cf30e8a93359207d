// The peer link's message channel: a 10-byte big-endian header {u16
// command, u32 payload length, u32 value} and the payload behind it. The
// derived channels move the bytes.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Utilities {
class PropertySet;
}

namespace Tovra {

class ClonePoint;

struct PeerMessageHeader {
    std::uint16_t command = 0;
    std::uint32_t length = 0;
    std::uint32_t value = 0;
};

inline constexpr std::uint32_t kPeerHeaderSize = 10;
// The largest property set a message carries.
inline constexpr std::uint32_t kMaxPropertySet = 1u << 20;
// Connection kinds.
inline constexpr int kPeerLinkTcp = 0;
inline constexpr int kPeerLinkMulticast = 3;

class remoteComm {
public:
    remoteComm() = default;
    remoteComm(const remoteComm&) = delete;
    remoteComm& operator=(const remoteComm&) = delete;
    virtual ~remoteComm();

    // A part is written when its pointer and length are both non-zero; the
    // whole message leaves in one flush.
    virtual void send(const void* header, std::uint32_t headerLength, const void* part1, std::uint32_t length1,
                      const void* part2, std::uint32_t length2) = 0;
    // At least 1 byte, or 0 when the peer has gone.
    virtual std::uint32_t recvBuffer(void* buffer, std::uint32_t size) = 0;
    // Master side of the version exchange: true when both run this version.
    virtual bool checkVersionInfo();
    virtual void sendVersionInfo();
    virtual int connectionKind() const = 0;
    virtual std::uint32_t slaveModeMessageId() const = 0;
    virtual void showConnecting() {}
    virtual std::string connectPromptText() = 0;
    virtual std::string progressText() = 0;
    virtual bool isConnected() = 0;
    virtual bool connectSlave(ClonePoint* point, const std::string& name) = 0;
    virtual bool connectMaster(ClonePoint* point, const std::string& name) = 0;
    // Received data waits to be read; never blocks.
    virtual bool recvWaiting() { return false; }
    // Waits at most the time for received data (or just the time).
    virtual void waitForRecv(unsigned milliseconds);
    virtual void transferComplete() {}
    virtual void switchReadModes(ClonePoint*) {}
    virtual void close_connections() {}
    virtual void shutdown() {}
    virtual std::string name() { return {}; }

    // The channel of a link type (owned by the caller): TCP for 10 and 11,
    // the multicast session channel for 16, none otherwise.
    static remoteComm* make(int linkType);

    void sendCommand(std::uint16_t command, std::uint32_t value, const void* part1 = nullptr,
                     std::uint32_t length1 = 0, const void* part2 = nullptr, std::uint32_t length2 = 0);
    void sendPropertySet(std::uint16_t command, std::uint32_t value, const Utilities::PropertySet& set);
    // The next message's command, whatever it is; with wait, the keep-alive
    // manager runs every 10 ms until data comes.
    std::uint16_t recvCommand(bool wait);
    // The payload length of the next message of the command; other
    // messages before it are dropped whole.
    std::uint32_t recvCommand(int expected);
    // count bytes of the current payload (ERROR 12004 past its end), or with
    // -1 all the rest.
    std::int64_t recvData(void* buffer, std::int64_t count);
    // The rest of the payload as a property set; false when it does not
    // parse or is longer than kMaxPropertySet (the set is then empty).
    bool recvPropertySet(Utilities::PropertySet& set);
    void flushRecvData();
    void cleanupRemoteComm();
    // Forgets the message under way: the next read starts at a header (for
    // a new connection).
    void resetReceiveState();

    const PeerMessageHeader& receivedHeader() const { return mRecvHeader; }
    std::uint32_t payloadLeft() const { return static_cast<std::uint32_t>(mRecvHeader.length - mPayloadRead); }
    bool pollWhileWaiting() const { return mPollWhileWaiting; }
    std::uint32_t throttleRate() const { return mThrottleRate; }
    void setThrottleRate(std::uint32_t rate) { mThrottleRate = rate; }

protected:
    void internalRecvData(void* buffer, std::uint64_t count);
    // The header of the reply recvCommand (expected) waited for is in.
    virtual void replyHeaderArrived() {}
    // The command whose reply recvCommand (expected) last waited for (its
    // payload may still be coming); -1 before any.
    int awaitedReply() const { return mAwaited; }

    PeerMessageHeader mSendHeader;
    PeerMessageHeader mRecvHeader;
    bool mPayloadPending = false;
    std::uint64_t mPayloadRead = 0;
    std::uint32_t mThrottleRate = 0;
    bool mPollWhileWaiting = false;

private:
    int mAwaited = -1;
    void readHeader();
};

// The program's version text as the peers exchange it.
const char* peerVersionText();
// Lets the keep-alive manager run its functions while a peer waits.
void pollKeepAlive();

} // namespace Tovra
