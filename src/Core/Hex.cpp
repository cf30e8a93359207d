#include "Core/Hex.h"

namespace Tovra::Core {

namespace {

const char kDigits[] = "0123456789abcdef";

std::string toHex(std::uint64_t value, int digits, bool plain)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(digits) + 2);
    if (!plain)
        text += "0x";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text += kDigits[(value >> shift) & 0xF];
    return text;
}

} // namespace

std::string ushortToHex(std::uint16_t value, bool plain) { return toHex(value, 4, plain); }
std::string uintToHex(std::uint32_t value, bool plain) { return toHex(value, 8, plain); }
std::string byteToHex(std::uint8_t value, bool plain) { return toHex(value, 2, plain); }

std::string uint64ToHex(std::uint64_t value, bool plain)
{
    return uintToHex(static_cast<std::uint32_t>(value >> 32), plain)
           + uintToHex(static_cast<std::uint32_t>(value), true);
}

std::string bytesToHex(const void* data, std::size_t length, bool plain)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::string text;
    text.reserve(length * 2 + length / 4 + 2);
    for (std::size_t i = 0; i < length; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0xF];
        if (plain)
            continue;
        const std::size_t count = i + 1;
        if (count % 32 == 0)
            text += '\n';
        else if (count % 4 == 0)
            text += ' ';
    }
    if (!plain)
        text += '\n';
    return text;
}

} // namespace Tovra::Core
