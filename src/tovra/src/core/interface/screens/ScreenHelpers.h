// Small routines built with the screens that serve the whole program: the
// 16-bit little-endian field and the height of a text requester.
#pragma once

#include "Core/ByteOrder.h"

#include <cstdint>

namespace Tovra {

// A 16-bit field as stored on disk (little-endian) in host order; it lives
// with the byte order, below every caller.
using Core::FromLittleEndian16;

// Whether -NOCONVERT was given.
bool getNoConvertFlag() noexcept;

// 106 plus 13 for every line feed of the text past the second.
std::uint32_t RequesterHeightForText(const char* text) noexcept;

} // namespace Tovra
