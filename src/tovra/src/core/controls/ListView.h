// A scrollable column of rows: a flat multi-column list or an indented tree,
// with sort groups, marks and embedded controls.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

class ScrollBar;
struct TvMap;

namespace Msg {
inline constexpr std::uint32_t kSelectItem = 36;
inline constexpr std::uint32_t kHiliteItem = 37;
inline constexpr std::uint32_t kUnselectItem = 40;
inline constexpr std::uint32_t kSetLvPos = 46;
inline constexpr std::uint32_t kLvExpand = 49;
inline constexpr std::uint32_t kLvContract = 50;
inline constexpr std::uint32_t kLvKeyMove = 53;
} // namespace Msg

namespace Key {
inline constexpr std::uint16_t kHome = 146;
inline constexpr std::uint16_t kEnd = 147;
inline constexpr std::uint16_t kPageUp = 148;
inline constexpr std::uint16_t kPageDown = 149;
} // namespace Key

inline constexpr std::uint32_t LVT_FLOATING = 21;
inline constexpr std::uint32_t LVT_SHOWTITLES = 130;
inline constexpr std::uint32_t LVT_SORTUP = 131;
inline constexpr std::uint32_t LVT_SORTDOWN = 132;
inline constexpr std::uint32_t LVT_RESERVED134 = 134;
inline constexpr std::uint32_t LVT_COLTITLES = 135;
inline constexpr std::uint32_t LVT_COLWIDTHS = 136;
inline constexpr std::uint32_t LVT_MULTISELECT = 137;
inline constexpr std::uint32_t LVT_READONLY = 138;
inline constexpr std::uint32_t LVT_SCROLLONLY = 139;
inline constexpr std::uint32_t LVT_CLICKMARK = 140;
inline constexpr std::uint32_t LVT_KIND = 141;
inline constexpr std::uint32_t LVK_LIST = 142;
inline constexpr std::uint32_t LVK_TREE = 143;
inline constexpr std::uint32_t LVT_HIDEMARKS = 144;
inline constexpr std::uint32_t LVT_INDENT = 145;
inline constexpr std::uint32_t LVT_MARKCURSOR = 146;
inline constexpr std::uint32_t LVT_PATHLIST = 500;

inline constexpr std::uint32_t LVI_TEXT = 1;
inline constexpr std::uint32_t LVI_ALIGN = 2;
inline constexpr std::uint32_t LVI_VALUE16 = 3;
inline constexpr std::uint32_t LVI_GROUP = 5;
inline constexpr std::uint32_t LVI_SYMBOL = 6;
inline constexpr std::uint32_t LVI_USER7 = 7;
inline constexpr std::uint32_t LVI_CONTROL = 8;
inline constexpr std::uint32_t LVI_USER9 = 9;
inline constexpr std::uint32_t LVI_VALUE32 = 10;
inline constexpr std::uint32_t LVI_REDRAW = 11;
inline constexpr std::uint32_t LVI_NOSELECT = 12;
inline constexpr std::uint32_t LVI_SEPARATOR = 13;
inline constexpr std::uint32_t LVI_HIDDEN = 14;
inline constexpr std::uint32_t LVI_LEVEL = 15;
inline constexpr std::uint32_t LVI_HASCHILDREN = 16;
inline constexpr std::uint32_t LVI_PARENTTEXT = 17;
inline constexpr std::uint32_t LVI_PARENT = 18;
inline constexpr std::uint32_t LVI_EXPANDED = 19;
inline constexpr std::uint32_t LVI_USERPTR = 20;
inline constexpr std::uint32_t LVI_STATE = 21;
inline constexpr std::uint32_t LVI_UNCOUNTED = 22;
inline constexpr std::uint32_t LVI_COLOUR = 23;
inline constexpr std::uint32_t LVI_HICOLOUR = 24;

namespace ItemFlag {
inline constexpr std::uint8_t kHidden = 0x1;
inline constexpr std::uint8_t kNoSelect = 0x2;
inline constexpr std::uint8_t kSeparator = 0x4;
inline constexpr std::uint8_t kGrey = 0x8;
} // namespace ItemFlag

// One row, or one further column's cell of a row.
struct ListItem {
    ListItem* previous = nullptr; // for a cell, its row
    ListItem* next = nullptr;
    ListItem* nextCell = nullptr;
    std::string text;
    std::uint8_t align = 1;
    std::int16_t height = 0;
    std::int16_t treeWidth = -1;
    std::int64_t value32 = 0;
    std::int64_t value16 = 0;
    void* userPointer = nullptr;
    std::uint64_t symbol = 0;
    std::uint8_t user7 = 1;
    System* control = nullptr;
    std::uint8_t user9 = 1;
    std::uint8_t controlKind = 0;
    std::uint8_t state = 0; // bit 0 highlighted, bit 1 marked
    std::int32_t group = 0;
    std::uint32_t level = 0;
    std::uint8_t hasChildren = 0;
    std::uint8_t expanded = 0;
    ListItem* parentRow = nullptr;
    std::uint8_t flags = 0;
    std::uint8_t shown = 0;
    std::int16_t childCount = 0;
    std::int32_t descendantCount = 0;
    std::uint8_t textColour = 0;
    std::uint8_t highlightTextColour = 8;
};

// A run of rows that fits in the row image; scroll offsets from start to
// end show only rows of the block.
struct ListBlock {
    ListItem* first = nullptr;
    std::int16_t height = 0;
    std::int16_t start = 0;
    std::int16_t end = 0;
};

