#include "GroupsFixture.h"

#include "tovra/src/core/operations/Switches/Groups/SettingsFile.h"

#include "tovra/src/core/base/ProductIdentity.h"

#include "Platform/Machine.h"

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

struct Shown {
    std::string title;
    std::string text;
    std::string button;
};
std::vector<Shown> gShown;

void recordRequester(const char* title, const char* text, const char* button)
{
    gShown.push_back({title, text, button});
}

// Drive C: of the machine is a fresh temporary folder.
class SettingsFile : public GroupsFixture {
protected:
    void SetUp() override
    {
        GroupsFixture::SetUp();
        drive_ = std::make_unique<TemporaryDriveC>("ini");
        folder_ = drive_->folder();
        previousRequester_ = setSettingsFileRequester(&recordRequester);
        gShown.clear();
        for (IniFlagEntry& entry : iniFlagTable())
            entry.value = entry.defaultValue;
    }

    void TearDown() override
    {
        setSettingsFileRequester(previousRequester_);
        drive_.reset();
        for (IniFlagEntry& entry : iniFlagTable())
            entry.value = entry.defaultValue;
        GroupsFixture::TearDown();
    }

    fs::path file() const { return folder_ / "TOVRA.INI"; }

    void writeFile(const std::string& content) const
    {
        std::ofstream(file(), std::ios::binary) << content;
    }

