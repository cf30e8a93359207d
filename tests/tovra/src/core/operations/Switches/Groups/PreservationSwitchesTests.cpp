#include "LayoutFixture.h"

#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/operations/Switches/Groups/PreservationSwitches.h"

#include "tovra/src/core/operations/Switches/Locators.h"

#include <cstring>
#include <memory>
#include <string>

namespace Tovra::Testing {
namespace {

// "@MATCHDISK{name}" names the volume "name" when it is in the list; "{two}"
// matches two volumes.
class FakeVolumes : public LocatorServices {
public:
    int convertMatchDiskIdentifier(const char* text, std::string& path, std::size_t& consumed) override
    {
        const char* close = std::strchr(text, '}');
        if (std::strncmp(text, "@MATCHDISK{", 11) != 0 || close == nullptr)
            return 7;
        consumed = static_cast<std::size_t>(close + 1 - text);
        const std::string name(text + 11, close);
        if (name == "two")
            return 9;
        if (name == "sys") {
            path = "1:1";
            return 0;
        }
        if (name == "data") {
            path = "2:3";
            return 0;
        }
        return 8;
    }
};

class PreservationSwitches : public LayoutFixture {
protected:
    void SetUp() override
    {
        LayoutFixture::SetUp();
        setLocatorServices(std::make_shared<FakeVolumes>());
    }

    void TearDown() override
    {
        setLocatorServices(nullptr);
        LayoutFixture::TearDown();
    }

