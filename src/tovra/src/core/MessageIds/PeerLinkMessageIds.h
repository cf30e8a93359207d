// Ids of the peer link's messages; each text is registered beside the code
// that uses it.
#pragma once

#include <cstdint>

namespace Tovra {

// Channel and version exchange.
inline constexpr std::uint32_t ERROR_PEER_CONNECTION_TERMINATED = 0x1BF801;
inline constexpr std::uint32_t ERROR_VERSION_MISMATCH = 0x1BF802;
inline constexpr std::uint32_t ERROR_VERSION_SLAVE = 0x1BF803;

// TCP transport.
inline constexpr std::uint32_t MSG_MCAST_INITIALISING_PACKET_DRV_AND_IP_ADDRESS = 0x1BF810;
inline constexpr std::uint32_t ERROR_WATTCP_UNABLE_TO_START = 0x1BF811;
inline constexpr std::uint32_t ERROR_TCPIP_UNABLE_TO_SETUP = 0x1BF812;
inline constexpr std::uint32_t ERROR_TCPIP_CANT_SETUP_LISTEN = 0x1BF813;
inline constexpr std::uint32_t ERROR_TCPIP_SLAVE_CANT_CONNECT = 0x1BF814;
inline constexpr std::uint32_t ERROR_TCPIP_IDLE_FAILED = 0x1BF815;
inline constexpr std::uint32_t ERROR_TCPIP_CANT_SETUP_CONNECT = 0x1BF816;
inline constexpr std::uint32_t MSG_TCPIP_INVALID_IPADDRESS = 0x1BF817;
inline constexpr std::uint32_t MSG_IP_CANT_CONNECT_TO_SLAVE = 0x1BF818;
inline constexpr std::uint32_t ERROR_TCPIP_SEND_MAXBUFFERS_REACHED = 0x1BF819;
inline constexpr std::uint32_t ERROR_TCPIP_SEND_FAILED = 0x1BF81A;
inline constexpr std::uint32_t ERROR_TCP_MASTER_CONNECT_FAIL = 0x1BF81B;
inline constexpr std::uint32_t ERROR_TCP_SLAVE_CONNECT_FAIL = 0x1BF81C;
inline constexpr std::uint32_t ERROR_TCPIP_FAILED_TO_CONNECT = 0x1BF81D;
inline constexpr std::uint32_t ERROR_SLAVE_DIDNOT_RECEIVE_TOKEN = 0x1BF81E;
inline constexpr std::uint32_t MSG_CONNECT_TXT_TCPIPCONNECT = 0x1BF81F;
inline constexpr std::uint32_t MSG_CONNECTED = 0x1BF820;
inline constexpr std::uint32_t MSG_NO_CONNECTION_PROCESS_INTERRUPTED = 0x1BF821;
inline constexpr std::uint32_t REQ_CONNECT_TCPIP_TITLE = 0x1BF822;
inline constexpr std::uint32_t DLG_PROGRESS_TXT_TCPIP = 0x1BF823;
inline constexpr std::uint32_t DLG_SLAVE_TXT_TCPIP = 0x1BF824;
inline constexpr std::uint32_t MSG_TCPIP_LOCAL_ONLY = 0x1BF825;
inline constexpr std::uint32_t ERROR_TCPIP_RECEIVE_FAILED = 0x1BF826;

// Master and slave devices.
inline constexpr std::uint32_t MSG_PLEASE_WAIT_CREATING_IMAGE_FILE = 0x1BF830;
inline constexpr std::uint32_t MSG_SLAVE_FINISHED = 0x1BF831;
inline constexpr std::uint32_t ERROR_PEER_WRITE_FAILED = 0x1BF833;
inline constexpr std::uint32_t ERROR_PEER_REQUEST_REFUSED = 0x1BF834;

} // namespace Tovra
