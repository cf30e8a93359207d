#include "LayoutFixture.h"

#include "tovra/src/core/destination/DestinationLayout/BootPartition.h"
#include "tovra/src/core/operations/Switches/Groups/RestoreFixupSwitches.h"
#include "tovra/src/core/drivers/SkipFiles/SkipFileTable.h"

#include "LogFilesSupport.h"

#include "tovra/src/core/base/MessageIds/MessageIds.h"
#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"

#include "Efi/Uefi.h"
#include "Platform/Machine.h"

#include <filesystem>
#include <string>

namespace Tovra::Testing {
namespace {

using RestoreFixupSwitches = LayoutFixture;

TEST_F(RestoreFixupSwitches, RowsHaveTheirPasses)
{
    expectRows({
        {"NOCONVERT", 11, 0}, {"BOOTDRIVE", 13, 0}, {"FRO", 13, 0},       {"FDSP", 15, 0},
        {"FDSZ", 15, 0},      {"FDSU", 15, 0},      {"NOIB", 15, 0},      {"PMBR", 15, 0},
        {"FIXEFIBOOT", 15, 0}, {"NOUEFI", 15, 0},   {"NOUEFIPATH", 15, 0}, {"NOTRIM", 15, 0},
        {"NOLILO", 15, 0},    {"IVB", 15, 0},       {"SVB", 15, 0},       {"CONVERTVBP", 15, 0},
        {"FTXP", 15, 0},      {"FVRPP", 15, 0},     {"NOAUTOSKIP", 15, 0}, {"REPLACE", 15, 0},
        {"E", 15, 0},         {"F", 15, 0},         {"FATLIMIT", 15, 0},  {"FFATID", 15, 0},
        {"BFC", 15, 0},       {"BCID", 15, 0},
    });
}

TEST_F(RestoreFixupSwitches, SettingSwitches)
{
    const struct {
        const char* text;
        const char* key;
        const char* value;
    } cases[] = {
        {"-NOIB", "Tovra::writeBootTrack", "false"},
        {"-FIXEFIBOOT", "Uefi::fixEFIBoot", "true"},
        {"-NOUEFI", "Uefi::disable", "true"},
        {"-nouefipath", "Uefi::pathRetarget", "false"},
        {"-NOTRIM", "Tovra::TrimSectors", "false"},
        {"-NOLILO", "Tovra::FlagNoLilo", "true"},
        {"-IVB", "Tovra::flagIgnoreVIRIRIZUZ", "true"},
        {"-FTXP", "Tovra::updateRmGuid", "false"},
        {"-FVRPP", "Tovra::preserveVistaRP", "true"},
        {"-FFATID", "Tovra::FlagForceFatID", "true"},
        {"-BFC", "Tovra::FlagBadBlockCheck", "true"},
        {"/BCID", "Tovra::BadClusterIdentify", "true"},
    };
    for (const auto& c : cases) {
        clearSettings();
        run(c.text);
        EXPECT_EQ(stored(c.key), c.value) << c.text;
    }
}

TEST_F(RestoreFixupSwitches, UefiReadersFollowTheSwitches)
{
    EXPECT_FALSE(Efi::Uefi::fixEfiBootSetting());
    EXPECT_FALSE(Efi::Uefi::disabledSetting());
    EXPECT_TRUE(Efi::Uefi::pathRetargetSetting());
    run("-FIXEFIBOOT");
    run("-NOUEFI");
    run("-NOUEFIPATH");
    EXPECT_TRUE(Efi::Uefi::fixEfiBootSetting());
    EXPECT_TRUE(Efi::Uefi::disabledSetting());
    EXPECT_FALSE(Efi::Uefi::pathRetargetSetting());
    // The help text's spelling matches no row and is an invalid switch.
    const GError error = usageErrorOf("-NOUEFIPATHRETARGET");
    EXPECT_EQ(error.getId(), static_cast<int>(ERROR_INVALID_SWITCH));
    EXPECT_EQ(error.getText(), "Invalid switch: NOUEFIPATHRETARGET\n");
}

TEST_F(RestoreFixupSwitches, EngineOptionSwitches)
{
    const struct {
        const char* text;
        bool (*option)();
    } cases[] = {
        {"-PMBR", [] { return restoreFixupOptions().writeSourceMbrFirst; }},
        {"-NOCONVERT", [] { return restoreFixupOptions().noConvert; }},
        {"-NOAUTOSKIP", [] { return getNoAutoSkip(); }},
        {"-E", [] { return !restoreFixupOptions().eaDataFile; }},
        {"-F32", [] { return engineRunFlags().fat32Conversion; }},
        {"-F64", [] { return engineRunFlags().fat64kClusters; }},
        {"-FATLIMIT", [] { return engineRunFlags().fatLimit; }},
        {"-fro", [] { return engineRunFlags().forceCloning; }},
    };
    for (const auto& c : cases) {
        resetEngineState();
        resetLayout();
        EXPECT_FALSE(c.option()) << c.text;
        run(c.text);
        EXPECT_TRUE(c.option()) << c.text;
    }
    // -F32 leaves the 64 KB cluster option alone and the other way round.
    resetEngineState();
    run("-F64");
    EXPECT_FALSE(engineRunFlags().fat32Conversion);
}

TEST_F(RestoreFixupSwitches, NoneFormsRefuseAnArgument)
{
    for (const char* name : {"NOIB", "PMBR", "FIXEFIBOOT", "NOUEFI", "NOUEFIPATH", "NOTRIM", "NOLILO", "IVB", "SVB",
                             "CONVERTVBP", "NOCONVERT", "FTXP", "FVRPP", "NOAUTOSKIP", "E", "FATLIMIT", "FFATID", "BFC",
                             "BCID", "FRO", "FDSP", "FDSZ", "FDSU"}) {
        EXPECT_EQ(errorText(std::string("-") + name + "=x"), std::string("Switch usage error, usage: -") + name);
    }
    EXPECT_TRUE(noSettings());
    EXPECT_TRUE(restoreFixupOptions().eaDataFile);
    EXPECT_FALSE(engineRunFlags().forceCloning);
}

TEST_F(RestoreFixupSwitches, FatSizeTakes32Or64)
{
    for (const char* text : {"-F16", "-F320", "-F", "-F=32", "-F 32", "-F6"})
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -F(32|64)") << text;
    EXPECT_FALSE(engineRunFlags().fat32Conversion);
    EXPECT_FALSE(engineRunFlags().fat64kClusters);
}

TEST_F(RestoreFixupSwitches, DiskSignatureSwitchesExcludeEachOther)
{
    const char* const names[] = {"FDSP", "FDSZ", "FDSU"};
    const char* const keys[] = {"Tovra::ForceDiskSignaturePreserve", "Tovra::ForceDiskSignatureZero",
                                "Tovra::ForceDiskSignatureUpdate"};
    for (int first = 0; first < 3; ++first) {
        for (int second = 0; second < 3; ++second) {
            SCOPED_TRACE(std::string(names[first]) + " then " + names[second]);
            clearSettings();
            run(std::string("-") + names[first]);
            if (first == second) {
                EXPECT_NO_THROW(run(std::string("-") + names[second]));
            } else {
                EXPECT_EQ(errorText(std::string("-") + names[second]),
                          "Cannot specify more than one of -FDSP, -FDSU and -FDSZ.");
                EXPECT_EQ(stored(keys[second]), "<unset>");
            }
            EXPECT_EQ(stored(keys[first]), "true");
        }
    }
    // A key left false by others does not count.
    clearSettings();
    settings().setBool("Tovra::ForceDiskSignatureZero", false);
    EXPECT_NO_THROW(run("-FDSU"));
}

TEST_F(RestoreFixupSwitches, BootDriveIsOneOrMore)
{
    run("-BOOTDRIVE=1");
    EXPECT_EQ(stored("Tovra::OsBootDrive::ExternalId"), "0");
    run("-bootdrive=12abc");
    EXPECT_EQ(stored("Tovra::OsBootDrive::ExternalId"), "11");

    clearSettings();
    for (const char* text : {"-BOOTDRIVE=0", "-BOOTDRIVE=-1", "-BOOTDRIVE=x", "-BOOTDRIVE", "-BOOTDRIVE="}) {
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -BOOTDRIVEBoot drive must be set to 1 or greater")
            << text;
    }
    EXPECT_FALSE(hasSetting("Tovra::OsBootDrive::ExternalId"));
}

TEST_F(RestoreFixupSwitches, ProductBootPartitionIsProbedWhenApplied)
{
    bool present = true;
    setVirirIzuzProbe([&present] { return present; });
    run("-SVB");
    present = false;
    EXPECT_TRUE(restoreFixupOptions().virirIzuzPresent);
    run("-CONVERTVBP");
    EXPECT_FALSE(restoreFixupOptions().virirIzuzConvert);
    present = true;
    run("-CONVERTVBP");
    EXPECT_TRUE(restoreFixupOptions().virirIzuzConvert);

    // Without the disk layer no boot partition is found.
    setVirirIzuzProbe(nullptr);
    run("-SVB");
    EXPECT_FALSE(restoreFixupOptions().virirIzuzPresent);

    // The switches are SVB and CONVERTVBP; the names the layout describes
    // them by are no switches of their own: -STB is the multicast peer's S>
    // given a value, -CONVERTTBP no switch at all.
    setVirirIzuzProbe([] { return true; });
    const struct {
        const char* text;
        const char* error;
    } others[] = {
        {"-STB", "Switch usage error, usage: -S={N} Multicast to N clients for multicast peer (-mp)."},
        {"-CONVERTTBP", "Invalid switch: CONVERTTBP\n"},
    };
    for (const auto& [text, error] : others) {
        restoreFixupOptions() = {};
        EXPECT_EQ(usageErrorOf(text).getText(), error) << text;
        EXPECT_FALSE(restoreFixupOptions().virirIzuzPresent) << text;
        EXPECT_FALSE(restoreFixupOptions().virirIzuzConvert) << text;
    }
    setVirirIzuzProbe(nullptr);
}

class ReplaceSwitch : public RestoreFixupSwitches {
protected:
    void SetUp() override
    {
        RestoreFixupSwitches::SetUp();
        clearReplacementFiles();
        ASSERT_FALSE(temp_.path().empty());
        std::filesystem::create_directories(temp_.file("c"));
        Platform::Machine machine;
        Platform::Volume c;
        c.letter = 'C';
        c.directory = temp_.file("c");
        c.guid.Data1 = 1;
        ASSERT_TRUE(machine.addVolume(c));
        Platform::Machine::install(std::move(machine));
        writeFile(temp_.file("c/b.txt"), "replacement");
    }

