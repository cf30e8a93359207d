// Sliders and scroll bars on the offscreen display: knob lengths, the
// scroll bar's parts, key and arrow steps and the knob's jump and drag.
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/ScrollBar.h"
#include "tovra/src/core/controls/Slider.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Float.h"
#include "tovra/src/core/system/TvMap.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "ControlFixture.h"

#include <gtest/gtest.h>

#include <deque>

namespace Tovra {
namespace {

class ScrollBarTest : public Testing::ControlFixture {
protected:
    void TearDown() override
    {
        for (Slider& s : sliders_)
            if (s.state != 0)
                Slider::Close(&s);
        for (ScrollBar& b : bars_)
            if (b.state != 0)
                ScrollBar::Close(&b);
        drawState().pointerPresent = 0;
        ControlFixture::TearDown();
    }

    // A slider whose client extent along its axis is the track given.
    Slider& slider(int track, int minimum, int maximum, bool vertical = false, int value = 0)
    {
        Slider& s = sliders_.emplace_back();
        Slider::Open(&s, 0,
                     {{CTL_PARENT, &parent_},
                      {CTL_WIDTH, vertical ? 16 : track + 4},
                      {CTL_HEIGHT, vertical ? track + 4 : 16},
                      {SLD_MIN, minimum},
                      {SLD_MAX, maximum},
                      {SLD_VALUE, value},
                      {SLD_VERTICAL, vertical ? 1 : 0}});
        return s;
    }

    ScrollBar& bar(int minimum, int maximum, int value, int step = 1)
    {
        ScrollBar& b = bars_.emplace_back();
        ScrollBar::Open(&b, 0,
                        {{CTL_PARENT, &parent_},
                         {CTL_X, 20},
                         {CTL_Y, 10},
                         {CTL_WIDTH, 12},
                         {CTL_HEIGHT, 100},
                         {SCB_MIN, minimum},
                         {SCB_MAX, maximum},
                         {SCB_VALUE, value},
                         {SCB_STEP, step},
                         {SCB_DELAY1, 0},
                         {SCB_DELAY2, 0}});
        return b;
    }

    std::deque<Slider> sliders_;
    std::deque<ScrollBar> bars_;
};

TEST_F(ScrollBarTest, KnobLengthFollowsTheTrackAndTheRange)
{
    struct Case {
        int track, minimum, maximum;
        bool vertical;
        int length;
    };
    const Case cases[] = {
        {200, 0, 100, false, 133}, {50, 0, 1000, false, 8}, {120, 0, 1000, true, 25},
        {100, 5, 5, false, 99},    {300, 0, 0, true, 299},  {100, 0, 1, false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.track << " " << c.minimum << ".." << c.maximum);
        Slider& s = slider(c.track, c.minimum, c.maximum, c.vertical);
        EXPECT_EQ(s.trackLength(), c.track);
        EXPECT_EQ(s.knobLength, c.length);
        Slider::Close(&s);
    }
}

TEST_F(ScrollBarTest, TheSliderAndArrowsSitInTheBar)
{
    ScrollBar& b = bar(0, 50, 0);
    ASSERT_NE(b.slider(), nullptr);
    EXPECT_EQ(b.slider()->x - b.x, 0);
    EXPECT_EQ(b.slider()->y - b.y, 10);
    EXPECT_EQ(b.slider()->width, 12);
    EXPECT_EQ(b.slider()->height, 79);
    EXPECT_TRUE(b.slider()->vertical());
    for (const auto& [arrow, top] : {std::pair{b.firstArrow(), 0}, std::pair{b.secondArrow(), 88}}) {
        EXPECT_EQ(arrow->x - b.x, 0);
        EXPECT_EQ(arrow->y - b.y, top);
        EXPECT_EQ(arrow->width, 12);
        EXPECT_EQ(arrow->height, 12);
    }
    // The knob is drawn at its place on the track.
    const int knobTop = b.slider()->y + b.slider()->clientY + b.slider()->knobOffset();
    EXPECT_EQ(*screenPixel(b.slider()->x + b.slider()->clientX + 3, knobTop + 2), 5);
}

TEST_F(ScrollBarTest, KeysAndArrowsStepWithinTheRange)
{
    struct Case {
        const char* name;
        int value;
        std::uint16_t key; // 0: the second arrow, 1: the first arrow
        int expected;
    };
    const Case cases[] = {
        {"home at the minimum", 2, 146, 2},
        {"home", 7, 146, 2},
        {"end", 7, 147, 40},
        {"end at the maximum", 40, 147, 40},
        {"up", 10, Key::kUp, 7},
        {"up to the minimum", 4, Key::kUp, 2},
        {"up at the minimum", 2, Key::kUp, 2},
        {"down", 10, Key::kDown, 13},
        {"down to the maximum", 39, Key::kDown, 40},
        {"down at the maximum", 40, Key::kDown, 40},
        {"left", 10, Key::kLeft, 10},
        {"second arrow", 10, 0, 13},
        {"first arrow", 10, 1, 7},
        {"second arrow at the end", 40, 0, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScrollBar& b = bar(2, 40, c.value, 3);
        parent_.seen.clear();
        if (c.key > 1)
            b.OnMessage(nullptr, Msg::kSpecialKeyDown, c.key);
        else
            b.OnMessage(c.key == 0 ? b.secondArrow() : b.firstArrow(), Msg::kButtonDown, 1);
        EXPECT_EQ(b.value, c.expected);
        EXPECT_EQ(b.slider()->value, c.expected);
        EXPECT_EQ(parent_.count(Msg::kSetValue), c.value == c.expected ? 0 : 1);
        if (c.value != c.expected) {
            EXPECT_EQ(parent_.seen.back().second, std::uint64_t(c.expected));
        }
        ScrollBar::Close(&b);
    }
}

TEST_F(ScrollBarTest, TheKnobJumpsToThePointerAndFollowsADrag)
{
    Slider& s = slider(200, 0, 100);
    ASSERT_EQ(s.knobLength, 133);
    drawState().pointerPresent = 1;
    inputState().pointerX = std::int16_t(s.x + s.clientX + 100);
    inputState().pointerY = std::int16_t(s.y + s.clientY + 5);
    s.OnMessage(nullptr, Msg::kLButtonDown, 1);
    // (100 - 66) of the 67 pixels the knob can move.
    EXPECT_EQ(s.value, 100 * 34 / 67);
    // Placed back from the value.
    EXPECT_EQ(s.knobOffset(), 67 * s.value / 100);
    ASSERT_FALSE(parent_.seen.empty());
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kSetValue, std::uint64_t(s.value)));

