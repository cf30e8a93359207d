/*
 * Name validation runs on two bit tables that are built at compile time, one for long names and
 * one for 8.3 names. The unit tests look a character up in its table, and the two NTFSFilesystem
 * validators apply them to each unit after checking the length. The validators read nothing but
 * the name, so they can be called without a mounted volume.
 */
#include "Filesystem/Ntfs/NTFSFileNameRules.h"

#include "Core/Ucs2.h"
#include "Filesystem/Ntfs/NTFSFilesystem.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace Tovra::Filesystem {

namespace {

// One bit per unit value below 0x80.
using UnitTable = std::array<std::uint32_t, 4>;

// Each unit takes one bit: ':' is 0x3A, or 58, so it sets bit 26 of word 1. Units must be below
// 0x80 to stay inside the four words.
constexpr UnitTable makeTable(std::u16string_view refused, char16_t lastControl)
{
    UnitTable table{};
    for (char16_t unit = 0; unit <= lastControl; ++unit)
        table[unit / 32] |= 1u << (unit % 32);
    for (char16_t unit : refused)
        table[unit / 32] |= 1u << (unit % 32);
    return table;
}

constexpr UnitTable kLongNameRefused = makeTable(u"\"*/:<>?\\|", 0x1F);
// Here the control range runs to 0x20, which refuses the space as well.
constexpr UnitTable kShortNameRefused = makeTable(u"\"*+,/:;<=>?[\\]|", 0x20);

bool inTable(const UnitTable& table, char16_t unit)
{
    // The range test comes before the lookup, because larger values would index past the table.
    const std::uint16_t value = ExtLib::ucs2CharValue(unit);
    return value < 0x80 && (table[value / 32] & (1u << (value % 32))) != 0;
}

bool onlyDots(const std::u16string& name)
{
    return name.find_first_not_of(u'.') == std::u16string::npos;
}

} // namespace

bool isRefusedInLongName(char16_t unit)
{
    return inTable(kLongNameRefused, unit) || unit == u':' || unit == u'\\';
}

bool isRefusedInShortName(char16_t unit)
{
    return inTable(kShortNameRefused, unit);
}

bool NTFSFilesystem::isValidLongName(const std::u16string& name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (char16_t unit : name)
        if (isRefusedInLongName(unit))
            return false;
    // "." and ".." are refused, while "..." passes.
    return !onlyDots(name) || name.size() > 2;
}

bool NTFSFilesystem::isValidShortName(const std::u16string& name)
{
    if (name.empty() || name.size() > 12)
        return false;
    for (char16_t unit : name)
        if (unit <= 0x20 || isRefusedInShortName(unit))
            return false;
    const std::size_t dot = name.find(u'.');
    if (dot == std::u16string::npos)
        return name.size() <= 8;
    // One dot at most, with one to eight units before it. "README.TXT" has its dot at 6 and leaves
    // 10 - 6 - 1 = 3 units of extension.
    if (dot == 0 || dot > 8 || name.find(u'.', dot + 1) != std::u16string::npos)
        return false;
    return name.size() - dot - 1 <= 3 && (!onlyDots(name) || name.size() > 2);
}

} // namespace Tovra::Filesystem
