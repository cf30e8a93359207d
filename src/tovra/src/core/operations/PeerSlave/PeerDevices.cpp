#include "tovra/src/core/operations/PeerSlave/PeerDevices.h"

#include "tovra/src/core/network/PeerDisks/RemoteMasterDeviceCommand.h"
#include "tovra/src/core/operations/PeerSlave/RemoteSlaveDeviceCommand.h"

namespace Tovra {

namespace {

deviceCommand* makePeerDevice(int connectionType)
{
    if (connectionType == 10 || connectionType == 12 || connectionType == 14)
        return new remoteSlaveDeviceCommand();
    return new remoteMasterDeviceCommand();
}

} // namespace

void registerPeerDevices()
{
    setPeerDeviceMaker(&makePeerDevice);
}

} // namespace Tovra
