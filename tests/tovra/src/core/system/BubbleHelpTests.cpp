// Bubble help and window drags on the offscreen display: the balloon's
// place for objects across the screen, its drop shadow, the screen put back
// when the pointer moves; a window dragged by its title bar.
#include "LegacyUiFixture.h"

#include "Gui/Components/Desktop.h"
#include "Gui/Events/Event.h"
#include "Gui/Events/EventHandler.h"
#include "tovra/src/core/controls/Button.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/Text.h"
#include "tovra/src/core/system/TvMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Tovra {
namespace {

struct Object : System {
    void OnMessage(System*, std::uint32_t, std::uint64_t) override {}
};

TEST(LegacyBubble, TheBalloonStaysOnTheScreenAndOpensBelowNearTheTop)
{
    struct Case {
        int x, y, width, textWidth, textHeight;
        bool above;
    };
    const Case cases[] = {
        {0, 300, 20, 40, 12, true},     {300, 300, 100, 200, 12, true}, {620, 300, 20, 120, 12, true},
        {630, 460, 10, 300, 24, true},  {10, 10, 40, 60, 12, false},    {600, 31, 40, 500, 12, false},
        {200, 40, 40, 10, 0, true},     {200, 39, 40, 10, 0, false},    {0, 0, 640, 20, 40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "object at " << c.x << "," << c.y << " text " << c.textWidth);
        Object o;
        o.x = c.x;
        o.y = c.y;
        o.clientWidth = c.width;
        const BubbleLayout b = bubbleLayout(&o, c.textWidth, c.textHeight);
        EXPECT_EQ(b.bodyHeight, std::max(20, c.textHeight + 4));
        EXPECT_EQ(b.bodyWidth, std::max(30, c.textWidth + 4));
        EXPECT_EQ(b.radius, std::min(15, (b.bodyHeight + 1) / 2));
        EXPECT_EQ(b.above, c.above);
        // The body with its rounded ends lies within the 640 columns.
        EXPECT_GE(b.imageX, 0);
        EXPECT_LE(b.imageX + 2 * b.radius + b.bodyWidth, kScreenWidth);
        EXPECT_GE(b.imageY, 0);
        EXPECT_EQ(b.imageY, c.above ? c.y - b.bodyHeight - 20 : c.y);
        // The tail's tip on the screen is at most 625 - r.
        EXPECT_LE(b.imageX + b.tipX, 625 - b.radius);
    }
}

TEST(LegacyBubble, ShadeMaskedDarkensUnderTheMaskButNotUnderItsTransparentPixels)
{
    TvMap* map = CreateTvMap(nullptr, 8, 4, 7, TvMapFlag::kPixels);
    TvMap* mask = CreateTvMap(nullptr, 8, 2, kTransparent, TvMapFlag::kPixels);
    mask->width = 3;
    mask->pixels[0] = 8;
    mask->pixels[1] = 4;
    mask->pixels[8 + 2] = 0;
    struct Case {
        int x, y, passes;
        std::uint16_t colourMask;
        std::vector<int> darkened; // pixel indexes of map
        std::uint8_t shade;
    };
    const std::uint8_t once = shadeTable()[7], twice = shadeTable()[shadeTable()[7]];
    const Case cases[] = {
        {0, 0, 1, 0xFFBF, {0, 1, 8 + 2}, once},
        {6, 2, 1, 0xFFBF, {16 + 6, 16 + 7}, once}, // the mask's third column lies outside
        {1, 1, 2, 0xFFBF, {8 + 1, 8 + 2, 16 + 3}, twice},
        {0, 0, 1, 1u << 8, {0}, once},
        {8, 0, 1, 0xFFBF, {}, once},
        {0, 4, 1, 0xFFBF, {}, once},
        {-1, 0, 1, 0xFFBF, {}, once},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        std::memset(map->pixels, 7, 32);
        ShadeMasked(nullptr, map, mask, c.x, c.y, c.colourMask, c.passes);
        for (int i = 0; i < 32; ++i) {
            const bool dark = std::find(c.darkened.begin(), c.darkened.end(), i) != c.darkened.end();
            EXPECT_EQ(map->pixels[i], dark ? c.shade : 7) << "pixel " << i;
        }
    }
    FreeTvMap(nullptr, mask);
    FreeTvMap(nullptr, map);
}

class BubbleScreen : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        openScreens();
        drawState().drawNesting = 0;
        drawState().pointerPresent = 1;
    }
    void TearDown() override
    {
        setPointerMoveHook(nullptr);
        LegacyUiFixture::TearDown();
    }
    static void postPointer(std::uint32_t id, int x, int y)
    {
        Gui::postEvent(Gui::Desktop::instance(), Gui::MouseEvent(id, x, y, 0), 0, false);
    }
    static std::vector<std::uint8_t> screen(int x, int y, int w, int h)
    {
        std::vector<std::uint8_t> out;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                out.push_back(*screenPixel(i, j));
        return out;
    }
};

std::vector<std::uint8_t> shownBalloon;

