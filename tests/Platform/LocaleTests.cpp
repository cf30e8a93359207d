#include "Platform/Error.h"
#include "Platform/Locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets the three locale variables for one test and puts them back afterwards.
class LocaleEnvironment {
public:
    LocaleEnvironment(const char* all, const char* messages, const char* lang)
    {
        for (int i = 0; i < 3; ++i) {
            const char* old = std::getenv(kNames[i]);
            saved_[i] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        set(kNames[0], all);
        set(kNames[1], messages);
        set(kNames[2], lang);
    }
    ~LocaleEnvironment()
    {
        for (int i = 0; i < 3; ++i)
            set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }

private:
    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved_[3];
};

struct LanguageCase {
    const char* all;
    const char* messages;
    const char* lang;
    const char* expected;  // null: the query fails with ERROR_INVALID_PARAMETER
};

TEST(GetLocaleInfo, LanguageComesFromTheFirstVariableSet)
{
    const LanguageCase cases[] = {
        {nullptr, nullptr, nullptr, "en"},
        {nullptr, nullptr, "C", "en"},
        {nullptr, nullptr, "POSIX", "en"},
        {nullptr, nullptr, "C.UTF-8", "en"},
        {nullptr, nullptr, "de_DE.UTF-8", "de"},
        {nullptr, "fr_FR", "de_DE.UTF-8", "fr"},
        {"PT_br", "fr_FR", "de_DE", "pt"},
        {"", "", "sv_SE@euro", "sv"},
        {nullptr, nullptr, "fil_PH", "fil"},
        {nullptr, nullptr, "x", nullptr},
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

}
