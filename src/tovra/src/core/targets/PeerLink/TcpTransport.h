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
// True once a master has connected; never blocks. The listener stays open
// until TcpipStopListening, so that a connection that turns out to be no
// primary can be dropped and the next one taken.
bool TcpipAcceptConnection();
void TcpipStopListening();
// Closes the connection alone (the listener, if any, goes on), saying why
// in the transport log.
void TcpipDropConnection(const char* why);
// The address the secondary names for its primaries: 127.0.0.1 when it
// listens there only, else the machine's own.
std::string TcpipListenAddressText();
// The peer's dotted address of the connection; empty without one.
std::string TcpipPeerAddress();
// True when an interface with a loopback address is up: enough for a
// link over 127.0.0.1 on a machine without a network.
bool TcpipLoopbackAvailable();
// Replaces the check of TcpipLoopbackAvailable (null: the machine's own).
void setTcpipLoopbackProbe(bool (*probe)());
// False (the message shown) for an address that is no dotted IPv4 address,
// 0.0.0.0, 255.255.255.255, or a connection that cannot be made; false
// without a message once cancel holds while the connection is under way.
bool TcpipConnect(const char* address, const std::function<bool()>& cancel = {});
// Queues one buffer (at most 5 before a flush).
int TcpipSend(const void* buffer, std::uint32_t length);
void TcpipFlushSend();
// TcpipRecv's answer when its limit passed without a byte; the connection
// is then closed.
inline constexpr std::uint32_t kTcpipRecvTimedOut = 0xFFFFFFFFu;
// Bytes received, 0 when the peer closed, kTcpipRecvTimedOut once the limit
// of TcpipLimitRecv passed; a socket error ends the operation with
// ERROR_TCPIP_RECEIVE_FAILED, or without raiseOnFailure is logged, closes
// the connection and counts as a close. Sends wait for the connection
// without limit; a Control-C ends any wait with the user's abort, after
// which the link is no longer connected.
std::uint32_t TcpipRecv(void* buffer, std::uint32_t size, bool raiseOnFailure = true);
// Limits of the receives that follow (-1: none): each waits at most
// silenceMs for its first byte, and none past withinMs from now.
void TcpipLimitRecv(long silenceMs, long withinMs);
bool TcpipRecvWaiting();
// TcpipRecvWaiting after waiting at most timeoutMs for the data.
bool TcpipWaitForRecv(long timeoutMs);
std::string TcpipGetLocalIPAddress();
void TcpipCloseConnection();
void TcpipFinish();
bool TcpipConnected();
void TcpipSetConnected(bool connected);

} // namespace Tovra
