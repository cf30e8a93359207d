/*
 * Turns text into colours and recognises the standard ones. Text is read either as hex digits or
 * through a name table, and a colour is matched to its standard index by one hash step and one
 * comparison.
 */
#include "Gui/Drawing/Colour.h"

#include "Core/Trace.h"
#include "Core/Ucs2.h"

#include <array>
#include <cstdlib>

namespace Tovra::Gui {

namespace {

constexpr std::array<std::uint32_t, 20> kStandard = {
    0xFF000000, 0xFF000080, 0xFF008000, 0xFF008080, 0xFF800000, 0xFF800080, 0xFF808000,
    0xFFC0C0C0, 0xFFC0DCC0, 0xFFF0CAA6, 0xFFF0FBFF, 0xFFA4A0A0, 0xFF808080, 0xFF0000FF,
    0xFF00FF00, 0xFF00FFFF, 0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF,
};

// Maps a hash slot to an index in kStandard, so the two tables must change together. Unused slots
// hold 0, which the comparison in standardColourIndex then rejects.
constexpr std::array<int, 23> kHash = {2, 10, 6, 7, 11, 14, 0, 0, 0, 4, 18, 0, 16, 3, 15, 12, 13, 8, 9, 19, 1, 17, 5};

struct Named {
    const char16_t* name;
    std::uint32_t value;
};

constexpr std::array<Named, 16> kNames = {{
    {u"black", 0xFF000000}, {u"silver", 0xFFC0C0C0}, {u"gray", 0xFF808080},   {u"white", 0xFFFFFFFF},
    {u"maroon", 0xFF000080}, {u"red", 0xFF0000FF},    {u"purple", 0xFF800080}, {u"fuchsia", 0xFFFF00FF},
    {u"green", 0xFF008000}, {u"lime", 0xFF00FF00},   {u"olive", 0xFF008080},  {u"yellow", 0xFF00FFFF},
    {u"navy", 0xFF800000},  {u"blue", 0xFFFF0000},   {u"teal", 0xFF808000},   {u"aqua", 0xFFFFFF00},
}};

} // namespace

Colour Colour::fromString(const std::u16string& text)
{
    Core::TraceScope scope("Gui::Colour", "fromString");
    if (text.size() == 7 && text[0] == u'#') {
        const std::string narrow = ExtLib::ucs2ToNarrow(text);
        const std::uint32_t v = std::uint32_t(std::strtoul(narrow.c_str() + 1, nullptr, 16));
        // Text has red first, Colour has it lowest, so the outer bytes trade places: "#102030"
        // becomes 0xFF302010.
        return Colour(0xFF000000u | ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16));
    }
    std::u16string lower = text;
    ExtLib::ucs2ToLowerInPlace(lower);
    for (const Named& n : kNames) {
        if (lower == n.name)
            return Colour(n.value);
    }
    // Differs from black, which is 0xFF000000, so isSet() can tell the two apart.
    return Colour(0);
}

Colour standardColour(int index)
{
    return Colour(kStandard[std::size_t(index)]);
}

bool standardColourIndex(Colour colour, int& index)
{
    // Black gives 0x026536, or 156982, whose remainder is 7, and slot 7 holds index 0.
    const int candidate = kHash[(colour.value() ^ 0xFF026536u) % 23];
    if (kStandard[std::size_t(candidate)] != colour.value())
        return false;
    index = candidate;
    return true;
}

bool isStandardColour(Colour colour)
{
    int index = 0;
    return standardColourIndex(colour, index);
}

} // namespace Tovra::Gui
