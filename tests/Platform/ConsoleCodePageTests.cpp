#include "Platform/CodePage.h"
#include "Platform/ConsoleCodePage.h"
#include "TestSupport/CompiledLocales.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets LC_ALL, LC_CTYPE and LANG for one test and puts them back afterwards.
class CharacterSetEnvironment : TestSupport::ScopedVariables {
public:
    CharacterSetEnvironment(const char* all, const char* ctype, const char* lang)
        : ScopedVariables({{"LC_ALL", all}, {"LC_CTYPE", ctype}, {"LANG", lang}})
    {
    }
};

TEST(ConsoleCodePageTest, Utf8LocaleGivesUtf8ElseTheOemCodePage)
{
    struct Case {
        const char* all;
        const char* ctype;
        const char* lang;
        UINT codePage;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", nullptr, nullptr, CP_UTF8},
        {nullptr, "en_US.utf8", nullptr, CP_UTF8},
        {nullptr, nullptr, "C.UTF-8", CP_UTF8},
        {nullptr, nullptr, "sr_RS.UTF-8@latin", CP_UTF8},
        {"", "", "fr_FR.UTF-8", CP_UTF8},          // empty variables count as unset
        {"C", nullptr, "en_US.UTF-8", GetOEMCP()}, // the first one set decides
        {nullptr, "de_DE.ISO-8859-1", nullptr, GetOEMCP()},
        {nullptr, nullptr, "de_DE", GetOEMCP()},
        {nullptr, nullptr, "POSIX", GetOEMCP()},
        {nullptr, nullptr, nullptr, GetOEMCP()},
        {nullptr, nullptr, "xx.UTF-16", GetOEMCP()},
    };
    for (const Case& c : cases) {
        CharacterSetEnvironment environment(c.all, c.ctype, c.lang);
        EXPECT_EQ(GetConsoleCP(), c.codePage)
            << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
    }
    EXPECT_EQ(GetOEMCP(), 437u);
}

} // namespace
