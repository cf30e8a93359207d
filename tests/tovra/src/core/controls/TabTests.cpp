// The page tab on the offscreen display: its size from the label, the
// click and key reports, and the page's controls closed when it loses the
// focus.
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/Tab.h"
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
    Tab other;
    Tab::Open(&other, 0, {{CTL_PARENT, &parent_}, {CTL_TITLE, "Other"}, {CTL_X, 80}, {CTL_Y, 0}});
    tab.pageControls = {&button, &box, &other};
    tab.OnMessage(nullptr, Msg::kLButtonDown, 1);
    tab.OnMessage(nullptr, Msg::kLooseFocus, 0);
    EXPECT_EQ(tab.look, 1);
    EXPECT_EQ(button.state, 0);
    EXPECT_EQ(box.state, 0);
    // Kinds the tab does not close stay open and listed.
    EXPECT_NE(other.state, 0);
    EXPECT_EQ(tab.pageControls[2], &other);
    Tab::Close(&other);
    Tab::Close(&tab);
}

} // namespace
} // namespace Tovra
