// The partition sizer over a destination disk of two partitions: which
// pointer positions grab a boundary, what a drag hands to the layout, and
// the rounding of the moves.
#include "tovra/src/core/interface/Pickers/PSizer.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/controls/Window.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/Pickers/PickerPointsFixture.h"

#include <optional>

namespace Tovra {
namespace {

TEST(SnapToWhole, TruncatesButRoundsExactHalvesOutward)
{
    const struct {
        double x, expected;
    } cases[] = {{1.8, 1}, {-1.8, -1}, {0.5, 1}, {-0.5, -1}, {2.5, 3}, {0.3, 0}, {-0.9, 0}, {4.0000001, 4.0000001},
                 {7, 7}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(snapToWhole(c.x), c.expected) << c.x;
}

class PartitionSizer : public Testing::PickerPointsFixture {
protected:
    void SetUp() override
    {
        PickerPointsFixture::SetUp();
        ImageDriveRecord& from = source_->getDriveRecord();
        from.totalSectors = 8192;
        from.partitions = {entry(0x06, 2048, 400, 10 * 2048), entry(0x06, 2048 + 400 * 2048, 500, 10 * 2048)};
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.totalSectors = 1000 * 2048;
        to.partitions = from.partitions;
        Window::Open(&window_, 0, {{CTL_WIDTH, 545}, {CTL_HEIGHT, 100}, {CTL_X, 45}, {CTL_Y, 95}});
        sizer_.emplace(&*source_, &*destination_);
        PSizer::Open(&*sizer_, 0,
                     {{CTL_WIDTH, 525},
                      {CTL_HEIGHT, 20},
                      {CTL_X, 10},
                      {CTL_Y, 10},
                      {CTL_PARENT, static_cast<System*>(&window_)}});
        PSizer::SetPartitions(&*sizer_, to);
        PSizer::SetTotal(&*sizer_, 1000);
        PSizer::SetSize(&*sizer_, 0, 400);
        PSizer::SetSize(&*sizer_, 1, 500);
    }
    void TearDown() override
    {
        inputState().leftDown = 0;
        if (sizer_) {
            PSizer::Close(&*sizer_);
            sizer_.reset();
        }
        Window::Close(&window_);
        PickerPointsFixture::TearDown();
    }

    // The pointer this many pixels right of the mark at mb megabytes.
    void pointAt(double mb, int pixels, bool held = true)
    {
        InputState& in = inputState();
        in.pointerX = std::int16_t(sizer_->x + int(mb * (sizer_->width - 4) / 1000) + pixels);
        in.pointerY = std::int16_t(sizer_->y + 5);
        in.leftDown = held ? 1 : 0;
    }
    std::int64_t destinationMb(std::size_t i)
    {
        return destination_->getDriveRecord().partitions[i].sectorCount / 2048;
    }

    Window window_;
    std::optional<PSizer> sizer_;
};

TEST_F(PartitionSizer, ABoundaryIsGrabbedWithinTenPixels)
{
    PSizer& sizer = *sizer_;
    EXPECT_EQ(PSizer::open(), &sizer);
    // 15 pixels (about 29 MB) away: nothing is held.
    pointAt(400, 15);
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 0);
    EXPECT_DOUBLE_EQ(sizer.sizes[0], 400);
    // Without the button nothing is held either.
    pointAt(400, 3, false);
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 0);

    // 3 pixels right: the boundary moves, the first partition grows by
    // what the second gives up, and both come back from the layout.
    pointAt(400, 3);
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 1);
    EXPECT_GT(sizer.sizes[0], 400);
    EXPECT_DOUBLE_EQ(sizer.sizes[0] + sizer.sizes[1], 900);
    EXPECT_EQ(destinationMb(0), std::int64_t(sizer.sizes[0]));
    EXPECT_EQ(destinationMb(1), std::int64_t(sizer.sizes[1]));

    // Released: the next move lets go.
    pointAt(400, 3, false);
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 0);

    // Pointer polling hands every move to the open sizer, and to none once
    // it is closed.
    const double before = sizer.sizes[0];
    pointAt(sizer.sizes[0], 6);
    HandlePointer(0, inputState().pointerX, inputState().pointerY);
    EXPECT_EQ(PSizer::draggedBoundary(), 1);
    EXPECT_GT(sizer.sizes[0], before);
    PSizer::Close(&sizer);
    EXPECT_EQ(PSizer::open(), nullptr);
    const double closed = sizer.sizes[0];
    pointAt(closed, 6);
    HandlePointer(0, inputState().pointerX, inputState().pointerY);
    EXPECT_DOUBLE_EQ(sizer.sizes[0], closed);
}

TEST_F(PartitionSizer, SmallMovesAndTheLastEdge)
{
    PSizer& sizer = *sizer_;
    // Less than a megabyte from the boundary: held, but nothing changes.
    InputState& in = inputState();
    in.pointerX = std::int16_t(sizer.x + 208); // 399.2 MB
    in.pointerY = std::int16_t(sizer.y + 5);
    in.leftDown = 1;
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 1);
    EXPECT_DOUBLE_EQ(sizer.sizes[0], 400);
    EXPECT_EQ(destinationMb(0), 400);

    // The last partition's right edge changes only that partition.
    pointAt(900, -5);
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 2);
    EXPECT_DOUBLE_EQ(sizer.sizes[0], 400);
    EXPECT_LT(sizer.sizes[1], 500);
    EXPECT_EQ(destinationMb(1), std::int64_t(sizer.sizes[1]));

    // Every sector copied: the bar does not move.
    source_->set(Utilities::Keys::kFlagImageAll, true);
    pointAt(400, 3);
    PSizer::Drag(&sizer);
    EXPECT_EQ(PSizer::draggedBoundary(), 0);
    EXPECT_DOUBLE_EQ(sizer.sizes[0], 400);
}

} // namespace
} // namespace Tovra
