// The multi-line editor on the offscreen display: text set and read back
// with its paragraphs, typing up to the limit, Enter, Backspace and Delete
// across lines, marked blocks across lines, scrolling, and a read-only box.
#include "tovra/src/core/controls/ScrollableInputBox.h"

#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "ControlFixture.h"

#include <algorithm>
#include <vector>

namespace Tovra {
namespace {

class ScrollableBox : public Testing::ControlFixture {
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ASSERT_TRUE(ScrollableInputBox::Open(&box_, 0,
                                             {{CTL_WIDTH, 120},
                                              {CTL_X, 10},
                                              {CTL_Y, 10},
                                              {CTL_PARENT, static_cast<System*>(&parent_)},
                                              {SIBT_LINES, 3}}));
    }
    void TearDown() override
    {
        if (box_.state != 0)
            ScrollableInputBox::Close(&box_);
        ControlFixture::TearDown();
    }
    void key(std::uint16_t code) { box_.OnMessage(nullptr, Msg::kSpecialKeyDown, code); }
    void type(const std::string& text)
    {
        for (char c : text)
            box_.OnMessage(nullptr, Msg::kKeyDown, std::uint8_t(c));
    }

    ScrollableInputBox box_;
};

TEST_F(ScrollableBox, ATextWithParagraphsComesBackAsItWasSet)
{
    EXPECT_EQ(box_.height, 42);
    const struct {
        const char* set;
        std::size_t lines;
        const char* read;
    } cases[] = {
        {"a\r\nb", 2, "a\r\nb"},
        {"one", 1, "one"},
        {"a\nb\n", 3, "a\r\nb\r\n"},
        // Word-wrapped lines come back joined by blanks.
        {"alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu", 3,
         "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        box_.SetText(c.set);
        EXPECT_EQ(box_.lines().size(), c.lines);
        EXPECT_EQ(box_.GetText(), c.read);
        EXPECT_EQ(box_.currentLine(), 0);
    }
}

TEST_F(ScrollableBox, TypingStopsAtTheLimitAndEnterBackspaceAndDeleteWorkAcrossLines)
{
    box_.BeginEdit(false);
    type(std::string(300, 'i'));
    EXPECT_EQ(box_.GetText().size(), ScrollableInputBox::kTypedLimit);

    box_.SetText("ab");
    key(Key::kEnd);
    key(Key::kEnter);
    ASSERT_EQ(box_.lines().size(), 2u);
    EXPECT_TRUE(box_.lines().front().paragraphEnd);
    EXPECT_FALSE(box_.lines().back().paragraphEnd);
    EXPECT_EQ(box_.currentLine(), 1);
    type("cd");
    EXPECT_EQ(box_.GetText(), "ab\r\ncd");
    key(Key::kHome);
    key(Key::kBackspace); // joins the lines
    EXPECT_EQ(box_.GetText(), "abcd");
    EXPECT_EQ(box_.lines().size(), 1u);
    key(Key::kHome);
    key(Key::kBackspace); // at the start of the first line: nothing
    EXPECT_EQ(box_.GetText(), "abcd");
    key(151); // Delete
    EXPECT_EQ(box_.GetText(), "bcd");
}

TEST_F(ScrollableBox, AMarkedBlockRunsAcrossLinesAndGoesAsOne)
{
    // Shift with Up 180, Down 181, Left 182, Right 183, Home 173, End 174.
    const std::uint16_t right = Key::kRight, down = Key::kDown, end = Key::kEnd;
    const struct {
        const char* why;
        std::vector<std::uint16_t> keys;
        const char* typed;
        const char* text;
        int line;
    } cases[] = {
        {"down to the same column", {right, 181}, "", "aef\r\nghi", 0},
        {"over a line end and one more", {end, 183, 183}, "", "abcef\r\nghi", 0},
        {"back over the line end", {down, right, 182, 182}, "", "abcef\r\nghi", 0},
        {"a whole line between", {right, 181, 181}, "", "ahi", 0},
        {"up from the last line", {down, down, right, right, 180}, "", "abc\r\ndei", 1},
        {"to the start and up", {down, right, 173, 182}, "", "abcef\r\nghi", 0},
        {"typing replaces it", {right, 181}, "X", "aXef\r\nghi", 0},
        {"down and back up is no block", {right, 181, 180}, "", "ac\r\ndef\r\nghi", 0},
        {"at the last line's end", {down, down, end, 183, 182}, "", "abc\r\ndef\r\ngh", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        box_.SetText("abc\ndef\nghi");
        for (std::uint16_t k : c.keys)
            key(k);
        if (*c.typed != '\0')
            type(c.typed);
        else
            key(151);
        EXPECT_EQ(box_.GetText(), c.text);
        EXPECT_EQ(box_.currentLine(), c.line);
    }

    // A line covered whole carries the block on; Backspace deletes it too.
    box_.SetText("abc\ndef\nghi");
    key(right);
    key(181);
    key(181);
    auto line = box_.lines().begin();
    EXPECT_TRUE(line->hasBlock());
    EXPECT_FALSE(line->blockContinues);
    ++line;
    EXPECT_TRUE(line->blockContinues);
    EXPECT_TRUE(line->hasBlock());
    ++line;
    EXPECT_EQ(line->block(), "g");
    EXPECT_EQ(box_.currentLine(), 2);
    key(Key::kBackspace);
    EXPECT_EQ(box_.GetText(), "ahi");
    // Any other movement drops the block.
    box_.SetText("abc\ndef");
    key(181);
    key(Key::kLeft);
    EXPECT_TRUE(std::none_of(box_.lines().begin(), box_.lines().end(), [](const auto& l) { return l.hasBlock(); }));
}

TEST_F(ScrollableBox, ScrollingKeepsTheCurrentLineShownAndReadOnlyOnlyMoves)
{
    box_.SetText("1\n2\n3\n4\n5");
    for (int i = 0; i < 4; ++i)
        key(Key::kDown);
    EXPECT_EQ(box_.currentLine(), 4);
    EXPECT_EQ(box_.firstShownLine(), 2);
    key(148); // PgUp
    EXPECT_EQ(box_.firstShownLine(), 0);
    EXPECT_EQ(box_.currentLine(), 0);

    box_.SetReadOnly(true);
    type("x");
    key(Key::kEnter);
    key(151);
    key(Key::kBackspace);
    key(174);
    EXPECT_EQ(box_.GetText(), "1\r\n2\r\n3\r\n4\r\n5");
    key(Key::kDown);
    EXPECT_EQ(box_.currentLine(), 1);
    // Escape goes to the parent.
    parent_.seen.clear();
    key(Key::kEscape);
    EXPECT_EQ(parent_.count(Msg::kSpecialKeyDown), 1);
}

} // namespace
} // namespace Tovra
