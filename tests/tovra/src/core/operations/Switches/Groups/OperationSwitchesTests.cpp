#include "CloneTestFixture.h"

#include "tovra/src/core/operations/Switches/Groups/OperationSwitches.h"

#include "Platform/Machine.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

using Settings = std::vector<std::pair<const char*, const char*>>;

using OperationSwitches = CloneFixture;

TEST_F(OperationSwitches, SwitchesWithoutArgumentWriteTheirSettings)
{
    const struct {
        const char* text;
        Settings settings;
    } cases[] = {
        {"-METADATAONLY", {{"Tovra::FlagMetaDataOnly", "true"}, {"Tovra::FlagImplode", "3"}}},
        {"-span", {{"Tovra::FlagSpanning", "true"}}},
        {"-AUTO", {{"Tovra::isAutoName", "true"}}},
        {"/autoname", {{"Tovra::isAutoName", "true"}}},
        {"-NOAUTO", {{"Tovra::isAutoName", "false"}}},
        {"-CNS", {{"Tovra::isCompatibleExtensions", "true"}}},
        {"-IA", {{"Tovra::FlagImageAll", "true"}, {"Tovra::FlagMBR", "76"}}},
        {"-IB", {{"Tovra::FlagImageBoot", "true"}}},
        {"-ID",
         {{"Tovra::FlagForensic", "true"},
          {"Tovra::FlagImageAll", "true"},
          {"Tovra::FlagImageBoot", "true"},
          {"Tovra::FlagMBR", "76"},
          {"Tovra::FlagNoFingerPrint", "true"}}},
        {"-IR",
         {{"Tovra::FlagImageAll", "true"},
          {"Tovra::FlagImageRaw", "true"},
          {"Tovra::FlagMBR", "76"},
          {"Tovra::FlagNoFingerPrint", "true"}}},
        {"-IAL", {{"Tovra::FlagNoLilo", "true"}}},
        {"-LVM", {{"Tovra::FlagImageLVM", "true"}, {"Tovra::FlagImageBoot", "true"}}},
        {"-MBRF", {{"Tovra::FlagMBR", "70"}}},
        {"-mbrl", {{"Tovra::FlagMBR", "76"}}},
        {"-MBRN", {{"Tovra::FlagMBR", "78"}}},
        {"-FNF", {{"Tovra::FlagNoFingerPrint", "true"}}},
        {"-CRCIGNORE", {{"Tovra::isCRCDirty", "true"}}},
        {"-CRCCHECK", {{"Tovra::checkCRC", "true"}, {"Corvane::checkCRC", "true"}}},
        {"-CRCCHECK=anything at all", {{"Tovra::checkCRC", "true"}, {"Corvane::checkCRC", "true"}}},
        {"-Z", {{"Tovra::FlagImplode", "2"}}},
        {"-Z5", {{"Tovra::FlagImplode", "6"}}},
        {"-z9", {{"Tovra::FlagImplode", "10"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        clearSettings();
        run(c.text);
        for (const auto& [key, value] : c.settings)
            EXPECT_EQ(settings().getString(key, "<unset>"), value) << key;
    }

    resetEngineState();
    run("-IAL");
    EXPECT_TRUE(engineRunFlags().linuxSectorCopy);
    EXPECT_FALSE(engineRunFlags().noImageIndex);
    run("-NOINDEX");
    EXPECT_TRUE(engineRunFlags().noImageIndex);
}

TEST_F(OperationSwitches, RowsStandInTheirPasses)
{
    const struct {
        const char* name;
        std::uint32_t pass;
        std::uint32_t raw;
    } rows[] = {
        {"IA", 13, 0},        {"ID", 13, 0},         {"IR", 13, 0},      {"Z", 15, 0},
        {"METADATAONLY", 15, 0}, {"SPAN", 15, 0},    {"SPLIT", 15, 0},   {"AUTO", 15, 0},
        {"AUTONAME", 15, 0},  {"NOAUTO", 15, 0},     {"CNS", 15, 0},     {"PWD", 15, 0},
        {"IB", 15, 0},        {"IAL", 15, 0},        {"LVM", 15, 0},     {"MBRF", 15, 0},
        {"MBRL", 15, 0},      {"MBRN", 15, 0},       {"NOINDEX", 15, 0}, {"FNF", 15, 0},
        {"FCR", 15, 0},       {"CRCIGNORE", 15, 0},  {"CLONE", 16, 0},   {"CRCCHECK", 16, 0},
        {"IMGDESC", 17, 1},   {"IMGDESCFILE", 17, 0},
    };
    for (const auto& r : rows) {
        const SwitchEntry* entry = findSwitchEntry(r.name);
        ASSERT_NE(entry, nullptr) << r.name;
        EXPECT_STREQ(entry->name, r.name);
        EXPECT_EQ(static_cast<std::uint32_t>(entry->pass), r.pass) << r.name;
        EXPECT_EQ(entry->rawText, r.raw) << r.name;
    }
}

TEST_F(OperationSwitches, LaterPassOverridesWhateverTheOrder)
{
    for (const std::vector<std::string>& order :
         {std::vector<std::string>{"-ID", "-MBRN"}, std::vector<std::string>{"-MBRN", "-ID"}}) {
        clearSettings();
        std::vector<std::string> texts = order;
        std::vector<char*> pointers;
        for (std::string& text : texts)
            pointers.push_back(text.data());
        GetArguments(static_cast<int>(pointers.size()), pointers.data());
        EXPECT_EQ(settings().getUInt64("Tovra::FlagMBR", 0), static_cast<std::uint64_t>('N'));
        EXPECT_TRUE(settings().getBool("Tovra::FlagForensic", false));
    }
}

TEST_F(OperationSwitches, ArgumentFormErrors)
{
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"-SPAN=1", "Switch usage error, usage: -SPAN"},
        {"-IA:x", "Switch usage error, usage: -IA"},
        {"-MBRN=", "Switch usage error, usage: -MBRN"},
        {"-AUTONAME=1", "Switch usage error, usage: -AUTONAME"},
        {"-Z0", "Switch usage error, usage: -Zlevel (level must be 1 - 9)"},
        {"-Z10", "Switch usage error, usage: -Zlevel (level must be 1 - 9)"},
        {"-Z=9", "Switch usage error, usage: -Zlevel (level must be 1 - 9)"},
        {"-Z-3", "Switch usage error, usage: -Zlevel (level must be 1 - 9)"},
        {"-SPLIT", "Switch usage error, usage: -SPLIT=value (between 1 and 8,796,093,022,207 MB)"},
        {"-SPLIT=", "Switch usage error, usage: -SPLIT=value (between 1 and 8,796,093,022,207 MB)"},
        {"-SPLIT=12MB", "Switch usage error, usage: -SPLIT=value (between 1 and 8,796,093,022,207 MB)"},
        {"-SPLIT=8796093022208", "Switch usage error, usage: -SPLIT=value (between 1 and 8,796,093,022,207 MB)"},
        {"-SPLIT=99999999999999999999999", "Switch usage error, usage: -SPLIT=value (between 1 and 8,796,093,022,207 MB)"},
        {"-PWD=", "Switch usage error, usage: -PWD(=password(10 characters maximum))"},
        {"-PWD=abcdefghijk", "Switch usage error, usage: -PWD(=password(10 characters maximum))"},
        {"-PWD:abc", "Switch usage error, usage: -PWD(=password(10 characters maximum))"},
        {"-FCR=", "Switch usage error, usage: -FCR[=filename]"},
        {"-FCR:a", "Switch usage error, usage: -FCR[=filename]"},
        {"-IMGDESC", "Switch usage error, usage: -IMGDESC=description"},
        {"-IMGDESCFILE=", "Switch usage error, usage: -IMGDESCFILE=filename"},
    };
    for (const auto& c : cases) {
        const GError error = usageErrorOf(c.text);
        EXPECT_EQ(error.getText(), c.message) << c.text;
    }
}

TEST_F(OperationSwitches, SplitSizes)
{
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"-SPLIT=0", 9223372036854775807ULL},
        {"-SPLIT=1", 1048576ULL},
        {"-split=650", 650ULL * 1048576ULL},
        {"-SPLIT=8796093022207", 8796093022207ULL * 1048576ULL},
    };
    for (const auto& c : cases) {
        clearSettings();
        run(c.text);
        EXPECT_TRUE(settings().getBool("Tovra::FlagSpanning", false)) << c.text;
        EXPECT_TRUE(settings().getBool("Tovra::HaveUserDefinedSplit", false)) << c.text;
        EXPECT_EQ(settings().getUInt64("Tovra::UserDefinedSplit", 0), c.bytes) << c.text;
        EXPECT_EQ(settings().getUInt64("Tovra::SpanSplit", 0), c.bytes) << c.text;
    }

    // A refused number still turns spanning on; a missing one does not.
    for (const char* refused : {"-SPLIT=8796093022208", "-SPLIT=12MB"}) {
        clearSettings();
        usageErrorOf(refused);
        EXPECT_TRUE(settings().getBool("Tovra::FlagSpanning", false)) << refused;
        EXPECT_FALSE(hasSetting("Tovra::HaveUserDefinedSplit")) << refused;
        EXPECT_FALSE(hasSetting("Tovra::SpanSplit")) << refused;
    }
    clearSettings();
    usageErrorOf("-SPLIT");
    EXPECT_FALSE(hasSetting("Tovra::FlagSpanning"));
}

