// UUIDs: the in-memory four-field form (fields in host order), the record
// byte layouts and text.
#pragma once

#include "Platform/Types.h"

#include <string>

namespace Tovra::Utilities {

using UUID = ::GUID;

// Little-endian layout (property-set records, GPT, EFI): data1, data2 and
// data3 little-endian, then data4 in order.
UUID uuidToLittleEndian(const UUID& uuid);
UUID uuidFromLittleEndian(const UUID& stored);
// Big-endian layout: data1, data2 and data3 big-endian, then data4.
UUID uuidToBigEndian(const UUID& uuid);
UUID uuidFromBigEndian(const UUID& stored);

// 36 characters, lower-case, no prefix: 3808876b-c176-4e48-b7ae-04046e6cc752.
std::string uuidToString(const UUID& uuid);
// The same between "{" and "}".
std::string uuidToBracedString(const UUID& uuid);
// Hexadecimal fields of up to 8, 4, 4, 2 and 2, then six of 2 digits, either
// case. Not validated: fields the text does not supply are 0.
UUID uuidFromString(const std::string& text);

bool uuidEqual(const UUID& a, const UUID& b) noexcept;

} // namespace Tovra::Utilities