    void TearDown() override
    {
        clearReplacementFiles();
        Platform::Machine::reset();
        RestoreFixupSwitches::TearDown();
    }

private:
    TempFolder temp_{"tovrareplace"};
};

TEST_F(ReplaceSwitch, RegistersExistingReplacements)
{
    run("-REPLACE:a.txt=C:\\b.txt");
    run("-replace:\\dir\\x.sys=c:\\b.txt");
    const auto& files = replacementFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].searchName, "A.TXT");
    EXPECT_EQ(files[0].replacementName, "C:\\b.txt");
    EXPECT_EQ(files[1].searchName, "\\DIR\\X.SYS");
    EXPECT_EQ(files[1].replacementName, "c:\\b.txt");
}

TEST_F(ReplaceSwitch, RefusesMalformedOrMissingReplacements)
{
    const std::string usage = "Switch usage error, usage: -REPLACE:<searchFileName>=<replaceFileName>  "
                              "e.g. -replace:test.txt=a:\\test.txt The replacement file must exist.";
    const std::string tooLong(256, 'n');
    for (const std::string& text :
         {std::string("-REPLACE:=x"), std::string("-REPLACE:abc"), std::string("-REPLACE=abc=x"),
          std::string("-REPLACE"), std::string("-REPLACE:a.txt="), std::string("-REPLACE:a.txt=C:\\missing.txt"),
          std::string("-REPLACE:a.txt=C:\\"), "-REPLACE:" + tooLong + "=C:\\b.txt"}) {
        EXPECT_EQ(errorText(text.c_str()), usage) << text;
    }
    EXPECT_TRUE(replacementFiles().empty());
    // The same name in another case is the same entry.
    run("-REPLACE:test.txt=C:\\b.txt");
    EXPECT_EQ(errorText("-REPLACE:TEST.TXT=C:\\b.txt"), usage);
    EXPECT_EQ(replacementFiles().size(), 1u);
}

} // namespace
} // namespace Tovra::Testing
