// Ids of the program's messages (table 0x1B) that the run state raises or
// shows. Their texts are registered with the user-interrupt code.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_USER_ABORT = 0x1BFF01;         // "User Abort"
inline constexpr std::uint32_t REQ_QUIT_TXT_REALLY_QUIT = 0x1BFF02; // "Are you sure you want to quit?"
inline constexpr std::uint32_t REQ_QUIT_TITLE = 0x1BFF03;           // "Quit |l"
inline constexpr std::uint32_t BUTTONS_YES_NO = 0x1BFF04;           // "&Yes||&No"

} // namespace Tovra
