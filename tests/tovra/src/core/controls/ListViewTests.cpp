// The list view on the offscreen display: adding in sort order and in trees,
// cells of further columns, search, sort, the scroll bar and row drawing.
#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/controls/ScrollBar.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"

#include "ListViewFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Tovra {
namespace {

class ListViewTest : public Testing::ListViewFixture {
protected:
    // A view of 150 pixels' width with one further tag.
    ListView& view(Tag extra = {0, 0}, int h = 100)
    {
        ListView& lv = views_.emplace_back();
        ListView::Open(&lv, 0,
                       {{CTL_PARENT, &parent_}, {CTL_X, 10}, {CTL_Y, 10}, {CTL_WIDTH, 150}, {CTL_HEIGHT, h}, extra});
        return lv;
    }

    static std::vector<std::string> texts(const ListView& lv)
    {
        std::vector<std::string> out;
        for (const ListItem* r = lv.firstItem; r != nullptr; r = r->next)
            out.push_back(r->text);
        return out;
    }
};

TEST_F(ListViewTest, OpenSetsTheFirstColumnAndTheTitleStrip)
{
    ListView& lv = view();
    EXPECT_EQ(lv.kind, Kind::kListView);
    ASSERT_NE(lv.columnList, nullptr);
    EXPECT_EQ(lv.columnList->width, 146);
    // No titles: a 4-pixel strip takes 3 pixels off the client.
    EXPECT_EQ(lv.titleStripHeight, 4);
    EXPECT_EQ(lv.clientY, 5);
    EXPECT_EQ(lv.clientHeight, 93);
    EXPECT_NE(lv.flags & SysFlag::kTabStop, 0u);

    ListView& plain = view({LVT_SHOWTITLES, 0});
    EXPECT_EQ(plain.clientY, 2);
    EXPECT_EQ(plain.clientHeight, 96);
}

TEST_F(ListViewTest, TextsEmptyOrForMissingRowsAddNothing)
{
    ListView& lv = view();
    EXPECT_EQ(ListView::AddItem(&lv, "", 0), nullptr);
    EXPECT_EQ(ListView::AddItem(&lv, nullptr, 0), nullptr);
    EXPECT_EQ(ListView::AddItem(&lv, "nobody", 1), nullptr);
    EXPECT_EQ(lv.itemCount, 0);
    EXPECT_EQ(lv.firstItem, nullptr);

    const std::string s31(31, 'a'), s32(32, 'b');
    ListItem* a = ListView::AddItem(&lv, s31.c_str(), 0);
    ListItem* b = ListView::AddItem(&lv, s32.c_str(), 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->text, s31);
    EXPECT_EQ(b->text, s32);
    EXPECT_EQ(lv.itemCount, 2);
    EXPECT_EQ(lv.cursorItem, a);
}

TEST_F(ListViewTest, CellsOfFurtherColumnsJoinTheirRow)
{
    ListView& lv = view();
    ListItem* row = ListView::AddItem(&lv, "Disk 1", 0);
    ListItem* cell = ListView::AddItem(&lv, "Disk 1", 2, {{LVI_TEXT, "931 GB"}, {LVI_ALIGN, 2}});
    ASSERT_NE(cell, nullptr);
    // Column 1 was made empty on the way.
    ASSERT_NE(row->nextCell, nullptr);
    EXPECT_TRUE(row->nextCell->text.empty());
    EXPECT_EQ(row->nextCell->nextCell, cell);
    EXPECT_EQ(cell->previous, row);
    EXPECT_EQ(cell->align, 2);
    EXPECT_EQ(cell->text, "931 GB");
    EXPECT_EQ(lv.itemCount, 1);
    // A cell's control taller than the row raises the row and the total.
    Testing::Parent tall;
    tall.kind = Kind::kButton;
    tall.height = 30;
    ListView::AddItem(&lv, "disk 1", 1, {{LVI_CONTROL, &tall}, {LVI_TEXT, "x"}});
    EXPECT_EQ(row->height, 30);
    EXPECT_EQ(lv.totalHeight, 30);
    EXPECT_EQ(row->nextCell->controlKind, Kind::kButton);
    row->nextCell->control = nullptr;
}

TEST_F(ListViewTest, SortedAddsKeepGroupsApart)
{
    struct Case {
        std::uint32_t mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {LVT_SORTUP, {"apple", "Pear", "zebra", "Able", "cherry"}},
        {LVT_SORTDOWN, {"cherry", "Able", "zebra", "Pear", "apple"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ListView& lv = view({c.mode, 1});
        ListView::AddItem(&lv, "zebra", 0);
        ListView::AddItem(&lv, "cherry", 0, {{LVI_GROUP, 1}});
        ListView::AddItem(&lv, "apple", 0);
        ListView::AddItem(&lv, "Able", 0, {{LVI_GROUP, 1}});
        ListView::AddItem(&lv, "Pear", 0);
        EXPECT_EQ(texts(lv), c.expected);
        EXPECT_EQ(lv.lastItem->text, c.expected.back());
    }
}

TEST_F(ListViewTest, SortItemsOrdersWithinGroupsOnTextsWithoutCodes)
{
    struct Case {
        std::uint32_t mode;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {LVT_SORTUP, {"|c01Alpha", "beta", "gamma", "Beta", "beta", "delta"}},
        {LVT_SORTDOWN, {"gamma", "beta", "|c01Alpha", "delta", "Beta", "beta"}},
        {0, {"gamma", "|c01Alpha", "beta", "delta", "Beta", "beta"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ListView& lv = view();
        ListView::AddItem(&lv, "gamma", 0);
        ListView::AddItem(&lv, "|c01Alpha", 0);
        ListView::AddItem(&lv, "beta", 0);
        ListView::AddItem(&lv, "delta", 0, {{LVI_GROUP, 1}});
        ListView::AddItem(&lv, "Beta", 0, {{LVI_GROUP, 1}, {LVI_VALUE32, 1}});
        ListView::AddItem(&lv, "beta", 0, {{LVI_GROUP, 1}, {LVI_VALUE32, 2}});
        ListView::SortItems(&lv, c.mode);
        // Equal texts keep their order.
        EXPECT_EQ(texts(lv), c.expected);
        ListItem* second = lv.firstItem;
        while (second != nullptr && second->value32 != 2)
            second = second->next;
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->previous->value32, 1);
        EXPECT_EQ(lv.firstItem->previous, nullptr);
        EXPECT_EQ(lv.lastItem->next, nullptr);
        EXPECT_EQ(lv.lastItem->previous->next, lv.lastItem);
    }
}

TEST_F(ListViewTest, FindContinuesAfterTheLastRowFound)
{
    ListView& lv = view();
    ListView::AddItem(&lv, "|c01Abc one", 0);
    ListView::AddItem(&lv, "xyz", 0, {{LVI_GROUP, 2}});
    ListView::AddItem(&lv, "ABD", 0, {{LVI_GROUP, 2}});
    ListView::AddItem(&lv, "abc", 0, {{LVI_HIDDEN, 1}});

    ListItem* first = ListView::FindItem(&lv, "ab", 5, -1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text, "|c01Abc one");
    ListItem* second = ListView::FindItem(&lv, "ab", 5, -1, -1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text, "ABD");
    // Hidden rows are not skipped.
    ListItem* third = ListView::FindItem(&lv, "ab", 5, -1, -1);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->text, "abc");
    EXPECT_EQ(ListView::FindItem(&lv, "ab", 5, -1, -1), nullptr);
    EXPECT_EQ(lv.searchFound, nullptr);

    struct Case {
        const char* text;
        std::uint8_t flags;
        int length;
        int group;
        const char* found; // nullptr: none
    };
    const Case cases[] = {
        {"ab", 1, -1, -1, "ABD"},       // codes kept: "|c01Abc" does not start with ab
        {"ab", 1, -1, 0, "abc"},        // group 0 only
        {"abc", 0, -1, -1, "abc"},      // whole texts
        {"abx", 0, 2, 2, "ABD"},        // first two characters, group 2
        {"XYZ", 4, -1, 2, "xyz"},       // case-insensitive
        {"abc one", 0, -1, -1, nullptr} // the format code stays without bit 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        lv.searchFound = nullptr;
        ListItem* r = ListView::FindItem(&lv, c.text, c.flags, c.length, c.group);
        EXPECT_EQ(r != nullptr ? r->text : std::string("(none)"), c.found != nullptr ? c.found : "(none)");
    }
}

TEST_F(ListViewTest, TreeRowsGoUnderTheirParentInOrder)
{
    ListView& lv = view({LVT_KIND, LVK_TREE});
    ListItem* root = ListView::AddItem(&lv, "C:", 0, {{LVI_EXPANDED, 1}});
    ListItem* other = ListView::AddItem(&lv, "D:", 0);
    ListItem* windows = ListView::AddItem(&lv, "Windows", 0, {{LVI_PARENT, root}});
    ListItem* apps = ListView::AddItem(&lv, "Apps", 0, {{LVI_PARENTTEXT, "c:"}});
    ListItem* sys = ListView::AddItem(&lv, "System32", 0, {{LVI_PARENT, windows}});
    ListView::AddItem(&lv, "Users", 0, {{LVI_PARENT, root}, {LVI_UNCOUNTED, 1}});
    ListItem* hidden = ListView::AddItem(&lv, "Games", 0, {{LVI_PARENT, other}});

    EXPECT_EQ(texts(lv), (std::vector<std::string>{"C:", "Apps", "Users", "Windows", "System32", "D:", "Games"}));
    EXPECT_EQ(apps->parentRow, root);
    EXPECT_EQ(sys->level, 2u);
    // Under a level-0 row the flag stays as its tag set it; deeper it is set.
    EXPECT_EQ(root->hasChildren, 0);
    EXPECT_EQ(windows->hasChildren, 1);
    EXPECT_EQ(root->childCount, 2);
    EXPECT_EQ(root->descendantCount, 3);
    EXPECT_EQ(windows->descendantCount, 1);
    // Shown: under an expanded, shown parent only.
    EXPECT_TRUE(ListView::IsShown(&lv, windows));
    EXPECT_FALSE(ListView::IsShown(&lv, sys));
    EXPECT_FALSE(ListView::IsShown(&lv, hidden));
    // Tree rows are as wide as their indents, text and margin.
    EXPECT_EQ(other->treeWidth - 12, ListView::AddItem(&lv, "D:", 0, {{LVI_PARENT, root}})->treeWidth - 24);
    EXPECT_EQ(lv.itemCount, 8);
}

TEST_F(ListViewTest, TheScrollBarComesWithRowsTallerThanTheView)
{
    ListView& lv = view({LVT_SHOWTITLES, 0}, 60);
    const int rows = 20;
    for (int i = 0; i < rows; ++i)
        ListView::AddItem(&lv, ("row " + std::to_string(100 + i)).c_str(), 0);
    ListView::Redraw(&lv);
    ASSERT_TRUE(lv.vbarShown);
    EXPECT_EQ(lv.clientWidth, 150 - 4 - 13);
    const int rowHeight = lv.firstItem->height;
    EXPECT_EQ(lv.totalHeight, rows * rowHeight);
    EXPECT_EQ(lv.vbar->maximum, lv.totalHeight - lv.clientHeight);

    // The bar's value is the scroll offset, kept within the rows.
    SendMsg(lv.vbar.get(), &lv, Msg::kSetValue, 3 * rowHeight, true);
    EXPECT_EQ(lv.scrollOffset, 3 * rowHeight);
    SendMsg(lv.vbar.get(), &lv, Msg::kSetValue, 10000, true);
    EXPECT_EQ(lv.scrollOffset, lv.totalHeight - lv.clientHeight);

    ListView::FreeItems(&lv);
    EXPECT_FALSE(lv.vbarShown);
    EXPECT_EQ(lv.clientWidth, 146);
    EXPECT_EQ(lv.scrollOffset, 0);
    EXPECT_EQ(lv.itemCount, 0);
    ListView::AddItem(&lv, "alone", 0);
    ListView::Redraw(&lv);
    EXPECT_FALSE(lv.vbarShown);
}

TEST_F(ListViewTest, RowsAreDrawnByTheirState)
{
    ListView& lv = view({LVT_SHOWTITLES, 0});
    ListItem* plain = ListView::AddItem(&lv, "plain", 0);
    ListItem* marked = ListView::AddItem(&lv, "marked", 0, {{LVI_STATE, 2}});
    ListView::Redraw(&lv);
    const int left = lv.x + lv.clientX + lv.clientWidth - 2;
    const int top = lv.y + lv.clientY;
    // The cursor row is under the highlight bar.
    EXPECT_EQ(lv.highlightedItem, plain);
    EXPECT_EQ(*screenPixel(left, top + 1), lv.highlightColours[0]);
    EXPECT_EQ(*screenPixel(left, top + plain->height + 1), lv.highlightColours[1]);
    // Hidden marks draw as unmarked.
    lv.hideMarks = 1;
    lv.rerender = 1;
    ListView::Redraw(&lv);
    EXPECT_EQ(*screenPixel(left, top + plain->height + 1), lv.fillColour);
    EXPECT_EQ(marked->state, 2);
    ListView::ClearHighlight(&lv);
    EXPECT_EQ(*screenPixel(left, top + 1), lv.fillColour);
    EXPECT_EQ(plain->state, 0);
}

// Pixels of a band of the screen that are not the colour.
int pixelsOtherThan(int left, int top, int width, int height, std::uint8_t colour)
{
    int n = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            n += *screenPixel(x, y) != colour ? 1 : 0;
    return n;
}

// Filled after it opened (as the pickers fill theirs), the list draws every
// row once its first row is marked and selected, those that cannot be
// chosen too.
TEST_F(ListViewTest, RowsAddedAfterOpeningAreAllDrawnWhenOneIsSelected)
{
    ListView& lv = view({LVT_SHOWTITLES, 0});
    ListItem* first = ListView::AddItem(&lv, "first", 0);
    ListItem* grey = ListView::AddItem(&lv, "grey", 0, {{LVI_NOSELECT, 1}});
    ListItem* last = ListView::AddItem(&lv, "last", 0);
    ListView::ToggleMark(&lv, first);
    ListView::SelectItem(&lv, first, true);
    const int left = lv.x + lv.clientX, top = lv.y + lv.clientY;
    EXPECT_GT(pixelsOtherThan(left, top + first->height, lv.clientWidth, grey->height, lv.fillColour), 0) << "grey row";
    EXPECT_GT(pixelsOtherThan(left, top + first->height + grey->height, lv.clientWidth, last->height, lv.fillColour), 0)
        << "last row";
    EXPECT_EQ(lv.visibleNodes[0].item, first);
    EXPECT_EQ(lv.visibleNodes[2].item, last);
    EXPECT_EQ(lv.visibleNodes[3].item, nullptr);
}

// Many rows: blocks that fit the row image, and the rows at the end drawn
// once the view scrolls there.
TEST_F(ListViewTest, ALongListIsCutIntoBlocksAndScrollsToItsEnd)
{
    ListView& lv = view({LVT_SHOWTITLES, 0});
    ListItem* last = nullptr;
    for (int i = 0; i < 120; ++i)
        last = ListView::AddItem(&lv, ("row " + std::to_string(1000 + i)).c_str(), 0);
    ListView::Redraw(&lv);
    ASSERT_GT(lv.blocks.size(), 2u);
    for (std::size_t i = 1; i < lv.blocks.size(); ++i)
        EXPECT_EQ(lv.blocks[i].start, lv.blocks[i - 1].end);
    ListView::SelectItem(&lv, last, true);
    EXPECT_EQ(lv.scrollOffset, lv.totalHeight - lv.clientHeight);
    ASSERT_GE(lv.currentBlock, int(lv.blocks.size()) - 2);
    EXPECT_LE(lv.blocks[std::size_t(lv.currentBlock)].start, lv.scrollOffset);
    EXPECT_GE(lv.blocks[std::size_t(lv.currentBlock)].end, lv.scrollOffset);
    const int bottom = lv.y + lv.clientY + lv.clientHeight;
    EXPECT_GT(pixelsOtherThan(lv.x + lv.clientX, bottom - 2 * last->height, lv.clientWidth, last->height,
                              lv.fillColour),
              0)
        << "the row above the last";
}

// A title of two lines makes the strip two lines high and draws both.
TEST_F(ListViewTest, TwoLineColumnTitlesDrawBothLines)
{
    static const std::int32_t kTitles[] = {std::int32_t(DLG_PARTITION_TXT_NEWLINE_PART), 0};
    ListView& lv = view({LVT_COLTITLES, kTitles});
    const int line = builtinGlyphSet().height;
    EXPECT_GE(lv.titleStripHeight, 2 * line + 4);
    const int left = lv.x + 2, top = lv.y + 2;
    // Inside the column, away from its divider.
    EXPECT_GT(pixelsOtherThan(left + 4, top + 2 + line, lv.clientWidth - 12, line, lv.highlightColours[3]), 0)
        << "the second line";
}

TEST_F(ListViewTest, PathListsKeepTheNameAfterTheLastBackslash)
{
    ListView& lv = view({LVT_PATHLIST, 1});
    EXPECT_EQ(ListView::AddItem(&lv, "C:\\images\\cap.TOV", 0)->text, "cap.TOV");
    EXPECT_EQ(ListView::AddItem(&lv, "plain", 0)->text, "plain");
}

} // namespace
} // namespace Tovra
