#include "Utilities/CommandLine/SwitchReader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

using Tovra::Utilities::readSwitchWord;
using Tovra::Utilities::switchNameMatches;

namespace {

// A word of the command line is read alike by the settings-level pass (name
// and value from readSwitchWord) and by the engine's table (a row name
// matched on the text behind the lead): the same name, any case, and the
// same value behind the '='.
TEST(SwitchReaderTest, BothTablesReadAWordAlike)
{
    struct Case {
        const char* word;
        const char* row;   // a row of the engine's table
        const char* name;  // as the settings-level pass compares it
        const char* value;
    };
    const Case cases[] = {
        {"-VMDKSIZE=10", "VMDKSIZE", "VMDKSIZE", "10"},
        {"/vmdkType=Flat", "VMDKTYPE", "VMDKTYPE", "Flat"},
        {"-Dl=2", "DL", "DL", "2"},
        {"-exportstrings=C:\\a=b.po", "EXPORTSTRINGS", "EXPORTSTRINGS", "C:\\a=b.po"},
        {"-mcyl", "MCYL", "MCYL", ""},
        {"/sure", "SURE", "SURE", ""},
    };
    for (const Case& c : cases) {
        std::string name;
        std::string value;
        EXPECT_TRUE(readSwitchWord(c.word, name, value)) << c.word;
        EXPECT_EQ(name, c.name) << c.word;
        EXPECT_EQ(value, c.value) << c.word;

        std::size_t matched = 0;
        const char* text = c.word + 1;
        ASSERT_TRUE(switchNameMatches(c.row, text, matched)) << c.word;
        EXPECT_EQ(matched, name.size()) << c.word;
        const std::string rest = text + matched;
        EXPECT_EQ(rest, value.empty() && rest.empty() ? std::string() : "=" + value) << c.word;
    }
}

TEST(SwitchReaderTest, NameMatchesOnlyAtAWordsEnd)
{
    struct Case {
        const char* row;
        const char* text;
        bool matches;
        std::size_t matched;
    };
    const Case cases[] = {
        {"LOG", "LOG=x", true, 3},    {"LOG", "log", true, 3},      {"LOG", "LOGE", false, 0},
        {"F", "F32", true, 1},        {"F", "FATLIMIT", false, 0},  {"PRESERVE", "PRESERVEIFEXISTS=x", false, 0},
        {"I>", "IRQ", true, 1},       {"I>", "ia", true, 1},        {"*", "*5", true, 1},
        {"?", "?x", true, 1},         {"SURE", "SUR", false, 0},    {"kxcrypt", "KXCRYPT=a", true, 7},
        {"S>", "", false, 0},
    };
    for (const Case& c : cases) {
        std::size_t matched = 0;
        EXPECT_EQ(switchNameMatches(c.row, c.text, matched), c.matches) << c.row << " on " << c.text;
        if (c.matches) {
            EXPECT_EQ(matched, c.matched) << c.row << " on " << c.text;
        }
    }
}

TEST(SwitchReaderTest, WordWithoutLeadIsNoSwitch)
{
    std::string name = "old";
    std::string value = "old";
    for (const char* word : {"", "sure", "@args.txt", "=x"}) {
        EXPECT_FALSE(readSwitchWord(word, name, value)) << word;
        EXPECT_EQ(name, word);
        EXPECT_EQ(value, "");
    }
}

} // namespace
