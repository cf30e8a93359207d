// The legacy interface's system core without a screen: the window list and
// its hot keys, the message queue, the key translation and the marked-up
// text measure.
#include "Gui/Components/Screen.h"
#include "Gui/Device/GraphicsDevice.h"
#include "Gui/Drawing/Palette.h"
#include "tovra/src/core/base/ProductIdentity.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include "LegacyUiFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

class Recorder : public System {
public:
    explicit Recorder(std::uint8_t objectKind = Kind::kWindow) { kind = objectKind; }
    void OnMessage(System*, std::uint32_t code, std::uint64_t param) override { seen.emplace_back(code, param); }
    std::vector<std::pair<std::uint32_t, std::uint64_t>> seen;
};

class LegacySystem : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        openMessageArea();
    }
};

TEST_F(LegacySystem, TheQueueHoldsTwoHundredInOrderAndAnImmediateSendOvertakesThem)
{
    Recorder w;
    ASSERT_TRUE(w.Attach());
    for (int i = 0; i < kMessageSlots; ++i)
        SendMsg(nullptr, &w, Msg::kValue, std::uint64_t(i), false);
    EXPECT_EQ(queuedMessageCount(), kMessageSlots);
    SendMsg(nullptr, &w, Msg::kValue, 999, false); // lost
    EXPECT_EQ(queuedMessageCount(), kMessageSlots);
    SendMsg(nullptr, &w, Msg::kRedraw, 7, true);
    ASSERT_EQ(w.seen.size(), 1u);
    EXPECT_EQ(w.seen[0], std::make_pair(Msg::kRedraw, std::uint64_t(7)));

    ASSERT_TRUE(ProcessNextMessage());
    SendMsg(nullptr, &w, Msg::kValue, 200, false); // room again
    while (ProcessNextMessage()) {
    }
    ASSERT_EQ(w.seen.size(), 202u);
    for (std::size_t i = 1; i < w.seen.size(); ++i)
        EXPECT_EQ(w.seen[i].second, i - 1);
    EXPECT_FALSE(SendMsg(nullptr, nullptr, Msg::kValue, 0, false));
    w.Detach();
}

TEST_F(LegacySystem, AModalWindowCutsOffTheMessagesOfTheWindowsUnderIt)
{
    Recorder under, modal;
    ASSERT_TRUE(under.Attach());
    SendMsg(nullptr, &under, Msg::kValue, 1, false);
    modal.flags |= SysFlag::kModal;
    ASSERT_TRUE(modal.Attach());
    EXPECT_EQ(uiState().windowList, &modal);
    ASSERT_TRUE(ProcessNextMessage());
    EXPECT_TRUE(under.seen.empty()); // dropped at the head of the queue

    modal.Detach();
    EXPECT_EQ(uiState().windowList, &under);
    SendMsg(nullptr, &under, Msg::kValue, 2, false);
    ASSERT_TRUE(ProcessNextMessage());
    ASSERT_EQ(under.seen.size(), 1u);
    EXPECT_EQ(under.seen[0].second, 2u);
    under.Detach();
}

TEST_F(LegacySystem, FlushingAWindowTakesItsChildrensMessagesButNotItsGrandchildrens)
{
    Recorder window, child(Kind::kButton), grandchild(Kind::kButton);
    child.parent = &window;
    grandchild.parent = &child;
    ASSERT_TRUE(window.Attach());
    ASSERT_TRUE(child.Attach());
    ASSERT_TRUE(grandchild.Attach());
    for (System* s : {static_cast<System*>(&window), static_cast<System*>(&child), static_cast<System*>(&grandchild)})
        SendMsg(nullptr, s, Msg::kValue, 1, false);
    FlushMessages(&window, 0);
    EXPECT_EQ(queuedMessageCount(), 1);
    while (ProcessNextMessage()) {
    }
    EXPECT_EQ(grandchild.seen.size(), 1u);
    EXPECT_TRUE(child.seen.empty());
    DeleteTimer(&window, nullptr); // nothing
    grandchild.Detach();
    child.Detach();
    window.Detach();
}

TEST_F(LegacySystem, HotKeysBelongToTheEnclosingWindowOnce)
{
    Recorder window, button(Kind::kButton), other(Kind::kButton), loose(Kind::kButton);
    button.parent = &window;
    other.parent = &window;
    ASSERT_TRUE(window.Attach());
    ASSERT_TRUE(button.Attach());
    ASSERT_TRUE(other.Attach());
    EXPECT_TRUE(System::AddHotKey(&button, 'c'));
    EXPECT_FALSE(System::AddHotKey(&other, 'c'));
    EXPECT_TRUE(System::AddHotKey(&other, 'o'));
    EXPECT_FALSE(System::AddHotKey(&loose, 'l')); // no enclosing window

    System::RemoveHotKeys(&button);
    ASSERT_NE(window.hotKeys, nullptr);
    EXPECT_EQ(window.hotKeys->target, &other);
    EXPECT_EQ(window.hotKeys->next, nullptr);
    System::RemoveHotKeys(&window);
    EXPECT_EQ(window.hotKeys, nullptr);

    // Disabling twice posts once.
    System::Disable(&button);
    System::Disable(&button);
    EXPECT_EQ(queuedMessageCount(), 1);
    System::Enable(&other);
    EXPECT_EQ(queuedMessageCount(), 1);
    other.Detach();
    button.Detach();
    window.Detach();
}

