// The page tab on the offscreen display: its size from the label, the
// click and key reports, and the page's controls closed when it loses the
// focus.
#include "Gui/Components/Desktop.h"
#include "Gui/Events/Event.h"
#include "Gui/Events/EventHandler.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/controls/Tab.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include "ControlFixture.h"

#include <gtest/gtest.h>

namespace Tovra {
namespace {

class TabTest : public Testing::ControlFixture {};

TEST_F(TabTest, TheLabelSizesTheTabAndClicksReport)
{
    Tab tab;
    Tab::Open(&tab, 0, {{CTL_PARENT, &parent_}, {CTL_TITLE, "Compression"}});
    const int label = int(TextExtent(&tab, "Compression", defaultStyle(), 0, 0, false) >> 16);
    ASSERT_GT(label, 0);
    EXPECT_EQ(tab.width, label + 20);
    EXPECT_EQ(tab.height, builtinGlyphSet().height + 10);

    parent_.seen.clear();
    tab.OnMessage(nullptr, Msg::kLButtonDown, 0);
    EXPECT_TRUE(parent_.seen.empty());
    tab.OnMessage(nullptr, Msg::kLButtonDown, 1);
    EXPECT_EQ(tab.look, 4);
    tab.OnMessage(nullptr, Msg::kLButtonUp, 1);
    EXPECT_EQ(tab.pressed, 1);
    tab.OnMessage(nullptr, Msg::kSpecialKeyDown, 158);
    EXPECT_EQ(tab.pressed, 0);
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> reports = {
        {Msg::kButtonDown, 1}, {Msg::kButtonUp, 1}, {Msg::kSpecialKeyDown, 158}};
    EXPECT_EQ(parent_.seen, reports);

    // A disabled tab answers only redraw and close.
    System::Disable(&tab);
    parent_.seen.clear();
    tab.OnMessage(nullptr, Msg::kLButtonDown, 1);
    EXPECT_TRUE(parent_.seen.empty());
    Tab::Close(&tab);
}

TEST_F(TabTest, LosingTheFocusClosesThePage)
{
    Tab tab;
    Tab::Open(&tab, 0, {{CTL_PARENT, &parent_}, {CTL_TITLE, "Page"}, {CTL_X, 0}, {CTL_Y, 0}});
    Button button;
    Button::Open(&button, 0, {{CTL_PARENT, &parent_}, {CTL_X, 10}, {CTL_Y, 40}, {CTL_WIDTH, 60}, {CTL_HEIGHT, 20}});
    InputBox box;
    InputBox::Open(&box, 0, {{CTL_PARENT, &parent_}, {CTL_X, 10}, {CTL_Y, 70}, {CTL_WIDTH, 60}, {CTL_HEIGHT, 20}});
    CheckBox check;
    CheckBox::Open(&check, 0, {{CTL_PARENT, &parent_}, {CTL_X, 10}, {CTL_Y, 100}, {CTL_WIDTH, 12}, {CTL_HEIGHT, 12}});
    RadioButton radio;
    RadioButton::Open(&radio, 0,
                      {{CTL_PARENT, &parent_}, {CTL_X, 10}, {CTL_Y, 120}, {CTL_WIDTH, 12}, {CTL_HEIGHT, 12}});
    Tab other;
    Tab::Open(&other, 0, {{CTL_PARENT, &parent_}, {CTL_TITLE, "Other"}, {CTL_X, 80}, {CTL_Y, 0}});
    tab.pageControls = {&button, &box, &check, &radio, &other};
    tab.OnMessage(nullptr, Msg::kLButtonDown, 1);
    tab.OnMessage(nullptr, Msg::kLooseFocus, 0);
    EXPECT_EQ(tab.look, 1);
    EXPECT_EQ(button.state, 0);
    EXPECT_EQ(box.state, 0);
    EXPECT_EQ(check.state, 0);
    EXPECT_EQ(radio.state, 0);
    // Kinds the tab does not close stay open and listed.
    EXPECT_NE(other.state, 0);
    EXPECT_EQ(tab.pageControls[4], &other);
    Tab::Close(&other);
    Tab::Close(&tab);
}

// A tabbed panel: two tabs, the first one's page of two check boxes.
class Panel : public Window {
public:
    System* currentTab() override { return shown; }
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override
    {
        if (code == Msg::kButtonDown)
            pressedTabs.push_back(sender);
        HandleMessage(this, sender, code, param);
    }
    System* shown = nullptr;
    std::vector<System*> pressedTabs;
};

TEST_F(TabTest, TheTabKeyEntersTheShownPageAndComesBackToTheShownTab)
{
    Panel panel;
    ASSERT_TRUE(Window::Open(&panel, 0, {{CTL_X, 50}, {CTL_Y, 50}, {CTL_WIDTH, 400}, {CTL_HEIGHT, 250}}));
    Tab first, second;
    Tab::Open(&first, 0, {{CTL_PARENT, &panel}, {CTL_TITLE, "First"}, {CTL_X, 10}, {CTL_Y, 0}});
    Tab::Open(&second, 0, {{CTL_PARENT, &panel}, {CTL_TITLE, "Second"}, {CTL_X, 90}, {CTL_Y, 0}});
    CheckBox one, two;
    for (auto [box, y] : {std::pair{&one, 60}, std::pair{&two, 90}})
        CheckBox::Open(box, 0,
                       {{CTL_PARENT, &panel},
                        {CTL_X, 20},
                        {CTL_Y, y},
                        {CTL_WIDTH, 12},
                        {CTL_HEIGHT, 12},
                        {CTL_TITLE, "Option"},
                        {CTL_TABSTOP, 1}});
    first.pageControls = {&one, &two};
    panel.shown = &first;
    drawState().drawNesting = 0;
    drawState().drawDepth = 0;
    UiState& ui = uiState();
    struct Case {
        const char* what;
        System* from;
        bool shift;
        System* to;
        System* focus;
        bool tabPressed;
    };
    const Case cases[] = {
        {"the shown tab enters its page", &first, false, &one, &panel, false},
        {"on in the page", &one, false, &two, &panel, false},
        {"past the last control: the shown tab", &two, false, &first, &panel, true},
        {"back onto the other tab: the shown one", &one, true, &first, &panel, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlushMessages(nullptr, 0);
        panel.pressedTabs.clear();
        ui.activeWindow = &panel;
        ui.selected = ui.highlighted = ui.pointerTarget = c.from;
        Gui::postEvent(Gui::Desktop::instance(),
                       Gui::KeyboardEvent(Gui::EventId::kKey, 9, 0x0F, std::uint8_t(c.shift ? Gui::Modifier::kShift : 0)), 0,
                       false);
        PollInput();
        EXPECT_EQ(ui.selected, c.to);
        EXPECT_EQ(ui.highlighted, c.to);
        EXPECT_EQ(ui.keyboardFocus, c.focus);
        while (ProcessNextMessage()) {
        }
        EXPECT_EQ(panel.pressedTabs, c.tabPressed ? std::vector<System*>{c.to} : std::vector<System*>{});
    }
    CheckBox::Close(&one);
    CheckBox::Close(&two);
    Tab::Close(&first);
    Tab::Close(&second);
    Window::Close(&panel);
}

} // namespace
} // namespace Tovra
