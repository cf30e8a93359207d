// A peer channel over memory: what the peer sends is queued beforehand,
// what this side sends is kept; the end of the queue is a lost peer.
#pragma once

#include "Core/ByteOrder.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Tovra::Fuzz {

class MemoryPeerChannel : public remoteComm {
public:
    void queue(const std::uint8_t* bytes, std::size_t size) { input_.insert(input_.end(), bytes, bytes + size); }
    void queue(const std::string& bytes) { queue(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()); }
    // One framed message.
    void queueMessage(std::uint16_t command, std::uint32_t value, const std::string& payload = {})
    {
        std::uint8_t header[kPeerHeaderSize];
        Core::storeBigEndian16(header, command);
        Core::storeBigEndian32(header + 2, static_cast<std::uint32_t>(payload.size()));
        Core::storeBigEndian32(header + 6, value);
        queue(header, sizeof header);
        queue(payload);
    }
    const std::vector<std::uint8_t>& sent() const { return output_; }
    void clearSent() { output_.clear(); }
    std::size_t unread() const { return input_.size() - read_; }

    void send(const void* header, std::uint32_t headerLength, const void* part1, std::uint32_t length1,
              const void* part2, std::uint32_t length2) override
    {
        append(header, headerLength);
        if (part1 != nullptr && length1 != 0)
            append(part1, length1);
        if (part2 != nullptr && length2 != 0)
            append(part2, length2);
    }
    std::uint32_t recvBuffer(void* buffer, std::uint32_t size) override
    {
        const std::size_t n = std::min<std::size_t>(size, input_.size() - read_);
        if (n != 0)
            std::memcpy(buffer, input_.data() + read_, n);
        read_ += n;
        return static_cast<std::uint32_t>(n);
    }
    int connectionKind() const override { return kPeerLinkTcp; }
    std::uint32_t slaveModeMessageId() const override { return 0; }
    std::string connectPromptText() override { return {}; }
    std::string progressText() override { return "memory"; }
    bool isConnected() override { return true; }
    bool connectSlave(ClonePoint*, const std::string&) override { return true; }
    bool connectMaster(ClonePoint*, const std::string&) override { return true; }
    bool recvWaiting() override { return waitingAfterEachPiece_ || read_ < input_.size(); }
    // Streaming reads stop after every piece as if a command waited.
    void setCommandAlwaysWaiting(bool on) { waitingAfterEachPiece_ = on; }
    void setPollWhileWaiting(bool on) { mPollWhileWaiting = on; }

private:
    void append(const void* bytes, std::uint32_t length)
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        output_.insert(output_.end(), p, p + length);
    }

    std::vector<std::uint8_t> input_;
    std::size_t read_ = 0;
    std::vector<std::uint8_t> output_;
    bool waitingAfterEachPiece_ = false;
};

// The messages in what a channel sent.
struct SentMessage {
    std::uint16_t command;
    std::uint32_t value;
    std::string payload;
};

inline std::vector<SentMessage> splitMessages(const std::vector<std::uint8_t>& bytes)
{
    std::vector<SentMessage> messages;
    std::size_t at = 0;
    while (at + kPeerHeaderSize <= bytes.size()) {
        const std::uint32_t length = Core::loadBigEndian32(bytes.data() + at + 2);
        SentMessage message{Core::loadBigEndian16(bytes.data() + at), Core::loadBigEndian32(bytes.data() + at + 6), {}};
        at += kPeerHeaderSize;
        const std::size_t n = std::min<std::size_t>(length, bytes.size() - at);
        message.payload.assign(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        messages.push_back(std::move(message));
    }
    return messages;
}

} // namespace Tovra::Fuzz
