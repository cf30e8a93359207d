// The usage text of a switch: the message that holds it (shown in the
// user's language) and its own text, which stands when the message service
// has none; a text with no message of its own has id 0.
#pragma once

#include <cstdint>

namespace Tovra {

struct SwitchUsageText {
    constexpr SwitchUsageText(const char* own) noexcept : text(own != nullptr ? own : "") {} // NOLINT
    constexpr SwitchUsageText(std::uint32_t messageId, const char* own) noexcept
        : id(messageId), text(own != nullptr ? own : "")
    {
    }

    std::uint32_t id = 0;
    const char* text = "";
};

} // namespace Tovra
