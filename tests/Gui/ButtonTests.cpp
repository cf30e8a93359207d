// Buttons built from XML through the factory, drawn in a font written from
// a known glyph table, made default, focused and activated by Alt and a
// letter injected as key presses.
#include "Gui/Components/Button.h"
#include "Gui/Components/Graphics.h"
#include "Gui/Components/Screen.h"
#include "Gui/Components/Window.h"
#include "Gui/Components/XmlFactory.h"
#include "Gui/Fonts/Font.h"
#include "Platform/Gdi.h"
#include "XmlReader/Parser.h"
#include "XmlReader/XmlError.h"

#include "FontTestSupport.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Tovra::Gui;

namespace {

using GuiTest::parse;

// Height 13, ascent 10: 'O' and 'K' advance 20 each.
GuiTest::TestFont titleFont()
{
    GuiTest::TestFont f;
    f.name = u"title";
    f.ascent = 10;
    f.defaultChar = u'O';
    const std::vector<std::string> ring = {"...", "###", "#.#", "#.#", "#.#", "#.#", "#.#",
                                           "#.#", "#.#", "###", "...", "...", "..."};
    const std::vector<std::string> bar = {"...", "#..", "#..", "#..", "#.#", "##.", "#.#",
                                          "#..", "#..", "#..", "...", "...", "#.."};
    f.glyphs = {{u'K', 0, 20, bar}, {u'O', 0, 20, ring}};
    return f;
}

// A window that keeps its default button.
class DialogWindow : public Window {
public:
    DialogWindow(const Font::Data* font) : Window(standardColour(0), standardColour(7), font) {}
    Control* doGetDefaultButton() override { return default_; }
    void doSetDefaultButton(Control* button) override { default_ = button; }

private:
    Control* default_ = nullptr;
};

class ButtonTest : public GuiTest::ScreenFixture {
protected:
    void SetUp() override
    {
        ScreenFixture::SetUp();
        const auto file = GuiTest::fontFile({titleFont()});
        ASSERT_TRUE(fonts.load(file.data(), file.size()));
        window = new DialogWindow(fonts.firstFont());
        window->setBounds(Rect(0, 0, 200, 100));
        window->setVisible(true);
        dispatchAll();
    }
    Button* build(const std::string& xml)
    {
        auto* button = dynamic_cast<Button*>(XmlFactory<Component>::create(xmlFactoryRegistry(), parse(xml)));
        EXPECT_NE(button, nullptr);
        window->add(button);
        button->setBounds(Rect(Point{10, 10}, button->getMinimumSize()));
        dispatchAll();
        return button;
    }
    // Runs the queue until the window is told that the button activated.
    bool activated()
    {
        for (int i = 0; i < 1000; ++i) {
            if (findEvent(window, EventId::kButtonActivated))
                return true;
            if (EventQueue::entries().empty())
                return false;
            Application::instance().processNextEvent(false);
        }
        return false;
    }
    std::vector<std::uint32_t> pixels(const Rect& r)
    {
        std::vector<std::uint32_t> out;
        const Bitmap& b = *Screen::instance()->bitmap();
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                out.push_back(b.getPixel(x, y));
        return out;
    }
    void repaint(Button* button)
    {
        button->invalidate();
        dispatchAll();
    }

    FontCollection fonts;
    DialogWindow* window = nullptr;
};

TEST_F(ButtonTest, FactoryBuildsAButtonThatDrawsItsTitle)
{
    Button* button = build("<button id='ok' default='no'>O<key>k</key></button>");
    EXPECT_EQ(button->getId(), u"ok");
    EXPECT_TRUE(button->isTabStop());
    EXPECT_EQ(button->getMinimumSize(), Size(72, 29));
    EXPECT_EQ(button->bounds(), Rect(10, 10, 82, 39));
    EXPECT_EQ(window->getDefaultButton(), button);
    repaint(button);
    // Centred: the title's top-left at (26, 18); 'O', then the default
    // glyph 'O' for the missing 'k'.
    const Bitmap& screen = *Screen::instance()->bitmap();
    const auto font = titleFont();
    const Colour black = Colour::fromRgb(0, 0, 0);
    int x = 26;
    for (const auto& glyph : {font.glyphs[1], font.glyphs[1]}) {
        for (int row = 0; row < 13; ++row)
            for (int col = 0; col < 3; ++col) {
                const bool ink = glyph.rows[std::size_t(row)][std::size_t(col)] == '#';
                EXPECT_EQ(screen.colourAt(x + col, 18 + row).value() == black.value(), ink)
                    << x + col << "," << 18 + row;
            }
        x += 20;
    }
    // The default ring colour in an active window.
    EXPECT_EQ(screen.colourAt(12, 20),
              screen.palette()->at(screen.palette()->nearestIndex(Colour::fromRgb(0x66, 0xCC, 0xFF))));
}

TEST_F(ButtonTest, ATitleElementGivesAWindowMadeInCodeItsTitle)
{
    EXPECT_EQ(window->title(), nullptr);
    XmlFactory<Component>::construct(xmlFactoryRegistry(), *window,
                                     parse("<dialog><Title>no</Title><title>Sa<b>ve</b></title><button/></dialog>"));
    const auto& title = window->title();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getText(), u"Sa");
    ASSERT_NE(title->mNext, nullptr);
    EXPECT_EQ(title->mNext->getName(), u"b");
    // Child elements are no components of the window.
    EXPECT_TRUE(window->children().empty());
    XmlFactory<Component>::construct(xmlFactoryRegistry(), *window, parse("<dialog><title/></dialog>"));
    EXPECT_EQ(window->title(), nullptr);
}

