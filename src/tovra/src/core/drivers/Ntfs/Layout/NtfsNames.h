// NTFS names (UCS-2, little-endian, as they lie in records) against the
// ASCII names the engine's callers use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::Ntfs {

// UCS-2 unit i of a little-endian name.
inline char16_t ucs2At(const std::uint8_t* name, std::size_t i)
{
    return static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
}

int StrcmpAscUni(const char* ascii, const std::uint8_t* uni, std::size_t uniLength);
int StrnicmpAscUni(const char* ascii, std::size_t asciiLength, const std::uint8_t* uni, std::size_t uniLength);
// The low bytes of the characters; the empty string when one is not
// printable. ascii holds length + 1 bytes.
void StrcpyAscUni(char* ascii, const std::uint8_t* uni, std::size_t length);
// StrcpyAscUni into a shared 512-byte buffer, valid until the next call.
const char* getAsc(const std::uint8_t* uni, std::size_t length);
std::u16string ucs2Name(const std::uint8_t* uni, std::size_t length);
// The name a resident $FILE_NAME attribute holds (length UCS-2 units), when
// its value lies inside the attribute, is long enough for the name and has
// a known namespace; null otherwise.
const std::uint8_t* fileNameIn(const std::uint8_t* attribute, std::size_t& length);

} // namespace Tovra::Ntfs