// Left-button presses in a window with a button and an input box: what
// each receives. A press on no object goes to the focus; an input box takes
// a press while another object is pressed; a press beside the highlighted
// object takes its hover away.
TEST_F(LegacySystem, PressesGoUnderThePointerOrElseToTheFocus)
{
    using Seen = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    struct Step {
        bool down;
        int x, y;
    };
    constexpr Step kUpOnButton{false, 130, 130}, kDownOnButton{true, 130, 130}, kUpOnBox{false, 130, 170},
        kDownOnBox{true, 130, 170}, kDownOnNothing{true, 10, 10}, kUpOnNothing{false, 10, 10};
    struct Case {
        const char* name;
        bool focusOnBox;
        std::vector<Step> steps;
        Seen button, box;
    };
    const Case cases[] = {
        {"no object, the box focused", true, {kDownOnNothing, kUpOnNothing}, {}, {{Msg::kLButtonDown, 0}}},
        {"no object, nothing focused", false, {kDownOnNothing, kUpOnNothing}, {}, {}},
        {"beside the highlighted object",
         false,
         {kUpOnBox, kDownOnButton, kUpOnButton},
         {{Msg::kLButtonDown, 1}, {Msg::kLButtonUp, 1}},
         {{Msg::kMouseOver, 1}, {Msg::kMouseNotOver, 1}}},
        {"dragged from the button onto the box",
         false,
         {kUpOnButton, kDownOnButton, kDownOnBox, kUpOnBox},
         {{Msg::kMouseOver, 1}, {Msg::kLButtonDown, 1}, {Msg::kMouseNotOver, 1}},
         {{Msg::kLButtonDown, 1}, {Msg::kLButtonUp, 1}}},
        {"dragged from the box onto the button",
         false,
         {kUpOnBox, kDownOnBox, kDownOnButton, kUpOnButton},
         {},
         {{Msg::kMouseOver, 1}, {Msg::kLButtonDown, 1}, {Msg::kMouseNotOver, 1}, {Msg::kLButtonUp, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetUiState();
        inputState().pressShown = false;
        Recorder window, button(Kind::kButton), box(Kind::kInputBox);
        window.x = window.y = 100;
        window.width = 300;
        window.height = 200;
        button.x = box.x = 120;
        button.y = 120;
        box.y = 160;
        button.width = 60;
        box.width = 100;
        button.height = box.height = 20;
        button.parent = box.parent = &window;
        ASSERT_TRUE(window.Attach());
        ASSERT_TRUE(button.Attach());
        ASSERT_TRUE(box.Attach());
        if (c.focusOnBox)
            uiState().keyboardFocus = &box;
        for (const Step& step : c.steps) {
            inputState().leftDown = step.down ? 1 : 0;
            HandlePointer(0, step.x, step.y);
            while (ProcessNextMessage()) {
            }
        }
        EXPECT_EQ(button.seen, c.button);
        EXPECT_EQ(box.seen, c.box);
        EXPECT_EQ(uiState().leftPressed, nullptr);
        box.Detach();
        button.Detach();
        window.Detach();
    }
    inputState().leftDown = 0;
}

// A control that has the focus only while the pointer is over it hands the
// focus back to the last control the pointer chose, also when it was
// pressed; a right-button press ends with the release.
TEST_F(LegacySystem, AHoverFocusControlLeftHandsTheFocusBack)
{
    using Seen = std::vector<std::pair<std::uint32_t, std::uint64_t>>;
    struct Step {
        bool down;
        int x, y;
    };
    constexpr Step kUpOnPlain{false, 130, 130}, kUpOnHover{false, 130, 170}, kDownOnHover{true, 130, 170},
        kUpOnNothing{false, 10, 10}, kDownOnNothing{true, 10, 10};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Seen plain, hover;
    };
    const Case cases[] = {
        {"passed over",
         {kUpOnPlain, kUpOnHover, kUpOnNothing},
         {{Msg::kMouseOver, 1}, {Msg::kMouseNotOver, 0}, {Msg::kMouseOver, 1}},
         {{Msg::kMouseOver, 1}, {Msg::kMouseNotOver, 1}}},
        {"nothing chosen before", {kUpOnHover, kUpOnNothing}, {}, {{Msg::kMouseOver, 1}, {Msg::kMouseNotOver, 1}}},
        {"pressed and left",
         {kUpOnPlain, kUpOnHover, kDownOnHover, kDownOnNothing, kUpOnNothing},
         {{Msg::kMouseOver, 1}, {Msg::kMouseNotOver, 0}, {Msg::kMouseOver, 1}},
         {{Msg::kMouseOver, 1},
          {Msg::kLButtonDown, 1},
          {Msg::kMouseNotOver, 1},
          {Msg::kRedraw, 1},
          {Msg::kLButtonDown, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetUiState();
        inputState().pressShown = false;
        Recorder window, plain(Kind::kButton), hover(Kind::kButton);
        window.x = window.y = 100;
        window.width = 300;
        window.height = 200;
        plain.x = hover.x = 120;
        plain.y = 120;
        hover.y = 160;
        plain.width = hover.width = 60;
        plain.height = hover.height = 20;
        plain.parent = hover.parent = &window;
        hover.flags |= SysFlag::kHoverFocus;
        ASSERT_TRUE(window.Attach());
        ASSERT_TRUE(plain.Attach());
        ASSERT_TRUE(hover.Attach());
        for (const Step& step : c.steps) {
            inputState().leftDown = step.down ? 1 : 0;
            HandlePointer(0, step.x, step.y);
            while (ProcessNextMessage()) {
            }
        }
        EXPECT_EQ(plain.seen, c.plain);
        EXPECT_EQ(hover.seen, c.hover);
        EXPECT_EQ(uiState().lastFocus, c.plain.empty() ? nullptr : &plain);
        EXPECT_EQ(uiState().highlighted, nullptr);

        // Only a released right button is reported.
        plain.seen.clear();
        uiState().rightPressed = &plain;
        inputState().rightDown = 1;
        HandlePointer(0, 10, 10);
        inputState().rightDown = 0;
        HandlePointer(0, 10, 10);
        while (ProcessNextMessage()) {
        }
        EXPECT_EQ(plain.seen, (Seen{{Msg::kRButtonUp, 1}}));
        EXPECT_EQ(uiState().rightPressed, nullptr);
        hover.Detach();
        plain.Detach();
        window.Detach();
    }
    inputState().leftDown = 0;
}

// Toolkit keys (character, scan code, modifiers) and what the legacy
// objects receive.
TEST(LegacyKeys, TranslationFollowsTheTables)
{
    constexpr std::uint8_t kShift = 4, kNumLock = 16, kCaps = 8;
    struct Case {
        std::uint16_t character;
        std::uint8_t scan, modifiers;
        std::uint16_t code;
        bool special;
    } cases[] = {
        {'\t', 0x0F, 0, Key::kTab, true},
        {'\t', 0x0F, kShift, 184, true},
        {'\r', 0x1C, 0, Key::kEnter, true},
        {10, 0xE0, 0, Key::kEnter, true}, // keypad Enter
        {27, 0x01, 0, Key::kEscape, true},
        {0, 0x48, 0, Key::kUp, true},
        {0, 0x50, 0, Key::kDown, true},
        {0, 0x4B, 0, Key::kLeft, true},
        {0, 0x4D, 0, Key::kRight, true},
        {0, 0x3B, 0, 133, true}, // F1
        {0, 0x44, 0, 142, true}, // F10
        {0, 0x58, 0, 144, true}, // F12
        {0, 0x40, kShift, Key::kScreenDump, true},
        {'a', 0x1E, 0, 'a', false},
        {'A', 0x1E, kShift, 'A', false},
        {'A', 0x1E, kCaps, 'A', false},
        {'7', 0x47, kNumLock, '7', false},
        {0, 0x47, 0, 146, true}, // keypad 7 without Num Lock: Home
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scan " << int(c.scan) << " modifiers " << int(c.modifiers));
        bool special = false;
        EXPECT_EQ(translateKey(c.character, c.scan, c.modifiers, special), c.code);
        EXPECT_EQ(special, c.special);
    }
}

TEST(LegacyText, MeasureWrapAndFormatCodes)
{
    TextStyle own;
    own.glyphSet = &builtinGlyphSet();
    const TextStyle* style = &own;
    const auto height = [&](const char* text, int maxLines) {
        return TextExtent(nullptr, text, style, 600, maxLines, false) & 0xFFFF;
    };
    const auto width = [&](const char* text, bool raw) { return TextExtent(nullptr, text, style, 600, 0, raw) >> 16; };
    EXPECT_EQ(builtinGlyphSet().height, 12);
    EXPECT_EQ(height("One line", 0), 12u);
    EXPECT_EQ(height("Two\nlines", 0), 12u + style->lineSpacing + 12u);
    EXPECT_EQ(height("Two\nlines", 1), 12u); // one line at most
    EXPECT_EQ(height("Two|nlines", 1), 12u);
    // a letter, two bars and a letter: three glyphs
    EXPECT_EQ(width("a||b", false), width("a|b", true));
    // an address code is never read: it is skipped
    EXPECT_EQ(width("|g0000DEADx", false), width("x", false));

    char text[] = "several short words that wrap";
    WrapText(nullptr, text, style, int(width("several short", false)));
    EXPECT_STREQ(text, "several short\nwords that\nwrap");
    char word[] = "unbreakableword";
    WrapText(nullptr, word, style, int(width("unbreak", false)));
    EXPECT_EQ(std::string(word).find(' '), std::string::npos);

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"|I01 Warning", "Warning"},
        {"|Bbold|b and |Uline|u", "Bboldb and Ulineu"},
        {"a||b", "a|b"},
        {"|c12red|c00", "red"},
    };
    for (const Case& c : cases) {
        std::string out;
        StripFormatCodes(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    std::string marked;
    MarkHotKeyLetter("&Continue", marked);
    EXPECT_EQ(marked, "|UC|uontinue");
    EXPECT_EQ(plainText("50|50"), "50||50");
}

// Names with bars in them (a file "a|c04b|nc", a label "x|ly") draw as written
// once escaped, while the message's own product token is still expanded.
TEST(LegacyText, EscapedOutsideTextDrawsAsWritten)
{
    TextStyle style;
    style.glyphSet = &builtinGlyphSet();
    const auto draw = [&](const std::string& text, bool raw) {
        TvMap* map = CreateTvMap(nullptr, 400, 14, kTransparent, TvMapFlag::kPixels);
        EXPECT_NE(map, nullptr);
        DrawText(nullptr, text.c_str(), &style, 0, 0, 0, map, 0, 0, raw);
        std::string pixels(reinterpret_cast<const char*>(map->pixels), std::size_t(map->rowLength * map->height));
        FreeTvMap(nullptr, map);
        return pixels;
    };
    const char* names[] = {"a|c04b|nc", "x|ly", "50||50", "|I10 icon", "|g0123abcd", "end|"};
    for (const char* name : names) {
        EXPECT_TRUE(draw(plainText(name), false) == draw(name, true)) << name;
        // A composed message cannot tell a name's product token from its own.
        if (std::string(name) != "x|ly") {
            EXPECT_TRUE(draw(plainMessage(name), false) == draw(name, true)) << name;
        }
    }
    EXPECT_TRUE(draw("by |l", false) == draw(ExpandProductTokens("by |l"), true));
}

// A device that keeps the colours handed to its colour table.
class ColourTableDevice : public Gui::GraphicsDevice {
public:
    Gui::ModeInfo getModeInfo() override { return {1, 64, 48, 8}; }
    bool create(std::uint32_t) override { return true; }
    void reserved() override {}
    bool setPaletteEntry(std::uint32_t index, Gui::Colour colour) override
    {
        entries.emplace_back(index, colour.value());
        return true;
    }
    std::shared_ptr<Gui::Palette> getPalette() override { return std::make_shared<Gui::Palette>(16u, 0u); }
    void blit(Gui::Point, const Gui::Bitmap&, const Gui::Rect&) override {}
    void pumpMessages() override {}
    void getPixel(Gui::Bitmap&, const Gui::Rect&) override {}
    void close() override {}
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
};

TEST(LegacyPalette, EachColourGoesToTheDevicesColourTableAsRedGreenBlue)
{
    auto device = std::make_shared<ColourTableDevice>();
    ASSERT_TRUE(Gui::createScreenOn(device, 1, Gui::Colour::fromRgb(0, 0, 0), u"t"));
    for (std::uint32_t i = 0; i < 16; ++i) {
        const auto& rgb = legacyPalette()[i];
        SetDeviceColour(i, rgb[0], rgb[1], rgb[2]);
    }
    Gui::closeScreen();
    ASSERT_EQ(device->entries.size(), 16u);
    for (std::uint32_t i = 0; i < 16; ++i) {
        const auto& rgb = legacyPalette()[i];
        EXPECT_EQ(device->entries[i].first, i);
        EXPECT_EQ(device->entries[i].second, 0xFF000000u | std::uint32_t(rgb[2]) << 16 | std::uint32_t(rgb[1]) << 8 | rgb[0]);
    }
    // Without a screen nothing is handed on and nothing fails.
    SetDeviceColour(0, 1, 2, 3);
    EXPECT_EQ(device->entries.size(), 16u);
}

} // namespace
} // namespace Tovra