TEST_F(OperationSwitches, PasswordIsHandedOverAndNeverLeftInTheSwitchText)
{
    run("-PWD");
    EXPECT_EQ(currentPasswordKey(), 0);
    EXPECT_TRUE(isPasswordProtected());

    run("-PWD=abcdefghij");
    EXPECT_EQ(currentPasswordKey(), ConvertPassword("ABCDEFGHIJ", 10));
    EXPECT_TRUE(isPasswordProtected());

    // The handler's copy of the text is wiped, also when it refuses it.
    for (const char* given : {"PWD=Secret42", "PWD=Secret42Secret42"}) {
        char copy[64] = {};
        std::strcpy(copy, given);
        try {
            handlePasswordSwitch("PWD", copy, copy + 3);
        } catch (const GError& error) {
            EXPECT_EQ(error.getText().find("Secret42"), std::string::npos);
            EXPECT_EQ(error.getReportText().find("Secret42"), std::string::npos);
        }
        EXPECT_EQ(std::strlen(copy), 0u) << given;
    }
    EXPECT_EQ(currentPasswordKey(), ConvertPassword("SECRET42", 8));
}

TEST_F(OperationSwitches, CrcFileName)
{
    run("-FCR");
    EXPECT_TRUE(settings().getBool("Tovra::FlagGenCRC32File", false));
    EXPECT_EQ(settings().getString("CrcB.crcfile", ""), "TOVRA.CRC");

    clearSettings();
    run("-FCR=a.crc");
    run("-FCR");
    EXPECT_EQ(settings().getString("CrcB.crcfile", ""), "a.crc");

    clearSettings();
    usageErrorOf("-FCR=");
    EXPECT_TRUE(settings().getBool("Tovra::FlagGenCRC32File", false));
    EXPECT_FALSE(hasSetting("CrcB.crcfile"));
}

