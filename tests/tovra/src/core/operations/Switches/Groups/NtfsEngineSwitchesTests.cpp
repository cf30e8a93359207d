#include "DeviceSwitchesFixture.h"

#include "tovra/src/core/LogFilesSupport.h"

#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/MessageIds/MessageIds.h"

#include <string>

namespace Tovra::Testing {
namespace {

class NtfsEngineSwitches : public DeviceSwitchesFixture {
protected:
    void TearDown() override
    {
        resetDebugLog();
        DeviceSwitchesFixture::TearDown();
    }

    // Sends the debug log to a file of the test (-*5=path).
    std::string logToFile()
    {
        const std::string path = folder_.file("tovralog.txt");
        legacyRunFlags().debug[5].given = true;
        legacyRunFlags().debug[5].text = path;
        resetDebugLog();
        return path;
    }

    TempFolder folder_;
};

TEST_F(NtfsEngineSwitches, DefaultsOfTheEngine)
{
    ntfsEngineOptions().ntfsRunHintDivider = 9;
    ntfsEngineOptions().ntfsFirstOption = false;
    setNtfsEngineDefaults();
    const NtfsEngineOptions& o = ntfsEngineOptions();
    EXPECT_TRUE(o.ntfsFirstOption);
    EXPECT_TRUE(o.ntfsMarkClean);
    EXPECT_FALSE(o.ntfsIgnoreLogFile);
    EXPECT_FALSE(o.ntfsIgnoreChkdskBit);
    EXPECT_TRUE(o.ntfsSkipInternalChecks);
    EXPECT_TRUE(o.ntfsIgnorePartitionId);
    EXPECT_TRUE(o.ntfsRunCacheHints);
    EXPECT_TRUE(o.ntfsMftCacheHints);
    EXPECT_EQ(o.ntfsRunHintDivider, 3u);
    EXPECT_EQ(o.ntfsRunHintFragments, 2u);
    EXPECT_FALSE(o.ntfsExactLayout);
    EXPECT_FALSE(o.ntfsSameSize);
}

TEST_F(NtfsEngineSwitches, EachSwitchChangesItsOption)
{
    const struct {
        const char* text;
        bool NtfsEngineOptions::*option;
        bool value;
    } cases[] = {
        {"-NTC-", &NtfsEngineOptions::ntfsFirstOption, false},
        {"-NTCHKDSK", &NtfsEngineOptions::ntfsMarkClean, false},
        {"-ntil", &NtfsEngineOptions::ntfsIgnoreLogFile, true},
        {"-NTIC", &NtfsEngineOptions::ntfsIgnoreChkdskBit, true},
        {"-NTD", &NtfsEngineOptions::ntfsSkipInternalChecks, false},
        {"-NTIID", &NtfsEngineOptions::ntfsIgnorePartitionId, true},
        {"-NTHRUN-", &NtfsEngineOptions::ntfsRunCacheHints, false},
        {"-NTHMFT-", &NtfsEngineOptions::ntfsMftCacheHints, false},
        {"-NTEXACT", &NtfsEngineOptions::ntfsExactLayout, true},
        {"/NTSAMESIZE", &NtfsEngineOptions::ntfsSameSize, true},
    };
    for (const auto& c : cases) {
        setNtfsEngineDefaults();
        const NtfsEngineOptions before = ntfsEngineOptions();
        run(c.text);
        NtfsEngineOptions expected = before;
        expected.*c.option = c.value;
        // Only the switch's own option changed.
        for (bool NtfsEngineOptions::*other : {&NtfsEngineOptions::ntfsFirstOption, &NtfsEngineOptions::ntfsMarkClean,
                                               &NtfsEngineOptions::ntfsIgnoreLogFile,
                                               &NtfsEngineOptions::ntfsIgnoreChkdskBit,
                                               &NtfsEngineOptions::ntfsSkipInternalChecks,
                                               &NtfsEngineOptions::ntfsIgnorePartitionId,
                                               &NtfsEngineOptions::ntfsRunCacheHints,
                                               &NtfsEngineOptions::ntfsMftCacheHints,
                                               &NtfsEngineOptions::ntfsExactLayout, &NtfsEngineOptions::ntfsSameSize})
            EXPECT_EQ(ntfsEngineOptions().*other, expected.*other) << c.text;
    }

    run("-NTHDIV=7");
    EXPECT_EQ(ntfsEngineOptions().ntfsRunHintDivider, 7u);
    run("-NTHDIV=0");
    EXPECT_EQ(ntfsEngineOptions().ntfsRunHintDivider, 0u);
    run("-NTHDIV=abc");
    EXPECT_EQ(ntfsEngineOptions().ntfsRunHintDivider, 0u);
    run("-NTHFRAG=-1");
    EXPECT_EQ(ntfsEngineOptions().ntfsRunHintFragments, 0xFFFFFFFFu);
    run("-NTHFRAG=12");
    EXPECT_EQ(ntfsEngineOptions().ntfsRunHintFragments, 12u);

    EXPECT_FALSE(hasSetting("Tovra::ntfsContiguous"));
    run("-NTCONTIG");
    EXPECT_EQ(settings().getString("Tovra::ntfsContiguous", ""), "true");
}

TEST_F(NtfsEngineSwitches, UsageErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-NTC", "Switch usage error, usage: -NTC-"},
        {"-NTC+", "Switch usage error, usage: -NTC-"},
        {"-NTC--", "Switch usage error, usage: -NTC-"},
        {"-NTHRUN", "Switch usage error, usage: -NTHRUN-"},
        {"-NTHMFT=-", "Switch usage error, usage: -NTHMFT-"},
        {"-NTHDIV", "Switch usage error, usage: -NTHDIV=frequency"},
        {"-NTHDIV=", "Switch usage error, usage: -NTHDIV=frequency"},
        {"-NTHFRAG:3", "Switch usage error, usage: -NTHFRAG=frequency"},
        {"-NTCHKDSK=1", "Switch usage error, usage: -NTCHKDSK"},
        {"-NTD-", "Switch usage error, usage: -NTD"},
        {"-NTCONTIG:yes", "Switch usage error, usage: -NTCONTIG"},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_SWITCH_USAGE_USE_AS_FOLLOWS)) << c.text;
    }
    const NtfsEngineOptions defaults{};
    EXPECT_EQ(ntfsEngineOptions().ntfsFirstOption, defaults.ntfsFirstOption);
    EXPECT_EQ(ntfsEngineOptions().ntfsRunCacheHints, defaults.ntfsRunCacheHints);
    EXPECT_EQ(ntfsEngineOptions().ntfsMftCacheHints, defaults.ntfsMftCacheHints);
    EXPECT_EQ(ntfsEngineOptions().ntfsMarkClean, defaults.ntfsMarkClean);
    EXPECT_FALSE(hasSetting("Tovra::ntfsContiguous"));
}

