// The one-line input box on the offscreen display: filters, limits, the
// default text, digits, the keys, the marked block and the password echo.
#include "Gui/Components/Desktop.h"
#include "Gui/Events/Event.h"
#include "Gui/Events/EventHandler.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "ControlFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

class InputBoxTest : public Testing::ControlFixture {
protected:
    void TearDown() override
    {
        for (InputBox& box : boxes_)
            if (box.state != 0)
                InputBox::Close(&box);
        ControlFixture::TearDown();
    }

    struct Setup {
        int maxChars = 255;
        bool digits = false;
        bool nameFilter = false;
        bool filter = false;
        bool password = false;
        const char* text = nullptr;
    };

    InputBox& open(const Setup& setup, int y = 10)
    {
        InputBox& box = boxes_.emplace_back();
        InputBox::Open(&box, 0,
                       {{CTL_PARENT, &parent_},
                        {CTL_X, 10},
                        {CTL_Y, y},
                        {CTL_WIDTH, 200},
                        {CTL_HEIGHT, 20},
                        {IBT_MAXCHARS, setup.maxChars},
                        {IBT_DIGITS, setup.digits},
                        {IBT_NAMEFILTER, setup.nameFilter},
                        {IBT_FILTER, setup.filter},
                        {IBT_PASSWORD, setup.password},
                        {IBT_DEFAULT, setup.text}});
        return box;
    }

    static void type(InputBox& box, const std::string& keys)
    {
        for (const char c : keys)
            box.OnMessage(nullptr, Msg::kKeyDown, static_cast<unsigned char>(c));
    }
    static void special(InputBox& box, std::uint16_t key) { box.OnMessage(nullptr, Msg::kSpecialKeyDown, key); }

private:
    std::deque<InputBox> boxes_;
};

TEST_F(InputBoxTest, FiltersAndLimitsDecideWhatTypingKeeps)
{
    struct Case {
        const char* name;
        Setup setup;
        std::string keys;
        const char* text;
        int reported;
    };
    const Case cases[] = {
        {"plain", {}, "ab c", "ab c", 4},
        {"maximum", {.maxChars = 3}, "abcdef", "abc", 3},
        {"digits", {.digits = true}, "1a2:3-", "12:3", 4},
        {"name filter", {.nameFilter = true}, "a*b?c\"<>|+=,;d", "abcd", 4},
        {"comma alone", {.nameFilter = true}, ",", "", 0},
        {"control characters",
         {.filter = true},
         "a\x07\x1b"
         "b",
         "ab",
         2},
        {"default replaced", {.text = "C:\\old.TOV"}, "new", "new", 3},
        {"default cut", {.maxChars = 4, .text = "abcdefgh"}, "", "abcd", 0},
    };
    int y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parent_.seen.clear();
        InputBox& box = open(c.setup, y += 22);
        type(box, c.keys);
        EXPECT_EQ(std::string(box.GetText()), c.text);
        EXPECT_EQ(parent_.count(Msg::kKeyDown), c.reported);
    }
}

TEST_F(InputBoxTest, EnterReportsTheChangeAndLaterKeysExtend)
{
    InputBox& box = open({.text = "abc"});
    type(box, "x");
    EXPECT_STREQ(box.GetText(), "x");
    special(box, Key::kEnter);
    ASSERT_FALSE(parent_.seen.empty());
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kEntered, std::uint64_t(1)));
    type(box, "yz");
    EXPECT_STREQ(box.GetText(), "xyz");
    special(box, Key::kEnter);
    EXPECT_EQ(parent_.seen.back().first, Msg::kEntered);
    EXPECT_NE(parent_.seen.back().second, 0u);
    special(box, Key::kEnter); // begins editing again
    special(box, Key::kEnter);
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kEntered, std::uint64_t(0)));

    parent_.seen.clear();
    special(box, Key::kTab);
    EXPECT_TRUE(parent_.seen.empty());
    special(box, Key::kEscape);
    special(box, Key::kUp);
    EXPECT_EQ(parent_.count(Msg::kSpecialKeyDown), 2);

    EXPECT_FALSE(box.SetText(std::string(256, 'a').c_str(), true));
    EXPECT_STREQ(box.GetText(), "xyz");
    EXPECT_TRUE(box.SetText(nullptr, true));
    EXPECT_STREQ(box.GetText(), "");
}

