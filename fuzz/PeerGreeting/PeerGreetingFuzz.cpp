// Both ends of the greeting over hostile bytes: the first byte chooses the
// end. Even, the secondary's check of what a primary sends first; odd, the
// primary's version exchange over what a secondary answers to its greeting.
// The seeds are right, damaged and cut greetings and version replies.
#include "Support/MemoryPeerChannel.h"
#include "Support/QuietEngine.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/targets/PeerLink/TcpipRemoteComm.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    using namespace Tovra;
    if (size == 0)
        return 0;
    Fuzz::MemoryPeerChannel channel;
    channel.queue(data + 1, size - 1);
    try {
        if ((data[0] & 1) == 0)
            receivePeerGreeting(channel);
        else
            (void)channel.checkVersionInfo();
    } catch (const GError&) {
        // The greeting refused, or the end of the input: the link ends.
    }
    return 0;
}
