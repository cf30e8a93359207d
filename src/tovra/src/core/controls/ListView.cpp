/*
 * Keeps, draws and steers a scrolling list of rows, either flat with columns or as a tree. Rows
 * are linked in display order, and AddItem puts each new one in its place. Redraw adds up the
 * heights, settles the scroll bar and copies the wanted part of a prepared row image to the
 * screen, over which the highlight and the row controls are drawn. Keys and clicks arrive in
 * OnMessage and end in SelectItem, ToggleMark or scrollTo, which report to the parent. Changes to
 * the rows set rerender, so that the next drawing renews the image. Open comes first, and a
 * floating list also needs Show before it draws.
 */
#include "tovra/src/core/controls/ListView.h"

#include "Core/Trace.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/ScrollBar.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Tovra {
namespace {

// Case-insensitive comparison of at most n characters (n < 0: whole texts).
int compareNoCase(const char* a, const char* b, long n = -1)
{
    // With n at 0 the loop does not run and the texts count as equal. The cast to unsigned char is
    // needed because tolower must not be given a negative value.
    for (long i = 0; n < 0 || i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

std::string stripped(const std::string& text)
{
    std::string out;
    StripFormatCodes(text.c_str(), out);
    return out;
}

int textWidth(System* sys, const char* text)
{
    // TextExtent returns both sizes in one number, the width in the upper 16 bits and the height
    // in the lower 16.
    return int(TextExtent(sys, text, nullptr, 0, 0, false) >> 16);
}

int textHeight(System* sys, const char* text)
{
    return int(TextExtent(sys, text, nullptr, 0, 0, false) & 0xFFFF);
}

// The values here are what a row gets when the caller leaves a tag out, so they also serve as the
// defaults of AddItem.
struct ItemTags {
    const char* text = nullptr;
    int align = 0;
    std::int64_t value16 = 0;
    std::int32_t group = 0;
    std::uint64_t symbol = 0;
    std::uint8_t user7 = 1;
    System* control = nullptr;
    std::uint8_t user9 = 1;
    std::int64_t value32 = 0;
    bool redraw = false;
    bool noSelect = false;
    bool separator = false;
    bool hidden = false;
    std::uint32_t level = 0;
    std::uint8_t hasChildren = 0;
    const char* parentText = nullptr;
    ListItem* parentRow = nullptr;
    std::uint8_t expanded = 0;
    void* userPointer = nullptr;
    std::uint8_t state = 0;
    bool uncounted = false;
    std::uint8_t colour = 0;
    std::uint8_t highlightColour = 8;
};

// Unknown tags are skipped, and of a repeated tag the last one counts. Numbers are cut to the size
// given here and keep their sign where the type has one: a group of 65535 arrives as -1.
ItemTags readItemTags(TagList tags)
{
    ItemTags r;
    for (const Tag& t : tags) {
        switch (t.tag) {
        case LVI_TEXT:
            r.text = t.pointer<const char>();
            break;
        case LVI_ALIGN:
            r.align = int(t.value);
            break;
        case LVI_VALUE16:
            r.value16 = std::int16_t(t.value);
            break;
        case LVI_GROUP:
            r.group = std::int16_t(t.value);
            break;
        case LVI_SYMBOL:
            r.symbol = std::uint32_t(t.value);
            break;
        case LVI_USER7:
            r.user7 = std::uint8_t(t.value);
            break;
        case LVI_CONTROL:
            r.control = t.pointer<System>();
            break;
        case LVI_USER9:
            r.user9 = std::uint8_t(t.value);
            break;
        case LVI_VALUE32:
            r.value32 = std::int32_t(t.value);
            break;
        case LVI_REDRAW:
            r.redraw = t.value != 0;
            break;
        case LVI_NOSELECT:
            r.noSelect = t.value != 0;
            break;
        case LVI_SEPARATOR:
            r.separator = t.value != 0;
            break;
        case LVI_HIDDEN:
            r.hidden = t.value != 0;
            break;
        case LVI_LEVEL:
            r.level = std::uint32_t(t.value);
            break;
        case LVI_HASCHILDREN:
            r.hasChildren = std::uint8_t(t.value);
            break;
        case LVI_PARENTTEXT:
            r.parentText = t.pointer<const char>();
            break;
        case LVI_PARENT:
            r.parentRow = t.pointer<ListItem>();
            break;
        case LVI_EXPANDED:
            r.expanded = std::uint8_t(t.value);
            break;
        case LVI_USERPTR:
            r.userPointer = t.pointer<void>();
            break;
        case LVI_STATE:
            r.state = std::uint8_t(t.value);
            break;
        case LVI_UNCOUNTED:
            r.uncounted = t.value != 0;
            break;
        case LVI_COLOUR:
            r.colour = std::uint8_t(t.value);
            break;
        case LVI_HICOLOUR:
            r.highlightColour = std::uint8_t(t.value);
            break;
        default:
            break;
        }
    }
    return r;
}

// Frees a row together with the cells chained to it. The caller unlinks the row or drops the whole
// list, and closes the embedded controls, which are not deleted here.
void freeRow(ListItem* row)
{
    for (ListItem* cell = row->nextCell; cell != nullptr;) {
        ListItem* n = cell->nextCell;
        delete cell;
        cell = n;
    }
    delete row;
}

} // namespace

ListView::ListView()
{
    width = 100;
    height = 100;
    clientX = -1;
    clientY = -1;
    std::fill(std::begin(indents), std::end(indents), defaultIndent);
}

ListView::~ListView()
{
    // The image and the saved background go through FreeTvMap. Close sets columnList to null and
    // empties the row list, so after a proper Close both loops below find nothing.
    freeRowImage();
    if (backMap != nullptr)
        FreeTvMap(this, backMap);
    // Rows left by a caller that never closed the view.
    for (ListItem* row = firstItem; row != nullptr;) {
        ListItem* n = row->next;
        freeRow(row);
        row = n;
    }
    for (ListColumn* c = columnList; c != nullptr;) {
        ListColumn* n = c->next;
        delete c;
        c = n;
    }
}

// Tells whether a row takes up room in the list. In a tree the lowest bit of shown must be set as
// well, which AddItem and UpdateChildVisibility keep up to date. Scrolling plays no part in it.
bool ListView::IsShown(const ListView* lv, const ListItem* item)
{
    if (item == nullptr || (item->flags & ItemFlag::kHidden) != 0)
        return false;
    return lv->listKind != LVK_TREE || (item->shown & 1) != 0;
}

// Sets up an empty list with one column. The row and column pointers are overwritten without
// freeing anything, so an opened list must be closed before it is opened again.
bool ListView::Open(ListView* lv, int list, TagList tags)
{
    Core::TraceScope scope("ListView::Open");
    lv->flags |= SysFlag::kDrawn;
    lv->firstItem = lv->lastItem = lv->cursorItem = nullptr;
    lv->columnList = new ListColumn;
    setFrameColours(*lv, 6, 4);
    lv->fillColour = widgetColour(5, 8);
    lv->textColour = widgetColour(6, 1);
    lv->highlightColours[0] = 11;
    lv->highlightColours[1] = 10;
    lv->highlightColours[2] = 3;
    lv->highlightColours[3] = widgetColour(5, 8);
    lv->kind = Kind::kListView;

    bool noShow = false;
    bool firstWidth = false;
    if (list == 0) {
        for (const Tag& t : tags) {
            if (readCommonTag(*lv, t, noShow))
                continue;
            switch (t.tag) {
            case LVT_FLOATING:
                lv->floating = t.value != 0;
                break;
            case LVT_SHOWTITLES:
                lv->showTitles = t.value != 0;
                break;
            case LVT_SORTUP:
                if (t.value != 0)
                    lv->sortMode = LVT_SORTUP;
                break;
            case LVT_SORTDOWN:
                if (t.value != 0)
                    lv->sortMode = LVT_SORTDOWN;
                break;
            case LVT_RESERVED134:
                lv->reserved134 = std::uint8_t(t.value);
                break;
            case LVT_COLTITLES:
            case LVT_COLWIDTHS: {
                // A zero-ended array of message ids or widths, column 1 on.
                const auto* values = t.pointer<const std::int32_t>();
                // Both tags walk the columns from the first one and add those that are still
                // missing, so titles and widths pair up in either order. Widths of 50, 80, 0 give
                // two columns; the 0 ends the array and therefore cannot be a width.
                ListColumn* c = lv->columnList;
                for (int i = 0; values != nullptr && values[i] != 0; ++i) {
                    if (i > 0) {
                        if (c->next == nullptr)
                            c->next = new ListColumn;
                        c = c->next;
                    }
                    if (t.tag == LVT_COLTITLES) {
                        c->title = getMessageText(std::uint32_t(values[i]));
                        c->hasTitle = true;
                    } else {
                        c->width = std::int16_t(values[i]);
                        firstWidth = true;
                    }
                }
                break;
            }
            case LVT_MULTISELECT:
                lv->multiSelect = t.value != 0;
                break;
            case LVT_READONLY:
                lv->readOnly = t.value != 0;
                break;
            case LVT_SCROLLONLY:
                lv->scrollOnly = t.value != 0;
                break;
            case LVT_CLICKMARK:
                lv->clickMarks = t.value != 0;
                break;
            case LVT_KIND:
                // Any value other than LVK_TREE makes a flat list.
                lv->listKind = std::uint8_t(t.value == LVK_TREE ? LVK_TREE : LVK_LIST);
                break;
            case LVT_HIDEMARKS:
                lv->hideMarks = t.value != 0;
                break;
            case LVT_INDENT:
                lv->defaultIndent = std::int16_t(t.value);
                break;
            case LVT_MARKCURSOR:
                lv->markFollowsCursor = 1;
                break;
            case LVT_PATHLIST:
                lv->pathList = t.value != 0;
                break;
            default:
                break;
            }
        }
    }
    // The constructor filled the table with the first default; this brings in a value from
    // LVT_INDENT.
    std::fill(std::begin(lv->indents), std::end(lv->indents), lv->defaultIndent);
    if (!lv->floating)
        lv->flags |= SysFlag::kTabStop;
    placeInParent(*lv);
    defaultClient(*lv, 2);
    // Without given widths the first column takes the whole client width, known only after
    // placement.
    if (!firstWidth)
        lv->columnList->width = std::int16_t(lv->clientWidth);

    if (lv->showTitles) {
        // The strip fits the tallest title, and the rows start below it. A title of height 12
        // gives a strip of 16, so the client area moves down by 15 and loses 15 in height.
        // drawHeader counts on this same shift.
        int strip = 4;
        for (const ListColumn* c = lv->columnList; c != nullptr; c = c->next)
            if (c->hasTitle)
                strip = std::max(strip, textHeight(lv, c->title.c_str()) + 4);
        lv->titleStripHeight = std::uint8_t(strip);
        lv->clientY += strip - 1;
        lv->clientHeight -= strip - 1;
    }

    if (!AttachSystem(lv))
        raiseInternalError(52010, "Listview:ColumnInfo");
    if (lv->id == 0)
        lv->id = std::int16_t(NextUniqueId());
    lv->vbar = std::make_unique<ScrollBar>();
    lv->reblit = lv->rerender = 1;
    lv->state = 1;
    // The list stays closed here, so Redraw and most messages do nothing until Show sets listOpen.
    // Rows can be added meanwhile.
    if (noShow || lv->floating)
        return true;
    lv->look = 1;
    lv->listOpen = 1;
    Paint(lv);
    initialFocus(*lv, true);
    return true;
}

// The width that a tree row needs in the image: the indents of its own and all higher levels, a
// control if there is one, the text and 6 spare pixels. Level 2 with indents of 10 and a text of
// 40 gives 30 + 40 + 6 = 76.
int ListView::treeRowWidth(const ListItem& item, int text) const
{
    int w = 0;
    for (std::uint32_t l = 0; l <= item.level && l < 128; ++l)
        w += indents[l];
    if (item.control != nullptr)
        w += item.control->width + 2;
    return w + text + 6;
}

// For column 0 this adds a row. For a higher column of a flat list the text is the key that finds
// an existing row, and LVI_TEXT gives the text of the cell; without that tag the cell repeats the
// key. Null comes back for an empty text or a key that no row has. In a tree the column is
// ignored.
ListItem* ListView::AddItem(ListView* lv, const char* text, int column, TagList tags)
{
    Core::TraceScope scope("ListView::AddItem");
    if (text == nullptr || *text == 0)
        return nullptr;
    const ItemTags t = readItemTags(tags);
    // A separator is a row of its own, whatever column was asked for.
    if (t.separator)
        column = 0;
    ListItem* parentRow = t.parentRow;
    if (t.parentText != nullptr) {
        const std::string savedText = lv->searchText;
        ListItem* const savedFound = lv->searchFound;
        // An empty searchFound makes FindItem start at the first row instead of behind an earlier
        // hit. The lookup compares whole texts without format codes, in any group.
        lv->searchFound = nullptr;
        parentRow = FindItem(lv, t.parentText, 6, -1, -1);
        lv->searchText = savedText;
        lv->searchFound = savedFound;
    }
    const bool tree = lv->listKind == LVK_TREE;

    ListItem* item = nullptr;
    ListItem* row = nullptr;
    if (!tree && column > 0) {
        for (row = lv->firstItem; row != nullptr; row = row->next)
            if (compareNoCase(row->text.c_str(), text) == 0)
                break;
        if (row == nullptr)
            return nullptr;
        ListItem* cell = row;
        // Walks to the wanted cell and fills gaps on the way. Asking for column 2 of a row with no
        // further cells creates two; the first stays empty with height 0 and the second is filled
        // below.
        for (int c = 0; c < column; ++c) {
            if (cell->nextCell == nullptr) {
                auto* fresh = new ListItem;
                fresh->previous = row;
                fresh->height = 0;
                cell->nextCell = fresh;
            }
            cell = cell->nextCell;
        }
        item = cell;
    } else {
        item = new ListItem;
        row = item;
        if (tree && parentRow != nullptr) {
            item->level = parentRow->level + 1;
            // A parent on level 0 is not switched here and keeps what its own LVI_HASCHILDREN tag
            // gave it.
            if (parentRow->level >= 1)
                parentRow->hasChildren = 1;
            ListItem* after = parentRow;
            // The rows of a subtree follow their parent directly, each on a deeper level. The walk
            // stops before the first direct child that sorts after the new text and passes over
            // grandchildren. If P has A, with a1 below it, and C, then a new B goes behind a1.
            // Breaking this order would break each loop that ends a subtree by its level.
            for (ListItem* r = parentRow->next; r != nullptr && r->level >= item->level; r = r->next) {
                if (r->parentRow == parentRow && compareNoCase(r->text.c_str(), text) > 0)
                    break;
                after = r;
            }
            item->previous = after;
            item->next = after->next;
            (after->next != nullptr ? after->next->previous : lv->lastItem) = item;
            after->next = item;
        } else {
            ListItem* before = nullptr;
            // The new row goes before the first one that sorts after it, by group first and then
            // by text, both in the same direction. Rows that compare equal are passed, so they
            // keep the order in which they came. Without a sort mode the row goes to the end.
            if (!tree && lv->sortMode != 0) {
                const bool up = lv->sortMode == LVT_SORTUP;
                for (ListItem* r = lv->firstItem; r != nullptr; r = r->next) {
                    const int c = compareNoCase(r->text.c_str(), text);
                    if (up ? (r->group > t.group || (r->group == t.group && c > 0))
                           : (r->group < t.group || (r->group == t.group && c < 0))) {
                        before = r;
                        break;
                    }
                }
            }
            if (before != nullptr) {
                item->next = before;
                item->previous = before->previous;
                (before->previous != nullptr ? before->previous->next : lv->firstItem) = item;
                before->previous = item;
            } else {
                item->previous = lv->lastItem;
                (lv->lastItem != nullptr ? lv->lastItem->next : lv->firstItem) = item;
                lv->lastItem = item;
            }
        }
    }

    // The fields.
    std::string stored = t.text != nullptr ? t.text : text;
    if (lv->pathList) {
        // A path list stores only the part behind the last backslash: "a\b.txt" becomes "b.txt". A
        // text without one is kept whole.
        const std::size_t slash = stored.rfind('\\');
        if (slash != std::string::npos)
            stored.erase(0, slash + 1);
    }
    item->text = stored;
    item->value16 = t.value16;
    item->group = t.group;
    item->symbol = t.symbol;
    item->user7 = t.user7;
    item->value32 = t.value32;
    item->userPointer = t.userPointer;
    item->state = t.state;
    item->textColour = t.colour;
    item->highlightTextColour = t.highlightColour;
    if (t.control != nullptr) {
        item->control = t.control;
        item->user9 = t.user9;
        item->controlKind = t.control->kind;
    }
    // Level, parent and flags belong to the row. For a further cell these tags have no effect.
    if (item == row) {
        if (!tree || parentRow == nullptr)
            item->level = tree ? 0 : t.level;
        item->hasChildren = item->hasChildren != 0 ? item->hasChildren : t.hasChildren;
        item->expanded = t.expanded;
        item->parentRow = parentRow;
        if (t.hidden)
            item->flags |= ItemFlag::kHidden;
        if (t.noSelect)
            item->flags |= ItemFlag::kNoSelect;
        if (t.separator)
            item->flags |= ItemFlag::kSeparator | ItemFlag::kNoSelect;
    }
    // The height is that of the tallest part: control, text plus 1, or 8 for a symbol. A separator
    // with a symbol gets 6 more and at least 13, so a text height of 10 leads to 11 and then 17.
    int h = item->control != nullptr ? item->control->height : 0;
    if (!item->text.empty()) {
        h = std::max(h, textHeight(lv, item->text.c_str()) + 1);
        if (t.align >= 1 && t.align <= 3)
            item->align = std::uint8_t(t.align);
    }
    if (item->symbol != 0)
        h = std::max(h, 8);
    if ((item->flags & ItemFlag::kSeparator) != 0 && item->symbol != 0)
        h = std::max(h + 6, 13);
    if (tree)
        item->treeWidth = std::int16_t(lv->treeRowWidth(*item, textWidth(lv, item->text.c_str())));

    if (item != row) {
        item->height = std::int16_t(h);
        // The row is as tall as its tallest cell. If the row had 11 and the cell needs 19, the row
        // and, when it is shown, the total both grow by 8.
        if (h > row->height) {
            if (IsShown(lv, row))
                lv->totalHeight = std::int16_t(lv->totalHeight + h - row->height);
            row->height = std::int16_t(h);
        }
    } else {
        item->height = std::int16_t(h);
        if (parentRow != nullptr && !t.uncounted) {
            ++parentRow->childCount;
            // childCount covers direct children only, while descendantCount is raised in each row
            // up to the root. An uncounted row is left out of both.
            for (ListItem* p = parentRow; p != nullptr; p = p->parentRow)
                ++p->descendantCount;
        }
        // The parent's own bit already says whether all rows above it are open, so one step up is
        // enough to decide.
        if (tree)
            item->shown = (parentRow == nullptr || ((parentRow->shown & 1) && parentRow->expanded)) ? 1 : 0;
        if (IsShown(lv, item))
            lv->totalHeight = std::int16_t(lv->totalHeight + h);
        ++lv->itemCount;
        // The first row that can be chosen becomes the starting point for the keys.
        if (lv->cursorItem == nullptr && IsShown(lv, item) && (item->flags & ItemFlag::kNoSelect) == 0)
            lv->cursorItem = item;
    }
    lv->rerender = 1;
    // Without LVI_REDRAW nothing is drawn yet. A caller that adds many rows can leave the tag out
    // and call Redraw once at the end.
    if (t.redraw)
        Redraw(lv);
    return item;
}

ListItem* ListView::AddItemMsg(ListView* lv, std::uint32_t messageId, int column, TagList tags)
{
    // The text is looked up first, and an empty one adds no row, as in AddItem.
    const std::string text = getMessageText(messageId);
    return AddItem(lv, text.c_str(), column, tags);
}

// Asked again with the same arguments, the search goes on behind the last hit, so repeated calls
// step through the matches. After the last one it returns null, and the next call starts at the
// top. Flag 1 compares only as many characters as the text has, flag 4 ignores format codes in the
// rows, a length of 0 or more sets the number of characters, and group -1 means any group.
ListItem* ListView::FindItem(ListView* lv, const char* text, std::uint8_t flags, int length, std::int32_t group)
{
    if (text == nullptr)
        return nullptr;
    const bool same = lv->searchFound != nullptr && lv->searchText == text && lv->searchFlags == flags &&
                      lv->searchLength == length && lv->searchGroup == group;
    ListItem* from = same ? lv->searchFound->next : lv->firstItem;
    lv->searchText = text;
    lv->searchFlags = flags;
    lv->searchLength = std::int8_t(length);
    lv->searchGroup = group;
    long n = -1;
    if ((flags & 1) != 0)
        n = long(std::strlen(text));
    else if (length >= 0)
        n = length;
    for (ListItem* r = from; r != nullptr; r = r->next) {
        if (group != -1 && r->group != group)
            continue;
        const std::string candidate = (flags & 4) != 0 ? stripped(r->text) : r->text;
        if (compareNoCase(candidate.c_str(), text, n) == 0) {
            lv->searchFound = r;
            return r;
        }
    }
    lv->searchFound = nullptr;
    return nullptr;
}

// Sorts by swapping neighbours of the same group whose texts are out of order, ignoring case and
// format codes. The rows are relinked and not copied, so pointers to them stay valid. Highlight
// and selection are dropped in any case, even when the mode is neither of the two sort modes and
// nothing is sorted.
void ListView::SortItems(ListView* lv, std::uint32_t mode)
{
    Core::TraceScope scope("ListView::SortItems");
    if (lv->highlightedItem != nullptr)
        lv->highlightedItem->state &= ~1u;
    lv->highlightedItem = nullptr;
    lv->selectedItem = nullptr;
    if (mode != LVT_SORTUP && mode != LVT_SORTDOWN)
        return;
    for (ListItem* a = lv->firstItem; a != nullptr && a->next != nullptr;) {
        ListItem* b = a->next;
        const int c = compareNoCase(stripped(a->text).c_str(), stripped(b->text).c_str());
        // Equal texts are not swapped; swapping them would keep the loop going for ever. Rows of
        // different groups stay in the order they have.
        const bool swap = a->group == b->group && (mode == LVT_SORTUP ? c > 0 : c < 0);
        if (!swap) {
            a = b;
            continue;
        }
        // b goes before a.
        b->previous = a->previous;
        (a->previous != nullptr ? a->previous->next : lv->firstItem) = b;
        a->next = b->next;
        (b->next != nullptr ? b->next->previous : lv->lastItem) = a;
        b->next = a;
        a->previous = b;
        lv->reblit = lv->rerender = 1;
        // The moved row may belong still further up, so the walk starts again at the first row.
        a = lv->firstItem;
    }
}

// Opens, adjusts or closes the scroll bar to suit totalHeight, which must be up to date, and keeps
// the scroll offset in range. With a total of 300 and a view of 100 the range is 0 to 200, and an
// offset of 250 becomes 200.
void ListView::updateScrollBar()
{
    const int view = viewHeight();
    if (totalHeight > view) {
        if (!vbarShown) {
            // The client area narrows before the bar opens, because the bar is placed at its right
            // edge and the rows drawn afterwards must leave room for it.
            clientWidth = width - 4 - vbarWidth;
            ScrollBar::Open(vbar.get(), 0,
                            {{CTL_WIDTH, 12},
                             {CTL_HEIGHT, height - 4},
                             {CTL_X, clientWidth + 1},
                             {CTL_Y, 0},
                             {SLD_MIN, 0},
                             {SLD_MAX, totalHeight - view},
                             {SLD_PAGE, height},
                             {SCB_STEP, listKind == LVK_TREE ? 19 : 13},
                             {SLD_VALUE, 0},
                             {SLD_VERTICAL, 1},
                             {CTL_PARENT, this},
                             {CTL_OWNER, this},
                             {CTL_PARENTHOVER, 1},
                             {CTL_TABSTOP, 0}});
            vbarShown = 1;
            DrawLine(this, clientWidth, 0, clientWidth, clientHeight - 1, outlineColour);
        } else if (vbar->maximum != totalHeight - view) {
            vbar->maximum = totalHeight - view;
            ScrollBar::Paint(vbar.get());
        }
        scrollOffset = std::clamp(scrollOffset, 0, totalHeight - view);
    } else {
        if (vbarShown) {
            ScrollBar::Close(vbar.get());
            vbarShown = 0;
        }
        clientWidth = width - 4;
        // All rows fit, so there is nothing to scroll. The header is drawn again since the client
        // area may have become wider.
        scrollOffset = 0;
        if (showTitles)
            drawHeader();
    }
}

// Brings the screen in line with the rows: heights first, then the scroll bar, then the rows,
// because each step uses what the one before has settled. While the list is closed it returns
// early and leaves rerender set, so the change is still picked up later.
void ListView::Redraw(ListView* lv)
{
    Core::TraceScope scope("ListView::Redraw");
    if (!lv->listOpen || lv->state == 0)
        return;
    HideMouse(lv);
    // The sum is taken afresh because opening or closing a tree row changes what is shown without
    // touching totalHeight.
    int total = 0;
    for (ListItem* r = lv->firstItem; r != nullptr; r = r->next)
        if (IsShown(lv, r))
            total += r->height;
    lv->totalHeight = std::int16_t(total);
    lv->updateScrollBar();
    lv->drawRows();
    // Cleared before the calls of SelectItem below, since redrawRow starts another Redraw as long
    // as rerender is set.
    lv->reblit = lv->rerender = 0;
    ShowMouse();
    // Without a cursor the first row that can be chosen at or below the top of the view gets it.
    // SelectItem is called without scrolling, so the view stays where it is.
    if (lv->cursorItem == nullptr) {
        int y = 0;
        for (ListItem* r = lv->firstItem; r != nullptr; r = r->next) {
            if (!IsShown(lv, r))
                continue;
            if (y >= lv->scrollOffset && IsSelectable(lv, r)) {
                lv->cursorItem = r;
                if (!lv->scrollOnly)
                    SelectItem(lv, r, false);
                break;
            }
            y += r->height;
        }
    } else if (lv->highlightedItem == nullptr) {
        SelectItem(lv, lv->cursorItem, false);
    }
    UpdateScreen();
}

// The width that the image needs: the widest shown row in a tree, the sum of the columns in a flat
// list. drawRows widens it to at least the client width.
int ListView::contentWidth() const
{
    int w = 0;
    if (listKind == LVK_TREE) {
        for (const ListItem* r = firstItem; r != nullptr; r = r->next)
            if (IsShown(this, r))
                w = std::max<int>(w, r->treeWidth);
        return w;
    }
    for (const ListColumn* c = columnList; c != nullptr; c = c->next)
        w += c->width;
    return w;
}

// The blocks and visibleNodes describe this image and point to rows, so they go with it. An empty
// first node marks the end of the table.
void ListView::freeRowImage()
{
    if (rowImage != nullptr)
        FreeTvMap(this, rowImage);
    rowImage = nullptr;
    blocks.clear();
    currentBlock = -1;
    visibleNodes[0] = VisibleNode{};
}

// Cuts the shown rows into blocks and draws the block that holds the
// scroll offset into the row image.
void ListView::renderBlock()
{
    // The image is limited in height, so a long list is cut into blocks that overlap. Take rows of
    // 10, a view of 50 and an image of 108. Block 0 holds ten rows; the sixth is the first to pass
    // the view, so the block serves offsets 0 to 50, and block 1 starts at that row with offset
    // 50. Scrolling inside one block then needs no new drawing.
    blocks.clear();
    currentBlock = -1;
    const int imageHeight = rowImage->height;
    const int view = viewHeight();
    int offset = 0;
    ListItem* r = firstItem;
    while (r != nullptr && !IsShown(this, r))
        r = r->next;
    while (r != nullptr) {
        ListBlock block;
        block.first = r;
        block.start = std::int16_t(offset);
        int height = 0, passTop = 0;
        ListItem* passing = nullptr;
        for (ListItem* row = r; row != nullptr; row = row->next) {
            if (!IsShown(this, row))
                continue;
            if (height > 0 && height + row->height > imageHeight) {
                if (passing == nullptr) {
                    passing = row;
                    passTop = height;
                }
                break;
            }
            // The first row past the view (after the block's first) ends
            // the block's span and starts the next block.
            if (passing == nullptr && row != r && height + row->height > view) {
                passing = row;
                passTop = height;
            }
            height += row->height;
        }
        block.height = std::int16_t(height);
        // If no row passes the view, what is left fits into it. The list cannot scroll beyond this
        // start, so start and end are equal.
        block.end = std::int16_t(offset + (passing != nullptr ? passTop : 0));
        blocks.push_back(block);
        if (passing == nullptr)
            break;
        offset += passTop;
        r = passing;
    }
    // Where two blocks meet, at 50 in the example, both match and the later one is taken. If none
    // matches, the first block is used.
    currentBlock = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i)
        if (scrollOffset >= blocks[i].start && scrollOffset <= blocks[i].end)
            currentBlock = int(i);
    FillArea(this, 0, 0, rowImage->rowLength, imageHeight, fillColour, rowImage);
    int y = 0, n = 0;
    if (!blocks.empty()) {
        for (ListItem* row = blocks[std::size_t(currentBlock)].first; row != nullptr; row = row->next) {
            if (!IsShown(this, row))
                continue;
            if (y + row->height > imageHeight && y > 0)
                break;
            if (n == kVisibleNodes)
                raiseInternalError(52017, "VisableNodeTable is FULL");
            // The image holds the marks but not the highlight, which is drawn straight on the
            // screen. Moving the highlight can thus restore a row without leaving a trace in the
            // image.
            DrawItem(this, row, y, row->state & ~1u, rowImage);
            // Row and height are noted in image order, so that redrawRow can find the place of a
            // row in the image later.
            visibleNodes[n++] = VisibleNode{row, row->height};
            y += row->height;
        }
    }
    visibleNodes[n] = VisibleNode{};
    CtoP(this, rowImage, true);
}

// The embedded controls of the rows in view, at their rows.
void ListView::placeControls()
{
    // Each control is detached first and attached again only if its row lies wholly in the view. A
    // row at 30 with the list scrolled by 40 has top -10, so its control stays detached. A cell
    // without a matching column gets the full client width.
    int y = 0;
    for (ListItem* r = firstItem; r != nullptr; r = r->next) {
        if (!IsShown(this, r))
            continue;
        const int top = y - scrollOffset;
        y += r->height;
        const bool inView = top >= 0 && top + r->height <= clientHeight;
        int x = 0;
        const ListColumn* c = columnList;
        for (ListItem* cell = r; cell != nullptr; cell = cell->nextCell) {
            const int w = c != nullptr ? c->width : clientWidth;
            if (cell->control != nullptr) {
                cell->control->Detach();
                if (inView) {
                    cell->control->x = std::int16_t(this->x + clientX + x + 2);
                    cell->control->y = std::int16_t(this->y + clientY + top);
                    cell->control->width = std::uint16_t(w - 2);
                    AttachSystem(cell->control);
                    cell->control->OnMessage(this, Msg::kRedraw, 1);
                }
            }
            x += w;
            if (c != nullptr)
                c = c->next;
        }
    }
}

void ListView::drawRows()
{
    // With no rows there is nothing to keep an image for; the area is simply filled.
    if (firstItem == nullptr) {
        freeRowImage();
        FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
        return;
    }
    const int imageWidth = std::max(contentWidth(), int(clientWidth));
    if (rowImage != nullptr && rowImage->width != imageWidth)
        freeRowImage();
    if (rowImage == nullptr) {
        // At twice the height of the list the image holds more than one view, which is what lets a
        // block serve a range of offsets.
        rowImage = CreateTvMap(this, imageWidth, 2 * height, fillColour, TvMapFlag::kPixels);
        if (rowImage == nullptr || rowImage->pixels == nullptr)
            raiseInternalError(52016, "Could not allocate TovraMap for Listview");
        // A new image is blank, so it has to be drawn even if no row has changed.
        rerender = 1;
    }
    const ListBlock* block =
        currentBlock >= 0 && std::size_t(currentBlock) < blocks.size() ? &blocks[std::size_t(currentBlock)] : nullptr;
    // The block is drawn again only after a change or when the offset has left its range.
    // Otherwise scrolling costs just the copy below.
    if (rerender || block == nullptr || scrollOffset < block->start || scrollOffset > block->end) {
        renderBlock();
        block = blocks.empty() ? nullptr : &blocks[std::size_t(currentBlock)];
    }
    FillArea(this, 0, 0, clientWidth, clientHeight, fillColour);
    if (block != nullptr)
        BlitPlanes(this, this->x + clientX, this->y + clientY, rowImage, 0, scrollOffset - block->start,
                   clientWidth, std::min<int>(clientHeight, block->height - (scrollOffset - block->start)));
    placeControls();
    // The highlight bar is drawn over the image.
    if (highlightedItem != nullptr && IsShown(this, highlightedItem)) {
        // Only a row that fits wholly into the view gets the bar; a cut one would be drawn beyond
        // the client area.
        const int top = rowTop(highlightedItem) - scrollOffset;
        if (top >= 0 && top + highlightedItem->height <= clientHeight)
            DrawItem(this, highlightedItem, top, highlightedItem->state);
    }
}

// Draws one row either into the image, with y counted from its top, or on the screen when image is
// null, with y counted from the client area. The state comes from the caller and not from the row,
// so a row can be drawn without its highlight. Bit 1 is the highlight and bit 2 the mark; together
// they get a colour of their own, unless hideMarks turns the mark off.
void ListView::DrawItem(ListView* lv, ListItem* item, int y, int state, TvMap* image)
{
    const bool marked = (state & 2) != 0 && !lv->hideMarks;
    const bool lit = (state & 1) != 0;
    std::uint8_t background = lv->fillColour;
    if (lit && marked)
        background = lv->highlightColours[2];
    else if (lit)
        background = lv->highlightColours[0];
    else if (marked)
        background = lv->highlightColours[1];
    FillArea(lv, 0, y, image != nullptr ? image->rowLength : lv->clientWidth, item->height, background, image);
    if ((item->flags & ItemFlag::kSeparator) != 0) {
        // A separator is drawn as two lines only, so its text and symbol do not appear.
        DrawLine(lv, 5, y + 4, lv->clientWidth - 6, y + 4, lv->outlineColour, image);
        DrawLine(lv, 5, y + 5, lv->clientWidth - 6, y + 5, lv->edgeColour1, image);
        return;
    }
    // Both colours are those of the row, so its further cells use them too.
    const unsigned colour = lit ? item->highlightTextColour : item->textColour;
    const auto print = [&](const ListItem& cell, int x, int w) {
        if (cell.control != nullptr) {
            // Controls are drawn on the screen, over the image.
            if (image != nullptr)
                return;
            cell.control->x = lv->x + lv->clientX + x + 2;
            cell.control->y = lv->y + lv->clientY + y;
            cell.control->width = w - 2;
            AttachSystem(cell.control);
            cell.control->OnMessage(lv, Msg::kRedraw, 1);
            return;
        }
        int tx = x;
        if (cell.symbol != 0) {
            DrawSymbol(lv, int(cell.symbol & 0xFFFFFFFF), tx + 1, y + (item->height - 8) / 2, 8, 8, image);
            tx += 10;
        }
        if (cell.text.empty())
            return;
        std::string shown = cell.text;
        if ((item->flags & ItemFlag::kNoSelect) != 0)
            shown = "|c02" + shown;
        const int tw = textWidth(lv, shown.c_str());
        // In a column at 0 with width 100 a text of 30 starts at 50 with align 2, at 35 with align
        // 3 and otherwise at 3, or at 13 behind a symbol.
        if (cell.align == 2)
            tx = x + w - 20 - tw;
        else if (cell.align == 3)
            tx = x + (w - tw) / 2;
        else
            tx += 3;
        const int th = textHeight(lv, shown.c_str());
        // A text wider than its column would start left of it, so the start is held at the column
        // edge and the room left is passed as at least 1.
        PrintAt(lv, std::max(tx, x), y + (item->height - th) / 2, shown.c_str(),
                {{5, std::max(1, x + w - std::max(tx, x))},
                 {6, 1},
                 {1, colour},
                 {3, unsigned(background)},
                 {9, image}});
    };
    // A tree row shows one cell: a short line to the left, the symbol for open or closed if it has
    // children, and the text one indent further right.
    if (lv->listKind == LVK_TREE) {
        const int x = lv->levelStart(item->level);
        if (item->level > 0)
            DrawLine(lv, x - lv->indents[0] / 2, y + item->height / 2, x, y + item->height / 2, 3, image);
        if (item->hasChildren)
            DrawSymbol(lv, item->expanded ? 10 : 9, x, y + (item->height - 9) / 2, 9, 9, image);
        print(*item, x + lv->indents[std::min<std::uint32_t>(item->level, 127)], lv->clientWidth);
        return;
    }
    int x = 0;
    const ListItem* cell = item;
    // Drawing ends with the columns or the cells, whichever run out first.
    for (const ListColumn* c = lv->columnList; c != nullptr && cell != nullptr; c = c->next, cell = cell->nextCell) {
        print(*cell, x, c->width);
        x += c->width;
    }
}

// Draws the titles above the rows. The client area is pointed at the strip for this time, as the
// drawing calls count from it, and must be put back before returning; otherwise the rows would
// land on the titles.
void ListView::drawHeader()
{
    if (!showTitles)
        return;
    const int top = clientY - titleStripHeight + 1;
    const int saved = clientY;
    const int savedHeight = clientHeight;
    clientY = top;
    clientHeight = titleStripHeight;
    FillArea(this, 0, 0, clientWidth, titleStripHeight - 1, highlightColours[3]);
    DrawLine(this, 0, titleStripHeight - 1, clientWidth - 1, titleStripHeight - 1, outlineColour);
    int x = 0;
    for (const ListColumn* c = columnList; c != nullptr; c = c->next) {
        x += c->width;
        DrawLine(this, x - 1, 0, x - 1, titleStripHeight - 2, outlineColour);
        DrawLine(this, x, 0, x, titleStripHeight - 2, edgeColour1);
        if (c->hasTitle) {
            // Each line of the title centred in the column.
            int top = 2;
            // Takes the title line by line. The last line runs to the end of the text, and from
            // then passes the size, which ends the loop. Empty lines print nothing but still take
            // up a line.
            for (std::size_t from = 0; from <= c->title.size();) {
                std::size_t to = c->title.find('\n', from);
                if (to == std::string::npos)
                    to = c->title.size();
                const std::string line = c->title.substr(from, to - from);
                if (!line.empty()) {
                    const int tw = textWidth(this, line.c_str());
                    // x is already the right edge of the column. For the second of two columns, 50
                    // and 80 wide, x is 130, and a line of 20 starts at 50 + 30 = 80.
                    PrintAt(this, x - c->width + (c->width - tw) / 2, top, line.c_str(),
                            {{5, c->width}, {6, 1}, {1, unsigned(textColour)}, {3, unsigned(highlightColours[3])}});
                }
                top += builtinGlyphSet().height;
                from = to + 1;
            }
        }
    }
    clientY = saved;
    clientHeight = savedHeight;
}

// Draws the frame and, only with look 1, the inside as well. The other looks, such as 5 while the
// pointer is over the list, therefore change the frame without touching the rows.
void ListView::Paint(ListView* lv)
{
    HideMouse(lv);
    // The frame lies outside the client area, so the area is widened to the whole list for a
    // moment. It has to be back before drawHeader and Redraw use it.
    const int saved[4] = {lv->clientX, lv->clientY, lv->clientWidth, lv->clientHeight};
    lv->clientX = lv->clientY = 0;
    lv->clientWidth = lv->width;
    lv->clientHeight = lv->height;
    const std::uint8_t dark = lv->outlineColour, light = lv->edgeColour1;
    if (lv->look == 5) {
        lv->outlineColour = 1;
        lv->edgeColour1 = 8;
    }
    if ((lv->flags & SysFlag::kNoFrame) == 0)
        DrawFrame(lv, 0, 0, lv->width, lv->height, 6);
    lv->outlineColour = dark;
    lv->edgeColour1 = light;
    if (lv->look == 1)
        FillArea(lv, 2, 2, lv->width - 4, lv->height - 4, lv->fillColour);
    lv->clientX = saved[0];
    lv->clientY = saved[1];
    lv->clientWidth = saved[2];
    lv->clientHeight = saved[3];
    ShowMouse();
    if (lv->look == 1) {
        lv->drawHeader();
        Redraw(lv);
    }
}

// Empties the list but leaves it open for new rows. Open controls are told to close before their
// cells are freed. Cursor, search hit and the node table point to rows, so they are reset along
// with them.
void ListView::FreeItems(ListView* lv)
{
    Core::TraceScope scope("ListView::FreeItems");
    lv->highlightedItem = nullptr;
    lv->selectedItem = nullptr;
    for (ListItem* row = lv->firstItem; row != nullptr;) {
        ListItem* n = row->next;
        for (ListItem* cell = row; cell != nullptr; cell = cell->nextCell)
            if (cell->control != nullptr && cell->control->state != 0)
                SendMsg(lv, cell->control, Msg::kClose, 0, true);
        freeRow(row);
        row = n;
    }
    lv->firstItem = lv->lastItem = lv->cursorItem = nullptr;
    lv->itemCount = 0;
    lv->totalHeight = 0;
    lv->searchText.clear();
    lv->searchFound = nullptr;
    lv->scrollOffset = 0;
    lv->freeRowImage();
    lv->reblit = lv->rerender = 1;
    if (lv->vbarShown) {
        ScrollBar::Close(lv->vbar.get());
        lv->vbarShown = 0;
        lv->clientWidth = lv->width - 4;
    }
}

// FreeItems comes first because it may still have to close the scroll bar, which is destroyed
// right after it.
void ListView::Close(ListView* lv)
{
    Core::TraceScope scope("ListView::Close");
    FreeItems(lv);
    lv->vbar.reset();
    FlushMessages(lv, 0);
    for (ListColumn* c = lv->columnList; c != nullptr;) {
        ListColumn* n = c->next;
        delete c;
        c = n;
    }
    // Set to null so that the destructor does not free the columns a second time.
    lv->columnList = nullptr;
    lv->clientX = lv->clientY = 0;
    lv->clientWidth = lv->width;
    lv->clientHeight = lv->height;
    lv->listOpen = 0;
    closeControl(*lv);
    if (uiState().keyboardFocus == lv)
        uiState().keyboardFocus = nullptr;
}

bool ListView::IsSelectable(const ListView* lv, const ListItem* item)
{
    return IsShown(lv, item) && (item->flags & (ItemFlag::kNoSelect | ItemFlag::kSeparator)) == 0;
}

// The x position where a row of this level begins, which is the sum of the indents above it. With
// indents of 19, level 2 starts at 38, and the symbol for open or closed reaches up to 57.
int ListView::levelStart(std::uint32_t level) const
{
    int x = 0;
    for (std::uint32_t l = 0; l < level && l < 128; ++l)
        x += indents[l];
    return x;
}

// The distance from the top of the list, not of the view, so callers subtract scrollOffset. A row
// that is not in the list gives the height of all shown rows.
int ListView::rowTop(const ListItem* item) const
{
    int top = 0;
    for (const ListItem* r = firstItem; r != nullptr && r != item; r = r->next)
        if (IsShown(this, r))
            top += r->height;
    return top;
}

int ListView::maxScroll() const
{
    return std::max(0, totalHeight - viewHeight());
}

// Takes any offset and holds it between 0 and maxScroll. If nothing changes, it neither draws nor
// sends.
void ListView::scrollTo(int offset)
{
    offset = std::clamp(offset, 0, maxScroll());
    if (offset == scrollOffset)
        return;
    // Set before the bar is told. Should the bar report the same value back, OnMessage finds no
    // difference and stops there.
    scrollOffset = offset;
    reblit = 1;
    if (vbarShown && vbar && vbar->value != offset)
        SendMsg(this, vbar.get(), Msg::kSetValue, std::uint64_t(std::int64_t(offset)), true);
    Redraw(this);
}

// The sender may be the bar, a part of it, or a part of such a part, hence the three steps. A null
// sender or a destroyed bar gives false.
bool ListView::fromScrollBar(const System* sender) const
{
    const System* bar = vbar.get();
    return sender != nullptr && bar != nullptr &&
           (sender == bar || sender->parent == bar || (sender->parent != nullptr && sender->parent->parent == bar));
}

// The message carries a pointer to the row, which can be null: Enter reports selectedItem even if
// no row is selected.
void ListView::notify(std::uint32_t code, ListItem* row)
{
    if (parent != nullptr)
        SendMsgPtr(this, parent, code, row, true);
}

// Finds the row under the pointer. Outside the client area it gives null or, if the caller asks
// for it, the first row whose top is not scrolled away. A row cut off at the upper edge is not
// hit, and with skipGrey neither is one that cannot be chosen.
ListItem* ListView::rowAtPointer(bool skipGrey, bool firstWhenOutside) const
{
    const int px = inputState().pointerX - (x + clientX);
    const int py = inputState().pointerY - (y + clientY);
    const bool outside = px < 0 || py < 0 || px >= clientWidth || py >= clientHeight;
    if (outside && !firstWhenOutside)
        return nullptr;
    int top = 0;
    for (ListItem* r = firstItem; r != nullptr; r = r->next) {
        if (!IsShown(this, r))
            continue;
        const int band = top - scrollOffset;
        top += r->height;
        if (band < 0)
            continue;
        if (outside)
            return r;
        if (skipGrey && (r->flags & (ItemFlag::kNoSelect | ItemFlag::kGrey)) != 0)
            continue;
        if (py >= band && py < band + r->height)
            return r;
    }
    return nullptr;
}

void ListView::redrawRow(ListItem* row)
{
    // Rows added or moved since the last drawing are drawn first.
    if (listOpen && rerender && state != 0) {
        Redraw(this);
        if (row != highlightedItem)
            return;
    }
    // The row is renewed in the image too, without its highlight. Otherwise the next scroll would
    // copy its old state back to the screen.
    if (rowImage != nullptr) {
        int y = 0;
        for (const VisibleNode* node = visibleNodes; node->item != nullptr; y += int(node->height), ++node) {
            if (node->item == row) {
                DrawItem(this, row, y, row->state & ~1u, rowImage);
                CtoP(this, rowImage, true);
                break;
            }
        }
    }
    const int top = rowTop(row) - scrollOffset;
    if (!listOpen || !IsShown(this, row) || top < -12 || top >= viewHeight() || top + row->height > viewHeight())
        return;
    HideMouse(this);
    DrawItem(this, row, top, row->state);
    ShowMouse();
}

// highlightedItem is cleared before the redraw, so code that runs during the drawing does not see
// the old row as highlighted. Calling it with no highlight does nothing.
void ListView::ClearHighlight(ListView* lv)
{
    ListItem* row = lv->highlightedItem;
    lv->highlightedItem = nullptr;
    if (row != nullptr) {
        row->state &= ~1u;
        lv->redrawRow(row);
    }
}

// Call it after changing expanded. One pass is enough, since a parent stands before its children
// and its bit is already right when they are reached. totalHeight is not touched here; Redraw
// works it out.
void ListView::UpdateChildVisibility(ListView* lv, ListItem* item)
{
    for (ListItem* r = item->next; r != nullptr && r->level > item->level; r = r->next) {
        const ListItem* p = r->parentRow;
        r->shown = (p == nullptr || ((p->shown & 1) && p->expanded)) ? 1 : 0;
    }
    lv->rerender = 1;
}

// Makes a row the highlighted one: scroll to it, clear the old highlight, draw the new one, tell
// the parent, then give the focus to a control in the row. A row that is already highlighted
// returns at once, so callers who need the scrolling or the focus again clear the highlight first.
void ListView::SelectItem(ListView* lv, ListItem* item, bool scroll)
{
    if (lv->scrollOnly || lv->firstItem == nullptr || item == nullptr || item == lv->highlightedItem)
        return;
    if (scroll && IsShown(lv, item)) {
        // Scrolls only as far as needed. With a view of 100 at offset 0, a row at 95 with height
        // 11 ends at 106, so the list moves to 6. A row above the view is put at its top.
        const int top = lv->rowTop(item);
        if (top < lv->scrollOffset)
            lv->scrollTo(top);
        else if (top + item->height > lv->scrollOffset + lv->viewHeight())
            lv->scrollTo(top + item->height - lv->viewHeight());
    }
    ClearHighlight(lv);
    if (lv->pathList && lv->selectedItem != nullptr)
        Unmark(lv, lv->selectedItem);
    // The old highlight is gone by now, so choosing a row that cannot be selected leaves the list
    // without one.
    if (!IsSelectable(lv, item))
        return;
    lv->cursorItem = item;
    lv->highlightedItem = item;
    item->state |= 1;
    lv->redrawRow(item);
    lv->notify(Msg::kHiliteItem, item);
    // Only the first open and enabled control of the row is served. The object that had the
    // pointer is told that it has lost it before the control takes over.
    for (ListItem* cell = item; cell != nullptr; cell = cell->nextCell) {
        System* c = cell->control;
        if (c == nullptr || c->state == 0 || c->isDisabled())
            continue;
        UiState& ui = uiState();
        if (ui.highlighted != nullptr && ui.highlighted != c && ui.pointerTarget != nullptr)
            SendMsg(lv, ui.pointerTarget, Msg::kMouseNotOver, 1, true);
        ui.keyboardFocus = ui.pointerTarget = ui.highlighted = ui.selected = c;
        SendMsg(lv, c, Msg::kMouseOver, 1, true);
        break;
    }
}

void ListView::Unmark(ListView* lv, ListItem* item)
{
    item->state &= ~2u;
    if (lv->selectedItem == item)
        lv->selectedItem = nullptr;
    lv->redrawRow(item);
}

void ListView::UnmarkSelected(ListView* lv)
{
    if (lv->selectedItem != nullptr)
        Unmark(lv, lv->selectedItem);
}

// Changes the mark of a row and keeps selectedItem in line with it. Once started, markInProgress
// stays set until the button is released, Enter is done or the list is hidden.
void ListView::ToggleMark(ListView* lv, ListItem* item)
{
    if (lv->firstItem == nullptr || item == nullptr)
        return;
    // While the button is held, the same row may be reported again; without this test its mark
    // would flip each time.
    if ((item == lv->selectedItem && lv->markInProgress) || !IsSelectable(lv, item))
        return;
    const bool wasMarked = (item->state & 2) != 0;
    if (!lv->multiSelect && lv->selectedItem != nullptr && lv->selectedItem != item)
        UnmarkSelected(lv);
    bool marked;
    // Three rules in order: a mark that follows the cursor is never taken off here, a drag over
    // several rows gives them all the state chosen by dragMode, and otherwise the mark flips.
    if (lv->markFollowsCursor && wasMarked)
        marked = true;
    else if (lv->multiSelect && lv->markInProgress)
        marked = dragMode != 2;
    else
        marked = !wasMarked;
    if (marked)
        item->state |= 2;
    else
        item->state &= ~2u;
    if (marked && !wasMarked)
        lv->cursorItem = item;
    // With multiSelect or during a marking, selectedItem may be a row that has just lost its mark.
    // Code that needs a marked row must therefore test bit 2 of its state too.
    if (marked || lv->multiSelect || lv->markInProgress)
        lv->selectedItem = item;
    else
        lv->selectedItem = nullptr;
    lv->redrawRow(item);
    lv->markInProgress = 1;
}

void ListView::MoveCursorTo(ListView* lv, ListItem* item)
{
    lv->cursorItem = item;
    SelectItem(lv, item, true);
}

// Opens or closes a tree row. expanded is set before the parent is told, so children that the
// parent adds while handling kLvExpand are shown at once by AddItem. For the keys the parent is
// told only if clickMarks is set.
void ListView::toggleExpansion(ListItem* row, bool byKey)
{
    const bool report = !byKey || clickMarks;
    if (row->expanded) {
        row->expanded = 0;
        UpdateChildVisibility(this, row);
        if (report && parent != nullptr)
            SendMsg(this, parent, Msg::kLvContract, 1, true);
        Redraw(this);
    } else {
        row->expanded = 1;
        UpdateChildVisibility(this, row);
        if (report && parent != nullptr)
            SendMsg(this, parent, Msg::kLvExpand, 1, true);
        Redraw(this);
        // Newly shown rows below the view bring it down.
        const int bottom = rowTop(row) + row->height;
        int below = bottom;
        for (ListItem* r = row->next; r != nullptr && r->level > row->level; r = r->next)
            if (IsShown(this, r))
                below += r->height;
        if (below > scrollOffset + viewHeight())
            scrollTo(std::min(below - viewHeight(), maxScroll()));
    }
    // SelectItem ignores a row that is already highlighted, so the highlight is dropped first. The
    // call then brings the row itself back into view if its children have pushed it out.
    ClearHighlight(this);
    SelectItem(this, row, true);
}

// Opens the list with a fresh state: no marks, no cursor, scrolled to the top. Redraw then picks
// the first row that can be chosen.
void ListView::Show(ListView* lv)
{
    lv->shownFloating = 1;
    for (ListItem* r = lv->firstItem; r != nullptr; r = r->next)
        r->state = 0;
    lv->cursorItem = lv->highlightedItem = lv->selectedItem = nullptr;
    lv->scrollOffset = 0;
    lv->listOpen = 1;
    lv->rerender = 1;
    // An attached list can have neither neighbour if it is alone, so the head of the window list
    // is compared as well before attaching.
    if (lv->prev == nullptr && lv->next == nullptr && uiState().windowList != lv)
        AttachSystem(lv);
    if (lv->floating) {
        if (lv->backMap != nullptr)
            FreeTvMap(lv, lv->backMap);
        // The background must be saved before Paint covers it. Hide puts it back.
        lv->backMap = SaveScreenArea(lv, lv->x, lv->y, lv->width, lv->height);
        if (lv->backMap == nullptr)
            raiseInternalError(52031, "ListView:Show:BackMap");
    }
    lv->look = 1;
    Paint(lv);
    SendMsg(lv, lv, Msg::kMouseOver, 1, true);
    uiState().modalPopup = lv;
}

// Takes the list off the screen but keeps its rows for the next Show. It may be called more than
// once, for the second call finds listOpen at 0 and returns.
void ListView::Hide(ListView* lv)
{
    if (!lv->listOpen)
        return;
    lv->shownFloating = 0;
    FlushMessages(lv, 0);
    for (ListItem* r = lv->firstItem; r != nullptr; r = r->next)
        r->state = 0;
    if (lv->vbarShown) {
        ScrollBar::Close(lv->vbar.get());
        lv->vbarShown = 0;
        lv->clientWidth = lv->width - 4;
    }
    // A floating list gives back the saved background. Without one the area is filled in the
    // parent's colour, with the position worked out relative to the parent's client area; a
    // fillColour of 255 leaves it unfilled.
    if (lv->backMap != nullptr) {
        HideMouse(lv);
        RestoreTvMap(lv, lv->backMap);
        FreeTvMap(lv, lv->backMap);
        lv->backMap = nullptr;
        ShowMouse();
    } else if (lv->parent != nullptr && lv->parent->fillColour != 255) {
        const int px = lv->x - (lv->parent->x + lv->parent->clientX);
        const int py = lv->y - (lv->parent->y + lv->parent->clientY);
        FillArea(lv->parent, px, py, lv->width, lv->height, lv->parent->fillColour);
    }
    UiState& ui = uiState();
    // These may still point to the list, its bar or a control in a row, none of which should get
    // input any more.
    ui.pointerTarget = ui.highlighted = ui.selected = nullptr;
    // Keys that came to the drop-down go to its owner again.
    if (ui.keyboardFocus == lv)
        ui.keyboardFocus = lv->parent;
    lv->cursorItem = lv->highlightedItem = lv->selectedItem = nullptr;
    // Lets the next kMouseOver do the work of a first entry again, with frame, focus and cursor.
    lv->mouseOver[0] = 0;
    lv->markInProgress = 0;
    lv->listOpen = 0;
    FlushKeyboard();
    if (ui.modalPopup == lv)
        ui.modalPopup = nullptr;
}

// Run after most keys that move the cursor. cursorItem can be null here, as Hide clears it and
// Page Down may do so too.
void ListView::afterMove()
{
    if (markFollowsCursor && cursorItem != nullptr)
        ToggleMark(this, cursorItem);
    fileListKeys = 0;
}

void ListView::specialKey(std::uint16_t key)
{
    UiState& ui = uiState();
    // The file requester's list names the file that keys move to.
    if (id == 8 &&
        (key == Key::kEnter || key == Key::kUp || key == Key::kDown || (key >= Key::kHome && key <= Key::kPageDown)))
        fileListKeys = 1;
    const auto firstSelectable = [this]() -> ListItem* {
        for (ListItem* r = firstItem; r != nullptr; r = r->next)
            if (IsSelectable(this, r))
                return r;
        return nullptr;
    };
    const auto lastSelectable = [this]() -> ListItem* {
        for (ListItem* r = lastItem; r != nullptr; r = r->previous)
            if (IsSelectable(this, r))
                return r;
        return nullptr;
    };
    switch (key) {
    case Key::kEnter:
        if (parent != nullptr && markFollowsCursor) {
            notify(Msg::kEntered, selectedItem);
            return;
        }
        if (!readOnly) {
            if (cursorItem != nullptr) {
                SelectItem(this, cursorItem, false);
                ToggleMark(this, cursorItem);
            }
            // Ends the marking at once, so that the next Enter can change the same row again.
            // ToggleMark would otherwise refuse it.
            markInProgress = 0;
            // Enter on a marked row takes the mark off, and then nothing is reported. The report
            // must come before Hide, which clears selectedItem.
            if (selectedItem != nullptr && (selectedItem->state & 2) != 0)
                notify(Msg::kSelectItem, selectedItem);
            else
                selectedItem = nullptr;
            if (floating)
                Hide(this);
        }
        break;
    case Key::kHome:
        if (scrollOnly) {
            scrollTo(0);
        } else if (cursorItem != nullptr && cursorItem->previous != nullptr) {
            // MoveCursorTo scrolls only as far as its own row. Going to 0 first also shows rows
            // above it that cannot be chosen, such as a separator.
            scrollTo(0);
            if (ListItem* r = firstSelectable())
                MoveCursorTo(this, r);
        }
        break;
    case Key::kEnd:
        if (scrollOnly) {
            scrollTo(maxScroll());
        } else if (cursorItem != nullptr && cursorItem->next != nullptr) {
            scrollTo(maxScroll());
            if (ListItem* r = lastSelectable())
                MoveCursorTo(this, r);
        }
        break;
    case Key::kPageUp:
        if (scrollOnly || (cursorItem != nullptr && cursorItem->previous != nullptr)) {
            // Goes back by one view less the height of the title strip.
            scrollTo(std::max(0, scrollOffset + titleStripHeight - viewHeight()));
            if (!scrollOnly) {
                int top = 0;
                ListItem* before = nullptr;
                for (ListItem* r = firstItem; r != nullptr; r = r->next) {
                    if (!IsShown(this, r))
                        continue;
                    // Finds the first row that reaches into the new view and prefers the one just
                    // before it. With rows of 10, a view of 50, no titles and offset 100, the list
                    // goes to 50 and then to the row at 40.
                    if (top + r->height > scrollOffset) {
                        ListItem* pick = before != nullptr && IsSelectable(this, before) ? before : r;
                        if (!IsSelectable(this, pick))
                            pick = r;
                        MoveCursorTo(this, pick);
                        break;
                    }
                    top += r->height;
                    before = r;
                }
            }
        }
        break;
    case Key::kPageDown:
        if (scrollOnly || cursorItem != nullptr) {
            scrollTo(std::min(scrollOffset + viewHeight(), maxScroll()));
            if (!scrollOnly) {
                ListItem* pick = nullptr;
                int top = 0;
                for (ListItem* r = firstItem; r != nullptr; r = r->next) {
                    if (!IsShown(this, r))
                        continue;
                    // Each match replaces the one before, so the last row in the view that can be
                    // chosen is left.
                    if (top >= scrollOffset && top < scrollOffset + viewHeight() && IsSelectable(this, r))
                        pick = r;
                    top += r->height;
                }
                if (pick != nullptr) {
                    MoveCursorTo(this, pick);
                } else {
                    // A view full of rows that cannot be chosen leaves no cursor. Up and Down then
                    // do nothing, unless the list is only scrolled.
                    ClearHighlight(this);
                    cursorItem = nullptr;
                }
            }
        }
        break;
    case Key::kUp:
    case Key::kDown: {
        if (cursorItem == nullptr && !scrollOnly)
            return;
        // A control in a row may have the focus; the list takes it back so that the next key comes
        // here.
        ui.keyboardFocus = ui.pointerTarget = ui.highlighted = ui.selected = this;
        if (highlightedItem != nullptr) {
            // The parent hears of the row that is being left before the cursor moves.
            cursorItem = highlightedItem;
            notify(Msg::kLvKeyMove, highlightedItem);
        }
        const bool down = key == Key::kDown;
        if (scrollOnly) {
            scrollTo(scrollOffset + (down ? 13 : -13));
            break;
        }
        ListItem* r = down ? cursorItem->next : cursorItem->previous;
        while (r != nullptr && !IsSelectable(this, r))
            r = down ? r->next : r->previous;
        if (r != nullptr) {
            MoveCursorTo(this, r);
        } else {
            // No further row can be chosen, but others may follow below, and this brings them
            // closer. The old row is then highlighted afresh.
            if (down)
                scrollTo(std::min(scrollOffset + 13, maxScroll()));
            ListItem* again = cursorItem;
            ClearHighlight(this);
            SelectItem(this, again, true);
        }
        break;
    }
    case Key::kEscape:
        // A floating list just closes; otherwise the key is left to the parent. Nothing was moved,
        // so afterMove is skipped.
        if (floating)
            Hide(this);
        else if (parent != nullptr)
            SendMsg(this, parent, Msg::kSpecialKeyDown, key, true);
        return;
    default:
        return;
    }
    if (key == Key::kEnter || key == Key::kHome || key == Key::kEnd || key == Key::kUp || key == Key::kDown ||
        key == Key::kPageDown || key == Key::kPageUp)
        afterMove();
}

void ListView::OnMessage(System* sender, std::uint32_t code, std::uint64_t param)
{
    // Handled before the test of listOpen, so a hidden list can be closed as well.
    if (code == Msg::kClose) {
        Close(this);
        return;
    }
    if (!listOpen)
        return;
    UiState& ui = uiState();

    // A message from a control inside a row.
    ListItem* owning = nullptr;
    for (ListItem* r = firstItem; r != nullptr && sender != nullptr && sender != this; r = r->next)
        for (ListItem* cell = r; cell != nullptr; cell = cell->nextCell)
            if (cell->control == sender)
                owning = r;
    if (owning != nullptr) {
        if (code == Msg::kLButtonDown && sender->kind != Kind::kListView) {
            // Clearing the pointer makes SelectItem do its work even for the row that is
            // highlighted already.
            if (owning == highlightedItem)
                highlightedItem = nullptr;
            SelectItem(this, owning, false);
            // SelectItem gives the focus to the first usable control of the row, but the click may
            // have hit another one.
            ui.keyboardFocus = sender;
        }
        if (parent != nullptr && !floating)
            SendMsg(sender, parent, code, param, true);
    }

    switch (code) {
    case Msg::kLButtonDown: {
        if (readOnly || fromScrollBar(sender))
            break;
        ListItem* row = rowAtPointer(true, false);
        if (row == nullptr)
            break;
        if (listKind == LVK_TREE) {
            const int start = levelStart(row->level);
            const int px = inputState().pointerX - (x + clientX);
            const int indent = indents[std::min<std::uint32_t>(row->level, 127)];
            // The strip of one indent where the symbol stands opens or closes the row; a click
            // elsewhere in the row selects. With indents of 19 this is 38 to 56 on level 2.
            if (row->hasChildren && px >= start && px < start + indent) {
                toggleExpansion(row, false);
            } else if (!buttonHeld) {
                if (row == selectedItem) {
                    notify(Msg::kUnselectItem, row);
                } else {
                    notify(Msg::kSelectItem, row);
                    ToggleMark(this, row);
                }
            }
        } else {
            // While the button is held, a row is dealt with once, until the pointer reaches
            // another.
            if (buttonHeld && row == lastActed)
                break;
            const bool first = !buttonHeld;
            if (parent != nullptr && clickMarks) {
                // The first row of a drag sets its direction: starting on an unmarked row marks
                // the rows passed over, starting on a marked one takes marks off. Rows that
                // already have the wanted state are left as they are.
                if ((row->state & 2) == 0) {
                    if (dragMode != 2) {
                        ToggleMark(this, row);
                        notify(Msg::kSelectItem, row);
                        if (first)
                            dragMode = 1;
                    }
                } else if (dragMode != 1) {
                    notify(Msg::kUnselectItem, row);
                    Unmark(this, row);
                    dragMode = 2;
                }
            }
            lastActed = row;
            if (floating)
                Hide(this);
        }
        buttonHeld = true;
        break;
    }
    case Msg::kLButtonUp:
        // Cleared ahead of the tests below, so a release over the scroll bar also ends the drag.
        buttonHeld = false;
        dragMode = 0;
        if (readOnly || fromScrollBar(sender))
            break;
        markInProgress = 0;
        if (selectedItem != nullptr && (selectedItem->state & 2) != 0 && !clickMarks)
            notify(Msg::kSelectItem, selectedItem);
        if (floating)
            Hide(this);
        break;
    case Msg::kRButtonDown:
        if (floating)
            Hide(this);
        else if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kRButtonUp:
        if (parent != nullptr)
            SendMsg(this, parent, code, param, true);
        break;
    case Msg::kMouseOver:
        // The first message after entering draws the frame, takes the keys and makes sure there is
        // a cursor. Later ones skip this and only follow the pointer.
        if (!mouseOver[0]) {
            look = 5;
            Paint(this);
            mouseOver[0] = 1;
            ui.keyboardFocus = this;
            if (cursorItem == nullptr)
                for (ListItem* r = firstItem; r != nullptr && cursorItem == nullptr; r = r->next)
                    if (IsShown(this, r))
                        cursorItem = r;
            SelectItem(this, cursorItem, false);
        }
        if (firstItem != nullptr && !scrollOnly && param != 0) {
            ListItem* row = rowAtPointer(false, true);
            // Only a row without any flag follows the pointer, and a path list does not follow it
            // at all.
            if (row != nullptr && row->flags == 0 && !pathList) {
                SelectItem(this, row, false);
                cursorItem = row;
            }
        }
        break;
    case Msg::kMouseNotOver: {
        const System* sel = ui.selected;
        // Moving to the scroll bar or to a control of the list does not count as leaving, so the
        // frame and a floating list stay.
        if (sel != nullptr && !fromScrollBar(sel) && sel->parent != this) {
            look = 6;
            Paint(this);
            mouseOver[0] = 0;
            if (ui.keyboardFocus == this)
                ui.keyboardFocus = parent;
            if (floating)
                Hide(this);
            ClearHighlight(this);
        }
        break;
    }
    case Msg::kKeyDown:
        if (param == '+' || param == '=' || param == '-') {
            // An open row answers only to minus and a closed one only to plus or the equals sign,
            // so repeating a key does not flip the row back.
            if (listKind == LVK_TREE && cursorItem != nullptr && cursorItem->hasChildren &&
                (cursorItem->expanded != 0) == (param == '-'))
                toggleExpansion(cursorItem, true);
        } else if (parent != nullptr) {
            SendMsg(this, parent, code, param, true);
        }
        break;
    case Msg::kSpecialKeyDown:
        specialKey(std::uint16_t(param));
        break;
    case Msg::kSetValue:
        // Only the list's own bar is heard. An equal value is dropped, which ends the exchange
        // that scrollTo starts when it sets the bar.
        if (fromScrollBar(sender) && std::int32_t(std::int64_t(param)) != scrollOffset) {
            scrollOffset = std::clamp(std::int32_t(std::int64_t(param)), 0, maxScroll());
            reblit = 1;
            Redraw(this);
            if (markFollowsCursor && cursorItem != nullptr)
                ToggleMark(this, cursorItem);
        }
        break;
    case Msg::kRedraw:
        look = isDisabled() ? 7 : 1;
        Paint(this);
        break;
    case Msg::kLooseFocus:
        if (fromScrollBar(sender))
            break;
        if (floating)
            Hide(this);
        if (parent != nullptr) {
            // The parent takes over all four roles at once. Its kMouseOver is posted, so it is
            // handled after this message is done.
            ui.keyboardFocus = ui.pointerTarget = ui.highlighted = ui.selected = parent;
            PostMsg(this, parent, Msg::kMouseOver, 1);
        }
        break;
    case Msg::kSetLvPos:
        if (const char* text = reinterpret_cast<const char*>(std::uintptr_t(param))) {
            // Flags 5 match the start of a row without its format codes. As FindItem goes on from
            // its last hit, sending the same text again moves to the next match; when none is left
            // the cursor stays, and the search after that begins at the top.
            if (ListItem* r = FindItem(this, text, 5, -1, -1))
                MoveCursorTo(this, r);
        }
        break;
    case Msg::kLvnChanged:
        if (parent != nullptr)
            PostMsg(this, parent, code, std::int32_t(param));
        break;
    default:
        break;
    }
}

} // namespace Tovra
