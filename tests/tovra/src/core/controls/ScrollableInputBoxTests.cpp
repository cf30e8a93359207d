// The multi-line editor on the offscreen display: text set and read back
// with its paragraphs, typing up to the limit, Enter, Backspace and Delete
// across lines, scrolling, and a read-only box.
#include "tovra/src/core/controls/ScrollableInputBox.h"

#include "tovra/src/core/controls/ListView.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "ControlFixture.h"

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
        {"alpha beta gamma delta epsilon zeta eta theta", 3, "alpha beta gamma delta epsilon zeta eta theta"},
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
