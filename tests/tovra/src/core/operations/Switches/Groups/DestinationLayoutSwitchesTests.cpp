#include "LayoutFixture.h"

#include "tovra/src/core/operations/Switches/Groups/DestinationLayoutSwitches.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include <string>

namespace Tovra::Testing {
namespace {

using DestinationLayoutSwitches = LayoutFixture;

TEST_F(DestinationLayoutSwitches, RowsHaveTheirPasses)
{
    expectRows({
        {"fngcc", 5, 0},      {"FMBR", 13, 0},       {"FGPT", 13, 0},
        {"FIS", 13, 0},       {"IGNORELVM", 13, 0},  {"EXTENDLVMACROSSDISKS", 13, 0},
        {"ALIGN", 15, 0},     {"FPR", 15, 0},        {"FEMAX", 15, 0},
        {"FPVMAX", 15, 0},    {"SZE", 15, 0},        {"SZEE", 15, 0},
        {"SZEF", 15, 0},      {"SZEL", 15, 0},       {"TYPE", 15, 0},
        {"PREOSLAYOUT", 15, 0}, {"NOPREOSLAYOUT", 15, 0}, {"FORCEMICROSOFTRESERVED", 15, 0},
        {"NOMICROSOFTRESERVED", 15, 0}, {"CESP", 15, 0}, {"DRM", 15, 0},
        {"LIMITSWAP", 15, 0}, {"SAMERBLKS", 15, 0},  {"TOUCHSUPER", 15, 0},
        {"onlineResizeMb", 15, 0}, {"ASSIGN", 15, 0}, {"OR", 15, 0},
    });
}

TEST_F(DestinationLayoutSwitches, PlainSwitchesWriteTheirSettings)
{
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"-FMBR", "Tovra::TargetDiskFormat", "13"},
        {"-fgpt", "Tovra::TargetDiskFormat", "19"},
        {"-FPR", "Tovra::forceProportionalResize", "true"},
        {"-FEMAX", "force_extended_partition_size_to_max", "true"},
        {"-FPVMAX", "force_pv_size_to_max", "true"},
        {"-FIS", "Tovra::FlagIgnoreSafeSize", "true"},
        {"-FNGCC", "Tovra::ForceNoGptCrcCheck", "true"},
        {"-PREOSLAYOUT", "Tovra::preOsLayout", "true"},
        {"-NOPREOSLAYOUT", "Tovra::preOsLayout", "false"},
        {"-FORCEMICROSOFTRESERVED", "Tovra::CreateMSReserved", "1"},
        {"-NOMICROSOFTRESERVED", "Tovra::CreateMSReserved", "0"},
        {"-CESP", "Tovra::CreateEFISystem", "1"},
        {"-DRM", "Tovra::DoNotRestoreMSR", "true"},
        {"-IGNORELVM", "Tovra::ignoreLvm", "true"},
        {"-EXTENDLVMACROSSDISKS", "Tovra::extendLvmAcrossDisks", "true"},
        {"-LIMITSWAP", "Tovra::limitSwap", "true"},
        {"-SAMERBLKS", "Tovra::sameRBlks", "true"},
        {"/TOUCHSUPER", "Tovra::touchSuper", "true"},
    };
    for (const auto& c : cases) {
        clearSettings();
        run(c.text);
        EXPECT_EQ(stored(c.key), c.value) << c.text;
    }
    // The later of two scheme switches wins.
    run("-FMBR");
    run("-FGPT");
    EXPECT_EQ(settings().getInt("Tovra::TargetDiskFormat", 0), 19);
}

TEST_F(DestinationLayoutSwitches, PlainSwitchesRefuseAnArgument)
{
    for (const char* name : {"FMBR", "FGPT", "FPR", "FEMAX", "FPVMAX", "FIS", "fngcc", "PREOSLAYOUT", "NOPREOSLAYOUT",
                             "FORCEMICROSOFTRESERVED", "NOMICROSOFTRESERVED", "CESP", "DRM", "IGNORELVM",
                             "EXTENDLVMACROSSDISKS", "LIMITSWAP", "SAMERBLKS", "TOUCHSUPER", "OR"}) {
        clearSettings();
        EXPECT_EQ(errorText(std::string("-") + name + "=1"), std::string("Switch usage error, usage: -") + name);
        EXPECT_TRUE(noSettings()) << name;
    }
    EXPECT_FALSE(layoutOptions().overrideChecks);
    run("-OR");
    EXPECT_TRUE(layoutOptions().overrideChecks);
}

TEST_F(DestinationLayoutSwitches, AlignValues)
{
    const struct {
        const char* text;
        const char* calculate;
        const char* alignment;
    } cases[] = {
        {"-ALIGN=1MB", "false", "1024"},
        {"-ALIGN=1mb", "false", "1024"},
        {"-ALIGN=chs", "false", "-1"},
        {"-ALIGN=CHS", "false", "-1"},
        {"-ALIGN=2048", "false", "2048"},
        {"-ALIGN=64k", "false", "64"},
        {"-ALIGN=Detect", "true", "7"},
        // Values that read as 0 or less only clear the calculation.
        {"-ALIGN=0", "false", "7"},
        {"-ALIGN=mb", "false", "7"},
        {"-ALIGN=-4", "false", "7"},
    };
    for (const auto& c : cases) {
        settings().setBool("Tovra::CalculateAlignment", true);
        settings().setInt("Tovra::TargetAlignment", 7);
        run(c.text);
        EXPECT_EQ(stored("Tovra::CalculateAlignment"), c.calculate) << c.text;
        EXPECT_EQ(stored("Tovra::TargetAlignment"), c.alignment) << c.text;
    }
}

