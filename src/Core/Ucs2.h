// UCS-2 text: conversion from and to 7-bit narrow text and UTF-8, case
// mapping of single units, a case-insensitive comparison and character classes.
//
// UCS-2 strings are std::u16string; a unit from U+D800 to U+DFFF is an
// ordinary unit (no surrogate pairs are formed or tested).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::ExtLib {

// The unit that stands for undecodable input (toUcs2Char(-3)).
inline constexpr char16_t kUcs2Replacement = u'\uFFFD';

// --- Conversions -----------------------------------------------------------
// The narrow converters take narrow text as 7-bit ASCII. A character without
// a representation in the output becomes `replacement`, or is dropped when the
// replacement is 0. When `lossy` is not null it is set to whether that happened.

std::u16string narrowToUcs2(const char* text, char16_t replacement = kUcs2Replacement,
                            bool* lossy = nullptr);
std::u16string narrowStringToUcs2(const std::string& text, char16_t replacement = kUcs2Replacement,
                                  bool* lossy = nullptr);
std::string ucs2ToNarrow(const std::u16string& text, char replacement = '?', bool* lossy = nullptr);

// UTF-8 decoding: one- to three-byte sequences give one unit (overlong forms
// accepted); every other byte gives U+FFFD and is consumed alone.
// utf8ToUcs2 stops at the first zero byte; utf8StringToUcs2 decodes the whole
// string, zero bytes included.
std::u16string utf8ToUcs2(const char* text);
std::u16string utf8StringToUcs2(const std::string& text);

// UTF-8 encoding of every unit in one to three bytes; nothing is replaced.
std::string ucs2ToUtf8(const std::u16string& text);

// Copies of zero-terminated UCS-2 text, or of `count` units (zeros included).
std::u16string ucs2TextToNarrow(const char16_t* text);
std::u16string ucs2TextToNarrow(const std::uint16_t* text);
std::u16string ucs2BufferToNarrow(const char16_t* units, std::size_t count);
std::u16string ucs2BufferToNarrow(const std::uint16_t* units, std::size_t count);

// --- Single units ----------------------------------------------------------

// The value truncated to 16 bits (-3 gives U+FFFD).
constexpr char16_t toUcs2Char(int value) noexcept
{
    return static_cast<char16_t>(static_cast<unsigned>(value) & 0xFFFFu);
}
constexpr std::uint16_t ucs2CharValue(int value) noexcept
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(value) & 0xFFFFu);
}

// The byte as an unsigned value 0..255.
constexpr unsigned narrowCharCode(char c) noexcept
{
    return static_cast<unsigned char>(c);
}

// The unit as a byte when below 0x80, else 0.
constexpr char ucs2ToAsciiChar(char16_t unit) noexcept
{
    return unit < 0x80 ? static_cast<char>(unit) : '\0';
}

// The unit's lower-case or upper-case partner (simple two-way case pairs of
// Unicode 4.1, plus final sigma to capital sigma), or the unit itself.
char16_t ucs2LowerChar(char16_t unit) noexcept;
char16_t ucs2UpperChar(char16_t unit) noexcept;

void ucs2ToLowerInPlace(std::u16string& text) noexcept;
void ucs2ToUpperInPlace(std::u16string& text) noexcept;

// 0 when both strings have the same length and equal lower-case units;
// otherwise non-zero: the difference of the first differing units as they
// stand, 1 when b is a prefix of a, -1 when a is a prefix of b.
int ucs2CompareNoCase(const std::u16string& a, const std::u16string& b) noexcept;

// --- Character classes -----------------------------------------------------

bool ucs2SpaceClass(char16_t unit) noexcept;
bool ucs2IsControl(char16_t unit) noexcept;
bool ucs2IsDecimalDigit(char16_t unit) noexcept;
bool ucs2IsNumber(char16_t unit) noexcept;
bool ucs2IsAlpha(char16_t unit) noexcept;
bool ucs2IsLower(char16_t unit) noexcept;
bool ucs2IsUpper(char16_t unit) noexcept;
bool ucs2IsPrint(char16_t unit) noexcept;
bool ucs2InPunctuationBlock(char16_t unit) noexcept;
bool ucs2IsHexDigit(char16_t unit) noexcept;

} // namespace Tovra::ExtLib