    std::string readFile() const
    {
        std::ifstream in(file(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::size_t filesInFolder() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    static std::uint8_t value(std::size_t index) { return iniFlagTable()[index].value; }

    std::unique_ptr<TemporaryDriveC> drive_;
    fs::path folder_;
    SettingsFileRequester previousRequester_ = nullptr;
};

std::string line(const std::string& text, char value)
{
    return text + std::string(35 - text.size(), ' ') + " = " + value + "\n";
}

TEST_F(SettingsFile, WrittenFileHasTheFixedLayout)
{
    ASSERT_TRUE(WriteSettingsFile("C:\\TOVRA.INI"));
    std::string expected;
    for (const IniFlagEntry& entry : iniFlagTable())
        expected += line(entry.text, entry.value ? 'Y' : 'N');
    EXPECT_EQ(readFile(), expected);
    EXPECT_EQ(readFile().substr(0, 40), "span(Spanning)                      = N\n");
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].title, "Saving INI file");
    EXPECT_EQ(gShown[0].text, "Current settings successfully saved to TOVRA.INI file...");
    EXPECT_EQ(gShown[0].button, "&OK");
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(SettingsFile, WrittenFileReadsBackToTheSameValues)
{
    std::vector<std::uint8_t> written;
    for (std::size_t i = 0; i < kIniFlagCount; ++i) {
        iniFlagTable()[i].value = static_cast<std::uint8_t>((i * 7 + 3) % 3 == 0);
        written.push_back(value(i));
    }
    ASSERT_TRUE(WriteSettingsFile("C:\\TOVRA.INI"));
    for (IniFlagEntry& entry : iniFlagTable())
        entry.value = static_cast<std::uint8_t>(!entry.value);
    ReadSettingsFile("C:\\TOVRA.INI");
    for (std::size_t i = 0; i < kIniFlagCount; ++i)
        EXPECT_EQ(value(i), written[i]) << iniFlagTable()[i].text;
}

TEST_F(SettingsFile, LinesSelectEntriesByKey)
{
    const struct {
        const char* content;
        std::size_t entry;
        std::uint8_t value;
    } cases[] = {
        {"Spanning=Y\n", 0, 1},
        {"span=y\n", 0, 1},
        {"=Y\n", 0, 1}, // an empty key is found in every entry text
        {"sure(Sure)   =  \tY\r\n", 8, 1},
        {"tapeeject(Tape Eject) trailing text=Y", 19, 1},
        {"autoname(AutoName)                  = N\n", 1, 0},
        {"autoname=Yes\n", 1, 1},
        {"autoname= x Y\n", 1, 0},
        {"pwd(Prompt for password)=\n", 20, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        for (IniFlagEntry& entry : iniFlagTable())
            entry.value = entry.defaultValue;
        iniFlagTable()[c.entry].value = static_cast<std::uint8_t>(!c.value);
        writeFile(c.content);
        ReadSettingsFile("C:\\TOVRA.INI");
        EXPECT_EQ(value(c.entry), c.value);
    }
}

TEST_F(SettingsFile, DamagedAndUnknownLinesArePassedOver)
{
    engineRunFlags().sureMode = false;
    writeFile("garbage without equals\n"
              "foo=N\n" +
              std::string(120, 'k') + "=Y\n"
              "\n"
              "sure(Sure) = Y\n");
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_TRUE(engineRunFlags().sureMode);
}

TEST_F(SettingsFile, UnknownKeyWithYesIsAUsageError)
{
    writeFile("sure=Y\nfoo=Y\n");
    try {
        ReadSettingsFile("C:\\TOVRA.INI");
        FAIL() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Usage);
        const std::string expected = std::string("An unknown or obsolete keyword (foo) was present in tovra.ini.\n"
                                                 "Please delete tovra.ini, then recreate it with this version of ") +
                                     ExpandProductTokens("|l") + ".";
        EXPECT_EQ(error.getText(), expected);
    }
    // The run ends there: nothing was applied.
    EXPECT_FALSE(engineRunFlags().sureMode);
    EXPECT_FALSE(hasSetting("Tovra::FlagSpanning"));
}

TEST_F(SettingsFile, OverLongLineIsUsedWithItsFirstCharactersAndEndsTheReading)
{
    writeFile("fx(Exit to DOS)=Y" + std::string(300, ' ') + "\n"
              "sure(Sure) = Y\n");
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_TRUE(engineRunFlags().exitAfterClone);
    EXPECT_FALSE(engineRunFlags().sureMode);

    // The '=' behind the first characters is not seen: the line is passed
    // over, and still nothing behind it is read.
    engineRunFlags() = EngineRunFlags{};
    for (IniFlagEntry& entry : iniFlagTable())
        entry.value = entry.defaultValue;
    writeFile("fx(Exit to DOS)" + std::string(kIniLineMax, ' ') + "=Y\nsure(Sure) = Y\n");
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_FALSE(engineRunFlags().exitAfterClone);
    EXPECT_FALSE(engineRunFlags().sureMode);

    // A line of exactly the longest length is taken, and reading goes on.
    const std::string longest = "fx(Exit to DOS)=Y";
    writeFile(longest + std::string(kIniLineMax - longest.size(), ' ') + "\nsure(Sure) = Y\n");
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_TRUE(engineRunFlags().exitAfterClone);
    EXPECT_TRUE(engineRunFlags().sureMode);
}

TEST_F(SettingsFile, MissingFileGivesDefaultsAndLeavesTheStateAlone)
{
    engineRunFlags().sureMode = true; // as -SURE left it
    iniFlagTable()[0].value = 1;
    iniFlagTable()[1].value = 0;
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_TRUE(engineRunFlags().sureMode);
    for (const IniFlagEntry& entry : iniFlagTable())
        EXPECT_EQ(entry.value, entry.defaultValue) << entry.text;
    EXPECT_FALSE(hasSetting("Tovra::FlagSpanning"));
    EXPECT_FALSE(hasSetting("Tovra::isAutoName"));

    // A name whose drive the machine lacks reads as missing too.
    ReadSettingsFile("Q:\\TOVRA.INI");
    EXPECT_TRUE(engineRunFlags().sureMode);
}

TEST_F(SettingsFile, FileOverridesEarlierSwitches)
{
    engineRunFlags().sureMode = true;
    settings().setBool("Tovra::FlagImageAll", true);
    settings().setUInt64("Tovra::FlagMBR", 'N');
    writeFile("sure(Sure) = N\n");
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_FALSE(engineRunFlags().sureMode);
    // defaultImg keeps its default Y and clears the image flags, FlagMBR stays.
    EXPECT_FALSE(settings().getBool("Tovra::FlagImageAll", true));
    EXPECT_EQ(settings().getUInt64("Tovra::FlagMBR", 0), static_cast<std::uint64_t>('N'));
}

TEST_F(SettingsFile, ImageModeGroupAppliedInTableOrder)
{
    const struct {
        const char* content;
        bool imageAll, forensic, imageBoot, noFingerPrint;
        std::uint64_t mbr; // 0: not written
    } cases[] = {
        {"defaultImg=Y\n", false, false, false, false, 0},
        {"defaultImg=N\nia=Y\n", true, false, false, false, 76},
        {"defaultImg=N\nib=Y\n", false, false, true, false, 0},
        {"defaultImg=N\nid=Y\n", true, true, true, true, 76},
        // id (entry 15) comes after defaultImg (entry 12) whatever the file order.
        {"id=Y\ndefaultImg=Y\n", true, true, true, true, 76},
        {"ia=Y\nib=Y\n", false, false, true, false, 76},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        for (IniFlagEntry& entry : iniFlagTable())
            entry.value = entry.defaultValue;
        clearSettings();
        writeFile(c.content);
        ReadSettingsFile("C:\\TOVRA.INI");
        EXPECT_EQ(settings().getBool("Tovra::FlagImageAll", !c.imageAll), c.imageAll);
        EXPECT_EQ(settings().getBool("Tovra::FlagForensic", !c.forensic), c.forensic);
        EXPECT_EQ(settings().getBool("Tovra::FlagImageBoot", !c.imageBoot), c.imageBoot);
        EXPECT_EQ(settings().getBool("Tovra::FlagNoFingerPrint", !c.noFingerPrint), c.noFingerPrint);
        EXPECT_EQ(settings().getUInt64("Tovra::FlagMBR", 0), c.mbr);
    }
}

TEST_F(SettingsFile, GlobalsFromFlags)
{
    for (IniFlagEntry& entry : iniFlagTable())
        entry.value = 1;
    iniFlagTable()[18].value = 0; // tapeunbuffered
    setGlobalsFromIniFlags();
    for (const char* key : {"Tovra::FlagSpanning", "Tovra::isAutoName", "Tovra::isCompatibleExtensions",
                            "Tovra::isCRCDirty", "Tovra::FlagGenCRC32File", "Tovra::flagReboot"}) {
        EXPECT_EQ(settings().getString(key, ""), "true") << key;
    }
    EXPECT_EQ(settings().getString("CrcB.crcfile", ""), "TOVRA.CRC");
    const EngineRunFlags& flags = engineRunFlags();
    EXPECT_TRUE(flags.fat32Conversion && flags.fat64kClusters && flags.fatLimit && flags.sureMode &&
                flags.forceCloning && flags.exitAfterClone);
    EXPECT_EQ(flags.tapeBufferMode, 1);
    EXPECT_EQ(flags.tapeEject, 1);
    EXPECT_TRUE(isPasswordProtected());
    EXPECT_EQ(currentPasswordKey(), 0);

    // Plain entries assign N as well; fcr N leaves an earlier CRC file name.
    settings().setString("CrcB.crcfile", "mine.crc");
    for (IniFlagEntry& entry : iniFlagTable())
        entry.value = 0;
    setGlobalsFromIniFlags();
    EXPECT_EQ(settings().getString("Tovra::FlagSpanning", ""), "false");
    EXPECT_EQ(settings().getString("Tovra::isAutoName", ""), "false");
    EXPECT_EQ(settings().getString("CrcB.crcfile", ""), "mine.crc");
    EXPECT_FALSE(flags.sureMode || flags.fat32Conversion || flags.exitAfterClone);
    EXPECT_EQ(flags.tapeBufferMode, 1); // no tape entry is Y
    EXPECT_EQ(flags.tapeEject, 0);
    EXPECT_FALSE(isPasswordProtected());

    const struct {
        std::size_t entry;
        std::uint8_t mode;
    } tape[] = {{16, 255}, {17, 1}, {18, 0}};
    for (const auto& t : tape) {
        for (IniFlagEntry& entry : iniFlagTable())
            entry.value = 0;
        iniFlagTable()[t.entry].value = 1;
        setGlobalsFromIniFlags();
        EXPECT_EQ(engineRunFlags().tapeBufferMode, t.mode) << t.entry;
    }
}

TEST_F(SettingsFile, FlagsFromGlobals)
{
    // Nothing set: the defaults of the readers.
    setIniFlagsFromGlobals();
    for (std::size_t i = 0; i < kIniFlagCount; ++i)
        EXPECT_EQ(value(i), (i == 1 || i == 12 || i == 16) ? 1 : 0) << iniFlagTable()[i].text;

    settings().setBool("Tovra::FlagSpanning", true);
    settings().setBool("Tovra::isAutoName", false);
    settings().setBool("Tovra::FlagGenCRC32File", true);
    settings().setBool("Tovra::flagReboot", true);
    engineRunFlags().fatLimit = true;
    engineRunFlags().exitAfterClone = true;
    engineRunFlags().tapeEject = 5;
    PwdSetPassword("", 1);
    setIniFlagsFromGlobals();
    EXPECT_EQ(value(0), 1);
    EXPECT_EQ(value(1), 0);
    EXPECT_EQ(value(4), 1);
    EXPECT_EQ(value(7), 1);
    EXPECT_EQ(value(10), 1);
    EXPECT_EQ(value(11), 1);
    EXPECT_EQ(value(19), 1);
    EXPECT_EQ(value(20), 1);

    const struct {
        bool forensic, imageAll, imageBoot;
        std::size_t entry;
    } image[] = {
        {true, true, true, 15}, {true, false, false, 15}, {false, true, true, 13},
        {false, false, true, 14}, {false, false, false, 12},
    };
    for (const auto& c : image) {
        settings().setBool("Tovra::FlagForensic", c.forensic);
        settings().setBool("Tovra::FlagImageAll", c.imageAll);
        settings().setBool("Tovra::FlagImageBoot", c.imageBoot);
        setIniFlagsFromGlobals();
        for (std::size_t i = 12; i <= 15; ++i)
            EXPECT_EQ(value(i), i == c.entry ? 1 : 0) << c.entry << " " << i;
    }

    const struct {
        std::uint8_t mode;
        std::size_t entry;
    } tape[] = {{1, 17}, {255, 16}, {2, 16}, {0, 18}};
    for (const auto& t : tape) {
        engineRunFlags().tapeBufferMode = t.mode;
        setIniFlagsFromGlobals();
        for (std::size_t i = 16; i <= 18; ++i)
            EXPECT_EQ(value(i), i == t.entry ? 1 : 0) << int(t.mode) << " " << i;
    }
}

TEST_F(SettingsFile, FlagsSurviveAWriteAndRead)
{
    engineRunFlags().sureMode = true;
    engineRunFlags().tapeBufferMode = 0;
    settings().setBool("Tovra::FlagImageBoot", true);
    setIniFlagsFromGlobals();
    ASSERT_TRUE(WriteSettingsFile("C:\\TOVRA.INI"));

    resetEngineState();
    clearSettings();
    ReadSettingsFile("C:\\TOVRA.INI");
    EXPECT_TRUE(engineRunFlags().sureMode);
    EXPECT_EQ(engineRunFlags().tapeBufferMode, 0);
    EXPECT_TRUE(settings().getBool("Tovra::FlagImageBoot", false));
    EXPECT_FALSE(settings().getBool("Tovra::FlagImageAll", true));
    EXPECT_TRUE(settings().getBool("Tovra::isAutoName", false));
}

TEST_F(SettingsFile, MissingFolderIsReportedAndNothingIsWritten)
{
    EXPECT_FALSE(WriteSettingsFile("C:\\nofolder\\TOVRA.INI"));
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].title, "Error saving INI file");
    EXPECT_EQ(gShown[0].text, "Unable to open INI file. Access denied.");
    EXPECT_EQ(gShown[0].button, "&OK");
    EXPECT_EQ(filesInFolder(), 0u);

