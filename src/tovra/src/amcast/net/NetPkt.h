// One datagram of the multicast peer protocol: a 17-byte little-endian
// header {marker 0x65, session id, preference, sender NodeId, kind, value,
// payload length} and up to 1400 (data) or 1483 payload bytes; the
// process-wide header defaults stamped into every packet; the receive
// filter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

inline constexpr std::size_t kNetPktHeaderSize = 17;
inline constexpr std::size_t kNetPktBufferSize = 1500;
inline constexpr std::size_t kNetPktDataCapacity = 1400;
inline constexpr std::uint8_t kNetPktMarker = 0x65;

enum NetPktKind : std::uint8_t {
    kPktDiscarded = 0,
    kPktData = 1,
    kPktRepairRequest = 2,
    kPktClientDropped = 3,
    kPktBestMaster = 4,
    kPktBecomeStandalone = 7,
    kPktBecomeClient = 8,
    kPktCountRequest = 9,
    kPktCountReply = 10,
    kPktConnectRequest = 11,
    kPktConnectAck = 12,
    kPktDisconnectRequest = 13,
    kPktDisconnectAck = 14,
    kPktLeaving = 15,
    kPktSyncRequest = 16,
    kPktSyncAck = 17,
};

// A computer's 6-byte identity; ordered bytewise.
struct NodeId {
    std::array<std::uint8_t, 6> bytes{};

    NodeId() = default;
    explicit NodeId(const std::uint8_t* from);
    bool isZero() const;
    // "%02X" six times.
    std::string text() const;
    friend bool operator==(const NodeId& a, const NodeId& b) { return a.bytes == b.bytes; }
    friend bool operator<(const NodeId& a, const NodeId& b) { return a.bytes < b.bytes; }
};

// The header defaults of the process.
struct PacketHeaderDefaults {
    std::uint16_t sessionId = 0;
    std::uint8_t preference = 0;
    NodeId own;
    NodeId master;
    bool masterKnown = false;
    // The whole session name; peers compare it as well as the id.
    std::string sessionName;
};
PacketHeaderDefaults& packetHeaderDefaults();
void setMasterNodeId(const NodeId& master);

// The 16-bit hash of a session name.
std::uint16_t sessionIdOf(const std::string& name);

class NetPkt {
public:
    NetPkt() = default;
    // A packet being written; without a buffer it owns a 1500-byte one.
    NetPkt(std::uint8_t kind, std::uint32_t value, std::uint8_t* buffer, std::uint16_t capacity);
    // A received datagram.
    NetPkt(std::uint8_t* buffer, bool owns);
    // A view of the same buffer (not owning), stamped with the defaults.
    NetPkt(const NetPkt& other);
    NetPkt& operator=(const NetPkt& other);
    virtual ~NetPkt();

    void build(std::uint8_t kind, std::uint32_t value, std::uint8_t* buffer, std::uint16_t capacity);
    void stampHeader();
    void parse(std::uint8_t* buffer);
    // Takes the datagram from the buffer: its payload length is checked
    // against the bytes received (false: not a whole packet).
    bool parseReceived(std::uint8_t* buffer, std::size_t received);
    std::size_t append(const void* bytes, std::size_t n);
    std::size_t read(void* destination, std::size_t n);
    std::size_t append32(std::uint32_t value);
    std::uint32_t read32();
    void setCapacity(std::uint16_t capacity);
    // Frees the old buffer when owned; ownership stays as it was.
    void replaceBuffer(std::uint8_t* buffer);

    std::uint8_t kind() const;
    void setKind(std::uint8_t kind);
    std::uint32_t value() const;
    void setValue(std::uint32_t value);
    std::uint16_t payloadLength() const;
    void setPayloadLength(std::uint16_t length);
    NodeId sender() const;
    std::uint16_t sessionId() const;
    std::uint8_t preference() const;
    std::size_t length() const { return kNetPktHeaderSize + payloadLength(); }
    std::uint8_t* payload() const { return buffer_ != nullptr ? buffer_ + kNetPktHeaderSize : nullptr; }
    std::uint8_t* buffer() const { return buffer_; }
    std::uint16_t position() const { return position_; }
    void setPosition(std::uint16_t position) { position_ = position; }
    std::uint16_t capacity() const { return capacity_; }
    bool ownsBuffer() const { return owns_; }

    // The receive filter.
    bool isAccepted() const;

private:
    std::uint8_t* buffer_ = nullptr;
    std::uint16_t position_ = 0;
    std::uint16_t capacity_ = 0;
    bool owns_ = false;
};

} // namespace Tovra
