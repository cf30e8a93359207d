#include "tovra/src/rml/RmlPacket.h"

#include "Core/ByteOrder.h"

#include <cstdio>

namespace Tovra {

void RmlHeader::store(std::uint8_t* out) const
{
    Core::storeBigEndian32(out, seq);
    Core::storeBigEndian32(out + 4, ack);
    Core::storeBigEndian32(out + 8, win);
    out[12] = flags;
}

bool RmlHeader::parse(const std::uint8_t* data, std::size_t size, RmlHeader& header)
{
    if (data == nullptr || size < kRmlHeaderSize)
        return false;
    header.seq = Core::loadBigEndian32(data);
    header.ack = Core::loadBigEndian32(data + 4);
    header.win = Core::loadBigEndian32(data + 8);
    header.flags = data[12];
    return true;
}

std::string rmlAddressText(const SOCKADDR_IN& address, bool withPort)
{
    const auto* b = reinterpret_cast<const std::uint8_t*>(&address.sin_addr);
    char text[32];
    if (withPort)
        std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3],
                      static_cast<unsigned>(Core::byteSwap16(address.sin_port)));
    else
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

const char* rmlTransferModeName(int mode)
{
    switch (mode) {
    case 0:
        return "Multicast";
    case 1:
        return "Directed Broadcast";
    case 2:
        return "Unicast";
    case 3:
        return "Invalid";
    default:
        return "Illegal";
    }
}

std::string rmlTraceLine(char direction, const RmlHeader& header, std::size_t payload, const char* address)
{
    auto name = [&](std::uint8_t flag, const char* text) { return header.has(flag) ? text : ""; };
    char line[256];
    std::snprintf(line, sizeof line, "\n%c: %3s %3s %3s %3s %3s %3s %3s %3s SEQ=%lu ACK=%lu WIN=%lu LEN=%lu ADDR=%s\n",
                  direction, name(kRmlRst, "RST"), name(kRmlSyn, "SYN"), name(kRmlAck, "ACK"), name(kRmlFin, "FIN"),
                  name(kRmlTak, "TAK"), name(kRmlRel, "REL"), name(kRmlTok, "TOK"), name(kRmlSak, "SAK"),
                  static_cast<unsigned long>(header.seq), static_cast<unsigned long>(header.ack),
                  static_cast<unsigned long>(header.win), static_cast<unsigned long>(payload),
                  address != nullptr ? address : "Unknown");
    return line;
}

} // namespace Tovra
