// Hostile datagrams fed to an established RML leaf's receive side: the
// header read, acknowledgements taken and payloads stored through the hole
// list, the stream delivered.
#include "tovra/src/rml/RmlPacket.h"
#include "tovra/src/rml/RmlSocket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Tovra;
    RmlSocket socket;
    socket.setUpForTest(8192, 1);
    socket.blocking = false;
    // Several datagrams in one input, each prefixed by its length byte.
    std::size_t at = 0;
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t n = length < size - at ? length : size - at;
        RmlHeader header;
        if (RmlHeader::parse(data + at, n, header)) {
            const std::size_t payload = n - kRmlHeaderSize;
            if (header.has(kRmlAck))
                socket.processAcknowledgement(header, payload);
            socket.takePayload(header, data + at + kRmlHeaderSize, payload);
        }
        at += n;
    }
    (void)socket.bufferedBytes();
    (void)rmlTraceLine('R', RmlHeader{}, 0, "x");
    return 0;
}
