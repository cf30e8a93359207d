#include "tovra/src/amcast/net/NetPkt.h"

#include "Core/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Tovra {

NodeId::NodeId(const std::uint8_t* from)
{
    if (from != nullptr)
        std::memcpy(bytes.data(), from, bytes.size());
}

bool NodeId::isZero() const
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string NodeId::text() const
{
    char out[13];
    std::snprintf(out, sizeof out, "%02X%02X%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return out;
}

PacketHeaderDefaults& packetHeaderDefaults()
{
    static PacketHeaderDefaults defaults;
    return defaults;
}

void setMasterNodeId(const NodeId& master)
{
    packetHeaderDefaults().master = master;
    packetHeaderDefaults().masterKnown = true;
}

std::uint16_t sessionIdOf(const std::string& name)
{
    if (name.empty())
        return 0x1313;
    auto widened = [](char c) {
        return static_cast<std::uint16_t>(static_cast<std::int16_t>(static_cast<signed char>(c)));
    };
    std::uint16_t h = static_cast<std::uint16_t>(widened(name[0]) * static_cast<std::uint16_t>(name.size()));
    for (char c : name) {
        h = static_cast<std::uint16_t>(h ^ widened(c));
        h = static_cast<std::uint16_t>((h << 1) | (h >> 15));
    }
    return h;
}

NetPkt::NetPkt(std::uint8_t kind, std::uint32_t value, std::uint8_t* buffer, std::uint16_t capacity)
{
    build(kind, value, buffer, capacity);
    stampHeader();
}

NetPkt::NetPkt(std::uint8_t* buffer, bool owns)
{
    parse(buffer);
    owns_ = owns;
}

NetPkt::NetPkt(const NetPkt& other)
    : buffer_(other.buffer_), position_(other.position_), capacity_(other.capacity_), owns_(false)
{
    stampHeader();
}

NetPkt& NetPkt::operator=(const NetPkt& other)
{
    if (this == &other)
        return *this;
    if (owns_)
        delete[] buffer_;
    buffer_ = other.buffer_;
    position_ = other.position_;
    capacity_ = other.capacity_;
    owns_ = false;
    stampHeader();
    return *this;
}

NetPkt::~NetPkt()
{
    if (owns_)
        delete[] buffer_;
}

void NetPkt::build(std::uint8_t kind, std::uint32_t value, std::uint8_t* buffer, std::uint16_t capacity)
{
    if (buffer == nullptr) {
        if (owns_)
            delete[] buffer_;
        buffer_ = new std::uint8_t[kNetPktBufferSize]();
        owns_ = true;
    } else if (buffer != buffer_) {
        if (owns_)
            delete[] buffer_;
        buffer_ = buffer;
        owns_ = false;
    }
    stampHeader();
    buffer_[0] = kNetPktMarker;
    setKind(kind);
    setValue(value);
    setPayloadLength(0);
    capacity_ = capacity;
    position_ = 0;
}

void NetPkt::stampHeader()
{
    if (buffer_ == nullptr)
        return;
    const PacketHeaderDefaults& d = packetHeaderDefaults();
    Core::storeLittleEndian16(buffer_ + 1, d.sessionId);
    buffer_[3] = d.preference;
    std::memcpy(buffer_ + 4, d.own.bytes.data(), 6);
}

void NetPkt::parse(std::uint8_t* buffer)
{
    if (owns_ && buffer != buffer_) {
        delete[] buffer_;
        owns_ = false;
    }
    buffer_ = buffer;
    position_ = 0;
    capacity_ = buffer_ != nullptr ? payloadLength() : 0;
}

bool NetPkt::parseReceived(std::uint8_t* buffer, std::size_t received)
{
    parse(buffer);
    if (received < kNetPktHeaderSize || payloadLength() > received - kNetPktHeaderSize) {
        setKind(kPktDiscarded);
        capacity_ = 0;
        return false;
    }
    return true;
}

std::size_t NetPkt::append(const void* bytes, std::size_t n)
{
    const std::uint16_t length = payloadLength();
    const std::size_t room = capacity_ > length ? capacity_ - length : 0;
    const std::size_t count = std::min(n, room);
    if (count > 0) {
        std::memcpy(payload() + length, bytes, count);
        setPayloadLength(static_cast<std::uint16_t>(length + count));
    }
    return count;
}

std::size_t NetPkt::read(void* destination, std::size_t n)
{
    const std::size_t left = capacity_ > position_ ? capacity_ - position_ : 0;
    const std::size_t count = std::min(n, left);
    if (count > 0) {
        std::memcpy(destination, payload() + position_, count);
        position_ = static_cast<std::uint16_t>(position_ + count);
    }
    return count;
}

std::size_t NetPkt::append32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    Core::storeLittleEndian32(bytes, value);
    return append(bytes, 4);
}

std::uint32_t NetPkt::read32()
{
    std::uint8_t bytes[4] = {};
    read(bytes, 4);
    return Core::loadLittleEndian32(bytes);
}

void NetPkt::setCapacity(std::uint16_t capacity)
{
    capacity_ = capacity;
    if (position_ > capacity)
        position_ = capacity;
    if (buffer_ != nullptr && payloadLength() > capacity)
        setPayloadLength(capacity);
}

void NetPkt::replaceBuffer(std::uint8_t* buffer)
{
    if (owns_)
        delete[] buffer_;
    buffer_ = buffer;
}

std::uint8_t NetPkt::kind() const
{
    return buffer_ != nullptr ? buffer_[10] : 0;
}

void NetPkt::setKind(std::uint8_t kind)
{
    if (buffer_ != nullptr)
        buffer_[10] = kind;
}

std::uint32_t NetPkt::value() const
{
    return buffer_ != nullptr ? Core::loadLittleEndian32(buffer_ + 11) : 0;
}

void NetPkt::setValue(std::uint32_t value)
{
    if (buffer_ != nullptr)
        Core::storeLittleEndian32(buffer_ + 11, value);
}

std::uint16_t NetPkt::payloadLength() const
{
    return buffer_ != nullptr ? Core::loadLittleEndian16(buffer_ + 15) : 0;
}

void NetPkt::setPayloadLength(std::uint16_t length)
{
    if (buffer_ != nullptr)
        Core::storeLittleEndian16(buffer_ + 15, length);
}

NodeId NetPkt::sender() const
{
    return buffer_ != nullptr ? NodeId(buffer_ + 4) : NodeId();
}

std::uint16_t NetPkt::sessionId() const
{
    return buffer_ != nullptr ? Core::loadLittleEndian16(buffer_ + 1) : 0;
}

std::uint8_t NetPkt::preference() const
{
    return buffer_ != nullptr ? buffer_[3] : 0;
}

bool NetPkt::isAccepted() const
{
    if (buffer_ == nullptr || buffer_[0] != kNetPktMarker)
        return false;
    const PacketHeaderDefaults& d = packetHeaderDefaults();
    if (d.masterKnown)
        return sender() == d.master;
    return sessionId() == d.sessionId;
}

} // namespace Tovra