TEST_F(NtfsEngineSwitches, CacheHintSwitchesWriteTheDebugLog)
{
    ASSERT_FALSE(folder_.path().empty());
    const std::string log = logToFile();
    for (const char* text : {"-NTHRUN-", "-NTHMFT-", "-NTHDIV=5", "-NTHFRAG=-1", "-NTEXACT"})
        run(text);
    EXPECT_EQ(readFile(log), "Disabling NTFS Run cache hinting\n"
                             "Disabling NTFS MFT cache hinting\n"
                             "Setting NTFS Run cache hinting blocksize divider threshold to 5\n"
                             "Setting NTFS Run cache hinting run fragment count threshold to 4294967295\n");
}

TEST_F(NtfsEngineSwitches, WithTheDebugLogOffNothingIsWritten)
{
    ASSERT_FALSE(folder_.path().empty());
    const std::string previous = getLogFilesFolder();
    setLogFilesFolder(folder_.path());
    resetDebugLog();
    run("-NTHMFT-");
    run("-NTHDIV=9");
    setLogFilesFolder(previous);
    EXPECT_FALSE(ntfsEngineOptions().ntfsMftCacheHints);
    EXPECT_EQ(ntfsEngineOptions().ntfsRunHintDivider, 9u);
    EXPECT_FALSE(fileExists(folder_.file("tovralog.txt")));
}

} // namespace
} // namespace Tovra::Testing
