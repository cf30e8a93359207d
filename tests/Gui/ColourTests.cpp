#include "Gui/Drawing/Colour.h"

#include <gtest/gtest.h>

using namespace Tovra::Gui;

TEST(Colour, FromString)
{
    const struct {
        std::u16string text;
        std::uint32_t value;
    } cases[] = {
        {u"Red", 0xFF0000FF},     {u"RED", 0xFF0000FF},     {u"red", 0xFF0000FF},  {u" red", 0},
        {u"red ", 0},             {u"#000000", 0xFF000000}, {u"grey", 0},          {u"#12", 0},
        {u"#1234567", 0},         {u"#12zz00", 0xFF120000}, {u"#abcdef", 0xFFEFCDAB}, {u"#ABCDEF", 0xFFEFCDAB},
        {u"gray", 0xFF808080},    {u"silver", 0xFFC0C0C0},  {u"#FF8000", 0xFF0080FF}, {u"navy", 0xFF800000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Colour::fromString(c.text).value(), c.value) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(Colour::fromString(u"gray"), standardColour(12));
}

TEST(Colour, StandardTableMembership)
{
    for (int i = 0; i < 20; ++i) {
        int index = -1;
        EXPECT_TRUE(standardColourIndex(standardColour(i), index));
        EXPECT_EQ(index, i);
    }
    EXPECT_FALSE(isStandardColour(0x00C0C0C0));
    EXPECT_FALSE(isStandardColour(0xFF123456));
    EXPECT_EQ(standardColour(9).value(), 0xFFF0CAA6u);
}
