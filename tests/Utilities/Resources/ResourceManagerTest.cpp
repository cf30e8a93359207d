#include "ResourceFixture.h"

#include "Core/Ucs2.h"
#include "Utilities/Resources/MsgCatalog.h"
#include "Utilities/Text/MessageText.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>

using namespace ResourceTest;
using Tovra::Utilities::ExeLengthReporter;

namespace {

class ResourceManagerTest : public ResourceFixture {};

// Catalogue texts for the tests: one good translation of a printf format,
// one that drops a conversion, one for a placeholder text.
const std::vector<std::pair<std::string, std::string>> kGermanPairs = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"ERROR_CANNOT_OPEN_ARG_FILE", "Argumentdatei %s kann nicht ge\xC3\xB6""ffnet werden"},
    {"ERROR_SWITCH_USAGE_USE_AS_FOLLOWS", "Schalterfehler: -%s"},
    {"TEST_DISK_OF", "Platte %0 von %1"},
    {"UNLISTED_PLAIN", "ohne Formatangabe"},
    {"UNLISTED_FORMAT", "mit %s"},
};

class FixedReporter : public ExeLengthReporter {
public:
    explicit FixedReporter(std::int32_t length) : length_(length) {}
    std::int32_t getExeLength() override { return length_; }

private:
    std::int32_t length_;
};

void useLanguage(const char* lang)
{
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
}

// A fake executable: code bytes, then the archive, then an optional trailer.
Bytes executableWith(const Bytes& archive, std::size_t codeSize = 300000, std::size_t trailer = 0)
{
    Bytes exe(codeSize);
    for (std::size_t i = 0; i < codeSize; ++i)
        exe[i] = static_cast<std::uint8_t>(i % 253);
    exe.insert(exe.end(), archive.begin(), archive.end());
    exe.insert(exe.end(), trailer, 0xEE);
    return exe;
}

} // namespace

TEST_F(ResourceManagerTest, LooksMessagesUpByIdAndName)
{
    EXPECT_EQ(resources_->getString(0x1B4A41, true), "Unable to open argument file %s");
    EXPECT_EQ(resources_->getString(0x1B4A41, false), "Unable to open argument file %s");
    EXPECT_EQ(resources_->getString(0x1BFFFF, false), "there is no error string");
    EXPECT_EQ(resources_->getString(0x1BFFFF, true), stub("1835007"));
    EXPECT_EQ(resources_->getString(0, true), stub("0"));
    EXPECT_EQ(resources_->getString(std::string("ERROR_SWITCH_USAGE_USE_AS_FOLLOWS")),
              "Switch usage error, usage: -%s%s");
    EXPECT_EQ(resources_->getString(std::string("NO_SUCH_MESSAGE")), stub("NO_SUCH_MESSAGE"));
    EXPECT_EQ(resources_->getString(std::string("")), stub(""));

    // UCS-2: the utilities table is merged with the test's own tables.
    EXPECT_EQ(resources_->getString(0x40902u), u"Code page %0 not supported.\n");
    EXPECT_EQ(resources_->getString(0x5FF01u), u"Disk %0 of %1");
    // An empty English text gives the stub with the id.
    EXPECT_EQ(resources_->getString(kEnterCharId), Tovra::ExtLib::narrowStringToUcs2(stub(std::to_string(kEnterCharId))));
    EXPECT_EQ(resources_->getStringStubUcs2(7), u"[7]: arg0=\"%0\" arg1=\"%1\" arg2=\"%2\" arg3=\"%3\" arg4=\"%4\" arg5=\"%5\"");

    const auto& entries = resources_->getEntries();
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
}