    gShown.clear();
    EXPECT_FALSE(WriteSettingsFile("Q:\\TOVRA.INI"));
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].text, "Unable to open INI file. Access denied.");
}

TEST_F(SettingsFile, FailedWriteKeepsTheOldFile)
{
    const std::string old = "sure(Sure) = Y\n";
    writeFile(old);
    for (IniFlagEntry& entry : iniFlagTable())
        entry.value = 1;

    // A file-size limit below the file's size makes the write fail part-way,
    // as a full disk does.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved_ok = WriteSettingsFile("C:\\TOVRA.INI");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readFile(), old);
    EXPECT_EQ(filesInFolder(), 1u); // no temporary file left behind
    ASSERT_EQ(gShown.size(), 1u);
    EXPECT_EQ(gShown[0].title, "Error saving INI file");
    EXPECT_EQ(gShown[0].text, "Error writing settings to TOVRA.INI file!");
    // The program's state is not touched by a write.
    EXPECT_FALSE(hasSetting("Tovra::FlagSpanning"));
}

TEST_F(SettingsFile, ReplacingKeepsTheFileMode)
{
    writeFile("old\n");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteSettingsFile("C:\\TOVRA.INI"));
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_NE(readFile(), "old\n");
}

} // namespace
} // namespace Tovra::Testing
