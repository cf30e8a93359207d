// The veth cable a TovraCast session test sets up in its own network
// namespace (inOwnNetwork): the machine then has TCP/IP besides loopback,
// and the session's multicast group is routed over it.
#pragma once

namespace Tovra::Testing {

inline constexpr const char* kSessionCable =
    "ip link add v0 type veth peer name v1 && ip addr add 198.18.0.1/24 dev v0 && "
    "ip link set v0 up && ip link set v1 up && ip route add 224.0.0.0/4 dev v0";

} // namespace Tovra::Testing
