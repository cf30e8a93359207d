// The device maker: the device a connection type and an image name ask
// for, over every kind of device. It sets itself as deviceCommand::makeDevice's
// maker when the program starts; the file is linked whole for its message
// table, so every program of the engine has it.
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"
#include "tovra/src/core/targets/TargetDevice/CdDeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/Multicast/AMcast.h"
#include "tovra/src/core/targets/TargetDevice/PipeDeviceCommand.h"
#include "tovra/src/core/targets/TargetDevice/TapeDeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"
#include "Utilities/StringTable.h"

#include <cctype>
#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kDeviceMessages[] = {
    {"ERROR_UNRECOGNIZED_DEVICE_SPECIFICATION", ERROR_UNRECOGNIZED_DEVICE_SPECIFICATION,
     "The image path %s is not a recognized device specification."},
};
const Utilities::StringTable kDeviceMessageTable(kDeviceMessages, std::size(kDeviceMessages));

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    std::size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size())
            return false;
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

deviceCommand* makeByName(const std::string& name, ClonePoint* source, ClonePoint* destination)
{
    if (name.empty())
        return new LfoDeviceCommand();
    if (startsWithNoCase(name, "@MT"))
        return new tapeDeviceCommand();
    if (startsWithNoCase(name, "@CD")) {
        if (source == nullptr || destination == nullptr) {
            if (CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle())) {
                if (source == nullptr)
                    source = engine->getCurrentSource();
                if (destination == nullptr)
                    destination = engine->getCurrentDestination();
            }
        }
        return new cdDeviceCommand(source, destination);
    }
    if (startsWithNoCase(name, "@PIPE"))
        return new PipeDeviceCommand();
    if (name[0] == '@')
        raiseUsageError(static_cast<int>(ERROR_UNRECOGNIZED_DEVICE_SPECIFICATION), name.c_str());
    return new LfoDeviceCommand();
}

bool multicastPeerMode()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store.get(Utilities::Keys::kMp);
}

deviceCommand* makeAnyDevice(int connectionType, const std::string& name, ClonePoint* source,
                             ClonePoint* destination)
{
    deviceCommand* device = nullptr;
    if (connectionType >= 10 && connectionType <= 16) {
        // Without the peer link there is no device of its types.
        const PeerDeviceMaker peer = peerDeviceMaker();
        if (peer == nullptr)
            return nullptr;
        device = peer(connectionType);
    } else
        device = makeByName(name, source, destination);
    // In multicast peer mode an image file is read through the session.
    if (dynamic_cast<LfoDeviceCommand*>(device) != nullptr && multicastPeerMode())
        device = new AMcast(device);
    if (device != nullptr)
        device->setRemoteComm(remoteComm::make(connectionType));
    return device;
}

[[maybe_unused]] const bool kDeviceMakerSet = (setDeviceMaker(&makeAnyDevice), true);

} // namespace

} // namespace Tovra
