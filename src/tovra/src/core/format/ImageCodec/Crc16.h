// The CRC-16 table that drives the image-password scrambler: polynomial
// 0x1021, each entry computed from a fixed non-zero start instead of 0.
#pragma once

#include <cstdint>

namespace Tovra {

// Images scrambled under one start value read only under the same one.
inline constexpr std::uint16_t CRC16_TABLE_START = 0x5A3C;
inline constexpr std::uint16_t kCrc16Polynomial = 0x1021;

// Builds the table when its entry 0 is still 0; safe from any thread.
void initCrc16Table();

// The most-significant-bit-first CRC-16 step over one byte from start.
std::uint16_t crc16TableEntry(std::uint8_t byte, std::uint16_t polynomial, std::uint16_t start);

// The table; built by initCrc16Table.
const std::uint16_t* crc16Table();

} // namespace Tovra