TEST_F(DestinationLayoutSwitches, AlignAndAssignWithoutValueAreUnavailable)
{
    const struct {
        const char* text;
        const char* name;
    } cases[] = {{"-ALIGN", "ALIGN"}, {"-ALIGN=", "ALIGN"}, {"-ALIGN:1MB", "ALIGN"},
                 {"-ASSIGN", "ASSIGN"}, {"-assign=", "ASSIGN"}};
    for (const auto& c : cases)
        EXPECT_EQ(errorText(c.text), std::string(c.name) + " is unavailable in this version of Tovra") << c.text;
    EXPECT_FALSE(hasSetting("Tovra::CalculateAlignment"));
}

TEST_F(DestinationLayoutSwitches, SizeModesExcludeEachOther)
{
    const struct {
        const char* first;
        const char* second;
        bool refused;
    } cases[] = {
        {"-SZEF", "-SZE1=50P", true},
        {"-SZE1=50P", "-SZEF", false},
        {"-SZEF", "-SZEL", true},
        {"-SZEL", "-SZEE", true},
        {"-SZEE", "-SZEE", true},
        {"-SZE1=50P", "-SZE2=100M", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        resetEngineState();
        resetLayout();
        clearSettings();
        run(c.first);
        if (c.refused)
            EXPECT_EQ(errorText(c.second), "Duplicate SZE keyword\n");
        else
            EXPECT_NO_THROW(run(c.second));
    }
}

TEST_F(DestinationLayoutSwitches, SizeModeSwitchesSetTheirMode)
{
    run("-SZEF");
    EXPECT_TRUE(engineRunFlags().sizeModeFixed);
    resetEngineState();
    run("-szel");
    EXPECT_TRUE(engineRunFlags().sizeModeLast);
    EXPECT_FALSE(hasSetting("Tovra::FlagIgnoreSafeSize"));
    resetEngineState();
    run("-SZEE");
    EXPECT_TRUE(engineRunFlags().sizeModeExpand);
    EXPECT_EQ(stored("Tovra::FlagIgnoreSafeSize"), "true");

    resetEngineState();
    for (const char* text : {"-SZEF=1", "-SZEL1", "-SZEE=x"})
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -SZE{F||E||L||n={xxxxM||mmP||F||V}}") << text;
    EXPECT_FALSE(engineRunFlags().sizeModeFixed || engineRunFlags().sizeModeLast || engineRunFlags().sizeModeExpand);
}

TEST_F(DestinationLayoutSwitches, SzeStoresOnePartitionSize)
{
    run("-SZE1=50P");
    run("-sze2=300m");
    run("-SZE3=F");
    run("-SZE4=v");
    EXPECT_EQ(stored("Tovra::Volumes.0.Size"), "50%");
    EXPECT_EQ(stored("Tovra::Volumes.1.Size"), "300");
    EXPECT_EQ(stored("Tovra::Volumes.2.Size"), "Fixed");
    EXPECT_EQ(stored("Tovra::Volumes.3.Size"), "Variable");
    EXPECT_EQ(getVolumeSizeCode(0), -50);
    EXPECT_EQ(getVolumeSizeCode(1), 300);
    EXPECT_EQ(getVolumeSizeCode(2), kSizeFixed);
    // A second size for one partition is refused, also after "V".
    EXPECT_EQ(errorText("-SZE1=60P"), "Partition already has SZE parameter\n");
    EXPECT_EQ(errorText("-SZE4=10M"), "Partition already has SZE parameter\n");
    EXPECT_EQ(getVolumeSizeCode(0), -50);
}

TEST_F(DestinationLayoutSwitches, SzeRefusesOtherForms)
{
    const std::string usage = "Switch usage error, usage: -SZE{F||E||L||n={xxxxM||mmP||F||V}}";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"-SZE12=100M", usage}, // only partitions 1 to 9
        {"-SZE1", usage},
        {"-SZE1=50P,x", usage},
        {"-SZE0=50P", "Invalid partition number for SZE\n"},
        {"-SZE1=101P", "SZE argument too large\n"},
        {"-SZE1=50X", "Unknown argument type for SZE\n"},
        {"-SZE1=100", "Unknown argument type for SZE\n"},
        {"-SZE1=", "Unknown argument type for SZE\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(errorText(c.text), c.message) << c.text;
        EXPECT_TRUE(noSettings()) << c.text;
    }
    // A size too long for its text is refused, not cut to a shorter size.
    const std::string longSize = "-SZE1=" + std::string(38, '0') + "1M";
    EXPECT_NE(errorText(longSize).find("too long"), std::string::npos);
    EXPECT_TRUE(noSettings());
}

