// What the session switches need of the multicast session client: its
// settings, the session log and the check that TCP/IP is usable.
#pragma once

#include "tovra/src/core/GError.h"

#include <cstdio>
#include <string>

namespace Tovra {

// Longest session server address the client keeps.
inline constexpr std::size_t kMcastServerAddressMax = 255;
// The session log level that keeps the log closed.
inline constexpr int kMcastLogClosed = 100;

struct McastClientSettings {
    int scope = 0;
    std::string serverAddress;
    int directServerMode = 0;
    int transferMode = 0; // 0 multicast, 1 directed broadcast, 2 unicast
    int logLevel = kMcastLogClosed;
    std::string logFileName;
};
const McastClientSettings& mcastClientSettings();
// Closes the session log and restores the settings of the start (tests).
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
// Sets the log level (0 all, 20, 30, 40, 50 errors only; kMcastLogClosed
// closes the log) and opens the log file for appending; false when it
// cannot be opened.
bool MCastSetLog(int level, const char* fileName);
// Writes one line of the given level to the open log when the log's level
// lets it through.
void MCastLogPrintf(int level, const char* format, ...) TOVRA_PRINTF_FORMAT(2, 3);

} // namespace Tovra