// Image descriptions; drive C: is a fresh temporary folder.
class ImageDescription : public CloneFixture {
protected:
    void SetUp() override
    {
        CloneFixture::SetUp();
        drive_ = std::make_unique<TemporaryDriveC>("imgdesc");
        folder_ = drive_->folder();
    }

    void TearDown() override
    {
        drive_.reset();
        CloneFixture::TearDown();
    }

    void writeFile(const std::string& name, const std::string& content) const
    {
        std::ofstream(folder_ / name, std::ios::binary) << content;
    }

    std::string description() { return settings().getString("Tovra::ImageFileDescription", "<unset>"); }

    std::unique_ptr<TemporaryDriveC> drive_;
    fs::path folder_;
};

TEST_F(ImageDescription, GivenOnTheCommandLine)
{
    run("-clone,mode=create,src=1,dst=a.tov");
    run("-IMGDESC=Monday Backup, Disk 1");
    EXPECT_EQ(description(), "Monday Backup, Disk 1");
    EXPECT_TRUE(settings().getBool("Tovra::FlagImageDesc", false));
    EXPECT_EQ(usageErrorOf("-IMGDESC=again").getText(), "Image description has been specified more than once");
    EXPECT_EQ(usageErrorOf("-IMGDESCFILE=C:\\d.txt").getText(), "Image description has been specified more than once");

    const struct {
        std::size_t length;
        bool accepted;
    } lengths[] = {{255, true}, {256, false}, {5000, false}};
    for (const auto& l : lengths) {
        clearSettings();
        const std::string text(l.length, 'd');
        if (l.accepted) {
            run("-IMGDESC=" + text);
            EXPECT_EQ(description(), text);
        } else {
            // Also beyond the switch copy's length: the raw text is checked.
            EXPECT_EQ(usageErrorOf("-IMGDESC=" + text).getText(), "Image description cannot exceed 255 characters");
            EXPECT_FALSE(hasSetting("Tovra::FlagImageDesc"));
        }
    }

    clearSettings();
    run("-clone,mode=pdump,src=1:1,dst=a.tov");
    EXPECT_NO_THROW(run("-IMGDESC=x"));
}