    parent_.seen.clear();
    s.OnMessage(nullptr, Msg::kLButtonDown, 1); // the same place: no change
    EXPECT_TRUE(parent_.seen.empty());

    // The knob is a float: the pointer takes it and drags it to the end of
    // the track, and no further.
    const Float* knob = s.knobFloat();
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->x, s.x + s.clientX + s.knobOffset());
    EXPECT_EQ(knob->image->width, 133);
    const int start = s.knobOffset();
    const int grabX = knob->x + 10, grabY = knob->y + 5;
    // The pointer moves the float; the slider reads its place when input
    // tells it that its float moved (delivered here at once).
    auto pointer = [&s, knob](bool down, int x, int y) {
        inputState().leftDown = down ? 1 : 0;
        const int before = knob->x;
        HandlePointer(down ? 1 : 0, x, y);
        if (knob->x != before || !down)
            s.OnMessage(nullptr, down ? Msg::kFloatMoved : Msg::kFloatSet, 0);
    };
    pointer(false, grabX, grabY);
    pointer(true, grabX, grabY);
    pointer(true, grabX + 20, grabY + 7);
    EXPECT_EQ(knob->y, s.y + s.clientY) << "the knob stays on its track";
    EXPECT_EQ(s.knobOffset(), start + 20);
    EXPECT_EQ(s.value, 100 * (start + 20) / 67);
    pointer(true, grabX + 500, grabY);
    pointer(false, grabX + 500, grabY);
    EXPECT_EQ(s.value, 100);
    EXPECT_EQ(s.knobOffset(), 67);
    EXPECT_EQ(knob->x, s.x + s.clientX + 67);
    EXPECT_EQ(parent_.seen.back(), std::make_pair(Msg::kSetValue, std::uint64_t(100)));
    parent_.seen.clear();

    s.OnMessage(nullptr, Msg::kSetValue, 0);
    EXPECT_EQ(s.knobOffset(), 0);
    EXPECT_EQ(knob->x, s.x + s.clientX);
    EXPECT_EQ(parent_.count(Msg::kSetValue), 0);

    // A track no longer than the knob leaves the value at 0.
    Slider& narrow = slider(6, 0, 10);
    EXPECT_GE(narrow.knobLength, narrow.trackLength());
    narrow.OnMessage(nullptr, Msg::kFloatMoved, 0);
    EXPECT_EQ(narrow.value, 0);
}

// Moving the window carries the bar, its slider, the knob and the arrows
// along by the same distance, each once.
TEST_F(ScrollBarTest, MovingTheWindowCarriesTheBarAndItsPartsOnce)
{
    Window panel;
    ASSERT_TRUE(Window::Open(&panel, 0, {{CTL_X, 50}, {CTL_Y, 50}, {CTL_WIDTH, 200}, {CTL_HEIGHT, 150}}));
    ScrollBar b;
    ASSERT_TRUE(ScrollBar::Open(&b, 0,
                                {{CTL_PARENT, &panel},
                                 {CTL_X, 20},
                                 {CTL_Y, 10},
                                 {CTL_WIDTH, 12},
                                 {CTL_HEIGHT, 100},
                                 {SCB_MIN, 0},
                                 {SCB_MAX, 50},
                                 {SCB_VALUE, 10}}));
    ASSERT_NE(b.slider(), nullptr);
    ASSERT_NE(b.slider()->knobFloat(), nullptr);
    struct Place {
        int x, y;
    };
    auto places = [&] {
        const Float* knob = b.slider()->knobFloat();
        return std::vector<Place>{{b.x, b.y},
                                  {b.slider()->x, b.slider()->y},
                                  {b.firstArrow()->x, b.firstArrow()->y},
                                  {b.secondArrow()->x, b.secondArrow()->y},
                                  {knob->x, knob->y},
                                  {knob->minX, knob->minY}};
    };
    const std::vector<Place> before = places();
    Window::MoveWindow(&panel, 80, 70);
    const std::vector<Place> after = places();
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].x - before[i].x, 30) << "part " << i;
        EXPECT_EQ(after[i].y - before[i].y, 20) << "part " << i;
    }
    EXPECT_EQ(b.value, 10);
    ScrollBar::Close(&b);
    Window::Close(&panel);
}

} // namespace
} // namespace Tovra
