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
inline constexpr std::uint32_t DLG_IP_TXT_SERVER_RUNNING_AND_LOCAL_IP = 0x1BF827;
inline constexpr std::uint32_t DLG_IP_TXT_SLAVEIP = 0x1BF828;
inline constexpr std::uint32_t ERROR_PEER_GREETING_UNANSWERED = 0x1BF829;
inline constexpr std::uint32_t ERROR_PEER_REPLY_TIMED_OUT = 0x1BF82A;
inline constexpr std::uint32_t MSG_PEER_GREETING_NOT_SET_HINT = 0x1BF82E;
inline constexpr std::uint32_t MSG_PEER_GREETING_DIFFERS_HINT = 0x1BF82F;

// Multicast session channel and transport.
inline constexpr std::uint32_t ERROR_MCAST_CONNECTION_TIMED_OUT_TV_NB = 0x1BF890;
inline constexpr std::uint32_t ERROR_MCAST_CONNECTION_RESET_BY_SERVER_TV_NB = 0x1BF891;
inline constexpr std::uint32_t ERROR_MCAST_UNABLE_TO_START_MCAST = 0x1BF892;
inline constexpr std::uint32_t ERROR_MCAST_WAIT_PROCESSING_FAILED = 0x1BF893;
inline constexpr std::uint32_t MSG_MCAST_ATTEMPTING_TO_CONTACT_SESSION = 0x1BF894;
inline constexpr std::uint32_t ERROR_MCAST_FAILED_TO_JOIN_MCAST_SESSION = 0x1BF895;
inline constexpr std::uint32_t MSG_MCAST_ESTABLISHING_TCP_CONNECTION = 0x1BF896;
inline constexpr std::uint32_t ERROR_MCAST_TCP_SESSION_SETUP_FAILED = 0x1BF897;
inline constexpr std::uint32_t ERROR_MCAST_FAILED_TO_CONNECT_TO_MCAST_SERVER = 0x1BF898;
inline constexpr std::uint32_t ERROR_MCAST_SESSION_SETUP_FAILED = 0x1BF899;
inline constexpr std::uint32_t MSG_MCAST_ESTABLISHING_MCAST_CONNECTION = 0x1BF89A;
inline constexpr std::uint32_t ERROR_MCAST_MAX_NB_OF_CLIENTS_ALREADY_CONNECTED = 0x1BF89B;
inline constexpr std::uint32_t ERROR_MCAST_FAILED_TO_CONNECT_CHECK_SERVER = 0x1BF89C;
inline constexpr std::uint32_t ERROR_MCAST_WRITE_ERROR = 0x1BF89D;
inline constexpr std::uint32_t ERROR_MCAST_READ_ERROR = 0x1BF89E;
inline constexpr std::uint32_t ERROR_MCAST_IDLE_FAILED = 0x1BF89F;
inline constexpr std::uint32_t ERROR_MCAST_SHUTDOWN_FAILED = 0x1BF8A0;
inline constexpr std::uint32_t ERROR_MCAST_INCOMPATIBLE_VERSION = 0x1BF8A1;
inline constexpr std::uint32_t MSG_OBTAIN_UPDATED_MCAST_VER = 0x1BF8A2;
inline constexpr std::uint32_t MSG_OBTAIN_UPDATED_TOVRA_VER = 0x1BF8A3;
inline constexpr std::uint32_t MSG_MCAST_WAITING_FOR_SESSION_TO_START = 0x1BF8A4;
inline constexpr std::uint32_t DLG_PROGRESS_TXT_MULTICASTING = 0x1BF8A5;
inline constexpr std::uint32_t DLG_PROGRESS_TXT_LOCAL_IP_ADDRESS = 0x1BF8A6;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_MC_NO_CLIENT_CLONE_SWITCH = 0x1BF8A7;
inline constexpr std::uint32_t ERROR_UNABLE_TO_ESTABLISH_CONTACT = 0x1BF8A8;

// Master and slave devices.
inline constexpr std::uint32_t MSG_PLEASE_WAIT_CREATING_IMAGE_FILE = 0x1BF830;
inline constexpr std::uint32_t MSG_SLAVE_FINISHED = 0x1BF831;
inline constexpr std::uint32_t ERROR_PEER_WRITE_FAILED = 0x1BF833;
inline constexpr std::uint32_t ERROR_PEER_REQUEST_REFUSED = 0x1BF834;

} // namespace Tovra
