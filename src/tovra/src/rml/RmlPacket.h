// One RML datagram: a 13-byte big-endian header {SEQ, ACK, WIN, FLAGS} and
// up to 1431 payload bytes.
#pragma once

#include "Platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

inline constexpr std::size_t kRmlHeaderSize = 13;
inline constexpr std::size_t kRmlSegmentSize = 1431;
inline constexpr std::size_t kRmlTwoSegments = 2 * kRmlSegmentSize;
inline constexpr std::size_t kRmlJoinAnswerSize = 41;

enum RmlFlag : std::uint8_t {
    kRmlSyn = 0x01,
    kRmlAck = 0x02,
    kRmlRst = 0x04,
    kRmlFin = 0x08,
    kRmlTak = 0x10,
    kRmlRel = 0x20,
    kRmlTok = 0x40,
    kRmlSak = 0x80,
};

enum RmlState : int {
    kRmlClosed = 0,
    kRmlListen = 1,
    kRmlSynSent = 2,
    kRmlSynReceived = 3,
    kRmlEstablished = 4,
    kRmlFinWait1 = 5,
    kRmlFinWait2 = 6,
    kRmlCloseWait = 7,
    kRmlClosing = 8,
    kRmlLastAck = 9,
    kRmlTimeWait = 10,
    kRmlDone = 11,
    kRmlAborted = 12,
    kRmlReset = 13,
};

struct RmlHeader {
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    std::uint32_t win = 0;
    std::uint8_t flags = 0;

    bool has(std::uint8_t flag) const { return (flags & flag) != 0; }
    void store(std::uint8_t* out) const;
    // False for 12 bytes or fewer (such a datagram is dropped unread).
    static bool parse(const std::uint8_t* data, std::size_t size, RmlHeader& header);
};

// The dotted address, with ":port" when asked.
std::string rmlAddressText(const SOCKADDR_IN& address, bool withPort);
// "Multicast", "Directed Broadcast", "Unicast", "Invalid", else "Illegal".
const char* rmlTransferModeName(int mode);
// The trace line of a datagram sent ('S') or received ('R').
std::string rmlTraceLine(char direction, const RmlHeader& header, std::size_t payload, const char* address);

} // namespace Tovra
