// Check boxes, radio buttons and their groups over the offscreen display:
// presses and releases, what each reports to its window, and the marks drawn.
#include "../system/LegacyUiFixture.h"

#include "tovra/src/core/controls/CheckBox.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/RadioButton.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace Tovra {
namespace {

// A window that notes the clicks its controls report.
class RecordingWindow : public System {
public:
    RecordingWindow()
    {
        kind = Kind::kWindow;
        x = 100;
        y = 100;
        width = 300;
        height = 200;
        clientX = 3;
        clientY = 3;
        clientWidth = 294;
        clientHeight = 194;
        fillColour = 5;
    }
    void OnMessage(System* sender, std::uint32_t code, std::uint64_t param) override
    {
        if (code == Msg::kButtonUp)
            clicks.emplace_back(sender, param);
    }
    std::vector<std::pair<System*, std::uint64_t>> clicks;
};

class MarkControls : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        openScreens();
        ASSERT_TRUE(window.Attach());
    }
    void TearDown() override
    {
        window.Detach();
        LegacyUiFixture::TearDown();
    }

    System* parent() { return &window; }

    static void click(System& c)
    {
        SendMsg(nullptr, &c, Msg::kLButtonDown, 1, true);
        SendMsg(nullptr, &c, Msg::kLButtonUp, 1, true);
    }
    static std::uint8_t pixel(const System& c, int dx, int dy) { return *screenPixel(c.x + dx, c.y + dy); }

    RecordingWindow window;
};

TEST_F(MarkControls, ACheckBoxGrowsByItsLabelAndTogglesOncePerClickOrKey)
{
    CheckBox box;
    ASSERT_TRUE(CheckBox::Open(
        &box, 0,
        {{CTL_PARENT, parent()}, {CTL_X, 10}, {CTL_Y, 10}, {CTL_WIDTH, 16}, {CTL_TITLE, "Verify"}, {CTL_SYMBOL, 6}}));
    const int label = int(TextExtent(&box, "Verify", nullptr, 0, 0, false) >> 16);
    EXPECT_EQ(box.width, 16 + label + 15);
    EXPECT_EQ(box.x, 100 + 3 + 10);

    // Each step: the message(s), the state after, the reports it made.
    struct Step {
        const char* what;
        bool press;
        std::uint8_t checked;
        std::vector<std::uint64_t> reports;
    } steps[] = {
        {"press and release", true, 1, {1}},
        {"release alone (Enter, Space or the hot key)", false, 0, {0}},
        {"a press after a key toggles again", true, 1, {1}},
    };
    for (const Step& s : steps) {
        window.clicks.clear();
        if (s.press)
            click(box);
        else
            SendMsg(nullptr, &box, Msg::kLButtonUp, 1, true);
        EXPECT_EQ(CheckBox::GetState(&box), s.checked) << s.what;
        std::vector<std::uint64_t> got;
        for (const auto& c : window.clicks)
            got.push_back(c.second);
        EXPECT_EQ(got, s.reports) << s.what;
    }

    // The tick shows in the box while checked, and goes with the check.
    bool ticked = false;
    for (int dy = 4; dy < 12; ++dy)
        for (int dx = 3; dx < 11; ++dx)
            ticked = ticked || pixel(box, dx, dy) == box.textColour;
    EXPECT_TRUE(ticked);
    CheckBox::SetState(&box, 0, false);
    for (int dy = 4; dy < 12; ++dy)
        for (int dx = 3; dx < 11; ++dx)
            EXPECT_EQ(pixel(box, dx, dy), box.fillColour) << dx << "," << dy;
    CheckBox::Close(&box);
    EXPECT_FALSE(box.open);
}

