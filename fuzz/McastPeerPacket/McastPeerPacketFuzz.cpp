// Hostile datagrams read as multicast peer packets: parsed, filtered and
// read to their end as a client and the negotiation read them.
#include "tovra/src/amcast/net/NetPkt.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    if (size > kNetPktBufferSize)
        size = kNetPktBufferSize;
    std::vector<std::uint8_t> buffer(kNetPktBufferSize, 0);
    std::memcpy(buffer.data(), data, size);
    packetHeaderDefaults().sessionId = sessionIdOf("lab");
    packetHeaderDefaults().sessionName = "lab";
    NetPkt packet;
    if (!packet.parseReceived(buffer.data(), size))
        return 0;
    packet.isAccepted();
    (void)packet.sender().text();
    std::uint8_t out[256];
    while (packet.read(out, sizeof out) > 0) {
    }
    packet.setPosition(0);
    packet.read32();
    return 0;
}