TEST_F(InputBoxTest, DigitsOnlyEnterKeepsTheNumber)
{
    const std::pair<const char*, const char*> cases[] = {{"", "0"}, {"0012", "12"}, {"12:30", "12"}, {"7", "7"}};
    int y = 0;
    for (const auto& [text, number] : cases) {
        SCOPED_TRACE(text);
        InputBox& box = open({.digits = true}, y += 22);
        ASSERT_TRUE(box.SetText(text, true));
        box.BeginEdit(0);
        special(box, Key::kEnter);
        EXPECT_STREQ(box.GetText(), number);
    }
}

TEST_F(InputBoxTest, EditingKeysAndTheMarkedBlock)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> keys;
        const char* text;
        int cursor;
    };
    // Each case starts editing "abcdef" with the cursor at the end.
    const Case cases[] = {
        {"backspace", {Key::kBackspace}, "abcde", 5},
        {"left and delete", {Key::kLeft, Key::kLeft, 151}, "abcdf", 4},
        {"home and delete", {146, 151}, "bcdef", 0},
        {"home, right, insert", {146, Key::kRight, 'X'}, "aXbcdef", 2},
        {"end after home", {146, 147, 'Z'}, "abcdefZ", 7},
        {"mark two left, type", {182, 182, 'Q'}, "abcdQ", 5},
        {"mark to start, delete", {Key::kLeft, 173, 151}, "f", 0},
        {"mark to end from home, backspace", {146, 183, 174, Key::kBackspace}, "", 0},
        {"left ends the block", {182, Key::kLeft, 'y'}, "abcdyef", 5},
        {"delete at the end", {151}, "abcdef", 6},
        {"backspace at the start", {146, Key::kBackspace}, "abcdef", 0},
    };
    int y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputBox& box = open({.text = "abcdef"}, y += 22);
        box.BeginEdit(0);
        type(box, "");
        // The default text is kept once the first key is a movement.
        special(box, Key::kRight);
        for (const std::uint16_t key : c.keys) {
            if (key >= 32 && key < 127)
                box.OnMessage(nullptr, Msg::kKeyDown, key);
            else
                special(box, key);
        }
        EXPECT_EQ(std::string(box.GetText()), c.text);
        EXPECT_EQ(box.cursor(), c.cursor);
    }
}

TEST_F(InputBoxTest, AMarkedBlockOutlivesAShorterText)
{
    InputBox& box = open({.text = "abcdef"});
    box.BeginEdit(0);
    special(box, Key::kRight);
    special(box, 173);
    ASSERT_TRUE(box.blockActive());
    ASSERT_TRUE(box.SetText("ab", true));
    EXPECT_EQ(box.cursor(), 0);
    type(box, "Z");
    EXPECT_STREQ(box.GetText(), "Z");
    EXPECT_FALSE(box.blockActive());
}

TEST_F(InputBoxTest, ALongTextScrollsToKeepTheCursorInView)
{
    InputBox& box = open({.maxChars = 100});
    type(box, std::string(80, 'w'));
    EXPECT_GT(box.firstShown(), 0);
    special(box, 146);
    EXPECT_EQ(box.firstShown(), 0);
    special(box, 147);
    EXPECT_GT(box.firstShown(), 0);
    EXPECT_EQ(box.cursor(), 80);
}

