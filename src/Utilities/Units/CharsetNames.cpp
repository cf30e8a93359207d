/*
 * Maps a character-set name to a code page number, and an ISO 8859 code page to its Windows
 * substitute. A name is lowered, tried as a prefix plus number, and then compared with the rows of
 * kCharsets, where the first accepting row wins. The name lookup applies no substitute:
 * "ISO-8859-1" gives 28591, and substituteCodePage turns that into 1252.
 */
#include "Utilities/Units/CharsetNames.h"

#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace Tovra::Utilities {

namespace {

enum class Matcher { Exact, Contains, IsoForm };

struct CharsetRow {
    std::uint32_t codePage;
    std::uint32_t substitute; // 0: none
    // What the matcher looks for; in an IsoForm row, the decimal number after "8859-".
    const char* text;
    Matcher matcher;
};

// Rows that share a code page need the same substitute, since substituteCodePage looks at the
// first one only. Contains rows catch variant spellings: "shift_jis" misses the exact row but
// contains "jis".
constexpr CharsetRow kCharsets[] = {
    {874, 0, "11", Matcher::IsoForm},
    {932, 0, "shift-jis", Matcher::Exact},
    {932, 0, "jis", Matcher::Contains},
    {936, 0, "gb2312", Matcher::Exact},
    {936, 0, "2312", Matcher::Contains},
    {936, 0, "cn-gb", Matcher::Exact},
    {949, 0, "ks_c_5601-1987", Matcher::Exact},
    {949, 0, "5601", Matcher::Contains},
    {950, 0, "big5", Matcher::Contains},
    {1200, 0, "utf-16", Matcher::Exact},
    {1201, 0, "unicodefffe", Matcher::Exact},
    {28591, 1252, "1", Matcher::IsoForm},
    {28592, 1250, "2", Matcher::IsoForm},
    {28593, 1254, "3", Matcher::IsoForm},
    {28594, 1257, "4", Matcher::IsoForm},
    {28595, 1251, "5", Matcher::IsoForm},
    {28596, 1256, "6", Matcher::IsoForm},
    {28597, 1253, "7", Matcher::IsoForm},
    {28598, 1255, "8", Matcher::IsoForm},
    {28599, 1254, "9", Matcher::IsoForm},
    {28605, 1252, "15", Matcher::IsoForm},
    {65001, 0, "utf-8", Matcher::Exact},
};

// A literal prefix followed by a decimal number.
constexpr std::string_view kNumericPrefixes[] = {"x-cp", "cp", "windows-", "ibm", "dos-"};

// Reads one or more decimal digits at pos into value; false when there are
// none or the number does not fit 32 bits.
bool readNumber(std::string_view text, std::size_t& pos, std::uint32_t& value)
{
    const std::size_t start = pos;
    std::uint64_t number = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        number = number * 10 + static_cast<std::uint64_t>(text[pos] - '0');
        // Checked at each digit, so number is below 2^32 whenever it is multiplied and can't
        // overflow 64 bits. 4294967295 passes; 4294967296 fails at its last digit.
        if (number > 0xFFFFFFFFu)
            return false;
        ++pos;
    }
    if (pos == start)
        return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// The whole name is the prefix and a number.
bool matchNumericForm(std::string_view name, std::string_view prefix, std::uint32_t& value)
{
    if (name.substr(0, prefix.size()) != prefix)
        return false;
    std::size_t pos = prefix.size();
    return readNumber(name, pos, value) && pos == name.size();
}

// "iso", "-" or "_", "8859-", a number, optionally ":" and a second number.
bool matchIsoForm(std::string_view name, std::uint32_t& part)
{
    // The length test also keeps the substr at 4 below in range; substr throws when its start lies
    // past the end.
    if (name.size() < 4 || name.substr(0, 3) != "iso" || (name[3] != '-' && name[3] != '_'))
        return false;
    std::size_t pos = 4;
    if (name.substr(pos, 5) != "8859-")
        return false;
    pos += 5;
    if (!readNumber(name, pos, part))
        return false;
    if (pos == name.size())
        return true;
    if (name[pos] != ':')
        return false;
    ++pos;
    std::uint32_t year = 0;
    // The second number is checked for form and then dropped: "iso_8859-1:1987" has part 1, while
    // a name ending in ":" fails.
    return readNumber(name, pos, year) && pos == name.size();
}

bool rowAccepts(const CharsetRow& row, std::string_view name)
{
    switch (row.matcher) {
    case Matcher::Exact:
        return name == row.text;
    case Matcher::Contains:
        return name.find(row.text) != std::string_view::npos;
    case Matcher::IsoForm: {
        std::uint32_t part = 0;
        std::size_t pos = 0;
        std::uint32_t wanted = 0;
        const std::string_view text(row.text);
        // Numbers are compared, not text, so "iso-8859-15" can't match the rows for 1 or 5.
        return matchIsoForm(name, part) && readNumber(text, pos, wanted) && part == wanted;
    }
    }
    return false;
}

} // namespace

bool codePageFromCharsetName(const char* name, std::uint32_t& codePage)
{
    if (name == nullptr)
        return false;
    std::string lowered(name);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::string_view prefix : kNumericPrefixes) {
        // "cp850x" sets number to 850 before the trailing letter fails the match; the local
        // variable keeps codePage unchanged then.
        std::uint32_t number = 0;
        if (matchNumericForm(lowered, prefix, number)) {
            codePage = number;
            return true;
        }
    }
    for (const CharsetRow& row : kCharsets) {
        if (rowAccepts(row, lowered)) {
            codePage = row.codePage;
            return true;
        }
    }
    return false;
}

std::uint32_t substituteCodePage(std::uint32_t codePage)
{
    for (const CharsetRow& row : kCharsets) {
        // 28605 gives 1252, while 932 has no substitute and comes back as it is.
        if (row.codePage == codePage)
            return row.substitute != 0 ? row.substitute : codePage;
    }
    return codePage;
}

} // namespace Tovra::Utilities
