// The one-line text field: cursor, horizontal scroll, a marked block that
// typing replaces, character filters, password display and a hot key.
#pragma once

#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t IBT_MAXCHARS = 14;
inline constexpr std::uint32_t IBT_DEFAULT = 15;
inline constexpr std::uint32_t IBT_DIGITS = 16;
inline constexpr std::uint32_t IBT_TEXTCOLOUR = 46;
inline constexpr std::uint32_t IBT_NAMEFILTER = 500;
inline constexpr std::uint32_t IBT_PASSWORD = 570;
inline constexpr std::uint32_t IBT_FILTER = 571;
inline constexpr std::uint32_t IBT_ENTERONLEAVE = 572;
inline constexpr std::uint32_t IBT_REFERENCE = 573;
inline constexpr std::uint32_t IBT_DIGITS2 = 574;

// Rules for changes: text_ and widths_ have the same length, cursor_ and firstShown_ lie between 0
// and that length, and code that alters the text must keep all of them in step. Positions count
// bytes, not pixels.
class InputBox : public System {
public:
    InputBox();
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override;
    ~InputBox() override;

    static bool Open(InputBox* box, int list, TagList tags = {});
    static void Close(InputBox* box, bool keepArea = false);
    const char* GetText() const { return text_.c_str(); }
    bool SetText(const char* text, bool redraw);
    bool UpdateText(const char* text, bool redraw);
    // The text as a decimal number; 0 unless the whole text is one.
    std::int64_t GetNumber() const;
    bool SetNumber(std::int64_t value, bool redraw);
    bool SetUnsignedNumber(std::uint64_t value, bool redraw);
    void BeginEdit(std::uint16_t key);
    std::uint16_t Filter(std::uint16_t character) const;
    void Paint();

    bool editing() const { return editing_; }
    int cursor() const { return cursor_; }
    int firstShown() const { return firstShown_; }
    bool blockActive() const { return blockActive_; }

    // Counted in bytes. SetText refuses a longer text, while Open cuts its first text to fit.
    std::uint16_t maxLength = 255;
    bool digitsOnly = false;
    bool password = false;
    bool filter = false;
    bool reportOnLeave = false;
    bool nameFilter = false;
    void* reference = nullptr;
    // 255 stands for no wish, and then the widget colour is used.
    std::uint16_t textColourTag = 255;

private:
    void typeCharacter(std::uint16_t c);
    void specialKey(std::uint16_t key);
    void leave(bool focusLost, std::uint64_t param);
    void endEdit();
    void endBlock();
    void removeBlock();
    std::pair<int, int> blockRange() const;
    void extendBlock(int to);
    void eraseAt(int index, int count);
    void measure();
    void scrollToCursor();
    void drawText();
    void toParent(std::uint32_t code, std::uint64_t param, bool immediate = true);
    int compareWithSaved() const;
    int shownWidth(int from, int to) const;

    std::string text_;
    // The text as last set or reported; kEntered carries the comparison with it.
    std::string saved_;
    // The pixel width of each byte of text_, with stars measured for a password.
    std::vector<std::uint8_t> widths_;
    // While false, the next typed character clears the old text first.
    bool keepText_ = false;
    bool editing_ = false;
    bool entered_ = false;
    bool blockActive_ = false;
    int cursor_ = 0;
    int firstShown_ = 0;
    // The fixed end of the block. The cursor end is blockAnchor_ + blockLength_, and the length is
    // negative for a block marked leftwards.
    int blockAnchor_ = 0;
    int blockLength_ = 0;
};

} // namespace Tovra
