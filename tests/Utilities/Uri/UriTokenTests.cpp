#include "Utilities/Uri/UriToken.h"

#include <gtest/gtest.h>

#include <limits>

using Tovra::Utilities::UriToken;
namespace UriTokenType = Tovra::Utilities::UriTokenType;

namespace {

TEST(UriTokenTest, BuiltFromTextOrOneCharacter)
{
    struct Case {
        UriToken token;
        std::int32_t type;
        std::u16string text;
        std::uint64_t position;
    };
    const std::uint64_t far = std::numeric_limits<std::uint64_t>::max();
    const Case cases[] = {
        {UriToken(UriTokenType::Name, u"MATCHDISK", 1), UriTokenType::Name, u"MATCHDISK", 1},
        {UriToken(UriTokenType::StringLiteral, std::u16string(), 0), UriTokenType::StringLiteral, u"", 0},
        {UriToken(UriTokenType::Colon, u':', 7), UriTokenType::Colon, u":", 7},
        {UriToken(UriTokenType::Unknown, u'\0', far), UriTokenType::Unknown, std::u16string(1, u'\0'), far},
        {UriToken(-1, u'\uFFFF', 3), -1, u"\uFFFF", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.token.getType(), c.type);
        EXPECT_EQ(c.token.getText(), c.text);
        EXPECT_EQ(c.token.getText().size(), c.text.size());
        EXPECT_EQ(c.token.getPosition(), c.position);
    }
}

TEST(UriTokenTest, TextIsOwnedByEachToken)
{
    std::u16string source = u"abc";
    const UriToken original(UriTokenType::Name, source, 4);
    source[0] = u'X';
    EXPECT_EQ(original.getText(), u"abc") << "the text was copied in";

    UriToken copy = original;
    copy = UriToken(UriTokenType::Number, u"42", 9);
    EXPECT_EQ(original.getText(), u"abc");
    EXPECT_EQ(original.getType(), UriTokenType::Name);
    EXPECT_EQ(original.getPosition(), 4u);
    EXPECT_EQ(copy.getText(), u"42");
}

} // namespace
