// The slave's command loop over hostile frames: the input is what a master
// sends after the greeting, read through an in-memory channel by a slave
// whose local device is one file in memory. The seeds are frames of every
// command the slave serves, well-formed and damaged.
#include "Support/MemoryFileDevice.h"
#include "Support/MemoryPeerChannel.h"
#include "Support/QuietEngine.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/operations/PeerSlave/RemoteSlaveDeviceCommand.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tovra::Fuzz::quietEngine();
    using namespace Tovra;
    auto file = std::make_unique<Fuzz::MemoryFileDevice>();
    file->data = std::string(70000, 'f');
    // Bounded: a write may not grow the file without end.
    file->capacity = 1 << 20;
    remoteSlaveDeviceCommand slave(std::move(file));
    auto* channel = new Fuzz::MemoryPeerChannel();
    channel->queue(data, size);
    slave.setRemoteComm(channel);
    try {
        slave.RawSlaveLoop();
    } catch (const GError&) {
        // A refused request or the end of the input: the link ends.
    }
    return 0;
}
