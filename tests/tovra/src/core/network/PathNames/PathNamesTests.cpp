#include "tovra/src/core/network/PathNames/PathNames.h"

#include <gtest/gtest.h>

#include <string>

namespace Tovra {
namespace {

TEST(PathNames, TheShortNameTestLooksAtTheLastComponentOnly)
{
    const struct {
        const char16_t* path;
        bool notShort;
    } cases[] = {
        {u"README.TXT", false}, {u"READ ME.TXT", true},   {u".PROFILE", true},    {u"LONGFILENAME", true},
        {u"FILE.TEXT", true},   {u"A.B.C", true},         {u"C:NAME.EXT", false}, {u"C:\\LONG NAME\\A.B", false},
        {u"X:\\DIR\\ABCDEFGH", false}, {u"ABCDEFGHI.T", true}, {u"NAME.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNotShortName(c.path), c.notShort)
            << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
}

TEST(PathNames, SeparatorsOfBothKindsAreReplacedInPlace)
{
    char text[] = "/a\\b/c\\";
    replacePathSeparators(text, '\\');
    EXPECT_STREQ(text, "\\a\\b\\c\\");
    replacePathSeparators(text, '_');
    EXPECT_STREQ(text, "_a_b_c_");
    replacePathSeparators(nullptr, '_');
}

} // namespace
} // namespace Tovra
