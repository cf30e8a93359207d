// The TovraCast session transport: finds the session, keeps one connection
// to the session server, first over TCP and then, once the image data
// flows, as an RML leaf; every failure ends the operation with the
// session's own message and the number of the failing step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

// Longest session server address the client keeps.
inline constexpr std::size_t kMcastServerAddressMax = 255;
// The leaf's RML port.
inline constexpr std::uint16_t kMcastLeafPort = 7777;
inline constexpr std::size_t kMcastJoinDataSize = 22;

struct McastClientSettings {
    int scope = 16;
    std::string serverAddress;
    int directServerMode = 0;
    int transferMode = 0; // 0 multicast, 1 directed broadcast, 2 unicast
};
const McastClientSettings& mcastClientSettings();
// Closes the transport log and restores the settings of the start (tests).
void resetMcastClient();

void MCastInitalise();
void MCastFinish();
void MCastCloseConnections();
void MCastSessionClose();
// 1 found, 0 not found; the name begins with "@MC".
int ContactSession(const std::string& name);
bool MCastConnectTcp(bool failHard);
// Moves from the TCP connection to the session's RML data stream.
void MCastSwitchSessions(std::uint32_t throttleRate);
// Queues one buffer (at most 5 before a flush).
int MCastSend(const void* buffer, std::uint32_t length);
void MCastFlushSend();
std::uint32_t MCastRecv(void* buffer, std::uint32_t size);
bool MCastWaitingForRecv();
void MCastWaitProcessing();
[[noreturn]] void MCastAbort(int code, int socketError, std::uint32_t messageId);
// True when sockets start and the machine's name has an IPv4 address.
bool MCastCheckForPktDrv();
// Replaces the check of MCastCheckForPktDrv (null: the machine's own).
void setMcastPacketDriverProbe(bool (*probe)());
std::string MCastGetLocalIPAddress();
// Marks the transfer complete: the next session close lingers and drains.
void MCastSetClosing();
// The 22-byte join data: 0x0000FFFF, the MAC's length and the MAC, the mode.
void buildMcastJoinData(const std::uint8_t* mac, int transferMode, std::uint8_t* out);

void MCastSetScope(int scope);
// Keeps at most kMcastServerAddressMax characters.
void MCastSetServerAddress(const char* address);
const std::string& MCastGetServerAddress();
void MCastSetTransferMode(int mode);
int MCastGetTransferMode();
void MCastSetDirectServerMode(int mode);
int MCastGetDirectServerMode();

// RML's blocking hook: the interface's next message; a pending interrupt
// ends the wait, so the waiting call fails and reports it.
bool MCastBlockingHook();

// The name begins with "@MC", letters in any case.
bool isMulticastSessionName(const std::string& name);

} // namespace Tovra
