#include "Utilities/ConfigurationServer.h"
#include "Utilities/ListSettings.h"

#include <Poco/Exception.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using Tovra::Utilities::ConfigurationServer;
using Tovra::Utilities::listCountKey;
using Tovra::Utilities::listItemKey;

namespace {

TEST(ListSettingsKeys, CountAndItemKeysAppendExactlyTheSuffix)
{
    EXPECT_EQ(listCountKey("LogManagerStartup::Log"), "LogManagerStartup::Log::Count");
    EXPECT_EQ(listCountKey(""), "::Count");
    EXPECT_EQ(listItemKey("LogManagerStartup::Log", 0), "LogManagerStartup::Log::Item::0");
    EXPECT_EQ(listItemKey("LogManagerStartup::Log", 12), "LogManagerStartup::Log::Item::12");
    EXPECT_EQ(listItemKey("L", 2147483647), "L::Item::2147483647");
    // The service's own key builders agree with the free ones.
    EXPECT_EQ(ConfigurationServer::listCountKey("A::b"), listCountKey("A::b"));
    EXPECT_EQ(ConfigurationServer::listItemKey("A::b", 7), listItemKey("A::b", 7));
}

TEST(ListSettings, UnwrittenListHasNoItems)
{
    ConfigurationServer server;
    EXPECT_EQ(server.getListCount("Never::Written"), 0);
    for (int index : {0, 1, -1, 1000}) {
        EXPECT_EQ(server.getListItem("Never::Written", index, "dflt"), "dflt") << index;
    }
}

TEST(ListSettings, AppendedItemsReadBackInOrder)
{
    ConfigurationServer server;
    for (const char* item : {"a", "b", "c"}) {
        server.addListItem("LogManagerStartup::Log", item);
    }
    EXPECT_EQ(server.getListCount("LogManagerStartup::Log"), 3);
    EXPECT_EQ(server.getString("LogManagerStartup::Log::Count", ""), "3");
    EXPECT_EQ(server.getListItem("LogManagerStartup::Log", 0, ""), "a");
    EXPECT_EQ(server.getListItem("LogManagerStartup::Log", 1, ""), "b");
    EXPECT_EQ(server.getListItem("LogManagerStartup::Log", 2, ""), "c");
    EXPECT_EQ(server.getListItem("LogManagerStartup::Log", 3, "none"), "none");
    // Items are held under their own keys, so another list stays empty.
    EXPECT_EQ(server.getListCount("LogManagerStartup::Lo"), 0);
}

TEST(ListSettings, MissingItemBelowTheCountGivesTheDefault)
{
    ConfigurationServer server;
    server.setInt(listCountKey("L::x"), 2);
    server.setString(listItemKey("L::x", 1), "second");
    EXPECT_EQ(server.getListCount("L::x"), 2);
    EXPECT_EQ(server.getListItem("L::x", 0, "gap"), "gap");
    EXPECT_EQ(server.getListItem("L::x", 1, "gap"), "second");
}

TEST(ListSettings, BadCounts)
{
    ConfigurationServer server;
    server.setString(listCountKey("L::text"), "three");
    EXPECT_THROW(server.getListCount("L::text"), Poco::SyntaxException);
    EXPECT_THROW(server.addListItem("L::text", "x"), Poco::SyntaxException);
    EXPECT_FALSE(server.getConfiguration().has(listItemKey("L::text", 0)));

    // A negative count reads as it is; the next append starts at item 0.
    server.setInt(listCountKey("L::negative"), -4);
    EXPECT_EQ(server.getListCount("L::negative"), -4);
    server.addListItem("L::negative", "first");
    EXPECT_EQ(server.getListCount("L::negative"), 1);
    EXPECT_EQ(server.getListItem("L::negative", 0, ""), "first");
}

TEST(TypedAccessors, MissingKeys)
{
    ConfigurationServer server;
    EXPECT_EQ(server.getString("A::missing", "dflt"), "dflt");
    EXPECT_EQ(server.getInt("A::missing", -7), -7);
    EXPECT_EQ(server.getUInt64("A::missing", 18446744073709551615ull), 18446744073709551615ull);
    EXPECT_TRUE(server.getBool("A::missing", true));
    EXPECT_THROW(server.getWideString("A::missing"), Poco::NotFoundException);
}

TEST(TypedAccessors, ValuesOfTheWrongTypeThrowThroughTheAccessor)
{
    ConfigurationServer server;
    server.setBool("A::flag", true);
    EXPECT_EQ(server.getString("A::flag", ""), "true");
    EXPECT_THROW(server.getInt("A::flag", 0), Poco::SyntaxException);
    server.setString("A::text", "maybe");
    EXPECT_THROW(server.getBool("A::text", false), Poco::SyntaxException);
    server.setUInt64("A::big", 18446744073709551615ull);
    EXPECT_EQ(server.getUInt64("A::big", 0), 18446744073709551615ull);
    EXPECT_THROW(server.getInt("A::big", 0), Poco::Exception);
    // The service is still usable after a failed read.
    server.setInt("A::n", -12);
    EXPECT_EQ(server.getInt("A::n", 0), -12);
}

TEST(WideStrings, RoundTripOfTextWithoutUnpairedSurrogates)
{
    ConfigurationServer server;
    const std::u16string texts[] = {
        u"",
        u"plain",
        u"Gr\u00FC\u00DFe \u20AC",
        u"\u4E2D\u6587",
        u"emoji \U0001F600 and \U00010348",
        u"nul\u0000inside",
    };
    for (const std::u16string& text : texts) {
        server.setWideString("W::value", text);
        EXPECT_EQ(server.getWideString("W::value"), text);
    }
}

TEST(WideStrings, HeldAsUtf8)
{
    ConfigurationServer server;
    server.setWideString("W::value", u"\u00E9\U0001F600");
    EXPECT_EQ(server.getString("W::value", ""), "\xC3\xA9\xF0\x9F\x98\x80");
    server.setString("W::narrow", "\xE2\x82\xAC\xF0\x90\x8D\x88");
    EXPECT_EQ(server.getWideString("W::narrow"), u"\u20AC\U00010348");
}

TEST(WideStrings, UnpairedSurrogatesBecomeQuestionMarks)
{
    ConfigurationServer server;
    const struct {
        std::u16string in;
        std::string stored;
    } cases[] = {
        {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},
        {std::u16string(u"a") + char16_t(0xDC00) + u"b", "a?b"},
        {std::u16string(u"end") + char16_t(0xDBFF), "end?"},
        {std::u16string(1, char16_t(0xDC00)) + char16_t(0xD800), "??"},
        {std::u16string(1, char16_t(0xD800)) + char16_t(0xD83D) + char16_t(0xDE00), "?\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        server.setWideString("W::value", c.in);
        EXPECT_EQ(server.getString("W::value", ""), c.stored);
    }
}

TEST(WideStrings, NoExpansionOfReferences)
{
    ConfigurationServer server;
    server.setString("W::other", "X");
    server.setWideString("W::value", u"a${W::other}b");
    EXPECT_EQ(server.getWideString("W::value"), u"a${W::other}b");
    server.addListItem("W::list", "${W::other}");
    EXPECT_EQ(server.getListItem("W::list", 0, ""), "${W::other}");
}

TEST(ServiceCopy, SharesTheStoreAndOutlivesNothing)
{
    ConfigurationServer first;
    {
        const ConfigurationServer copy(first);
        EXPECT_STREQ(copy.getName(), "ConfigurationServer");
        EXPECT_EQ(copy.getConfiguration().get(), first.getConfiguration().get());
        first.setString("C::a", "1");
        first.addListItem("C::list", "x");
        EXPECT_EQ(copy.getString("C::a", ""), "1");
        EXPECT_EQ(copy.getListCount("C::list"), 1);
    }
    // The copy is gone; the first object's store still works.
    first.setWideString("C::b", u"\u00FC");
    EXPECT_EQ(first.getWideString("C::b"), u"\u00FC");
    EXPECT_EQ(first.getString("C::a", ""), "1");

    auto heapCopy = std::make_unique<ConfigurationServer>(first);
    heapCopy->setInt("C::fromCopy", 5);
    heapCopy.reset();
    EXPECT_EQ(first.getInt("C::fromCopy", 0), 5);
}

} // namespace
