// Floats dragged by the pointer inside their area over the offscreen display,
// with their owner told where they went, and an animated image stepped.
#include "LegacyUiFixture.h"

#include "tovra/src/core/system/Animation.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/Float.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/TvMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace Tovra {
namespace {

class FloatOwner : public System {
public:
    FloatOwner()
    {
        kind = Kind::kWindow;
        width = 640;
        height = 480;
    }
    void OnMessage(System*, std::uint32_t code, std::uint64_t param) override
    {
        if (code == Msg::kFloatMoved || code == Msg::kFloatSet)
            reports.push_back({code, reinterpret_cast<Float*>(std::uintptr_t(param))});
    }
    struct Report {
        std::uint32_t code;
        Float* f;
        bool operator==(const Report&) const = default;
    };
    std::vector<Report> reports;
};

class Floats : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        openScreens();
        ASSERT_TRUE(owner.Attach());
        picture = CreateTvMap(nullptr, 16, 16, 9, TvMapFlag::kPixels);
        ASSERT_NE(picture, nullptr);
    }
    void TearDown() override
    {
        FreeTvMap(nullptr, picture);
        owner.Detach();
        LegacyUiFixture::TearDown();
    }
    // The pointer at (x, y) with the left button down or up, and the queue run.
    static void pointer(int x, int y, bool down)
    {
        inputState().leftDown = down ? 1 : 0;
        HandlePointer(0, x, y);
        while (ProcessNextMessage()) {
        }
    }
    static std::uint8_t pixel(int x, int y) { return *screenPixel(x, y); }

    FloatOwner owner;
    TvMap* picture = nullptr;
};

TEST_F(Floats, APressedFloatFollowsThePointerInsideItsAreaAndTheOwnerHearsWhereItWent)
{
    const std::uint8_t under = pixel(150, 150);
    ASSERT_NE(under, 9);
    Float* f = AddFloat(&owner, picture, 100, 100, 300, 300, 150, 150, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(pixel(150, 150), 9);

    pointer(155, 155, false); // rests on it
    pointer(155, 155, true);  // grabbed 5 pixels in
    EXPECT_EQ(inputState().draggedFloat, f);
    for (int step = 1; step <= 5; ++step) // in steps that stay on the picture
        pointer(155 + 10 * step, 155 + 6 * step, true);
    EXPECT_EQ(f->x, 200);
    EXPECT_EQ(f->y, 180);
    EXPECT_EQ(pixel(150, 150), under);
    EXPECT_EQ(pixel(200, 180), 9);

    pointer(205, 185, false); // let go on it
    EXPECT_EQ(inputState().draggedFloat, nullptr);
    std::vector<FloatOwner::Report> expected(5, {Msg::kFloatMoved, f});
    expected.push_back({Msg::kFloatSet, f});
    EXPECT_EQ(owner.reports, expected);

    // Dragged past the area's far edge, the picture stays inside it.
    pointer(205, 185, true);
    pointer(500, 20, true);
    EXPECT_EQ(f->x, 300 - 16);
    EXPECT_EQ(f->y, 100);
    pointer(500, 20, false);
    EXPECT_EQ(inputState().draggedFloat, nullptr);
    EXPECT_EQ(f->dragging, 0);

    RemoveFloat(&owner, f);
    EXPECT_EQ(floatList(), nullptr);
    EXPECT_EQ(pixel(300 - 16, 100), under);
}

TEST_F(Floats, AStartOutsideTheAreaIsItsCornerAndAnEmptyAreaMakesNone)
{
    EXPECT_EQ(AddFloat(&owner, picture, 100, 100, 99, 300, 150, 150, 0), nullptr);
    Float* f = AddFloat(&owner, picture, 100, 120, 300, 300, 20, 400, 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->x, 100);
    EXPECT_EQ(f->y, 120);
    MoveFloat(&owner, f, 400, 130); // outside: stays
    EXPECT_EQ(f->x, 100);
    MoveFloat(&owner, f, 130, 130);
    EXPECT_EQ(pixel(130, 130), 9);
    RemoveFloat(&owner, f);
}

TEST_F(Floats, AnAnimationShowsItsFramesInTurnAndStopsOnTheOneAsked)
{
    // Two frames of 8 rows: colour 9 above, colour 12 below.
    TvMap* frames = CreateTvMap(nullptr, 8, 16, 12, TvMapFlag::kPixels);
    ASSERT_NE(frames, nullptr);
    FillArea(nullptr, 0, 0, 8, 8, 9, frames);
    frames->frameCount = 2;
    System* root = uiState().root;
    const int x = root->x + root->clientX + 40, y = root->y + root->clientY + 40;
    Animation* a = AnimTvMap(root, frames, 40, 40, 10, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(pixel(x + 2, y + 2), 9);
    AnimStep(root, a);
    EXPECT_EQ(pixel(x + 2, y + 2), 12);
    AnimStep(root, a);
    EXPECT_EQ(pixel(x + 2, y + 2), 9);
    StopAnim(root, a, 1);
    EXPECT_EQ(pixel(x + 2, y + 2), 12);
    FreeTvMap(nullptr, frames);
}

} // namespace
} // namespace Tovra
