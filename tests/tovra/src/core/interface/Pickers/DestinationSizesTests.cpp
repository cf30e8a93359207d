// The destination-size screen over a copy of three partitions: the rows
// it shows, which sizes can be changed, an entered size applied through
// the layout, and leaving by Escape or without a window.
#include "tovra/src/core/interface/Pickers/DestinationSizes.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/interface/Pickers/PartWindow.h"
#include "tovra/src/core/system/MessageQueue.h"

#include "interface/Pickers/PickerPointsFixture.h"

#include <optional>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

class DestinationSizes : public Testing::PickerPointsFixture {
protected:
    void SetUp() override
    {
        PickerPointsFixture::SetUp();
        ImageDriveRecord& from = source_->getDriveRecord();
        from.totalSectors = 2000 * 2048;
        from.partitions = {entry(0x06, 2048, 300, 2047, 0), entry(0x83, 2048 + 300 * 2048, 200, 0, CF_SECTOR_COPY),
                           entry(0xDE, 2048 + 500 * 2048, 100, 4096, 0)};
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.totalSectors = 1000 * 2048;
        to.partitions = from.partitions;
    }
};

TEST_F(DestinationSizes, RowsShowTheSizesAndOnlyResizablePartitionsCanChange)
{
    std::vector<std::string> data;
    std::vector<bool> fixed;
    int rows = 0;
    then([&] {
        PartWindow* window = openWindow<PartWindow>();
        ASSERT_NE(window, nullptr);
        for (const ListItem* r = window->list.firstItem; r != nullptr; r = r->next) {
            ++rows;
            const ListItem* last = r;
            while (last->nextCell != nullptr)
                last = last->nextCell;
            data.push_back(last->text);
        }
        for (const auto& box : window->sizeBoxes)
            fixed.push_back(box->isDisabled());
        EXPECT_EQ(window->height, 22 * 3 + 166);
        EXPECT_EQ(window->list.height, 22 * 3 + 66);
    });
    press(Usage::kEscape);
    EXPECT_TRUE(SelectDestPartSizes(&ui(), &*source_, &*destination_, false));
    // Three partitions, the free, separator and total rows.
    EXPECT_EQ(rows, 6);
    ASSERT_GE(data.size(), 3u);
    EXPECT_EQ(data[0], "1"); // 2,047 used sectors
    EXPECT_EQ(data[1], "0");
    EXPECT_EQ(data[2], "2");
    // A sector-by-sector copy and a diagnostic partition keep their sizes.
    EXPECT_EQ(fixed, (std::vector<bool>{false, true, true}));
}

TEST_F(DestinationSizes, AnEnteredSizeGoesToTheLayoutAndTheSelectionMovesOn)
{
    std::string shown;
    const ListItem* selected = nullptr;
    then([&] {
        PartWindow* window = openWindow<PartWindow>();
        InputBox* box = window->sizeBoxes[0].get();
        box->SetText("250", false);
        SendMsg(box, window, Msg::kEntered, 1, true);
        shown = box->GetText();
        // The last row's box leads back to the first row.
        SendMsg(window->sizeBoxes[2].get(), window, Msg::kEntered, 0, true);
        selected = window->list.highlightedItem;
        EXPECT_EQ(selected, window->rows[0]);
    });
    press(Usage::kEscape);
    EXPECT_TRUE(SelectDestPartSizes(&ui(), &*source_, &*destination_, false));
    EXPECT_EQ(destination_->getDriveRecord().partitions[0].sectorCount, 250 * 2048);
    EXPECT_EQ(shown, "250");
    EXPECT_NE(selected, nullptr);
}

TEST_F(DestinationSizes, ACommandLineDestinationWithoutPromptsIsAccepted)
{
    legacyRunFlags().batch = true;
    EXPECT_FALSE(SelectDestPartSizes(&ui(), &*source_, &*destination_, true));
    EXPECT_TRUE(requestersSeen().empty());
    EXPECT_EQ(openWindow<PartWindow>(), nullptr);
}

// A destination named on the command line is asked about with its sizes
// on the screen: a yes accepts them, a no leaves the choice to the screen,
// and leaving it then is the batch failure.
TEST_F(DestinationSizes, TheCommandLineQuestionStandsOverTheSizes)
{
    bool shownUnder = false;
    then([&] { shownUnder = openWindow<PartWindow>() != nullptr; });
    press(Usage::letter('y'));
    EXPECT_FALSE(SelectDestPartSizes(&ui(), &*source_, &*destination_, true));
    EXPECT_TRUE(shownUnder) << "the sizes were not on the screen";
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_NE(requestersSeen()[0].find("Partition sizes correct?"), std::string::npos) << requestersSeen()[0];
    EXPECT_EQ(openWindow<PartWindow>(), nullptr);

    requestersSeen().clear();
    press(Usage::letter('n'));
    press(Usage::kEscape);
    try {
        SelectDestPartSizes(&ui(), &*source_, &*destination_, true);
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Usage);
        EXPECT_NE(error.getText().find("Tovra Batch mode failed the Partition Display Screen."), std::string::npos)
            << error.getText();
    }
    EXPECT_EQ(requestersSeen().size(), 1u);
    EXPECT_EQ(openWindow<PartWindow>(), nullptr);
}

} // namespace
} // namespace Tovra