    // The path is a value of its numbered entry, so a "." in it cuts nothing.
    std::string entryKey(const std::string& path)
    {
        for (int i = 0; hasSetting("Preserve.Files." + std::to_string(i) + ".Path"); ++i) {
            if (stored("Preserve.Files." + std::to_string(i) + ".Path") == path)
                return "Preserve.Files." + std::to_string(i);
        }
        return "Preserve.Files.none";
    }
    std::string mustExist(const std::string& path) { return stored(entryKey(path) + ".MustExist"); }
    std::string restorePath(const std::string& path)
    {
        const std::string key = entryKey(path) + ".RestorePath";
        return hasSetting(key) ? stored(key) : "";
    }
};

TEST_F(PreservationSwitches, RowsHaveTheirPasses)
{
    expectRows({
        {"PRESERVE", 15, 1},
        {"PRESERVEIFEXISTS", 15, 1},
        {"PRESERVEDEST", 15, 0},
        {"PRESERVEDIMAGEDELETEAFTERCLONE", 15, 0},
        {"UNPRESERVEIMAGE", 15, 0},
        {"PRESERVECOMPACT", 15, 0},
        {"PFILE", 15, 0},
        {"RECOVER", 15, 0},
    });
}

TEST_F(PreservationSwitches, RegistersPathsWithTheirNewPlaces)
{
    const struct {
        const char* text;
        const char* mustExist;
    } cases[] = {
        {"-PRESERVE=C:\\a=D:\\b,C:\\c", "true"},
        {"-preserve=C:\\a=D:\\b,C:\\c", "true"},
        {"-PRESERVEIFEXISTS=C:\\a=D:\\b,C:\\c", "false"},
        {"/PreserveIfExists=C:\\a=D:\\b,C:\\c", "false"},
    };
    for (const auto& c : cases) {
        clearSettings();
        run(c.text);
        EXPECT_EQ(mustExist("C:\\a"), c.mustExist) << c.text;
        EXPECT_EQ(restorePath("C:\\a"), "D:\\b") << c.text;
        EXPECT_EQ(mustExist("C:\\c"), c.mustExist) << c.text;
        EXPECT_EQ(restorePath("C:\\c"), "") << c.text;
    }
    // A later registration of a path replaces the earlier one.
    run("-PRESERVE=C:\\c=E:\\n");
    EXPECT_EQ(mustExist("C:\\c"), "true");
    EXPECT_EQ(restorePath("C:\\c"), "E:\\n");

    // A path with dots is one entry, whole.
    run("-PRESERVEIFEXISTS=2:1:\\dir.old\\keep.txt=new.d\\k.txt");
    EXPECT_EQ(mustExist("2:1:\\dir.old\\keep.txt"), "false");
    EXPECT_EQ(restorePath("2:1:\\dir.old\\keep.txt"), "new.d\\k.txt");
}

TEST_F(PreservationSwitches, PathsKeepCaseAndLengthButLoseQuotes)
{
    run("-PRESERVE=\"C:\\Program Files\\App\"=\"D:\\Kept Here\",C:\\x\"y");
    EXPECT_EQ(mustExist("C:\\Program Files\\App"), "true");
    EXPECT_EQ(restorePath("C:\\Program Files\\App"), "D:\\Kept Here");
    EXPECT_EQ(mustExist("C:\\xy"), "true");

    // The raw row hands over the whole text, past the length of the copy.
    const std::string longPath = "C:\\" + std::string(kSwitchTextMax + 100, 'Q') + "\\End";
    run("-PRESERVE=C:\\first," + longPath + "=D:\\Long");
    EXPECT_EQ(mustExist("C:\\first"), "true");
    EXPECT_EQ(restorePath(longPath), "D:\\Long");
}

TEST_F(PreservationSwitches, ResolvesMatchDiskAtTheStartOfEachEntry)
{
    run("-PRESERVE=@MATCHDISK{sys}\\a,x,@MATCHDISK{data}\\y=@MATCHDISK{sys}\\z");
    EXPECT_EQ(mustExist("1:1\\a"), "true");
    EXPECT_EQ(mustExist("x"), "true");
    EXPECT_EQ(mustExist("2:3\\y"), "true");
    // An identifier in a new path stays as written.
    EXPECT_EQ(restorePath("2:3\\y"), "@MATCHDISK{sys}\\z");

    // A volume that matches none or several ends the switch.
    for (const char* text : {"-PRESERVE=x,@MATCHDISK{none}\\y", "-PRESERVE=@MATCHDISK{two}\\y"}) {
        clearSettings();
        EXPECT_ANY_THROW(run(text)) << text;
        EXPECT_TRUE(noSettings()) << text;
    }
}

TEST_F(PreservationSwitches, PreserveNeedsAPathList)
{
    for (const char* text : {"-PRESERVE", "-PRESERVE=", "-PRESERVE:C:\\a", "-PRESERVE=C:\\a,", "-PRESERVE=,C:\\a",
                             "-PRESERVE==D:\\b", "-PRESERVE=C:\\a,,C:\\b", "-PRESERVE=\"\""}) {
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -PRESERVE") << text;
    }
    EXPECT_EQ(errorText("-PRESERVEIFEXISTS="), "Switch usage error, usage: -PRESERVEIFEXISTS");
    // Nothing of a refused list is registered.
    EXPECT_TRUE(noSettings());
}

TEST_F(PreservationSwitches, DestinationPartition)
{
    const struct {
        const char* text;
        const char* partition;
    } cases[] = {{"-PRESERVEDEST=1", "1"}, {"-PRESERVEDEST=10", "10"}, {"-preservedest=1x", "1"}, {"-PRESERVEDEST=9", "9"}};
    for (const auto& c : cases) {
        run(c.text);
        EXPECT_EQ(stored("Preserve.DestVol"), c.partition) << c.text;
    }
    clearSettings();
    for (const char* text : {"-PRESERVEDEST=0", "-PRESERVEDEST=x", "-PRESERVEDEST", "-PRESERVEDEST=", "-PRESERVEDEST=-1"})
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -PRESERVEDEST=") << text;
    EXPECT_FALSE(hasSetting("Preserve.DestVol"));
}

TEST_F(PreservationSwitches, ImageDispositionAndOptions)
{
    run("-PRESERVEDIMAGEDELETEAFTERCLONE");
    EXPECT_EQ(stored("Preserve.RecoveredImage"), "Delete");
    ProtectedFiles::setRecoveredImageDisposition(settings().getConfiguration(), true);
    EXPECT_EQ(stored("Preserve.RecoveredImage"), "Keep");
    run("-UNPRESERVEIMAGE");
    EXPECT_EQ(stored("Preserve.Image"), "Delete");
    run("-PRESERVECOMPACT");
    EXPECT_EQ(stored("Tovra::compact"), "true");
    run("-RECOVER");
    EXPECT_TRUE(preservationOptions().recoverPreserved);
    run("-PFILE=D:\\Meta Data");
    EXPECT_EQ(preservationOptions().preserveMetadataDir, "D:\\Meta Data");

    resetLayout();
    clearSettings();
    for (const char* name : {"PRESERVEDIMAGEDELETEAFTERCLONE", "UNPRESERVEIMAGE", "PRESERVECOMPACT", "RECOVER"})
        EXPECT_EQ(errorText(std::string("-") + name + "=1"), std::string("Switch usage error, usage: -") + name);
    for (const char* text : {"-PFILE", "-PFILE="})
        EXPECT_EQ(errorText(text), "Switch usage error, usage: -PFILE=filename") << text;
    EXPECT_TRUE(noSettings());
    EXPECT_FALSE(preservationOptions().recoverPreserved);
    EXPECT_TRUE(preservationOptions().preserveMetadataDir.empty());
}

} // namespace
} // namespace Tovra::Testing
