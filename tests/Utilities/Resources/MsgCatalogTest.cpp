#include "ResourceTestSupport.h"

#include "Utilities/Resources/MsgCatalog.h"

using namespace ResourceTest;
using Tovra::Utilities::msgCatalog;

namespace {

const std::vector<std::pair<std::string, std::string>> kPairs = {
    {"", "Content-Type: text/plain; charset=UTF-8\n"},
    {"ERROR_CANNOT_OPEN_ARG_FILE", "Argumentdatei %s kann nicht ge\xC3\xB6""ffnet werden"},
    {"TXT_UNTRANSLATED", ""},
    {"TXT_PLURAL", std::string("one\0two", 7)},
};

void expectTranslations(const msgCatalog& catalog)
{
    ASSERT_NE(catalog.lookup("ERROR_CANNOT_OPEN_ARG_FILE"), nullptr);
    EXPECT_STREQ(catalog.lookup("ERROR_CANNOT_OPEN_ARG_FILE"), "Argumentdatei %s kann nicht ge\xC3\xB6""ffnet werden");
    EXPECT_EQ(catalog.lookup("TXT_UNTRANSLATED"), nullptr) << "an empty translation keeps the built-in text";
    EXPECT_STREQ(catalog.lookup("TXT_PLURAL"), "one");
    EXPECT_EQ(catalog.lookup("error_cannot_open_arg_file"), nullptr) << "keys are case-sensitive";
    EXPECT_EQ(catalog.lookup("ERROR_CANNOT_OPEN"), nullptr);
}

} // namespace

TEST(MsgCatalogTest, LoadsImagesOfBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        msgCatalog catalog;
        const Bytes image = buildMo(kPairs, bigEndian);
        ASSERT_TRUE(catalog.load("de.mo", image.data(), image.size())) << bigEndian;
        expectTranslations(catalog);
        EXPECT_EQ(catalog.getName(), "de.mo");
    }
}

TEST(MsgCatalogTest, LoadsCatalogsMadeByMsgfmt)
{
    if (!haveTool("msgfmt"))
        GTEST_SKIP() << "msgfmt is not installed";
    TempDir dir;
    writeText(dir.file("de.po"), "msgid \"\"\n"
                                 "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                                 "msgid \"ERROR_CANNOT_OPEN_ARG_FILE\"\n"
                                 "msgstr \"Argumentdatei %s kann nicht ge\xC3\xB6""ffnet werden\"\n\n"
                                 "msgid \"TXT_UNTRANSLATED\"\n"
                                 "msgstr \"\"\n\n"
                                 "msgid \"TXT_PLURAL\"\n"
                                 "msgid_plural \"TXT_PLURALS\"\n"
                                 "msgstr[0] \"one\"\n"
                                 "msgstr[1] \"two\"\n");
    for (const char* endianness : {"--endianness=little", "--endianness=big"}) {
        const std::string mo = dir.file(std::string("de") + endianness + ".mo");
        ASSERT_EQ(runTool({"msgfmt", endianness, "-o", mo, dir.file("de.po")}), 0);
        const Bytes image = readFile(mo);
        msgCatalog catalog;
        ASSERT_TRUE(catalog.load("de.mo", image.data(), image.size())) << endianness;
        expectTranslations(catalog);
    }
}

TEST(MsgCatalogTest, DamagedImagesAreRejectedWhole)
{
    const Bytes good = buildMo(kPairs);
    const std::uint32_t n = static_cast<std::uint32_t>(kPairs.size());
    const std::size_t size = good.size();
    struct Case {
        const char* what;
        std::size_t pos; // 32-bit field to overwrite
        std::uint32_t value;
    };
    const Case cases[] = {
        {"wrong magic", 0, 0x12345678u},
        {"count beyond the image", 8, 0x20000000u},
        {"huge count", 8, 0xFFFFFFFFu},
        {"msgid table beyond the image", 12, static_cast<std::uint32_t>(size - 8)},
        {"msgstr table beyond the image", 16, 0xFFFFFFF0u},
        {"msgid string offset beyond the image", 28 + 8 + 4, static_cast<std::uint32_t>(size)},
        {"msgid string length beyond the image", 28 + 8, 0xFFFFFFFFu},
        {"msgstr string runs past the end", 28 + 8 * n + 8, static_cast<std::uint32_t>(size)},
    };
    for (const Case& c : cases) {
        Bytes damaged = good;
        set32(damaged, c.pos, c.value);
        msgCatalog catalog;
        EXPECT_FALSE(catalog.load("x", damaged.data(), damaged.size())) << c.what;
        EXPECT_EQ(catalog.size(), 0u) << c.what;
        EXPECT_EQ(catalog.lookup("ERROR_CANNOT_OPEN_ARG_FILE"), nullptr) << c.what;
    }
    // Images of 28 bytes or fewer, and every cut of a good one, give a clean answer.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        msgCatalog catalog;
        const bool loaded = catalog.load("x", good.data(), cut);
        if (cut <= 28) {
            EXPECT_FALSE(loaded) << cut;
        }
    }
    msgCatalog empty;
    EXPECT_FALSE(empty.load("x", nullptr, 0));
}

TEST(MsgCatalogTest, FirstProcessCatalogStaysEvenWhenItFailed)
{
    using namespace Tovra::Utilities;
    const auto failedFirstLoadStays = [] {
        EXPECT_EQ(findCatalogText("ERROR_CANNOT_OPEN_ARG_FILE"), nullptr) << "no catalogue yet";
        const Bytes damaged(20, 0);
        EXPECT_FALSE(loadMessageCatalog("bad.mo", damaged.data(), damaged.size()));
        const Bytes good = buildMo(kPairs);
        EXPECT_TRUE(loadMessageCatalog("de.mo", good.data(), good.size()));
        EXPECT_EQ(findCatalogText("ERROR_CANNOT_OPEN_ARG_FILE"), nullptr) << "the failed first load stays";
    };
    RESOURCE_TEST_IN_CHILD(failedFirstLoadStays);
    const auto secondLoadChangesNothing = [] {
        const Bytes good = buildMo(kPairs);
        EXPECT_TRUE(loadMessageCatalog("de.mo", good.data(), good.size()));
        const Bytes other = buildMo({{"ERROR_CANNOT_OPEN_ARG_FILE", "other"}});
        EXPECT_TRUE(loadMessageCatalog("fr.mo", other.data(), other.size()));
        EXPECT_STREQ(findCatalogText("ERROR_CANNOT_OPEN_ARG_FILE"),
                     "Argumentdatei %s kann nicht ge\xC3\xB6""ffnet werden");
    };
    RESOURCE_TEST_IN_CHILD(secondLoadChangesNothing);
}
