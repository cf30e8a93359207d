// The text-entry dialog answered by a scripted user: its input box edits
// at the cursor, Tab and the arrow keys move the focus among the box and
// the two buttons, and only OK with a text answers 1.
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/interface/screens/Requesters.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <string>
#include <vector>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

using RequestStringDialog = Testing::ScreenMachineFixture;

constexpr std::uint32_t kRight = 0x4F, kLeft = 0x50, kHome = 0x4A, kEnd = 0x4D, kDelete = 0x4C;

// A key of the script: a usage, or text typed.
struct Key {
    std::uint32_t usage = 0;
    const char* text = nullptr;
};

struct EditCase {
    const char* name;
    const char* start;
    int maxLength;
    std::vector<Key> keys;
    int result;
    const char* text;
};

TEST_F(RequestStringDialog, KeysEditTheTextAtTheCursorAndMoveTheFocus)
{
    const Key enter{Usage::kEnter}, tab{Usage::kTab}, escape{Usage::kEscape};
    const EditCase cases[] = {
        {"a proposed text is replaced by the first key", "c:\\screen.bmp", 255, {{0, "x"}, enter}, 1, "x"},
        {"a key after Left inserts at the cursor",
         "c:\\screen.bmp",
         255,
         {{kLeft}, {kLeft}, {kLeft}, {kLeft}, {0, "2"}, enter},
         1,
         "c:\\screen2.bmp"},
        {"Home then Right, Delete and a key",
         "abcdef",
         255,
         {{kHome}, {kRight}, {kDelete}, {0, "z"}, enter},
         1,
         "azcdef"},
        {"End and Backspace", "abcdef", 255, {{kLeft}, {kLeft}, {kEnd}, {Usage::kBackspace}, enter}, 1, "abcde"},
        {"Backspace before the cursor", "abcdef", 255, {{kLeft}, {Usage::kBackspace}, enter}, 1, "abcdf"},
        {"the maximum length drops further keys", "", 3, {{0, "abcdef"}, enter}, 1, "abc"},
        {"Enter on an empty text answers 0", "", 10, {enter}, 0, ""},
        {"Backspace to empty answers 0", "a", 10, {{kLeft}, {kRight}, {Usage::kBackspace}, enter}, 0, ""},
        {"Escape answers 0 and leaves the typed text", "", 10, {{0, "ab"}, escape}, 0, "ab"},
        {"Tab to OK and Enter", "", 10, {{0, "ab"}, tab, enter}, 1, "ab"},
        {"Tab past OK to Cancel and Enter", "", 10, {{0, "ab"}, tab, tab, enter}, 0, "ab"},
        {"Right from OK to Cancel", "", 10, {{0, "ab"}, tab, {kRight}, enter}, 0, "ab"},
        {"Left from OK back into the box", "", 10, {{0, "ab"}, tab, {kLeft}, {0, "c"}, enter}, 1, "c"},
        {"Right from Cancel wraps into the box", "", 10, {{0, "ab"}, tab, tab, {kRight}, {0, "d"}, enter}, 1, "d"},
        {"Left from the box is the cursor's", "ab", 10, {{kLeft}, {kLeft}, {0, "x"}, enter}, 1, "xab"},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Key& k : c.keys) {
            if (k.text != nullptr)
                type(k.text);
            else
                press(k.usage);
        }
        std::string text = c.start;
        EXPECT_EQ(RequestString("Name:", "Title", text, c.maxLength, 0, 1), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_TRUE(script().empty());
        script().clear();
        EXPECT_EQ(openWindow<InputBox>(), nullptr);
    }
}

// OK is enabled only while the box holds a text; the box takes the
// password and filter tags.
TEST_F(RequestStringDialog, OkFollowsTheTextAndTheBoxTakesItsTags)
{
    struct Seen {
        bool okDisabledAtFirst = false;
        bool okEnabledAfterTyping = false;
        bool password = false;
        bool filter = false;
    };
    for (const bool password : {false, true}) {
        SCOPED_TRACE(password ? "password" : "plain");
        Seen seen;
        then([&seen] {
            auto* box = openWindow<InputBox>();
            ASSERT_NE(box, nullptr);
            auto* ok = dynamic_cast<Button*>(box->next);
            ASSERT_NE(ok, nullptr);
            EXPECT_EQ(ok->id, 1);
            seen.okDisabledAtFirst = ok->isDisabled();
            seen.password = box->password;
            seen.filter = box->filter;
            EXPECT_TRUE(box->editing());
            EXPECT_EQ(uiState().keyboardFocus, box);
        });
        type("k");
        then([] {});
        then([&seen] { seen.okEnabledAfterTyping = !openWindow<InputBox>()->next->isDisabled(); });
        press(Usage::kEnter);
        std::string text;
        EXPECT_EQ(RequestString("Password:", "Title", text, 10, password ? 1 : 0, password ? 0 : 1), 1);
        EXPECT_EQ(text, "k");
        EXPECT_TRUE(seen.okDisabledAtFirst);
        EXPECT_TRUE(seen.okEnabledAfterTyping);
        EXPECT_EQ(seen.password, password);
        EXPECT_EQ(seen.filter, !password);
        script().clear();
    }
}

} // namespace
} // namespace Tovra
