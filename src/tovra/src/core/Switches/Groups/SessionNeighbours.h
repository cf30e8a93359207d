// What the session switches need of the multicast session client: its
// settings and the check that TCP/IP is usable.
#pragma once

#include <string>

namespace Tovra {

// Longest session server address the client keeps.
inline constexpr std::size_t kMcastServerAddressMax = 255;

struct McastClientSettings {
    int scope = 0;
    std::string serverAddress;
    int directServerMode = 0;
    int transferMode = 0; // 0 multicast, 1 directed broadcast, 2 unicast
};
const McastClientSettings& mcastClientSettings();
// Closes the transport log and restores the settings of the start (tests).
void resetMcastClient();

// True when sockets work and the machine has a local IP address.
bool MCastCheckForPktDrv();
// Replaces the check of MCastCheckForPktDrv (null: the machine's own).
void setMcastPacketDriverProbe(bool (*probe)());

void MCastSetTransferMode(int mode);
void MCastSetDirectServerMode(int mode);
void MCastSetScope(int scope);
// Keeps at most kMcastServerAddressMax characters.
void MCastSetServerAddress(const char* address);

} // namespace Tovra
