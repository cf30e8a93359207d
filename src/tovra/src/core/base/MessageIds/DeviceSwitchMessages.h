// Texts of the messages of the session, image-file, optical, tape and NTFS
// engine switches: usage texts go behind the switch name
// (RaiseSwitchUsageError), the others are raised with their text and their
// id (raiseUsageErrorText, SwitchMessageIds.h).
#pragma once

#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

namespace Tovra::DeviceSwitchMessages {

// Peer-to-peer and TovraCast session switches.
inline constexpr SwitchUsageText kUsageTcpm{ERROR_SWITCH_USAGE_TCPM, "[:address]"};
inline constexpr SwitchUsageText kUsageMcSession{ERROR_SWITCH_USAGE_MC_SESSION, "=sessionname eg. -ja=test"};
inline constexpr SwitchUsageText kUsageTransferMethod{ERROR_SWITCH_USAGE_DATA_TRANSFER_METHOD, "=[U||D||M]"};
inline constexpr SwitchUsageText kUsageScope{ERROR_SWITCH_USAGE_SCOPE, "=scope"};
inline constexpr SwitchUsageText kUsageTimeout{ERROR_SWITCH_USAGE_TIMEOUT, "=timeout (seconds), e.g. -jt=120"};
inline constexpr SwitchUsageText kUsageLogFile{ERROR_SWITCH_USAGE_E_S_W_I_A_FILENAME, ":[E||S||W||I||A]=filename"};
inline constexpr const char* kTcpipSupportDisabled = "TCP/IP support disabled";           // ERROR_TCPIP_SUPPORT_DISABLED
inline constexpr const char* kTcpipNotAvailable = "TCP/IP not available";                 // ERROR_TCPIP_NOT_AVAILABLE
inline constexpr const char* kSwitchNotSupported = "%s is unavailable in this version of Tovra"; // ERROR_SWITCH_NOT_SUPPORTED
inline constexpr const char* kUnableToStartLog = "Unable to start TovraCast log";         // ERROR_MCAST_UNABLE_TO_START_LOG

// Multicast peer switches.
inline constexpr SwitchUsageText kUsageIp{ERROR_SWITCH_USAGE_IP,
    "={N.N.N.N:P} set the multicast ip address and port for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageSession{ERROR_SWITCH_USAGE_SESSION,
    "={ID} set the multicast session ID for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageBoundIp{ERROR_SWITCH_USAGE_BOUND_IP,
    "={N.N.N.N} specify the interface for multicasting via for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageClients{ERROR_SWITCH_USAGE_CLIENTS, "={N} Multicast to N clients for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageThreshold{ERROR_SWITCH_USAGE_THRESHOLD,
    "={N} Set the minimum number of clients needed to multicast for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageConnect{ERROR_SWITCH_USAGE_CONNECT,
    "={N} Set the timeout in minutes for autonegotation and client connecting for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageDisconnect{ERROR_SWITCH_USAGE_DISCONNECT,
    "={N} Set the timeout in minutes for the primary to retry packet sends for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageRead{ERROR_SWITCH_USAGE_READ,
    "={N} Set the timeout in minutes for the client to read packets from server for multicast peer (-mp)."};
inline constexpr SwitchUsageText kUsageSpeed{ERROR_SWITCH_USAGE_SPEED,
    "={N} Set the mulitcast speed in MBits/second for multicast peer (-mp)."};

// Image file, optical media and tape switches.
inline constexpr SwitchUsageText kUsageBufferSize{ERROR_SWITCH_USAGE_BUFFERSIZE, "=buffersize"};
inline constexpr SwitchUsageText kUsageDelay{ERROR_SWITCH_USAGE_DELAY, "=delay"};
inline constexpr SwitchUsageText kUsageBootCd{ERROR_SWITCH_USAGE_BOOTCD, "(=path to floppy image)"};
inline constexpr SwitchUsageText kUsageTapeSpeed{ERROR_SWITCH_USAGE_SPEED_1_TO_F, "=speed (1-F)"};
inline constexpr SwitchUsageText kUsageTapeBlock{ERROR_SWITCH_USAGE_BUFFER, " buffersize must be 1 - 128,\n(units are 512k)"};

// NTFS engine switches.
inline constexpr SwitchUsageText kUsageFrequency{ERROR_SWITCH_USAGE_FREQUENCY, "=frequency"};
inline constexpr const char* kUsageMinus = "-";

} // namespace Tovra::DeviceSwitchMessages
