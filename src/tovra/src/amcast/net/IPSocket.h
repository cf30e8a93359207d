// The multicast peer session's UDP socket: bound to the session's port and
// joined to its group, paced sending per 100 ms period, non-blocking
// receiving with a one-packet put-back, and the computer's NodeId.
#pragma once

#include "Filesystem/AltFilesystem/imglib/common/MicrosecondTimer.h"
#include "Platform/Sockets.h"
#include "tovra/src/amcast/net/IPAddress.h"
#include "tovra/src/amcast/net/NetPkt.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Tovra {

// Environment variable whose text becomes the setting "Tovra::mpSecret".
inline constexpr const char* kMpSecretVariable = "TOVRA_MP_SECRET";
// Bytes of HMAC-SHA256 behind each datagram of a session with a secret.
inline constexpr std::size_t kPacketTagSize = 16;
// The first kPacketTagSize bytes of HMAC-SHA256 (key: the secret) of the bytes.
void packetTag(const std::string& secret, const std::uint8_t* bytes, std::size_t length, std::uint8_t* tag);

class ASocket {
public:
    virtual ~ASocket() = default;
    virtual std::size_t send(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual std::size_t receive(std::uint8_t* buffer, std::size_t size) = 0;
    virtual void close() = 0;
    virtual void joinGroup(const IPAddress& group) = 0;
    virtual void leaveGroup(const IPAddress& group) = 0;
    virtual void putBack(const std::uint8_t* bytes, std::size_t length) = 0;
    virtual SOCKET getHandle() const = 0;
    virtual std::uint32_t getMaxPayload() const = 0;
    virtual NodeId getNodeId() = 0;
    virtual void setSpeed(std::uint32_t) {}

protected:
    std::vector<std::uint8_t> putBack_;
    bool hasPutBack_ = false;
};

class IPSocket : public ASocket {
public:
    // Type 1 (UDP) only. Raises AError 142 when the socket cannot be made.
    IPSocket(const IPAddress& group, std::uint32_t speed, int type, const IPAddress& interfaceAddress);
    ~IPSocket() override;

    std::size_t send(const std::uint8_t* bytes, std::size_t length) override;
    std::size_t receive(std::uint8_t* buffer, std::size_t size) override;
    void close() override;
    void joinGroup(const IPAddress& group) override;
    void leaveGroup(const IPAddress& group) override;
    void putBack(const std::uint8_t* bytes, std::size_t length) override;
    SOCKET getHandle() const override { return handle_; }
    std::uint32_t getMaxPayload() const override { return type_ == 1 ? 1478 : 1466; }
    NodeId getNodeId() override;
    void setSpeed(std::uint32_t speed) override;
    // With a secret every datagram sent carries its tag, and one received
    // without the right tag is dropped.
    void setSecret(const std::string& secret);

    // select() for readable (or writable); seconds and microseconds.
    bool waitReady(long seconds, long microseconds, bool forWriting);
    void setBlocking(bool blocking);
    std::uint32_t quota() const { return quota_; }
    std::uint32_t speed() const { return speed_; }
    const IPAddress& group() const { return group_; }

private:
    void joinMembership(int option, const IPAddress& group);
    std::size_t receiveTagged(std::uint8_t* buffer, std::size_t size);

    // The socket and its put-back buffer are used by the caller and by a
    // client's receiver thread: one lock for both, and for the pacing.
    std::recursive_mutex lock_;
    SOCKET handle_ = INVALID_SOCKET;
    int type_ = 1;
    MicrosecondTimer pacing_;
    std::uint32_t sent_ = 0;
    std::uint32_t quota_ = 0;
    std::uint32_t credit_ = 0;
    std::uint32_t speed_ = 0;
    IPAddress group_;
    IPAddress interface_;
    NodeId node_;
    bool nodeKnown_ = false;
    std::string secret_;
    bool started_ = false;
};

} // namespace Tovra