TEST_F(ResourceManagerTest, CatalogueTextsReplaceOnlyMatchingFormats)
{
    const auto checks = [this] {
        const Bytes image = buildMo(kGermanPairs);
        ASSERT_TRUE(resources_->updateStringsFromBlob(image.data(), image.size()));
        const std::string translated = "Argumentdatei %s kann nicht ge\xC3\xB6""ffnet werden";
        EXPECT_EQ(resources_->getString(0x1B4A41, true), translated);
        EXPECT_EQ(resources_->getString(std::string("ERROR_CANNOT_OPEN_ARG_FILE")), translated);
        EXPECT_EQ(resources_->getString(0x1B4A41u), u"Argumentdatei %s kann nicht ge\u00F6ffnet werden");
        // A translation that drops a conversion would break the caller's printf.
        EXPECT_EQ(resources_->getString(0x1B4A38, true), "Switch usage error, usage: -%s%s");
        EXPECT_EQ(resources_->getString(std::string("ERROR_SWITCH_USAGE_USE_AS_FOLLOWS")),
                  "Switch usage error, usage: -%s%s");
        // Placeholder texts are not printf formats.
        EXPECT_EQ(resources_->getString(0x5FF01u), u"Platte %0 von %1");
        // A name no table holds: only a text without conversions is taken.
        EXPECT_EQ(resources_->getString(std::string("UNLISTED_PLAIN")), "ohne Formatangabe");
        EXPECT_EQ(resources_->getString(std::string("UNLISTED_FORMAT")), stub("UNLISTED_FORMAT"));
        // The catalogue header is never a message text.
        EXPECT_EQ(resources_->getString(std::string("")), stub(""));
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

// A message for narrow output: the translated text in the ANSI code page
// (1252: "ö" is one byte), the stub for an unknown id and for an empty text.
TEST_F(ResourceManagerTest, MessageTextGoesOutInTheAnsiCodePage)
{
    const auto checks = [this] {
        const auto written = [](std::uint32_t id) {
            std::ostringstream out;
            Tovra::Utilities::writeMessageText(out, id);
            return out.str();
        };
        EXPECT_EQ(written(0x1B4A41), "Unable to open argument file %s");
        EXPECT_EQ(written(0x1BFFFF), stub("1835007"));
        EXPECT_EQ(written(kEnterCharId), stub(std::to_string(kEnterCharId)));
        const Bytes image = buildMo(kGermanPairs);
        ASSERT_TRUE(resources_->updateStringsFromBlob(image.data(), image.size()));
        EXPECT_EQ(written(0x1B4A41), "Argumentdatei %s kann nicht ge\xF6""ffnet werden");
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

TEST_F(ResourceManagerTest, CatalogFileOfTheUserLanguageWinsOverTheResourceBlock)
{
    const auto checks = [this] {
        TempDir dir;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        useLanguage("de_DE.UTF-8");
        std::filesystem::create_directory(dir.file("de"));
        writeFile(dir.file("de/catalog.mo"), buildMo({{"ERROR_CANNOT_OPEN_ARG_FILE", "aus Datei %s"}}));
        ZipArchive zip;
        zip.entries.push_back({"de.mo", buildMo({{"ERROR_CANNOT_OPEN_ARG_FILE", "aus Block %s"}}), 8});
        writeFile(dir.file("tovra.exe"), executableWith(zip.build()));
        settings().setString("Tovra::ExePath", dir.file("tovra.exe"));

        EXPECT_TRUE(resources_->loadCatalog());
        EXPECT_EQ(resources_->getString(0x1B4A41, true), "aus Datei %s");
        ASSERT_EQ(chdir("/"), 0);
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

TEST_F(ResourceManagerTest, LastFileOfTheResourceBlockIsTheCatalogue)
{
    const auto checks = [this] {
        TempDir dir;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        useLanguage("fr_FR.UTF-8");
        ZipArchive zip;
        zip.entries.push_back({"fr/", {}, 0});
        zip.entries.push_back({"first.mo", buildMo({{"ERROR_CANNOT_OPEN_ARG_FILE", "premier %s"}}), 8});
        zip.entries.push_back({"second.mo", buildMo({{"ERROR_CANNOT_OPEN_ARG_FILE", "second %s"}}, true), 0});
        writeFile(dir.file("tovra.exe"), executableWith(zip.build()));
        settings().setString("Tovra::ExePath", dir.file("tovra.exe"));

        EXPECT_TRUE(resources_->loadCatalog());
        EXPECT_EQ(resources_->getString(0x1B4A41, true), "second %s");
        ASSERT_EQ(chdir("/"), 0);
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

TEST_F(ResourceManagerTest, UnusableResourceBlocksLeaveTheEnglishTexts)
{
    ZipArchive zip;
    zip.entries.push_back({"de.mo", buildMo(kGermanPairs), 8});
    const Bytes archive = zip.build();
    Bytes badCrc = archive;
    badCrc[14] ^= 0xFF;

    struct Case {
        const char* what;
        Bytes exe;
        std::optional<int> blockSize;
    };
    const Case cases[] = {
        {"no archive in the block", executableWith({}, 600000), std::nullopt},
        {"archive before the last n bytes", executableWith(archive, 1000, 600000), std::nullopt},
        {"damaged archive", executableWith(badCrc), std::nullopt},
        {"block size 0", executableWith(archive), 0},
        {"negative block size", executableWith(archive), -5},
        {"block cuts into the archive", executableWith(archive), 100},
        {"block larger than the file", executableWith({}, 10), 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        const auto checks = [&] {
            TempDir dir;
            ASSERT_EQ(chdir(dir.path().c_str()), 0);
            useLanguage("de_DE.UTF-8");
            writeFile(dir.file("tovra.exe"), c.exe);
            settings().setString("Tovra::ExePath", dir.file("tovra.exe"));
            if (c.blockSize)
                settings().setInt("ConfigurationServer::ResBlockSize", *c.blockSize);
            EXPECT_FALSE(resources_->loadCatalog()) << c.what;
            EXPECT_EQ(resources_->getString(0x1B4A41, true), "Unable to open argument file %s") << c.what;
            EXPECT_EQ(Tovra::Utilities::findCatalogText("ERROR_CANNOT_OPEN_ARG_FILE"), nullptr) << c.what;
            ASSERT_EQ(chdir("/"), 0);
        };
        RESOURCE_TEST_IN_CHILD(checks);
    }
    // Without an executable path nothing is read at all.
    const auto noPath = [this] {
        useLanguage("C");
        EXPECT_FALSE(resources_->loadCatalog());
    };
    RESOURCE_TEST_IN_CHILD(noPath);
}

TEST_F(ResourceManagerTest, CatalogueMadeByMsgfmtAndZipLoadsFromTheExecutable)
{
    if (!haveTool("msgfmt") || !haveTool("zip"))
        GTEST_SKIP() << "msgfmt or zip is not installed";
    const auto checks = [this] {
        TempDir dir;
        writeText(dir.file("de.po"), "msgid \"\"\n"
                                     "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                     "msgid \"ERROR_CANNOT_OPEN_ARG_FILE\"\n"
                                     "msgstr \"Argumentdatei %s nicht lesbar\"\n\n"
                                     "msgid \"TEST_DISK_OF\"\n"
                                     "msgstr \"Platte %0 von %1\"\n");
        ASSERT_EQ(runTool({"msgfmt", "--endianness=big", "-o", dir.file("de.mo"), dir.file("de.po")}), 0);
        ASSERT_EQ(runTool({"zip", "-q", "-k", "-X", "-j", dir.file("res.zip"), dir.file("de.mo")}), 0);
        // ADDRES puts the block in front of a trailer that a reporter marks.
        writeFile(dir.file("tovra.exe"), executableWith({}, 400000, 3000));
        settings().setString("Tovra::ExePath", dir.file("tovra.exe"));
        FixedReporter reporter(400000);
        resources_->addExeLengthReporter(&reporter);
        resources_->addResources(dir.file("res.zip"));
        ASSERT_TRUE(std::filesystem::exists(dir.file("tovra.exe.out.exe")));

        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        useLanguage("de_DE.UTF-8");
        settings().setString("Tovra::ExePath", dir.file("tovra.exe.out.exe"));
        EXPECT_TRUE(resources_->loadCatalog());
        EXPECT_EQ(resources_->getString(0x1B4A41, true), "Argumentdatei %s nicht lesbar");
        EXPECT_EQ(resources_->getString(0x5FF01u), u"Platte %0 von %1");
        ASSERT_EQ(chdir("/"), 0);
    };
    RESOURCE_TEST_IN_CHILD(checks);
}

TEST_F(ResourceManagerTest, AddResourcesInsertsTheFileBeforeTheReportedTrailer)
{
    TempDir dir;
    Bytes exe(1000000);
    for (std::size_t i = 0; i < exe.size(); ++i)
        exe[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
    const Bytes resource(5000, 0xA5);
    writeFile(dir.file("tovra.exe"), exe);
    writeFile(dir.file("res.zip"), resource);
    settings().setString("Tovra::ExePath", dir.file("tovra.exe"));
    const std::string output = dir.file("tovra.exe.out.exe");

    FixedReporter unknown(-1);
    FixedReporter trailer(999000);
    resources_->addExeLengthReporter(&unknown);
    resources_->addExeLengthReporter(&trailer);
    resources_->addExeLengthReporter(&trailer);
    EXPECT_TRUE(resources_->addResources(dir.file("res.zip")));

    const Bytes written = readFile(output);
    ASSERT_EQ(written.size(), 1005000u);
    EXPECT_TRUE(std::equal(exe.begin(), exe.begin() + 999000, written.begin()));
    EXPECT_TRUE(std::equal(resource.begin(), resource.end(), written.begin() + 999000));
    EXPECT_TRUE(std::equal(exe.begin() + 999000, exe.end(), written.begin() + 1004000));

    // A resource file that cannot be opened writes nothing.
    std::filesystem::remove(output);
    EXPECT_FALSE(resources_->addResources(dir.file("missing.zip")));
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(resources_->lastFailure(),
              "Cannot open the resource file " + dir.file("missing.zip") + ": No such file or directory");
    // Nor does a missing executable.
    settings().setString("Tovra::ExePath", dir.file("missing.exe"));
    EXPECT_FALSE(resources_->addResources(dir.file("res.zip")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.exe.out.exe")));
    EXPECT_EQ(resources_->lastFailure().rfind("Cannot read the program file " + dir.file("missing.exe"), 0), 0u);
}

TEST_F(ResourceManagerTest, ExportedTemplateListsEveryMessageInTableOrder)
{
    TempDir dir;
    const std::string po = dir.file("strings.po");
    ASSERT_TRUE(resources_->exportPo(po));
    const std::string text = readText(po);

    EXPECT_EQ(text.rfind("msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: wxWindows-2.4\\n\"\n"
                         "\"POT-Creation-Date: 2004-05-05 14:22:17\\n\"\n"
                         "\"PO-Revision-Date: 2004-05-06 14:18-0000\\n\"\n"
                         "\"Last-Translator: Your name <",
                         0),
              0u);
    EXPECT_NE(text.find("\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=utf-8\\n\"\n"
                        "\"Content-Transfer-Encoding: 8bit\\n\"\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("msgid \"TXT_QUOTED\"\nmsgstr \"Say \\\"hi\\\" to C:\\\\path  next line\"\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("msgid \"CODE_PAGE_NOT_SUPPORTED\"\nmsgstr \"Code page %0 not supported. \"\n"),
              std::string::npos);
    // Array order of each table, not id order.
    EXPECT_LT(text.find("ERROR_CANNOT_OPEN_ARG_FILE"), text.find("ERROR_SWITCH_USAGE_USE_AS_FOLLOWS"));

    EXPECT_FALSE(resources_->exportPo(dir.file("no/such/folder/strings.po")));

    if (!haveTool("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    ASSERT_EQ(runTool({"msgfmt", "-c", "-o", dir.file("strings.mo"), po}), 0);
    const Bytes image = readFile(dir.file("strings.mo"));
    Tovra::Utilities::msgCatalog catalog;
    ASSERT_TRUE(catalog.load("strings.mo", image.data(), image.size()));
    EXPECT_STREQ(catalog.lookup("TXT_QUOTED"), "Say \"hi\" to C:\\path  next line");
    EXPECT_STREQ(catalog.lookup("ERROR_CANNOT_OPEN_ARG_FILE"), "Unable to open argument file %s");
}
