#include "tovra/src/core/TargetDevice/Neighbours/DeviceNeighbours.h"

namespace Tovra {

remoteComm* remoteComm::make(int)
{
    return nullptr;
}

deviceCommand* makeRemoteDevice(bool)
{
    return nullptr;
}

} // namespace Tovra
