// Colour values: red in bits 0-7, green 8-15, blue 16-23; a value below
// 0x01000000 is a colour that is not set.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra::Gui {

class Colour {
public:
    constexpr Colour() = default;
    constexpr Colour(std::uint32_t value) : value_(value) {}

    constexpr operator std::uint32_t() const { return value_; }
    constexpr std::uint32_t value() const { return value_; }
    constexpr std::uint8_t red() const { return value_ & 0xFF; }
    constexpr std::uint8_t green() const { return (value_ >> 8) & 0xFF; }
    constexpr std::uint8_t blue() const { return (value_ >> 16) & 0xFF; }
    constexpr bool isSet() const { return value_ >= 0x01000000u; }

    static constexpr Colour fromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        return Colour(0xFF000000u | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | r);
    }

    // "#rrggbb" or one of the sixteen HTML colour names (any case); 0 for
    // any other text.
    static Colour fromString(const std::u16string& text);

private:
    std::uint32_t value_ = 0;
};

// The twenty colours of the Windows system palette; index 0 to 19.
Colour standardColour(int index);
bool isStandardColour(Colour colour);
bool standardColourIndex(Colour colour, int& index);

} // namespace Tovra::Gui
