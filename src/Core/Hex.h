// Hexadecimal text: lower-case digits, zero-filled, "0x" unless plain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Core {

std::string ushortToHex(std::uint16_t value, bool plain = false);
std::string uintToHex(std::uint32_t value, bool plain = false);
std::string uint64ToHex(std::uint64_t value, bool plain = false);
std::string byteToHex(std::uint8_t value, bool plain = false);
// Two digits per byte, never a prefix. Unless plain: a newline after every
// 32nd byte, a space after every other 4th byte and a newline at the end.
std::string bytesToHex(const void* data, std::size_t length, bool plain = false);

} // namespace Tovra::Core
