// Texts of the messages of the session, image-file, optical, tape and NTFS
// engine switches: usage texts go behind the switch name
// (RaiseSwitchUsageError), the others are raised with their text and their
// id (raiseUsageErrorText, SwitchMessageIds.h).
#pragma once

namespace Tovra::DeviceSwitchMessages {

// Peer-to-peer and TovraCast session switches.
inline constexpr const char* kUsageTcpm = "[:address]";                                    // ERROR_SWITCH_USAGE_TCPM
inline constexpr const char* kUsageMcSession = "=sessionname eg. -ja=test";                // ERROR_SWITCH_USAGE_MC_SESSION
inline constexpr const char* kUsageTransferMethod = "=[U||D||M]";                         // ERROR_SWITCH_USAGE_DATA_TRANSFER_METHOD
inline constexpr const char* kUsageScope = "=scope";                                       // ERROR_SWITCH_USAGE_SCOPE
inline constexpr const char* kUsageTimeout = "=timeout (seconds), e.g. -jt=120";           // ERROR_SWITCH_USAGE_TIMEOUT
inline constexpr const char* kUsageLogFile = ":[E||S||W||I||A]=filename";                  // ERROR_SWITCH_USAGE_E_S_W_I_A_FILENAME
inline constexpr const char* kTcpipSupportDisabled = "TCP/IP support disabled";           // ERROR_TCPIP_SUPPORT_DISABLED
inline constexpr const char* kTcpipNotAvailable = "TCP/IP not available";                 // ERROR_TCPIP_NOT_AVAILABLE
inline constexpr const char* kSwitchNotSupported = "%s is unavailable in this version of Tovra"; // ERROR_SWITCH_NOT_SUPPORTED
inline constexpr const char* kUnableToStartLog = "Unable to start TovraCast log";         // ERROR_MCAST_UNABLE_TO_START_LOG

// Multicast peer switches.
inline constexpr const char* kUsageIp =
    "={N.N.N.N:P} set the multicast ip address and port for multicast peer (-mp).";       // ERROR_SWITCH_USAGE_IP
inline constexpr const char* kUsageSession =
    "={ID} set the multicast session ID for multicast peer (-mp).";                        // ERROR_SWITCH_USAGE_SESSION
inline constexpr const char* kUsageBoundIp =
    "={N.N.N.N} specify the interface for multicasting via for multicast peer (-mp).";    // ERROR_SWITCH_USAGE_BOUND_IP
inline constexpr const char* kUsageClients = "={N} Multicast to N clients for multicast peer (-mp)."; // ERROR_SWITCH_USAGE_CLIENTS
inline constexpr const char* kUsageThreshold =
    "={N} Set the minimum number of clients needed to multicast for multicast peer (-mp)."; // ERROR_SWITCH_USAGE_THRESHOLD
inline constexpr const char* kUsageConnect =
    "={N} Set the timeout in minutes for autonegotation and client connecting for multicast peer (-mp)."; // ERROR_SWITCH_USAGE_CONNECT
inline constexpr const char* kUsageDisconnect =
    "={N} Set the timeout in minutes for the primary to retry packet sends for multicast peer (-mp)."; // ERROR_SWITCH_USAGE_DISCONNECT
inline constexpr const char* kUsageRead =
    "={N} Set the timeout in minutes for the client to read packets from server for multicast peer (-mp)."; // ERROR_SWITCH_USAGE_READ
inline constexpr const char* kUsageSpeed =
    "={N} Set the mulitcast speed in MBits/second for multicast peer (-mp).";              // ERROR_SWITCH_USAGE_SPEED

// Image file, optical media and tape switches.
inline constexpr const char* kUsageBufferSize = "=buffersize";                            // ERROR_SWITCH_USAGE_BUFFERSIZE
inline constexpr const char* kUsageDelay = "=delay";                                       // ERROR_SWITCH_USAGE_DELAY
inline constexpr const char* kUsageBootCd = "(=path to floppy image)";                    // ERROR_SWITCH_USAGE_BOOTCD
inline constexpr const char* kUsageTapeSpeed = "=speed (1-F)";                            // ERROR_SWITCH_USAGE_SPEED_1_TO_F
inline constexpr const char* kUsageTapeBlock = " buffersize must be 1 - 128,\n(units are 512k)"; // ERROR_SWITCH_USAGE_BUFFER

// NTFS engine switches.
inline constexpr const char* kUsageFrequency = "=frequency";                              // ERROR_SWITCH_USAGE_FREQUENCY
inline constexpr const char* kUsageMinus = "-";

} // namespace Tovra::DeviceSwitchMessages
