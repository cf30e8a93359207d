// The TCP transport of the peer link: one connection per process, the slave
// listening on port 6668, the master connecting to its dotted IPv4 address.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Tovra {

inline constexpr std::uint16_t kPeerTcpPort = 6668;
// Environment variable whose text becomes the setting "Tovra::PeerGreeting".
inline constexpr const char* kPeerGreetingVariable = "TOVRA_PEER_GREETING";

bool TcpipInit();
// Listens on every local address, or on 127.0.0.1 only.
bool TcpipSetupListen(bool loopbackOnly);
// True once a master has connected; never blocks.
bool TcpipAcceptConnection();
// False (the message shown) for an address that is no dotted IPv4 address,
// 0.0.0.0, 255.255.255.255, or a connection that cannot be made; false
// without a message once cancel holds while the connection is under way.
bool TcpipConnect(const char* address, const std::function<bool()>& cancel = {});
// Queues one buffer (at most 5 before a flush).
int TcpipSend(const void* buffer, std::uint32_t length);
void TcpipFlushSend();
// Bytes received, 0 when the peer closed; a socket error ends the
// operation with ERROR_TCPIP_RECEIVE_FAILED. Sends and receives wait for the
// connection without limit, but a Control-C ends the wait with the user's
// abort, after which the link is no longer connected.
std::uint32_t TcpipRecv(void* buffer, std::uint32_t size);
bool TcpipRecvWaiting();
// TcpipRecvWaiting after waiting at most timeoutMs for the data.
bool TcpipWaitForRecv(long timeoutMs);
std::string TcpipGetLocalIPAddress();
void TcpipCloseConnection();
void TcpipFinish();
bool TcpipConnected();
void TcpipSetConnected(bool connected);

} // namespace Tovra
