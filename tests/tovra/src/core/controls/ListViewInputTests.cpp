// List view interaction on the offscreen display: keys move the cursor and
// the highlight bar, clicks and drags mark rows, trees expand and collapse,
// and a floating list view shows and hides as a drop-down.
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/ScrollBar.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "ListViewFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace Tovra {
namespace {

class ListViewInputTest : public Testing::ListViewFixture {
protected:
    // Rows "row 100", "row 101", ... in a view 60 pixels high without titles.
    ListView& view(int rows, Tag extra = {0, 0}, Tag more = {0, 0})
    {
        ListView& lv = views_.emplace_back();
        ListView::Open(&lv, 0,
                       {{CTL_PARENT, &parent_},
                        {CTL_X, 10},
                        {CTL_Y, 10},
                        {CTL_WIDTH, 150},
                        {CTL_HEIGHT, 60},
                        {LVT_SHOWTITLES, 0},
                        extra,
                        more});
        for (int i = 0; i < rows; ++i)
            ListView::AddItem(&lv, ("row " + std::to_string(100 + i)).c_str(), 0);
        ListView::Redraw(&lv);
        parent_.seen.clear();
        return lv;
    }

    static void key(ListView& lv, std::uint16_t code) { SendMsg(&lv, &lv, Msg::kSpecialKeyDown, code, true); }

    // The pointer over a row's band, then a press of the left button.
    void press(ListView& lv, const ListItem* row, int dx = 20)
    {
        int top = 0;
        for (const ListItem* r = lv.firstItem; r != row; r = r->next)
            if (ListView::IsShown(&lv, r))
                top += r->height;
        inputState().pointerX = std::int16_t(lv.x + lv.clientX + dx);
        inputState().pointerY = std::int16_t(lv.y + lv.clientY + top - lv.scrollOffset + 1);
        SendMsg(&lv, &lv, Msg::kLButtonDown, 0, true);
    }

