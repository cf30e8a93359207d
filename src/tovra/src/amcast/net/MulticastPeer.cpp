#include "tovra/src/amcast/net/MulticastPeer.h"

#include "Platform/Thread.h"
#include "tovra/src/amcast/net/MulticastStates.h"

#include <ctime>

namespace Tovra {

MulticastPeer::MulticastPeer(const std::string& group, Status* status, const std::string& session,
                             std::uint8_t preference, std::int32_t expectedClients, std::int32_t threshold,
                             std::uint32_t readMinutes, std::uint32_t speed, const std::string& interfaceAddress,
                             const std::string& secret)
    : status_(status), session_(session), preference_(preference), expectedClients_(expectedClients),
      threshold_(threshold), readMinutes_(readMinutes), speed_(speed)
{
    IPAddress groupAddress;
    groupAddress.parse(group);
    IPAddress local;
    local.parse(interfaceAddress);
    socket_ = std::make_unique<IPSocket>(groupAddress, speed, 1, local);
    socket_->setSecret(secret);
    socket_->joinGroup(groupAddress);
    writeStream_ = std::make_unique<MCastWriteStream>();
    readStream_ = std::make_unique<MCastReadStream>();
    setupSession();
    writeStream_->setSocket(socket_.get());
    readStream_->setSocket(socket_.get());
    writeStream_->setFixedSpeed(speed);
    writeStream_->setTimeLimit(readMinutes * 60);
    readStream_->setReadTimeout(readMinutes * 60);
}

MulticastPeer::~MulticastPeer()
{
    readStream_.reset();
    writeStream_.reset();
    if (socket_)
        socket_->close();
}

void MulticastPeer::setupSession()
{
    PacketHeaderDefaults& d = packetHeaderDefaults();
    d.sessionId = sessionIdOf(session_);
    d.sessionName = session_;
    d.preference = preference_;
    d.own = socket_->getNodeId();
}

NodeId MulticastPeer::masterId() const
{
    return packetHeaderDefaults().master;
}

MulticastRole MulticastPeer::roleOf(int result)
{
    switch (result) {
    case 1:
        return kRoleMaster;
    case 2:
        return kRoleStandalone;
    case 3:
        return kRoleClient;
    case 4:
        return kRoleAborted;
    default:
        return kRoleFailed;
    }
}

int MulticastPeer::runStateMachine(int startState, std::uint32_t timeoutMinutes, std::uint32_t windowMinutes,
                                   bool connecting)
{
    NegotiationContext context;
    context.startTime = std::time(nullptr);
    context.timeoutMinutes = timeoutMinutes;
    context.threshold = static_cast<std::uint32_t>(threshold_);
    context.expectedClients = static_cast<std::uint32_t>(expectedClients_);
    context.socket = socket_.get();
    context.status = status_;
    context.connecting = connecting;
    context.writeStream = writeStream_.get();
    context.windowMinutes = windowMinutes;
    context.holdsImage = holdsImage_;
    MulticastState* start = nullptr;
    switch (startState) {
    case 0:
        start = new ConnectingMaster;
        break;
    case 1:
        start = new ConnectingClient;
        break;
    default:
        // Without the image this peer does not stand: it waits to be counted.
        if (holdsImage_)
            start = new NegotiatingMaster;
        else
            start = new CountingClient;
        break;
    }
    const int result = Tovra::runStateMachine(start, context);
    lostMaster_ = result == 5 && context.toldToConnect;
    return result;
}

MulticastRole MulticastPeer::negotiate(std::uint32_t timeoutMinutes, std::uint32_t windowMinutes, int startRole)
{
    if (startRole < 0 || startRole > 2) {
        role_ = kRoleFailed;
        return role_;
    }
    role_ = roleOf(runStateMachine(startRole, timeoutMinutes, windowMinutes, true));
    return role_;
}

MulticastRole MulticastPeer::disconnect(std::uint32_t timeoutMinutes, MulticastRole role)
{
    if (role == kRoleMaster) {
        writeStream_->flush();
        role_ = roleOf(runStateMachine(0, timeoutMinutes, 0, false));
    } else if (role == kRoleClient && !left_) {
        // The receiver thread would take the master's answers away.
        readStream_->stop();
        role_ = roleOf(runStateMachine(1, timeoutMinutes, 0, false));
    }
    return role_;
}

std::size_t MulticastPeer::write(const std::uint8_t* bytes, std::size_t length)
{
    return role_ == kRoleMaster ? writeStream_->write(bytes, length) : 0;
}

std::size_t MulticastPeer::read(std::uint8_t* buffer, std::size_t length)
{
    return role_ == kRoleClient ? readStream_->read(buffer, length) : 0;
}

void MulticastPeer::flush()
{
    if (role_ == kRoleMaster)
        writeStream_->flush();
}

void MulticastPeer::sync()
{
    if (role_ == kRoleMaster)
        writeStream_->sync();
}

void MulticastPeer::leave()
{
    if (role_ != kRoleClient)
        return;
    // The master takes the client off its list at the first of these, so
    // no disconnect phase follows; three cover a lost datagram, a tenth of
    // a second apart, so that a burst that fills the master's queue takes
    // at most one of them.
    readStream_->stop();
    for (int i = 0; i < 3; ++i) {
        if (i != 0)
            Sleep(100);
        readStream_->leave();
    }
    left_ = true;
}

void MulticastPeer::setSmallPackets(bool on)
{
    if (role_ == kRoleMaster)
        writeStream_->setSmallPackets(on);
    else if (role_ == kRoleClient)
        readStream_->setSmallPackets(on);
}

} // namespace Tovra
