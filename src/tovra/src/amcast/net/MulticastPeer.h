// One computer of a multicast peer session: its socket, the two stream
// ends and the negotiation of its role.
#pragma once

#include "tovra/src/amcast/net/IPSocket.h"
#include "tovra/src/amcast/net/MCastStreams.h"
#include "tovra/src/amcast/net/MulticastStatus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Tovra {

// 0 master, 1 client, 2 not negotiated, 3 standalone master, 4 aborted,
// 5 timed out or failed.
enum MulticastRole : std::int32_t {
    kRoleMaster = 0,
    kRoleClient = 1,
    kRoleNone = 2,
    kRoleStandalone = 3,
    kRoleAborted = 4,
    kRoleFailed = 5,
};

class MulticastPeer {
public:
    // Raises AError 140 for an address text, 142 for a socket failure. With
    // a secret the peers' datagrams carry its tag (IPSocket::setSecret).
    MulticastPeer(const std::string& group, Status* status, const std::string& session, std::uint8_t preference,
                  std::int32_t expectedClients, std::int32_t threshold, std::uint32_t readMinutes, std::uint32_t speed,
                  const std::string& interfaceAddress, const std::string& secret = {});
    ~MulticastPeer();

    // A peer without the image waits for a master to count it and never
    // becomes one (set before negotiate).
    void setHoldsImage(bool holds) { holdsImage_ = holds; }
    MulticastRole negotiate(std::uint32_t timeoutMinutes, std::uint32_t windowMinutes, int startRole);
    // The last negotiation failed after a master had told this peer to
    // connect: that master is gone.
    bool lostMaster() const { return lostMaster_; }
    // A client that has left has nothing to disconnect from.
    MulticastRole disconnect(std::uint32_t timeoutMinutes, MulticastRole role);
    std::size_t write(const std::uint8_t* bytes, std::size_t length);
    std::size_t read(std::uint8_t* buffer, std::size_t length);
    void flush();
    void sync();
    void leave();
    void setSmallPackets(bool on);
    MulticastRole role() const { return role_; }
    IPSocket& socket() { return *socket_; }
    NodeId masterId() const;

private:
    void setupSession();
    int runStateMachine(int startState, std::uint32_t timeoutMinutes, std::uint32_t windowMinutes, bool connecting);
    static MulticastRole roleOf(int result);

    std::unique_ptr<IPSocket> socket_;
    Status* status_;
    std::string session_;
    std::uint8_t preference_;
    std::int32_t expectedClients_;
    std::int32_t threshold_;
    std::uint32_t readMinutes_;
    std::uint32_t speed_;
    std::unique_ptr<MCastWriteStream> writeStream_;
    std::unique_ptr<MCastReadStream> readStream_;
    MulticastRole role_ = kRoleNone;
    bool left_ = false;
    bool holdsImage_ = true;
    bool lostMaster_ = false;
};

} // namespace Tovra