// A row drawn into the row image, top to bottom.
struct VisibleNode {
    ListItem* item = nullptr;
    std::int64_t height = 0;
};

inline constexpr int kVisibleNodes = 160;

struct ListColumn {
    ListColumn* next = nullptr;
    std::string title;
    bool hasTitle = false;
    std::int16_t width = 80;
};

class ListView : public System {
public:
    ListView();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~ListView() override;

    static bool Open(ListView* lv, int list, TagList tags = {});
    static ListItem* AddItem(ListView* lv, const char* text, int column, TagList tags = {});
    static ListItem* AddItemMsg(ListView* lv, std::uint32_t messageId, int column, TagList tags = {});
    // Flags: bit 0 prefix match, bit 2 format codes removed; length -1 whole
    // texts; group -1 any group. Continues after the row last found.
    static ListItem* FindItem(ListView* lv, const char* text, std::uint8_t flags, int length, std::int32_t group);
    static void SortItems(ListView* lv, std::uint32_t mode);
    static void Redraw(ListView* lv);
    static void FreeItems(ListView* lv);
    static void Close(ListView* lv);
    static void Paint(ListView* lv);
    static bool IsShown(const ListView* lv, const ListItem* item);
    // Into the row image (no highlight) or, without one, onto the screen.
    static void DrawItem(ListView* lv, ListItem* item, int y, int state, TvMap* image = nullptr);

    // The highlight bar to a row, scrolled into view first when asked.
    static void SelectItem(ListView* lv, ListItem* item, bool scroll);
    static void ToggleMark(ListView* lv, ListItem* item);
    static void Unmark(ListView* lv, ListItem* item);
    static void UnmarkSelected(ListView* lv);
    static void MoveCursorTo(ListView* lv, ListItem* item);
    static void ClearHighlight(ListView* lv);
    static void UpdateChildVisibility(ListView* lv, ListItem* item);
    // A floating list view opened and closed as a drop-down.
    static void Show(ListView* lv);
    static void Hide(ListView* lv);
    static bool IsSelectable(const ListView* lv, const ListItem* item);

    std::uint8_t listKind = LVK_LIST;
    std::uint8_t mouseOver[2] = {};
    ListItem* cursorItem = nullptr;
    ListItem* firstItem = nullptr;
    ListItem* lastItem = nullptr;
    std::int16_t itemCount = 0;
    std::string searchText;
    ListItem* searchFound = nullptr;
    std::uint8_t searchFlags = 0;
    std::int8_t searchLength = 0;
    std::int32_t searchGroup = 0;
    std::uint8_t reserved134 = 0;
    ListColumn* columnList = nullptr;
    std::uint8_t showTitles = 1;
    std::uint8_t titleStripHeight = 15;
    ListItem* highlightedItem = nullptr;
    ListItem* selectedItem = nullptr;
    std::uint8_t markInProgress = 0;
    std::uint8_t hideMarks = 0;
    std::uint8_t readOnly = 0;
    std::uint8_t scrollOnly = 0;
    std::unique_ptr<ScrollBar> vbar;
    std::uint8_t vbarShown = 0;
    std::int16_t vbarWidth = 13;
    std::int32_t scrollOffset = 0;
    std::uint8_t highlightColours[4] = {};
    std::int16_t totalHeight = 0;
    std::uint8_t multiSelect = 0;
    std::uint8_t sortMode = 0;
    std::uint8_t reblit = 0;
    std::uint8_t rerender = 0;
    std::uint8_t listOpen = 0;
    std::uint8_t clickMarks = 1;
    std::int16_t indents[128] = {};
    std::int16_t defaultIndent = 12;
    std::uint8_t pathList = 0;
    std::uint8_t markFollowsCursor = 0;
    std::uint8_t fileListKeys = 0;
    std::uint8_t floating = 0;
    std::uint8_t shownFloating = 0;
    TvMap* rowImage = nullptr;
    std::vector<ListBlock> blocks;
    int currentBlock = -1;
    // The rows of the current block in the row image, ended by an empty entry.
    VisibleNode visibleNodes[kVisibleNodes + 1] = {};
    // The saved screen under a shown drop-down.
    TvMap* backMap = nullptr;
    // Shared by every list view while a button is held.
    static inline bool buttonHeld = false;
    static inline std::uint8_t dragMode = 0; // 1 marking, 2 unmarking
    static inline ListItem* lastActed = nullptr;

    // Content height of the rows in view (client height).
    int viewHeight() const { return clientHeight; }

private:
    void drawHeader();
    int rowTop(const ListItem* item) const;
    // Where a tree level's expand box stands.
    int levelStart(std::uint32_t level) const;
    void scrollTo(int offset);
    int maxScroll() const;
    ListItem* rowAtPointer(bool skipGrey, bool firstWhenOutside) const;
    bool fromScrollBar(const System* sender) const;
    void notify(std::uint32_t code, ListItem* row);
    void toggleExpansion(ListItem* row, bool byKey);
    void redrawRow(ListItem* row);
    void specialKey(std::uint16_t key);
    void afterMove();
    void drawRows();
    void renderBlock();
    void freeRowImage();
    void placeControls();
    int contentWidth() const;
    void updateScrollBar();
    int treeRowWidth(const ListItem& item, int textWidth) const;
};

} // namespace Tovra