TEST_F(ButtonTest, FocusRectangleTogglesBackToTheSamePixels)
{
    Button* button = build("<button id='ok'>OK</button>");
    window->setFocus(button);
    window->setShowFocus(true);
    repaint(button);
    const auto focused = pixels(button->bounds());
    window->setShowFocus(false);
    repaint(button);
    const auto plain = pixels(button->bounds());
    EXPECT_NE(focused, plain);
    window->setShowFocus(true);
    repaint(button);
    EXPECT_EQ(pixels(button->bounds()), focused);
}

TEST_F(ButtonTest, AltAndTheMnemonicLetterActivateIt)
{
    build("<button id='ok'>O<key>k</key></button>");
    using Tovra::Platform::injectKey;
    const std::uint32_t kK = 14, kO = 18, kLAlt = 226;
    injectKey(kLAlt, true);
    injectKey(kO, true);
    injectKey(kO, false);
    pollGraphicsDevice();
    EXPECT_FALSE(activated());
    // The releases are read in the same poll: the key state each message
    // sees is the one it was sent with.
    injectKey(kK, true);
    injectKey(kK, false);
    injectKey(kLAlt, false);
    pollGraphicsDevice();
    EXPECT_TRUE(activated());
}

TEST_F(ButtonTest, MnemonicMatchesTheUpperCaseLetterOnly)
{
    Button* button = build("<button id='ok'>O<key>k</key></button>");
    button->handleEvent(KeyboardEvent(EventId::kMnemonic, 'k', 0, Modifier::kAlt));
    EXPECT_FALSE(activated());
    button->handleEvent(KeyboardEvent(EventId::kMnemonic, 'K', 0, Modifier::kAlt));
    EXPECT_TRUE(activated());
    Button* plain = build("<button id='plain'>OK</button>");
    plain->handleEvent(KeyboardEvent(EventId::kMnemonic, 'O', 0, Modifier::kAlt));
    EXPECT_FALSE(activated());
}

TEST_F(ButtonTest, EnterActivatesTheDefaultButton)
{
    build("<button id='ok' default='no'>OK</button>");
    window->handleEvent(KeyboardEvent(EventId::kKey, 0x0D, 28, 0));
    EXPECT_TRUE(activated());
}

TEST_F(ButtonTest, ReleaseOnlyActivatesAfterAPressOverIt)
{
    Button* button = build("<button id='ok'>OK</button>");
    button->setHover(true);
    button->handleEvent(MouseEvent(EventId::kMouseUp, 5, 5, 0));
    EXPECT_FALSE(activated());
    button->handleEvent(MouseEvent(EventId::kMouseDown, 5, 5, 0));
    EXPECT_EQ(window->focusedControl(), button);
    button->setHover(false);
    button->handleEvent(MouseEvent(EventId::kMouseUp, 5, 5, 0));
    EXPECT_FALSE(activated());
    button->handleEvent(MouseEvent(EventId::kMouseDown, 5, 5, 0));
    button->setHover(true);
    button->handleEvent(MouseEvent(EventId::kMouseUp, 5, 5, 0));
    EXPECT_TRUE(activated());
}

TEST_F(ButtonTest, UnknownElementsRaiseAndContentReplacesTheTitle)
{
    try {
        XmlFactory<Component>::create(xmlFactoryRegistry(), parse("<Button/>"));
        FAIL() << "no error";
    } catch (const Tovra::Xml::Reader::XmlError& error) {
        EXPECT_EQ(error.getMessage(), "Unknown component: <Button>");
        EXPECT_EQ(error.getLine(), 0);
    }
    XmlFactory<Button> second("button");
    EXPECT_EQ(xmlFactoryRegistry().at(u"button"), &XmlFactory<Button>::instance());
    Button* empty = build("<button/>");
    EXPECT_EQ(empty->title(), nullptr);
    EXPECT_EQ(empty->getMinimumSize(), Size(32, 16));
    Button* nested = build("<button>O<button>K</button></button>");
    ASSERT_NE(nested->title(), nullptr);
    EXPECT_EQ(nested->title()->getText(), u"K");
    Button* selected = build("<button selected='TRUE'>O</button>");
    EXPECT_TRUE(selected->isSelected());
}

} // namespace
