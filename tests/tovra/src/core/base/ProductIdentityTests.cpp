#include "tovra/src/core/base/ProductIdentity.h"
#include "../PrintableText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

using Tovra::ExpandProductTokens;

const std::string kDisplayName = "Plavenor Software Tovra";

struct ExpansionCase {
    const char* input;
    std::string expected;
};


void PrintTo(const ExpansionCase& c, std::ostream* out)
{
    *out << printable(c.input);
}

class TokenExpansionTest : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(TokenExpansionTest, ExpandsKnownTokensAndKeepsEverythingElse)
{
    EXPECT_EQ(ExpandProductTokens(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, TokenExpansionTest,
    ::testing::Values(
        // every token
        ExpansionCase{"|l", kDisplayName}, ExpansionCase{"|Pd", "Tovra Disk Imaging and Cloning"},
        ExpansionCase{"|Ve", "Plavenor Software"}, ExpansionCase{"|Em", "www.plavenor.com"},
        ExpansionCase{"|In", "TOVRA.INI"}, ExpansionCase{"|bn", "(64 bit version)"},
        ExpansionCase{"|Co", "Plavenor"},
        ExpansionCase{"|Cp", "Copyright (C) 1998-2021 Plavenor Software. All rights reserved."},
        ExpansionCase{"|Sp", "Support: www.plavenor.com/support"}, ExpansionCase{"|Er", "TOVRAERR.TXT"},
        ExpansionCase{"|Vr", "12.0.0.11379"},
        // positions and neighbours
        ExpansionCase{"Version |Vr of |l.", "Version 12.0.0.11379 of " + kDisplayName + "."},
        ExpansionCase{"|lx", kDisplayName + "x"}, ExpansionCase{"||l", "|" + kDisplayName},
        ExpansionCase{"|Vr|Vr", "12.0.0.11379" "12.0.0.11379"}, ExpansionCase{"|Er|", "TOVRAERR.TXT|"},
        // not tokens: unknown letters, wrong case, cut short, bar at the end
        ExpansionCase{"a|Zz", "a|Zz"}, ExpansionCase{"|vr |L |IN", "|vr |L |IN"}, ExpansionCase{"|V", "|V"},
        ExpansionCase{"end|", "end|"}, ExpansionCase{"|", "|"}, ExpansionCase{"", ""},
        ExpansionCase{"no tokens here", "no tokens here"}));

TEST(ProductIdentityTest, LongNoticeIsSeveralLinesOf447Characters)
{
    const std::string notice = ExpandProductTokens("|Cx");
    EXPECT_EQ(notice.size(), 447u);
    EXPECT_NE(notice.find('\n'), std::string::npos);
    EXPECT_EQ(notice.find('|'), std::string::npos);
}

TEST(ProductIdentityTest, TextsAreCutTo511CharactersAndExpansionNeverOverflows)
{
    const std::string plain(600, 'a');
    EXPECT_EQ(ExpandProductTokens(plain.c_str()), std::string(511, 'a'));

    // The cut applies to the text before expansion: a token past it is gone.
    const std::string lateToken = std::string(510, 'b') + "|Vr";
    EXPECT_EQ(ExpandProductTokens(lateToken.c_str()), std::string(510, 'b') + "|");

    std::string manyTokens;
    for (int n = 0; n < 20; ++n)
        manyTokens += "|Cx";
    const std::string grown = ExpandProductTokens(manyTokens.c_str());
    EXPECT_EQ(grown.size(), 511u);
    EXPECT_EQ(grown, (ExpandProductTokens("|Cx") + std::string(ExpandProductTokens("|Cx"))).substr(0, 511));
}

TEST(ProductIdentityTest, CallsShareOneBuffer)
{
    const char* first = ExpandProductTokens("|In");
    const char* second = ExpandProductTokens("|Er");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "TOVRAERR.TXT");
    EXPECT_STREQ(ExpandProductTokens(nullptr), "");
}

TEST(ProductIdentityTest, VersionQueries)
{
    EXPECT_STREQ(Tovra::getFullVersion(), "12.0.0.11379");
    EXPECT_EQ(Tovra::getBuildNumber(), 11379);
    EXPECT_EQ(Tovra::getMajorVersion(), 12);
    EXPECT_EQ(Tovra::getMinorVersion(), 0);
    EXPECT_EQ(Tovra::getPatchVersion(), 0);
    EXPECT_EQ(Tovra::getVersionNumber(), 1200);
    EXPECT_FALSE(Tovra::useFullVersionText());
    EXPECT_TRUE(Tovra::useShortVersionText());
    ASSERT_NE(Tovra::getCdrLibVersionText(), nullptr);
    EXPECT_STREQ(Tovra::getCdrLibVersionText(), "4.0.0");
}

} // namespace
