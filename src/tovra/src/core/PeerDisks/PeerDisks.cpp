#include "tovra/src/core/PeerDisks/PeerDisks.h"

#include "Core/Trace.h"
#include "tovra/src/core/TargetDevice/DeviceCommand.h"

namespace Tovra {

bool addRemoteDisks(deviceCommand* device)
{
    Core::TraceScope scope("PeerDisks", "addRemoteDisks");
    if (device == nullptr || device->getDeviceType() != kDeviceRemoteMaster || device->getRemoteMaster() == nullptr)
        return false;
    // A peer master exists only with the peer link, which this build has not.
    return false;
}

} // namespace Tovra
