// A device of the kind given whose link is up over a channel of the kind
// given and carries nothing: a peer's device, or a session client's.
#pragma once

#include "QuietDevice.h"
#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

#include <cstdint>
#include <string>

namespace Tovra::Testing {

class SilentChannel : public remoteComm {
public:
    explicit SilentChannel(int kind = kPeerLinkTcp) : kind_(kind) {}
    void send(const void*, std::uint32_t, const void*, std::uint32_t, const void*, std::uint32_t) override {}
    std::uint32_t recvBuffer(void*, std::uint32_t) override { return 0; }
    int connectionKind() const override { return kind_; }
    std::uint32_t slaveModeMessageId() const override { return 0; }
    std::string connectPromptText() override { return {}; }
    std::string progressText() override { return {}; }
    bool isConnected() override { return true; }
    bool connectSlave(ClonePoint*, const std::string&) override { return true; }
    bool connectMaster(ClonePoint*, const std::string&) override { return true; }

private:
    int kind_;
};

class LinkedDevice : public QuietDevice {
public:
    explicit LinkedDevice(int type = kDeviceImageFile, int channel = kPeerLinkTcp) : QuietDevice(type), channel_(channel)
    {
    }
    remoteComm* getRemoteComm() override { return &channel_; }

private:
    SilentChannel channel_;
};

} // namespace Tovra::Testing