TEST_F(MarkControls, AGroupKeepsOneChosenAndEachUncheckedMemberReportsZero)
{
    ControlGroup group;
    group.capacity = 3;
    CheckBox boxes[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(CheckBox::Open(&boxes[i], 0,
                                   {{CTL_PARENT, parent()},
                                    {CTL_X, 10},
                                    {CTL_Y, 10 + 20 * i},
                                    {CTL_TITLE, "Choice"},
                                    {CTL_GROUP, &group},
                                    {CTL_CHECKED, 1}}));
        ASSERT_TRUE(ControlGroup::Add(&group, &boxes[i], -1));
    }
    ASSERT_EQ(group.last, 2);
    EXPECT_TRUE(ControlGroup::Add(&group, &boxes[0], -1)); // full: nothing added
    EXPECT_EQ(group.last, 2);

    window.clicks.clear();
    CheckBox::SetState(&boxes[1], 0, false);
    click(boxes[1]);
    EXPECT_EQ(group.selected, 1);
    EXPECT_EQ(CheckBox::GetState(&boxes[0]), 0);
    EXPECT_EQ(CheckBox::GetState(&boxes[1]), 1);
    EXPECT_EQ(CheckBox::GetState(&boxes[2]), 0);
    const std::vector<std::pair<System*, std::uint64_t>> expected = {{&boxes[0], 0}, {&boxes[2], 0}, {&boxes[1], 1}};
    EXPECT_EQ(window.clicks, expected);
    for (CheckBox& b : boxes)
        CheckBox::Close(&b);
}

TEST_F(MarkControls, ARadioButtonIsCheckedByAClickAndUncheckedOnlyThroughItsGroup)
{
    ControlGroup group;
    group.capacity = 2;
    RadioButton radios[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(RadioButton::Open(
            &radios[i], 0,
            {{CTL_PARENT, parent()}, {CTL_X, 10}, {CTL_Y, 10 + 20 * i}, {CTL_TITLE, "Mode"}, {CTL_GROUP, &group}}));
        ASSERT_TRUE(ControlGroup::Add(&group, &radios[i], i));
    }
    const int centre = 16 / 2; // the mark's box is the default 16 pixels
    EXPECT_EQ(pixel(radios[0], centre, centre), 3);

    click(radios[0]);
    EXPECT_EQ(RadioButton::GetState(&radios[0]), 1);
    EXPECT_EQ(pixel(radios[0], centre, centre), 0);

    window.clicks.clear();
    click(radios[0]); // already checked: nothing
    EXPECT_EQ(RadioButton::GetState(&radios[0]), 1);
    EXPECT_TRUE(window.clicks.empty());

    click(radios[1]);
    EXPECT_EQ(RadioButton::GetState(&radios[0]), 0);
    EXPECT_EQ(RadioButton::GetState(&radios[1]), 1);
    EXPECT_EQ(group.selected, 1);
    EXPECT_EQ(pixel(radios[0], centre, centre), 3);
    for (RadioButton& r : radios)
        RadioButton::Close(&r);
}

TEST(ControlGroupAdd, PositionsInsideTheCapacityOnly)
{
    struct Case {
        std::int16_t capacity;
        std::int16_t last;
        int position;
        bool result;
        std::int16_t lastAfter;
    } cases[] = {
        {3, -1, -1, true, 0}, {3, 1, -1, true, 2},   {3, 2, -1, true, 2},    {3, -1, 2, true, 2},
        {3, 2, 0, true, 0},   {3, -1, 3, false, -1}, {3, -1, -2, false, -1}, {11, -1, -1, false, -1},
        {10, 8, -1, true, 9}, {10, 9, -1, true, 9},
    };
    for (const Case& c : cases) {
        ControlGroup g;
        g.capacity = c.capacity;
        g.last = c.last;
        CheckBox member;
        EXPECT_EQ(ControlGroup::Add(&g, &member, c.position), c.result) << c.capacity << " " << c.position;
        EXPECT_EQ(g.last, c.lastAfter == -1 && c.last != -1 ? c.last : c.lastAfter) << c.capacity << " " << c.position;
    }
}

} // namespace
} // namespace Tovra
