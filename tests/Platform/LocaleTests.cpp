#include "Platform/Error.h"
#include "Platform/Locale.h"
#include "TestSupport/CompiledLocales.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets LC_ALL, LC_MESSAGES and LANG for one test and puts them back afterwards.
class LocaleEnvironment : TestSupport::ScopedVariables {
public:
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
        : ScopedVariables({{"LC_ALL", all}, {"LC_MESSAGES", messages}, {"LANG", lang}})
    {
    }
};

struct LanguageCase {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected; // null: the query fails with ERROR_INVALID_PARAMETER
};

TEST(GetLocaleInfo, LanguageComesFromTheFirstVariableSet)
{
    const LanguageCase cases[] = {
        {nullptr, nullptr, nullptr, "en"},       {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},       {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, "de_DE.UTF-8", "de"}, {nullptr, "fr_FR", "de_DE.UTF-8", "fr"},
        {"PT_br", "fr_FR", "de_DE", "pt"},       {"", "", "sv_SE@euro", "sv"},
        {nullptr, nullptr, "fil_PH", "fil"},     {nullptr, nullptr, "x", nullptr},
        {nullptr, nullptr, "12_34", nullptr},
    };
    for (const LanguageCase& c : cases) {
        LocaleEnvironment env(c.all, c.messages, c.lang);
        char buffer[16] = "unchanged";
        SetLastError(ERROR_SUCCESS);
        const int written = GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, sizeof buffer);
        if (c.expected) {
            EXPECT_EQ(written, static_cast<int>(std::string(c.expected).size()) + 1) << c.lang;
            EXPECT_STREQ(buffer, c.expected) << c.lang;
        } else {
            EXPECT_EQ(written, 0) << c.lang;
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.lang;
        }
    }
}

TEST(GetLocaleInfo, BufferSizesAndBadArguments)
{
    LocaleEnvironment env(nullptr, nullptr, "de_DE");
    EXPECT_EQ(GetLocaleInfoA(LOCALE_SYSTEM_DEFAULT, LOCALE_SISO639LANGNAME, nullptr, 0), 3);

    char small[2] = {'x', 'x'};
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, small, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(small[0], 'x');

    char buffer[8];
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, 0x2u, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    EXPECT_EQ(GetLocaleInfoA(0x409u, LOCALE_SISO639LANGNAME, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, nullptr, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME, buffer, -1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

using TestSupport::compiledLocales;
using Variables = TestSupport::ScopedVariables;

std::string answer(LCTYPE type)
{
    char buffer[8] = "unset";
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buffer, sizeof buffer) == 0)
        return "failed " + std::to_string(GetLastError());
    return buffer;
}

struct ConventionCase {
    const char* locale;
    const char* thousands;
    const char* decimal;
    const char* dateSeparator;
    const char* dateOrder;
    const char* timeSeparator;
    const char* clock;
};

TEST(GetLocaleInfo, DateTimeAndNumberConventionsComeFromTheEnvironmentsLocale)
{
    if (compiledLocales().empty())
        GTEST_SKIP() << "localedef cannot compile de_DE, en_US and sv_SE here (package locales)";
    const ConventionCase cases[] = {
        {"C", "", ".", "/", "0", ":", "1"},
        {"de_DE.UTF-8", ".", ",", ".", "1", ":", "1"},
        {"en_US.UTF-8", ",", ".", "/", "0", ":", "0"},
        {"sv_SE.UTF-8", "\xE2\x80\xAF", ",", "-", "2", ":", "1"},
    };
    for (const ConventionCase& c : cases) {
        SCOPED_TRACE(c.locale);
        Variables env({{"LOCPATH", compiledLocales().c_str()},
                       {"LC_ALL", c.locale},
                       {"LC_TIME", nullptr},
                       {"LC_NUMERIC", nullptr},
                       {"LANG", nullptr}});
        EXPECT_EQ(answer(LOCALE_STHOUSAND), c.thousands);
        EXPECT_EQ(answer(LOCALE_SDECIMAL), c.decimal);
        EXPECT_EQ(answer(LOCALE_SDATE), c.dateSeparator);
        EXPECT_EQ(answer(LOCALE_IDATE), c.dateOrder);
        EXPECT_EQ(answer(LOCALE_STIME), c.timeSeparator);
        EXPECT_EQ(answer(LOCALE_ITIME), c.clock);
    }
    // Each category follows its own variable when LC_ALL is not set.
    Variables split({{"LOCPATH", compiledLocales().c_str()},
                     {"LC_ALL", nullptr},
                     {"LC_TIME", "de_DE.UTF-8"},
                     {"LC_NUMERIC", "en_US.UTF-8"},
                     {"LANG", "C"}});
    EXPECT_EQ(answer(LOCALE_SDATE), ".");
    EXPECT_EQ(answer(LOCALE_SDECIMAL), ".");
}

TEST(GetLocaleInfo, ALocaleThatIsNotInstalledGivesNoConventions)
{
    Variables env({{"LC_ALL", "xx_YY.UTF-8"}, {"LOCPATH", nullptr}});
    for (const LCTYPE type :
         {LOCALE_STHOUSAND, LOCALE_SDECIMAL, LOCALE_SDATE, LOCALE_STIME, LOCALE_IDATE, LOCALE_ITIME})
        EXPECT_EQ(answer(type), "failed " + std::to_string(ERROR_INVALID_PARAMETER)) << type;
}

} // namespace
