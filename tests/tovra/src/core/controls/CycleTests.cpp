// The cycle field on the offscreen display: the initial choice, stepping by
// clicks and keys with the reports to the parent, and the drop-down list.
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Cycle.h"
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/TextBox.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "ListViewFixture.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace Tovra {
namespace {

class CycleTest : public Testing::ListViewFixture {
protected:
    void TearDown() override
    {
        for (Cycle& c : cycles_)
            if (c.state != 0)
                Cycle::Close(&c);
        cycles_.clear();
        ListViewFixture::TearDown();
    }

    Cycle& cycle(const char* choices, int index = 0)
    {
        Cycle& c = cycles_.emplace_back();
        Cycle::Open(&c, 0,
                    {{CTL_PARENT, &parent_},
                     {CTL_X, 20},
                     {CTL_Y, 20},
                     {CTL_WIDTH, 120},
                     {CTL_HEIGHT, 20},
                     {CYT_CHOICES, choices},
                     {CYT_INDEX, index}});
        parent_.seen.clear();
        return c;
    }

    // A left or right click on the text, away from the arrow.
    static void click(Cycle& c, bool left)
    {
        inputState().pointerX = std::int16_t(c.x + 5);
        inputState().pointerY = std::int16_t(c.y + 5);
        SendMsg(&c, &c, left ? Msg::kLButtonDown : Msg::kRButtonDown, 1, true);
        SendMsg(&c, &c, left ? Msg::kLButtonUp : Msg::kRButtonUp, 1, true);
    }

    std::deque<Cycle> cycles_;
};

TEST_F(CycleTest, TheInitialIndexPicksTheChoiceShown)
{
    struct Case {
        int index;
        int expected;
        const char* text;
    };
    const Case cases[] = {{0, 0, "A"}, {2, 2, "C"}, {3, 0, "A"}, {5, 0, "A"}, {1, 1, "B"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.index);
        Cycle& c = cycle("A|B|C", k.index);
        EXPECT_EQ(c.kind, Kind::kCycle);
        EXPECT_EQ(c.index, k.expected);
        ASSERT_NE(c.current, nullptr);
        EXPECT_EQ(c.display()->text(), k.text);
        EXPECT_EQ(c.dropDown()->itemCount, 3);
        Cycle::Close(&c);
    }
    Cycle& empty = cycle("");
    EXPECT_EQ(empty.index, 0);
    EXPECT_EQ(empty.current, nullptr);
    // The first choice added later shows at once.
    Cycle::AddItem(&empty, "Tovra Image");
    EXPECT_EQ(empty.display()->text(), "Tovra Image");
}

TEST_F(CycleTest, ClicksAndKeysStepWithReportsToTheParent)
{
    Cycle& c = cycle("A|B|C", 2);
    // A left click on the last wraps to the first, reported at once.
    click(c, true);
    EXPECT_EQ(c.index, 0);
    EXPECT_EQ(c.display()->text(), "A");
    ASSERT_EQ(parent_.count(Msg::kValue), 1);
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kValue, std::uint64_t(0)));

    // A right click on the first goes to the last; the report is queued.
    parent_.seen.clear();
    click(c, false);
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(parent_.count(Msg::kValue), 0);
    EXPECT_EQ(queuedMessageCount(), 1);
    // Queued messages reach objects of the window list.
    parent_.open = 0;
    AttachSystem(&parent_);
    while (ProcessNextMessage()) {
    }
    parent_.Detach();
    parent_.open = 1;
    ASSERT_EQ(parent_.count(Msg::kValue), 1);
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kValue, std::uint64_t(2)));

    parent_.seen.clear();
    SendMsg(&c, &c, Msg::kSpecialKeyDown, Key::kRight, true);
    EXPECT_EQ(c.index, 0);
    SendMsg(&c, &c, Msg::kSpecialKeyDown, Key::kLeft, true);
    EXPECT_EQ(c.index, 2);
    // Escape without a drop-down goes to the parent.
    SendMsg(&c, &c, Msg::kSpecialKeyDown, Key::kEscape, true);
    EXPECT_EQ(parent_.count(Msg::kSpecialKeyDown), 1);

    // SetCurrent tells nobody.
    while (ProcessNextMessage()) {
    }
    parent_.seen.clear();
    Cycle::SetCurrent(&c, c.dropDown()->firstItem->next);
    EXPECT_EQ(c.index, 1);
    EXPECT_EQ(c.display()->text(), "B");
    EXPECT_TRUE(parent_.seen.empty());
}

TEST_F(CycleTest, TheDropDownGivesAChoice)
{
    Cycle& c = cycle("First|Second|Third");
    SendMsg(&c, &c, Msg::kSpecialKeyDown, Key::kDown, true);
    ASSERT_TRUE(c.listShown());
    EXPECT_EQ(uiState().modalPopup, c.dropDown());
    // It opens directly under the cycle.
    EXPECT_EQ(c.dropDown()->y, c.y + c.clientY + c.clientHeight + 2);
    SendMsg(&c, &c, Msg::kSpecialKeyDown, Key::kEscape, true);
    EXPECT_FALSE(c.listShown());
    EXPECT_EQ(parent_.count(Msg::kSpecialKeyDown), 0);

    // The arrow button opens it as well; Down and Enter in it choose.
    SendMsg(c.arrow(), &c, Msg::kButtonUp, 1, true);
    ASSERT_TRUE(c.listShown());
    ListView* lv = c.dropDown();
    SendMsg(lv, lv, Msg::kSpecialKeyDown, Key::kDown, true);
    SendMsg(lv, lv, Msg::kSpecialKeyDown, Key::kDown, true);
    SendMsg(lv, lv, Msg::kSpecialKeyDown, Key::kEnter, true);
    EXPECT_FALSE(c.listShown());
    EXPECT_EQ(c.index, 2);
    EXPECT_EQ(c.display()->text(), "Third");
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kValue, std::uint64_t(2)));
    EXPECT_EQ(uiState().modalPopup, nullptr);
}

} // namespace
} // namespace Tovra
