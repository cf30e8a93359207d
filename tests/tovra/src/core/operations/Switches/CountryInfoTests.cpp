// The user's conventions in the country record: read from the locale the
// environment names, the currency fields left alone, and false at the
// first value that does not fit its two bytes.
#include "tovra/src/core/operations/Switches/CountryInfo.h"

#include "TestSupport/CompiledLocales.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Tovra {
namespace {

using TestSupport::ScopedVariables;

TEST(CountryInfo, TheRecordFollowsTheLocaleAndKeepsItsCurrencyFields)
{
    struct Case {
        const char* locale;
        bool read;
        int dateFormat;
        const char* thousands;
        const char* decimal;
        const char* date;
        const char* time;
        int timeFormat;
    };
    const Case cases[] = {
        {"C", true, 0, "", ".", "/", ":", 1},
        {"de_DE.UTF-8", true, 1, ".", ",", ".", ":", 1},
        {"en_US.UTF-8", true, 0, ",", ".", "/", ":", 0},
        // Its thousands separator is a character of three bytes.
        {"sv_SE.UTF-8", false, 7, "", "", "", "", 7},
        {"xx_YY.UTF-8", false, 7, "", "", "", "", 7},
    };
    const bool compiled = !TestSupport::compiledLocales().empty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        if (!compiled && std::strcmp(c.locale, "C") != 0 && std::strcmp(c.locale, "xx_YY.UTF-8") != 0)
            continue; // localedef cannot make it here
        ScopedVariables env({{"LOCPATH", compiled ? TestSupport::compiledLocales().c_str() : nullptr},
                             {"LC_ALL", c.locale},
                             {"LC_NUMERIC", nullptr},
                             {"LC_TIME", nullptr}});
        CountryInfo info;
        info.dateFormat = 7;
        info.timeFormat = 7;
        std::strcpy(info.currencySymbol, "EUR");
        info.currencyFormat = 3;
        info.currencyDigits = 2;
        EXPECT_EQ(GetCountryInfo(info), c.read);
        EXPECT_EQ(info.dateFormat, c.dateFormat);
        EXPECT_STREQ(info.thousandsSeparator, c.thousands);
        EXPECT_STREQ(info.decimalSeparator, c.decimal);
        EXPECT_STREQ(info.dateSeparator, c.date);
        EXPECT_STREQ(info.timeSeparator, c.time);
        EXPECT_EQ(info.timeFormat, c.timeFormat);
        EXPECT_STREQ(info.currencySymbol, "EUR");
        EXPECT_EQ(info.currencyFormat, 3);
        EXPECT_EQ(info.currencyDigits, 2);
    }
}

} // namespace
} // namespace Tovra
