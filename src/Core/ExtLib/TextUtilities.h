// Whole-string text helpers: placeholder replacement ("%0" to "%5"), a
// hexadecimal dump of a byte block, slash and case conversion, numbers as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra::ExtLib {

// Replaces, in place, every occurrence of `find` by `replacement`, searching
// on after each inserted text. With keepWhenEmpty and an empty replacement
// the text stays unchanged; an empty `find` changes nothing.
void doReplaceText(std::u16string& text, const std::u16string& find,
                   const std::u16string& replacement, bool keepWhenEmpty);

// A copy of text with every `find` replaced (empty replacements remove it).
std::u16string replaceTextSimple(const std::u16string& text, const std::u16string& find,
                                 const std::u16string& replacement);

// A copy of text with "%0" replaced by a0, then "%1" by a1, ... "%5" by a5;
// an empty argument removes its placeholder.
std::u16string replaceText(const std::u16string& text, const std::u16string& a0 = {},
                           const std::u16string& a1 = {}, const std::u16string& a2 = {},
                           const std::u16string& a3 = {}, const std::u16string& a4 = {},
                           const std::u16string& a5 = {});

// Lines of 16 bytes: the bytes as two lower-case hex digits each, a space
// after every byte (mode 1), after every fourth byte (mode 0) or never (any
// other mode), then a space, the printable characters ("." for others) and
// "\n". A short last line is padded so its characters keep their column.
std::string hexDump(const std::uint8_t* bytes, std::size_t length, int mode);

// The number in decimal, with "-" when negative.
std::u16string intToUcs2(int value);

void backslashesToSlashes(std::u16string& text) noexcept;
void slashesToBackslashes(std::u16string& text) noexcept;

// Copies with each byte, or each unit up to U+00FF, passed through the C
// library's tolower or toupper; other units stay as they are.
std::string narrowToLowerCopy(const std::string& text);
std::string narrowToUpperCopy(const std::string& text);
std::u16string ucs2ToLowerCopy(const std::u16string& text);
std::u16string ucs2ToUpperCopy(const std::u16string& text);

// Each byte widened as a signed char: 0x80..0xFF become U+FF80..U+FFFF.
std::u16string widenNarrowString(const std::string& text);

// As many spaces as text has characters.
std::string blankNarrowOfSameLength(const std::string& text);

} // namespace Tovra::ExtLib