    static ListItem* row(ListView& lv, int index)
    {
        ListItem* r = lv.firstItem;
        while (index-- > 0)
            r = r->next;
        return r;
    }
};

TEST_F(ListViewInputTest, KeysMoveTheCursorAndScrollIt)
{
    ListView& lv = view(20);
    const int h = lv.firstItem->height;
    ASSERT_EQ(lv.highlightedItem, lv.firstItem);

    key(lv, Key::kDown);
    EXPECT_EQ(lv.cursorItem, row(lv, 1));
    EXPECT_EQ(lv.highlightedItem, row(lv, 1));
    EXPECT_EQ(parent_.count(Msg::kLvKeyMove), 1);
    EXPECT_EQ(parent_.count(Msg::kHiliteItem), 1);
    EXPECT_EQ(uiState().keyboardFocus, &lv);

    key(lv, Key::kEnd);
    EXPECT_EQ(lv.cursorItem, lv.lastItem);
    EXPECT_EQ(lv.scrollOffset, lv.totalHeight - lv.clientHeight);
    EXPECT_EQ(lv.vbar->value, lv.scrollOffset);
    // Down at the end keeps the cursor.
    key(lv, Key::kDown);
    EXPECT_EQ(lv.cursorItem, lv.lastItem);

    // Without a strip PgUp goes up by the view less 15 pixels, then shows
    // the row above.
    const int bottom = lv.scrollOffset;
    key(lv, Key::kPageUp);
    EXPECT_LE(lv.scrollOffset, bottom + 15 - lv.clientHeight);
    EXPECT_GT(lv.scrollOffset, bottom + 15 - lv.clientHeight - 2 * h);

    key(lv, Key::kHome);
    EXPECT_EQ(lv.cursorItem, lv.firstItem);
    EXPECT_EQ(lv.scrollOffset, 0);

    // PgDn: the last row starting in the next view, shown whole.
    key(lv, Key::kPageDown);
    ASSERT_NE(lv.cursorItem, nullptr);
    int top = 0;
    for (ListItem* r = lv.firstItem; r != lv.cursorItem; r = r->next)
        top += r->height;
    EXPECT_LT(top, 2 * lv.clientHeight);
    EXPECT_GE(top + h, 2 * lv.clientHeight);
    EXPECT_EQ(lv.scrollOffset, top + h - lv.clientHeight);
}

TEST_F(ListViewInputTest, HomePassesASeparatorAtTheTop)
{
    ListView& lv = views_.emplace_back();
    ListView::Open(&lv, 0, {{CTL_PARENT, &parent_}, {CTL_WIDTH, 150}, {CTL_HEIGHT, 60}, {LVT_SHOWTITLES, 0}});
    ListView::AddItem(&lv, "----", 0, {{LVI_SEPARATOR, 1}});
    for (int i = 0; i < 10; ++i)
        ListView::AddItem(&lv, ("row " + std::to_string(i)).c_str(), 0);
    ListView::Redraw(&lv);
    EXPECT_EQ(lv.cursorItem, row(lv, 1));
    key(lv, Key::kEnd);
    ASSERT_GT(lv.scrollOffset, 0);
    key(lv, Key::kHome);
    EXPECT_EQ(lv.cursorItem, row(lv, 1));
    EXPECT_EQ(lv.scrollOffset, 0);
    // Up from the first selectable row goes nowhere.
    key(lv, Key::kUp);
    EXPECT_EQ(lv.cursorItem, row(lv, 1));
    EXPECT_EQ(lv.highlightedItem, row(lv, 1));
}

TEST_F(ListViewInputTest, ScrollOnlyListsMoveTheViewNotACursor)
{
    ListView& lv = view(20, {LVT_SCROLLONLY, 1});
    EXPECT_EQ(lv.highlightedItem, nullptr);
    key(lv, Key::kDown);
    key(lv, Key::kDown);
    EXPECT_EQ(lv.scrollOffset, 26);
    key(lv, Key::kUp);
    EXPECT_EQ(lv.scrollOffset, 13);
    key(lv, Key::kUp);
    key(lv, Key::kUp);
    EXPECT_EQ(lv.scrollOffset, 0);
    key(lv, Key::kEnd);
    EXPECT_EQ(lv.scrollOffset, lv.totalHeight - lv.clientHeight);
    EXPECT_EQ(lv.highlightedItem, nullptr);
    EXPECT_EQ(parent_.count(Msg::kHiliteItem), 0);
}

TEST_F(ListViewInputTest, EnterMarksOrReportsTheSelectedRow)
{
    ListView& lv = view(5);
    key(lv, Key::kDown);
    key(lv, Key::kEnter);
    EXPECT_EQ(row(lv, 1)->state & 2, 2);
    EXPECT_EQ(lv.selectedItem, row(lv, 1));
    EXPECT_EQ(parent_.count(Msg::kSelectItem), 1);
    // Another row's mark replaces it without multi-select.
    key(lv, Key::kDown);
    key(lv, Key::kEnter);
    EXPECT_EQ(row(lv, 1)->state & 2, 0);
    EXPECT_EQ(row(lv, 2)->state & 2, 2);

    ListView& cursorMarks = view(5, {LVT_MARKCURSOR, 1});
    key(cursorMarks, Key::kDown);
    ASSERT_EQ(row(cursorMarks, 1)->state & 2, 2);
    parent_.seen.clear();
    key(cursorMarks, Key::kEnter);
    EXPECT_EQ(parent_.count(Msg::kEntered), 1);
    EXPECT_EQ(parent_.count(Msg::kSelectItem), 0);
    EXPECT_EQ(row(cursorMarks, 1)->state & 2, 2);
}

TEST_F(ListViewInputTest, ClicksAndDragsMarkRows)
{
    ListView& lv = view(5, {LVT_MULTISELECT, 1});
    press(lv, row(lv, 1));
    EXPECT_EQ(row(lv, 1)->state & 2, 2);
    EXPECT_EQ(parent_.count(Msg::kSelectItem), 1);
    // The same row again while the button is held changes nothing.
    press(lv, row(lv, 1));
    EXPECT_EQ(row(lv, 1)->state & 2, 2);
    EXPECT_EQ(parent_.count(Msg::kSelectItem), 1);
    // Dragging on marks the next row.
    press(lv, row(lv, 2));
    EXPECT_EQ(row(lv, 2)->state & 2, 2);
    SendMsg(&lv, &lv, Msg::kLButtonUp, 0, true);
    EXPECT_FALSE(ListView::buttonHeld);

    // A press on a marked row unmarks it and the drag unmarks on.
    press(lv, row(lv, 2));
    press(lv, row(lv, 1));
    press(lv, row(lv, 3));
    SendMsg(&lv, &lv, Msg::kLButtonUp, 0, true);
    EXPECT_EQ(row(lv, 1)->state & 2, 0);
    EXPECT_EQ(row(lv, 2)->state & 2, 0);
    EXPECT_EQ(row(lv, 3)->state & 2, 0);
    EXPECT_EQ(parent_.count(Msg::kUnselectItem), 2);

    // Read-only lists take no clicks.
    ListView& fixed = view(5, {LVT_READONLY, 1});
    press(fixed, row(fixed, 2));
    SendMsg(&fixed, &fixed, Msg::kLButtonUp, 0, true);
    EXPECT_EQ(row(fixed, 2)->state & 2, 0);
    EXPECT_EQ(parent_.count(Msg::kSelectItem), 0);
}

TEST_F(ListViewInputTest, TreeRowsExpandByKeyAndClick)
{
    ListView& lv = views_.emplace_back();
    ListView::Open(&lv, 0, {{CTL_PARENT, &parent_}, {CTL_WIDTH, 150}, {CTL_HEIGHT, 100}, {LVT_KIND, LVK_TREE}});
    ListItem* leaf = ListView::AddItem(&lv, "A leaf", 0);
    ListItem* disk = ListView::AddItem(&lv, "Disk", 0, {{LVI_HASCHILDREN, 1}});
    ListItem* part = ListView::AddItem(&lv, "Partition", 0, {{LVI_PARENT, disk}});
    ListView::Redraw(&lv);
    parent_.seen.clear();
    ASSERT_EQ(lv.cursorItem, leaf);
    EXPECT_FALSE(ListView::IsShown(&lv, part));

    // "+" on a row without children does nothing.
    SendMsg(&lv, &lv, Msg::kKeyDown, '+', true);
    EXPECT_EQ(parent_.count(Msg::kLvExpand), 0);
    EXPECT_EQ(parent_.count(Msg::kKeyDown), 0);

    key(lv, Key::kDown);
    SendMsg(&lv, &lv, Msg::kKeyDown, '+', true);
    EXPECT_TRUE(ListView::IsShown(&lv, part));
    EXPECT_EQ(parent_.count(Msg::kLvExpand), 1);
    SendMsg(&lv, &lv, Msg::kKeyDown, '-', true);
    EXPECT_FALSE(ListView::IsShown(&lv, part));
    EXPECT_EQ(parent_.count(Msg::kLvContract), 1);
    // Other keys go to the parent.
    SendMsg(&lv, &lv, Msg::kKeyDown, 'x', true);
    EXPECT_EQ(parent_.count(Msg::kKeyDown), 1);

    // A click on the expand box opens the row.
    press(lv, disk, 3);
    EXPECT_TRUE(ListView::IsShown(&lv, part));
    EXPECT_EQ(parent_.count(Msg::kLvExpand), 2);
    EXPECT_EQ(lv.highlightedItem, disk);
}

TEST_F(ListViewInputTest, AFloatingListShowsAndHides)
{
    ListView& lv = view(4, {LVT_FLOATING, 1});
    EXPECT_EQ(lv.flags & SysFlag::kTabStop, 0u);
    ListView::Show(&lv);
    EXPECT_EQ(uiState().modalPopup, &lv);
    EXPECT_TRUE(lv.listOpen);
    EXPECT_EQ(lv.highlightedItem, lv.firstItem);
    key(lv, Key::kDown);
    EXPECT_EQ(lv.cursorItem, row(lv, 1));
    key(lv, Key::kEscape);
    EXPECT_EQ(uiState().modalPopup, nullptr);
    EXPECT_FALSE(lv.listOpen);
    EXPECT_EQ(lv.cursorItem, nullptr);
    EXPECT_EQ(row(lv, 1)->state, 0);
    // Hidden, it takes no keys.
    key(lv, Key::kDown);
    EXPECT_EQ(lv.cursorItem, nullptr);

    // Enter picks the cursor row and hides the list.
    ListView::Show(&lv);
    key(lv, Key::kDown);
    key(lv, Key::kDown);
    parent_.seen.clear();
    key(lv, Key::kEnter);
    EXPECT_EQ(parent_.count(Msg::kSelectItem), 1);
    EXPECT_FALSE(lv.listOpen);
}

TEST_F(ListViewInputTest, TypedTextsMoveTheCursorToTheNextMatch)
{
    ListView& lv = view(3);
    ListView::AddItem(&lv, "Second", 0);
    ListView::AddItem(&lv, "|c01Sea", 0);
    ListView::Redraw(&lv);
    SendMsg(&lv, &lv, Msg::kSetLvPos, reinterpret_cast<std::uintptr_t>("se"), true);
    EXPECT_EQ(lv.cursorItem->text, "Second");
    SendMsg(&lv, &lv, Msg::kSetLvPos, reinterpret_cast<std::uintptr_t>("se"), true);
    EXPECT_EQ(lv.cursorItem->text, "|c01Sea");
    EXPECT_EQ(lv.highlightedItem, lv.cursorItem);
}

} // namespace
} // namespace Tovra
