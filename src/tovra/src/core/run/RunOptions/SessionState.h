// Process-wide state of the peer-to-peer and TovraCast session switches.
#pragma once

#include <cstddef>

namespace Tovra {

// Longest slave address that -TCPM takes.
inline constexpr std::size_t kPeerAddressMax = 79;
// Longest session name of -JA ("@MC" and the name fit 255 characters).
inline constexpr std::size_t kSessionNameMax = 252;

struct SessionSwitchState {
    // Cleared by -JA: the session is recorded there, not by the -clone parser.
    bool cloneSessionFlag = true;
    // The slave's address given to -TCPM.
    char peerAddress[kPeerAddressMax + 1] = {};
};
SessionSwitchState& sessionSwitchState();

} // namespace Tovra
