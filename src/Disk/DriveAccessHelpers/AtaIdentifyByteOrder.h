// The text fields of an ATA IDENTIFY block hold each 16-bit word's first
// character in its high byte; these put them into reading order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra::Disk {

// Exchanges bytes 2k and 2k + 1 for every whole pair of the buffer; the last
// byte of an odd length stays where it is.
void swapBytes(std::uint8_t* buffer, std::size_t length);

// In place on a 512-byte IDENTIFY block: serial number (bytes 20-39), model
// number (54-93) and revision (46-53). Applying it twice restores the block.
void fixupByteOrder(std::uint8_t* identify);

} // namespace Tovra::Disk
