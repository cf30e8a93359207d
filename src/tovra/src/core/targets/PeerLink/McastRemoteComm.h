// The peer channel to a TovraCast session server, which answers the master
// device's commands in a slave's place: TCP for the commands, then the
// session's RML stream once the image data flows.
#pragma once

#include "tovra/src/core/targets/PeerLink/RemoteComm.h"

namespace Tovra {

// The version this client exchanges with the session server.
inline constexpr std::uint32_t kMcastServerVersion = 801;

class MCastRemoteComm : public remoteComm {
public:
    MCastRemoteComm();

    void send(const void* header, std::uint32_t headerLength, const void* part1, std::uint32_t length1,
              const void* part2, std::uint32_t length2) override;
    std::uint32_t recvBuffer(void* buffer, std::uint32_t size) override;
    bool checkVersionInfo() override;
    void sendVersionInfo() override;
    int connectionKind() const override { return kPeerLinkMulticast; }
    std::uint32_t slaveModeMessageId() const override { return 0; }
    std::string connectPromptText() override { return {}; }
    std::string progressText() override;
    bool isConnected() override { return connected_; }
    bool connectSlave(ClonePoint*, const std::string&) override { return false; }
    bool connectMaster(ClonePoint* point, const std::string& name) override;
    bool recvWaiting() override;
    void transferComplete() override;
    void switchReadModes(ClonePoint* point) override;
    void close_connections() override;
    void shutdown() override;

private:
    bool connected_ = false;
};

} // namespace Tovra
