#include "ResourceFixture.h"

#include "Utilities/Resources/DisplayableMessage.h"

using namespace ResourceTest;
using Tovra::Utilities::DisplayableMessage;

namespace {

class DisplayableMessageTest : public ResourceFixture {};

} // namespace

TEST_F(DisplayableMessageTest, FillsThePlaceholdersOfTheMessageText)
{
    struct Case {
        const char* what;
        std::uint32_t id;
        std::vector<std::u16string> args;
        std::u16string text;
    };
    const Case cases[] = {
        {"code page", 0x40902, {u"1234"}, u"Code page 1234 not supported.\n"},
        {"argument file", 0x40300, {u"C:\\args.txt"}, u"Argument file 'C:\\args.txt' could not be opened."},
        {"two placeholders", 0x5FF01, {u"2", u"3"}, u"Disk 2 of 3"},
        {"empty arguments remove placeholders", 0x5FF01, {}, u"Disk  of "},
        {"text without placeholders", 0x1B4A41, {u"a", u"b"}, u"Unable to open argument file %s"},
        {"argument 0 brings in %1", 0x5FF00, {u"%1", u"X"}, u"X"},
        {"argument 1 does not bring in %0", 0x5FF00, {u"<%1>", u"%0"}, u"<%0>"},
        {"unknown id shows its arguments", 0x4FFFF, {u"a", u"b", u"c", u"d", u"e", u"f"},
         u"[327679]: arg0=\"a\" arg1=\"b\" arg2=\"c\" arg3=\"d\" arg4=\"e\" arg5=\"f\""},
        {"empty text gives the stub", kEnterCharId, {},
         u"[1770912]: arg0=\"\" arg1=\"\" arg2=\"\" arg3=\"\" arg4=\"\" arg5=\"\""},
    };
    for (const Case& c : cases) {
        std::vector<std::u16string> a = c.args;
        a.resize(6);
        const DisplayableMessage message(c.id, a[0], a[1], a[2], a[3], a[4], a[5]);
        EXPECT_EQ(message.getText(), c.text) << c.what;
        EXPECT_EQ(message.getMessageId(), c.id) << c.what;
        EXPECT_TRUE(message.isSet()) << c.what;
    }
}

TEST_F(DisplayableMessageTest, DefaultAndCopiedValues)
{
    const DisplayableMessage empty;
    EXPECT_EQ(empty.getMessageId(), 0u);
    EXPECT_TRUE(empty.getText().empty());
    EXPECT_FALSE(empty.isSet());

    DisplayableMessage copy;
    {
        const DisplayableMessage original(0x40902, u"850");
        copy = original;
    }
    EXPECT_EQ(copy.getMessageId(), 0x40902u);
    EXPECT_EQ(copy.getText(), u"Code page 850 not supported.\n");
    EXPECT_TRUE(copy.isSet());
}

TEST_F(DisplayableMessageTest, UsesTheTranslationInForce)
{
    const auto checks = [this] {
        const Bytes image = buildMo({{"CODE_PAGE_NOT_SUPPORTED", "Codepage %0 wird nicht unterst\xC3\xBCtzt.\n"}});
        resources_->updateStringsFromBlob(image.data(), image.size());
        EXPECT_EQ(DisplayableMessage(0x40902, u"1234").getText(), u"Codepage 1234 wird nicht unterst\u00FCtzt.\n");
    };
    RESOURCE_TEST_IN_CHILD(checks);
}