TEST_F(DestinationLayoutSwitches, TypeStoresPartitionTypes)
{
    run("-TYPE:PRI=1,2");
    run("-type:lvm=3");
    run("-TYPE:Dyn=2");
    EXPECT_EQ(stored("Tovra::Volumes.1.Type"), "Primary");
    EXPECT_EQ(stored("Tovra::Volumes.2.Type"), "Dynamic");
    EXPECT_EQ(stored("Tovra::Volumes.3.Type"), "LVM");
    EXPECT_EQ(getVolumeTypeSetting(0), kTypePrimary);
    EXPECT_EQ(getVolumeTypeSetting(3), kTypeNotGiven);
    // Keywords in one list, each number belonging to the keyword before it.
    run("-TYPE:PRI=1,LOG=2");
    run("-TYPE:LOG=3,LVM=4,5");
    EXPECT_EQ(getVolumeTypeSetting(0), kTypePrimary);
    EXPECT_EQ(getVolumeTypeSetting(1), kTypeLogical);
    EXPECT_EQ(getVolumeTypeSetting(2), kTypeLogical);
    EXPECT_EQ(getVolumeTypeSetting(3), kTypeLvm);
    EXPECT_EQ(getVolumeTypeSetting(4), kTypeLvm);
    EXPECT_FALSE(hasSetting("Tovra::Volumes.0.Type"));
}

TEST_F(DestinationLayoutSwitches, TypeRefusesOtherForms)
{
    const std::string usage =
        "Switch usage error, usage: -TYPE:{PRI||LOG||LVM||DYN={partition,partition}} (only valid for GPT disks)";
    for (const char* text : {"-TYPE", "-TYPE=PRI=1", "-TYPE:PRI", "-TYPE:PRI=", "-TYPE:ABC=1", "-TYPE:PRI=1,,2",
                             "-TYPE:PRI=1,x", "-TYPE:PRI=0", "-TYPE:PRI=1,", "-TYPE:PRI=1=2", "-TYPE:PRIX=1",
                             "-TYPE:1,PRI=2"}) {
        EXPECT_EQ(errorText(text), usage) << text;
    }
    // Nothing of a refused list is recorded.
    EXPECT_TRUE(noSettings());
}

TEST_F(DestinationLayoutSwitches, OverLongListsAreRefusedNotCut)
{
    std::string types = "-TYPE:PRI=1";
    std::string letters = "-ASSIGN=";
    while (types.size() <= kSwitchTextMax + 1)
        types += ",2";
    letters.append(kSwitchTextMax, 'C');
    for (const std::string& text : {types, letters}) {
        const GError error = usageErrorOf(text);
        EXPECT_NE(error.getText().find("too long"), std::string::npos) << error.getText();
    }
    EXPECT_TRUE(noSettings());
}

TEST_F(DestinationLayoutSwitches, OnlineResizeTakesAWholeNumber)
{
    const struct {
        const char* text;
        const char* megabytes;
    } accepted[] = {
        {"-onlineResizeMb=0", "0"},
        {"-ONLINERESIZEMB=512", "512"},
        {"-onlineresizemb=18446744073709551615", "18446744073709551615"},
    };
    for (const auto& c : accepted) {
        clearSettings();
        run(c.text);
        EXPECT_EQ(stored("Tovra::onlineResizeMb"), c.megabytes) << c.text;
        EXPECT_EQ(stored("Tovra::haveResizeMb"), "true") << c.text;
    }
    clearSettings();
    for (const char* text : {"-onlineResizeMb", "-onlineResizeMb=", "-onlineResizeMb=10x", "-onlineResizeMb=-1",
                             "-onlineResizeMb= 5", "-onlineResizeMb=18446744073709551616"}) {
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -onlineResizeMb=value (between 1 and 8,796,093,022,207 MB)")
            << text;
    }
    EXPECT_FALSE(hasSetting("Tovra::haveResizeMb"));
}

TEST_F(DestinationLayoutSwitches, AssignStoresOneLetterPerPartition)
{
    run("-ASSIGN=C-*e");
    EXPECT_EQ(stored(volumeLetterKey(0)), "67");
    EXPECT_EQ(stored(volumeLetterKey(1)), "45");
    EXPECT_EQ(stored(volumeLetterKey(2)), "42");
    EXPECT_EQ(stored(volumeLetterKey(3)), "101");
    EXPECT_EQ(stored(volumeLetterKey(4)), "<unset>");
    EXPECT_EQ(volumeLetterKey(3), "Tovra::Volumes.3.Letter");

    clearSettings();
    const std::string format =
        "=one drive letter for each partition restored or '-' for none, e.g. /assign=CD--FG";
    EXPECT_EQ(errorText("-ASSIGN=C1"), format);
    // Letters before the bad one are kept.
    EXPECT_EQ(stored(volumeLetterKey(0)), "67");
    EXPECT_EQ(stored(volumeLetterKey(1)), "<unset>");
    EXPECT_EQ(errorText("-ASSIGN=:"), format);
}

} // namespace
} // namespace Tovra::Testing