// A click on the box marks its text; a press on no object then reaches the
// box, still the focus, as a press outside it: the block ends and the
// cursor goes to the end, and the release there sends it nothing.
TEST_F(InputBoxTest, APressOnNoObjectEndsTheBlockOfTheFocusedBox)
{
    Window panel;
    ASSERT_TRUE(Window::Open(&panel, 0, {{CTL_X, 50}, {CTL_Y, 50}, {CTL_WIDTH, 300}, {CTL_HEIGHT, 120}}));
    InputBox box;
    ASSERT_TRUE(InputBox::Open(
        &box, 0,
        {{CTL_PARENT, &panel}, {CTL_X, 10}, {CTL_Y, 10}, {CTL_WIDTH, 200}, {CTL_HEIGHT, 20}, {IBT_DEFAULT, "abcdef"}}));
    drawState().pointerPresent = 1;
    auto pointer = [](bool down, int x, int y) {
        inputState().leftDown = down ? 1 : 0;
        HandlePointer(0, x, y);
        while (ProcessNextMessage()) {
        }
    };
    pointer(false, box.x + 5, box.y + 5);
    pointer(true, box.x + 5, box.y + 5);
    pointer(false, box.x + 5, box.y + 5);
    ASSERT_TRUE(box.editing());
    ASSERT_TRUE(box.blockActive());
    ASSERT_EQ(uiState().keyboardFocus, &box);

    // The screen's edge column: inside no object (the main window starts
    // at x 20).
    pointer(true, 0, 200);
    EXPECT_FALSE(box.blockActive());
    EXPECT_TRUE(box.editing());
    EXPECT_EQ(box.cursor(), 6);
    EXPECT_EQ(uiState().leftPressed, &box);
    pointer(false, 0, 200);
    EXPECT_EQ(uiState().leftPressed, nullptr);
    EXPECT_STREQ(box.GetText(), "abcdef");
    EXPECT_FALSE(box.blockActive());
    InputBox::Close(&box);
    Window::Close(&panel);
}

// Alt and the hot key of an input box start its editing and give it the
// keys that follow; the box that was being edited keeps its text.
TEST_F(InputBoxTest, AHotKeyGivesItsInputBoxTheKeys)
{
    Window panel;
    ASSERT_TRUE(Window::Open(&panel, 0, {{CTL_X, 50}, {CTL_Y, 50}, {CTL_WIDTH, 300}, {CTL_HEIGHT, 120}}));
    InputBox first, named;
    for (auto [box, y] : {std::pair{&first, 10}, std::pair{&named, 40}})
        InputBox::Open(box, 0, {{CTL_PARENT, &panel}, {CTL_X, 10}, {CTL_Y, y}, {CTL_WIDTH, 200}, {CTL_HEIGHT, 20}});
    ASSERT_TRUE(System::AddHotKey(&named, 'n'));
    drawState().drawNesting = 0;
    drawState().drawDepth = 0;
    const auto key = [](std::uint16_t character, std::uint8_t scanCode, std::uint8_t modifiers) {
        Gui::postEvent(Gui::Desktop::instance(), Gui::KeyboardEvent(Gui::EventId::kKey, character, scanCode, modifiers),
                       0, false);
        while (ProcessNextMessage()) {
        }
    };
    first.BeginEdit(0);
    key('a', 0x1E, 0);
    key('n', 0x31, Gui::Modifier::kAlt);
    EXPECT_EQ(uiState().keyboardFocus, &named);
    EXPECT_EQ(uiState().selected, &named);
    key('x', 0x2D, 0);
    EXPECT_STREQ(named.GetText(), "x");
    EXPECT_STREQ(first.GetText(), "a");
    InputBox::Close(&first);
    InputBox::Close(&named);
    Window::Close(&panel);
}

TEST_F(InputBoxTest, APasswordShowsAsStars)
{
    InputBox& secret = open({.password = true}, 10);
    InputBox& stars = open({}, 40);
    InputBox& shown = open({}, 70);
    type(secret, "Pw1");
    type(stars, "***");
    type(shown, "Pw1");
    EXPECT_STREQ(secret.GetText(), "Pw1");
    special(secret, Key::kEnter);
    special(stars, Key::kEnter);
    int differing = 0;
    int inked = 0;
    int revealing = 0;
    for (int row = 0; row < secret.clientHeight; ++row) {
        for (int col = 0; col < secret.clientWidth; ++col) {
            const std::uint8_t* a = screenPixel(secret.x + secret.clientX + col, secret.y + secret.clientY + row);
            const std::uint8_t* b = screenPixel(stars.x + stars.clientX + col, stars.y + stars.clientY + row);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            const std::uint8_t* c = screenPixel(shown.x + shown.clientX + col, shown.y + shown.clientY + row);
            differing += *a != *b;
            revealing += *a != *c;
            inked += *a != secret.fillColour;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(inked, 0);
    EXPECT_GT(revealing, 0);
}

} // namespace
} // namespace Tovra
