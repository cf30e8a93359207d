// The multi-line editor: a box of a fixed number of lines of a word-wrapped
// text with paragraphs, a cursor, vertical scrolling and marked blocks.
#pragma once

#include "tovra/src/core/controls/TextLine.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>
#include <list>
#include <string>

namespace Tovra {

inline constexpr std::uint32_t SIBT_LINES = 600;

class ScrollableInputBox : public System {
public:
    // At most this many characters are typed (as GetText counts them).
    static constexpr std::size_t kTypedLimit = 254;

    ScrollableInputBox();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~ScrollableInputBox() override;

    static bool Open(ScrollableInputBox* box, int list, TagList tags = {});
    static void Close(ScrollableInputBox* box);
    void SetText(const char* text);
    // The lines with a blank after each soft end and "\r\n" after each
    // paragraph end, at most 4095 characters.
    std::string GetText() const;
    void SetReadOnly(bool on) { readOnly = on; }
    void BeginEdit(bool keepCursor);
    void Paint();

    using Lines = std::list<TovraTextEditorTextLine>;
    const Lines& lines() const { return lines_; }
    int currentLine() const;
    int firstShownLine() const;
    bool editing() const { return editing_; }

    std::uint64_t pageSize = 1;
    bool readOnly = false;

private:
    using Line = Lines::iterator;

    void typeCharacter(char c);
    void specialKey(std::uint16_t key);
    void ensureLine();
    Line insertLineAfter(Line at, const std::string& text);
    void rewrap(Line from);
    void restack();
    void adjustShown();
    void scrollToCurrent();
    void deleteBlocks();
    void clearBlocks();
    void extendBlock(std::uint16_t key);
    void markSelection();
    bool hasSelection() const { return selecting_ && anchor_ != end_; }
    Line lineAt(int number) { return std::next(lines_.begin(), number); }
    void joinNext(Line at);
    void moveVertical(bool up);
    void drawLines();
    void drawCursor(bool on);
    void leave(std::uint8_t look);
    void toParent(std::uint32_t code, std::uint64_t param);

    Lines lines_;
    Line first_;
    Line current_;
    bool editing_ = false;
    // A block marked with the block keys, from the anchor to the cursor, as
    // line numbers and character indexes.
    struct Position {
        int line = 0;
        int index = 0;
        auto operator<=>(const Position&) const = default;
    };
    bool selecting_ = false;
    Position anchor_;
    Position end_;
};

} // namespace Tovra
