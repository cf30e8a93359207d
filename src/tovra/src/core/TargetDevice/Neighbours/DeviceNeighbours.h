// What the device factory needs of the devices and the peer link that are
// not here yet: the remote and multicast devices
// and the peer message channel. This machine has none of them.
#pragma once

#include <string>

namespace Tovra {

class ClonePoint;
class deviceCommand;

// The peer message channel a device may own.
class remoteComm {
public:
    virtual ~remoteComm() = default;
    virtual void transferComplete() {}
    // Closes its connections and shuts down.
    virtual void cleanupRemoteComm() {}
    virtual int getKind() const { return 0; }
    // The channel for a connection type: none without the peer link.
    static remoteComm* make(int connectionType);
};

// Gives none: the peer link is not here.
deviceCommand* makeRemoteDevice(bool master);
// The CD/DVD device (TargetDevice/CdDeviceCommand).
deviceCommand* makeCdDevice(ClonePoint* source, ClonePoint* destination);
// The tape device (TargetDevice/TapeDeviceCommand).
deviceCommand* makeTapeDevice();
// The image file on a volume (TargetDevice/LfoDevice).
deviceCommand* makeImageFileDevice(const std::string& name);

} // namespace Tovra