TEST_F(BubbleScreen, TheBalloonShowsWithItsShadowUntilThePointerMovesAndTheScreenComesBack)
{
    Window window;
    ASSERT_TRUE(Window::Open(&window, 0, {{CTL_X, 100}, {CTL_Y, 150}, {CTL_WIDTH, 300}, {CTL_HEIGHT, 200}}));
    Button button;
    ASSERT_TRUE(Button::Open(&button, 0,
                             {{CTL_PARENT, &window},
                              {CTL_X, 40},
                              {CTL_Y, 60},
                              {CTL_WIDTH, 80},
                              {CTL_HEIGHT, 20},
                              {CTL_TITLE, "Go"}}));
    const char* help = "Starts the copy";
    button.bubbleText = new char[std::strlen(help) + 1];
    std::strcpy(button.bubbleText, help);
    const std::uint32_t extent = TextExtent(&button, help, defaultStyle(), 0, 0, false);
    const BubbleLayout b = bubbleLayout(&button, int(extent >> 16), int(extent & 0xFFFF));
    ASSERT_TRUE(b.above);
    while (ProcessNextMessage()) {
    }
    const auto before = screen(0, 0, kScreenWidth, kScreenHeight);

    // Two moves on the button: the second arms its timer and queues the
    // timer message; the balloon then stays until the pointer moves again.
    inputState().pointerX = inputState().pointerY = 0;
    HandlePointer(0, button.x + 10, button.y + 10);
    const int queued = queuedMessageCount();
    HandlePointer(0, button.x + 11, button.y + 10);
    ASSERT_EQ(button.bubbleTimer->armed, 1);
    ASSERT_EQ(queuedMessageCount(), queued + 1);
    FlushMessages(nullptr, 0);
    shownBalloon.clear();
    setPointerMoveHook([] {
        if (shownBalloon.empty())
            shownBalloon = screen(0, 0, kScreenWidth, kScreenHeight);
    });
    postPointer(Gui::EventId::kMouseMove, button.x + 12, button.y + 10);
    button.OnMessage(nullptr, Msg::kTimer, std::uint64_t(button.id));
    FlushMessages(nullptr, 0);
    setPointerMoveHook(nullptr);
    ASSERT_FALSE(shownBalloon.empty());
    EXPECT_EQ(button.bubbleTimer->armed, 0);
    auto at = [](const std::vector<std::uint8_t>& s, int x, int y) { return s[std::size_t(y) * kScreenWidth + x]; };
    const int bodyX = b.imageX + b.radius, bodyY = b.imageY + b.bodyTop;
    // The body in colour 8 with its rim, the shadow to the right below it.
    EXPECT_EQ(at(shownBalloon, bodyX + b.bodyWidth / 2, bodyY + 1), 8);
    EXPECT_EQ(at(shownBalloon, bodyX + b.bodyWidth / 2, bodyY), 4);
    const int shadowX = bodyX + b.bodyWidth + b.radius + 2, shadowY = bodyY + b.bodyHeight / 2;
    EXPECT_EQ(at(shownBalloon, shadowX, shadowY), shadeTable()[at(before, shadowX, shadowY)]);
    EXPECT_EQ(screen(0, 0, kScreenWidth, kScreenHeight), before);
    // Without a text nothing is shown and nothing waits.
    delete[] button.bubbleText;
    button.bubbleText = nullptr;
    button.OnMessage(nullptr, Msg::kTimer, std::uint64_t(button.id));
    EXPECT_EQ(screen(0, 0, kScreenWidth, kScreenHeight), before);

    Button::Close(&button);
    Window::Close(&window);
}

TEST_F(BubbleScreen, AWindowMovesByItsTitleBarOnlyAndItsOutlineStaysOnTheScreen)
{
    while (ProcessNextMessage()) {
    }
    const auto screenBefore = screen(0, 0, kScreenWidth, kScreenHeight);
    Window window;
    ASSERT_TRUE(Window::Open(&window, 0,
                             {{CTL_X, 100},
                              {CTL_Y, 100},
                              {CTL_WIDTH, 200},
                              {CTL_HEIGHT, 120},
                              {CTL_TITLE, "Move me"},
                              {WIN_MOVABLE, 1}}));
    Button button;
    ASSERT_TRUE(Button::Open(
        &button, 0, {{CTL_PARENT, &window}, {CTL_X, 20}, {CTL_Y, 40}, {CTL_WIDTH, 60}, {CTL_HEIGHT, 20}}));
    const int buttonOffset = button.x - window.x;
    auto drag = [](int fromX, int fromY, std::vector<std::pair<int, int>> path) {
        inputState().leftDown = 0;
        HandlePointer(0, fromX, fromY);
        inputState().leftDown = 1;
        HandlePointer(0, fromX, fromY);
        for (const auto& [x, y] : path)
            HandlePointer(0, x, y);
        inputState().leftDown = 0;
        const auto [x, y] = path.empty() ? std::pair{fromX, fromY} : path.back();
        HandlePointer(0, x, y);
        while (ProcessNextMessage()) {
        }
    };
    struct Case {
        int fromX, fromY;
        std::vector<std::pair<int, int>> path;
        int x, y;
    };
    const Case cases[] = {
        // On the title bar: the window follows.
        {150, 105, {{170, 125}, {190, 135}}, 140, 130},
        // Far beyond the edges: the window stops at them.
        {180, 135, {{-500, -500}}, 0, 0},
        {10, 5, {{900, 900}}, kScreenWidth - 200, kScreenHeight - 120},
        // Below the title bar: nothing moves.
        {500, 400, {{300, 200}}, kScreenWidth - 200, kScreenHeight - 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.fromX << "," << c.fromY);
        drag(c.fromX, c.fromY, c.path);
        EXPECT_EQ(window.x, c.x);
        EXPECT_EQ(window.y, c.y);
        EXPECT_EQ(button.x - window.x, buttonOffset);
        EXPECT_EQ(inputState().movingWindow, nullptr);
    }
    Button::Close(&button);
    Window::Close(&window);
    // Closing the moved window leaves the screen as it was.
    while (ProcessNextMessage()) {
    }
    // Closing the moved window puts back what lay under it (the main
    // window's title bar below the screen's top rows shows its own state).
    EXPECT_EQ(screen(0, 50, kScreenWidth, kScreenHeight - 50),
              std::vector<std::uint8_t>(screenBefore.begin() + 50 * kScreenWidth, screenBefore.end()));
}

} // namespace
} // namespace Tovra