TEST_F(ImageDescription, OnlyForCaptures)
{
    for (const char* clone : {"-clone,mode=restore,src=a.tov,dst=1", "-clone,mode=copy,src=1,dst=2",
                              "-clone,mode=pload,src=a.tov:1,dst=1:1"}) {
        run(clone);
        for (const char* description : {"-IMGDESC=x", "-IMGDESCFILE=C:\\d.txt"}) {
            EXPECT_EQ(usageErrorOf(description).getText(),
                      "Image description can only be specified with -CLONE switch when mode=create(dump) or "
                      "mode=pcreate(pdump)")
                << clone << " " << description;
        }
    }
}

TEST_F(ImageDescription, ReadFromAFile)
{
    const struct {
        const char* content;
        const char* description;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},
        {"a\nb", "a\r\nb"},
        {"", ""},
        {"one line", "one line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        clearSettings();
        writeFile("d.txt", c.content);
        run("-clone,mode=create,src=1,dst=a.tov");
        run("-IMGDESCFILE=C:\\d.txt");
        EXPECT_EQ(description(), c.description);
        EXPECT_TRUE(settings().getBool("Tovra::FlagImageDesc", false));
    }

    clearSettings();
    EXPECT_EQ(usageErrorOf("-IMGDESCFILE=C:\\missing.txt").getText(),
              "Cannot read image description file C:\\missing.txt. Please check that the file name is correctly "
              "specified");

    // 127 lines of one character and CR LF make 254 + 127 = 381 characters.
    std::string longFile;
    for (int i = 0; i < 127; ++i)
        longFile += "x\n";
    writeFile("long.txt", longFile);
    EXPECT_EQ(usageErrorOf("-IMGDESCFILE=C:\\long.txt").getText(), "Image description cannot exceed 255 characters");
    EXPECT_FALSE(hasSetting("Tovra::FlagImageDesc"));

    // 84 lines x, each with CR LF, and a last line xyz without a line feed: 255 characters.
    std::string exact;
    for (int i = 0; i < 85; ++i)
        exact += i < 84 ? "x\n" : "xyz";
    writeFile("exact.txt", exact);
    run("-IMGDESCFILE=C:\\exact.txt");
    EXPECT_EQ(description().size(), 84u * 3u + 3u);
}

} // namespace
} // namespace Tovra::Testing
