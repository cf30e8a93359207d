#include "Utilities/Codecs/Glob.h"

#include <gtest/gtest.h>

#include <string>

using Tovra::Utilities::Glob;
using Tovra::Utilities::PatternItem;

namespace {

int sign(int value)
{
    return (value > 0) - (value < 0);
}

} // namespace

TEST(GlobTest, CompilesIntoItems)
{
    struct Case {
        std::u16string pattern;
        std::vector<std::pair<int, std::u16string>> items;
    };
    const Case cases[] = {
        {u"", {}},
        {u"abc", {{PatternItem::kLiteral, u"abc"}}},
        {u"*.txt", {{PatternItem::kAnyRun, u""}, {PatternItem::kLiteral, u".txt"}}},
        {u"a**?b", {{PatternItem::kLiteral, u"a"}, {PatternItem::kAnyRun, u""}, {PatternItem::kAnyRun, u""},
                    {PatternItem::kOneUnit, u""}, {PatternItem::kLiteral, u"b"}}},
        {u"\\*", {{PatternItem::kLiteral, u"\\"}, {PatternItem::kAnyRun, u""}}}, // no escapes
    };
    for (const Case& c : cases) {
        Glob glob(c.pattern, true);
        ASSERT_EQ(glob.getItems().size(), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(glob.getItems()[i]->kind, c.items[i].first);
            EXPECT_EQ(glob.getItems()[i]->text, c.items[i].second);
        }
    }

    Glob glob(u"*a", true);
    glob.fillPatterns(u"xyz");
    ASSERT_EQ(glob.getItems().size(), 1u);
    EXPECT_EQ(glob.getItems()[0]->text, u"xyz");
    EXPECT_EQ(glob.matches(u"xyz"), 0);
    EXPECT_NE(glob.matches(u"ba"), 0);

    Glob copy = glob; // copies share the compiled items
    EXPECT_EQ(copy.getItems()[0].get(), glob.getItems()[0].get());
}

TEST(GlobTest, MatchesWholeNamesWithDirection)
{
    struct Case {
        const char16_t* pattern;
        bool caseSensitive;
        const char16_t* name;
        int expected; // sign of the result
    };
    const Case cases[] = {
        {u"*.txt", false, u"a.txt", 0},
        {u"*.txt", false, u"A.TXT", 0},
        {u"*.txt", false, u".txt", 0},
        {u"*.txt", false, u"a.txt.bak", -1}, // the whole name must match
        {u"*.txt", false, u"a.txt.txt", 0},
        {u"*.txt", true, u"A.TXT", -1},
        {u"ABC", true, u"ABC", 0},
        {u"ABC", true, u"ABCD", 1}, // sorts after the only name accepted
        {u"ABC", true, u"ABD", 1},
        {u"ABC", true, u"AB", -1},
        {u"ABC", true, u"AAZ", -1},
        {u"ABC", true, u"abc", 1},
        {u"ABC", false, u"abc", 0},
        {u"ABC", false, u"abd", 1},
        {u"AB?", true, u"ABCD", -1}, // a later name (ABD) may still match
        {u"?", true, u"", -1},
        {u"?", true, u"x", 0},
        {u"??", true, u"x", -1},
        {u"", true, u"", 0},
        {u"", true, u"a", 1},
        {u"*", true, u"", 0},
        {u"*", true, u"anything at all", 0},
        {u"**", true, u"ab", 0},
        {u"a*b", true, u"axxb", 0},
        {u"a*b", true, u"ab", 0},
        {u"a*b", true, u"axx", -1},  // the last attempt compares an empty rest with b
        {u"a*b", true, u"axbx", -1},
        {u"a*b", true, u"bxxb", 1},  // fails before the star
        {u"a?c*", true, u"abcdef", 0},
        {u"a?c*", true, u"a", -1},
        {u"*a*b*c", true, u"xaxbxc", 0},
        {u"*a*b*c", true, u"xaxcxb", -1},
        {u"*{3808876B-C176-4E48-B7AE-04046E6CC752}*", false,
         u"System Volume Information{3808876b-c176-4e48-b7ae-04046e6cc752}.dat", 0},
        // Only A-Z and a-z fold without the case flag.
        {u"\u00C4*", false, u"\u00E4x", 1}, // no folding: 0xE4 above 0xC4
        {u"[a]", false, u"[A]", 0},
        {u"_", false, u"A", 1}, // 'A' folds to 'a' (0x61), above '_' (0x5F)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Glob glob(c.pattern, c.caseSensitive);
        EXPECT_EQ(sign(glob.matches(c.name)), c.expected);
    }
}

TEST(GlobTest, WildcardQueries)
{
    EXPECT_TRUE(Glob::containsWildcard(u"a?b"));
    EXPECT_TRUE(Glob::containsWildcard(u"*"));
    EXPECT_FALSE(Glob::containsWildcard(u"abc"));
    EXPECT_FALSE(Glob::containsWildcard(u""));

    EXPECT_FALSE(Glob(u"abc", true).isWildcardPattern());
    EXPECT_FALSE(Glob(u"", true).isWildcardPattern());
    EXPECT_TRUE(Glob(u"*", true).isWildcardPattern());
    EXPECT_TRUE(Glob(u"a*", true).isWildcardPattern());
    EXPECT_TRUE(Glob(u"?", true).isWildcardPattern());
}

// Patterns with many stars against names that nearly match must not take
// exponential time; the matcher counts its unit comparisons.
TEST(GlobTest, ManyStarsStayLinearInTheName)
{
    for (const std::size_t length : {50u, 500u, 5000u}) {
        SCOPED_TRACE(length);
        const std::u16string name(length, u'a');
        Glob glob(u"*a*a*a*a*a*b", true);
        EXPECT_LT(glob.matches(name), 0);
        // 12 pattern units: a quadratic or exponential search would need far more.
        EXPECT_LE(glob.getLastMatchSteps(), 4 * 12 * (length + 1));

        Glob caseless(u"*A*A*A*A*A*?*A", false);
        EXPECT_EQ(caseless.matches(name), 0);
        EXPECT_LE(caseless.getLastMatchSteps(), 4 * 14 * (length + 1));
    }
}
