#include "Utilities/Resources/FormatConversions.h"

#include <gtest/gtest.h>

using Tovra::Utilities::formatConversions;
using Tovra::Utilities::sameFormatConversions;

TEST(FormatConversionsTest, ExtractsWhatDecidesTheArguments)
{
    struct Case {
        const char* format;
        std::vector<std::string> conversions;
    };
    const Case cases[] = {
        {"no conversions", {}},
        {"100%% done", {}},
        {"Switch usage error, usage: -%s%s", {"s", "s"}},
        {"%-10s|%08.3f|%+d", {"s", "f", "d"}},
        {"%*d %.*s", {"*d", ".*s"}},
        {"%lu %llu %hhx %I64d %ls %zu", {"lu", "llu", "hhx", "I64d", "ls", "zu"}},
        {"%2$s %1$s", {"2$s", "1$s"}},
        {"ends in %", {"<end>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatConversions(c.format), c.conversions) << c.format;
}

TEST(FormatConversionsTest, TranslationMustConsumeTheSameArguments)
{
    struct Case {
        const char* english;
        const char* translation;
        bool same;
    };
    const Case cases[] = {
        {"Unable to open argument file %s", "Argumentdatei %s nicht lesbar", true},
        {"Disk %d of %d", "Platte %3d von %-3d", true},
        {"Value: %s", "%s%%", true},
        {"Unable to open argument file %s", "Datei nicht lesbar", false},
        {"Unable to open argument file %s", "Datei %s %s", false},
        {"Disk %d", "Platte %s", false},
        {"Size %lu", "Gr\xC3\xB6\xC3\x9F""e %u", false},
        {"%s then %d", "%d then %s", false},
        {"Done", "Fertig %n", false},
        {"Width %d", "Breite %*d", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameFormatConversions(c.english, c.translation), c.same) << c.english << " / " << c.translation;
}
