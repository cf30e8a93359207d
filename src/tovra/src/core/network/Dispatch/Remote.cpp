#include "tovra/src/core/network/Dispatch/Remote.h"

#include "Core/Trace.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

namespace Tovra {

Remote::Remote() = default;

Remote::~Remote() = default;

bool Remote::connect(int connectionType, const char* name, bool checkVersion)
{
    Core::TraceScope scope("Remote", "connect");
    const std::string text = name != nullptr ? name : "";
    deviceCommand* device = deviceCommand::makeDevice(connectionType, text, nullptr, nullptr);
    if (device == nullptr)
        return false;
    setDevice(device, true);
    if (!Connect(text, this))
        return false;
    if (device->getDeviceType() != kDeviceRemoteSlave) {
        if (checkVersion && !CheckVersionNumber(this))
            return false;
        setName(text);
    }
    setReady(true);
    return true;
}

int Remote::getTransferOption()
{
    deviceCommand* device = getDevice();
    if (device == nullptr || device->getDeviceType() == kDeviceRemoteSlave)
        return -1;
    return GetTransferOption(this);
}

} // namespace Tovra
