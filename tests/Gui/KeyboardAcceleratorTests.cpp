#include "Gui/Events/Application.h"
#include "Gui/Events/KeyboardAccelerator.h"

#include "GuiTestSupport.h"
#include "XmlReader/Parser.h"

#include <gtest/gtest.h>

using namespace Tovra::Gui;

namespace {

// UTF-8 text (without a declaration it would be read in the OEM code page).
std::shared_ptr<Tovra::Xml::Node> parse(const std::string& xml)
{
    Tovra::Xml::Parser parser;
    std::shared_ptr<Tovra::Xml::Node> nodes;
    parser.parseFragment(nodes, ("<?xml version='1.0' encoding='UTF-8'?>" + xml).c_str());
    return nodes;
}

class KeyboardAcceleratorTest : public GuiTest::ServicesFixture {
protected:
    void TearDown() override
    {
        Application::destroyInstance();
        ServicesFixture::TearDown();
    }
};

} // namespace

TEST_F(KeyboardAcceleratorTest, KeysFromXml)
{
    struct Case {
        const char* key;
        std::uint16_t character;
        std::uint8_t scanCode;
        std::uint8_t modifiers;
    };
    const Case cases[] = {
        {"ctrl-a", 'A', 0, 0x02},
        {"alt-x", 'X', 0, 0x01},
        {"shift-f12", 0, 88, 0x04},
        {"f10", 0, 68, 0},
        {"f11", 0, 87, 0},
        {"f1", 0, 59, 0},
        {"Ctrl-A", 'A', 0, 0},
        {"ctrl-", 0, 0, 0x02},
        {"f", 'F', 0, 0},
        {"fx", 0, 58, 0},
        {"ctrl-shift-f5", 0, 63, 0x06},
        {"alt-ctrl-shift-q", 'Q', 0, 0x07},
        {"\xC3\xA9", 0xC9, 0, 0},
        {"enter", 'E', 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const KeyboardAccelerator a(parse(std::string("<accel key=\"") + c.key + "\" action=\"go\"/>"));
        EXPECT_EQ(a.character, c.character);
        EXPECT_EQ(a.scanCode, c.scanCode);
        EXPECT_EQ(a.modifiers, c.modifiers);
        EXPECT_EQ(a.command, u"go");
    }

    const KeyboardAccelerator bare(parse("<accel/>"));
    EXPECT_EQ(bare.character, 0);
    EXPECT_EQ(bare.scanCode, 0);
    EXPECT_TRUE(bare.command.empty());
    const KeyboardAccelerator copy = KeyboardAccelerator(parse("<accel key='alt-q' action='quit'/>"));
    EXPECT_EQ(copy.character, 'Q');
    EXPECT_EQ(copy.command, u"quit");
}

TEST_F(KeyboardAcceleratorTest, AcceleratorsFromXmlReachTheApplication)
{
    Application& app = Application::instance();
    app.setKeyboardAccelerators(parse("<a key='ctrl-s' action='save'/><a key='f5' action='refresh'/>"));
    ASSERT_EQ(app.keyboardAccelerators().size(), 2u);
    EXPECT_EQ(app.keyboardAccelerators()[0].command, u"save");
    EXPECT_EQ(app.keyboardAccelerators()[1].scanCode, 63);

    EXPECT_TRUE(app.handleKeyboardAccelerator(KeyboardEvent(EventId::kKey, 'S', 31, 0x02)));
    EXPECT_TRUE(app.handleKeyboardAccelerator(KeyboardEvent(EventId::kKey, 0, 63, 0)));
    EXPECT_FALSE(app.handleKeyboardAccelerator(KeyboardEvent(EventId::kKey, 'S', 31, 0)));

    app.setKeyboardAccelerators(std::shared_ptr<Tovra::Xml::Node>());
    EXPECT_TRUE(app.keyboardAccelerators().empty());
}
