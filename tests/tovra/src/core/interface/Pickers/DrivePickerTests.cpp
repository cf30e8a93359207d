// The disk picker over a machine of three disks: which disks may be
// chosen for each role, the window driven by keys, and the checks of a
// disk number given on the command line.
#include "tovra/src/core/interface/Pickers/DrivePicker.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <cstring>
#include <optional>

namespace Tovra {
namespace {

using Testing::ScreenMachineFixture;
namespace Usage = Testing::Usage;

class DrivePicker : public ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        addDisk(8, true);  // 1: partitioned
        addDisk(4, false); // 2: blank
        addDisk(4, true);  // 3: partitioned
    }
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        sourcePoint_.emplace();
        destinationPoint_.emplace();
        cloneArguments() = CloneArguments{};
    }
    void TearDown() override
    {
        cloneArguments() = CloneArguments{};
        sourcePoint_.reset();
        destinationPoint_.reset();
        ScreenMachineFixture::TearDown();
    }

    static std::string selectable(const std::vector<DriveRow>& rows)
    {
        std::string out;
        for (const DriveRow& r : rows)
            out += r.selectable ? (r.holdsImage ? 'I' : 'y') : (r.holdsImage ? 'i' : '-');
        return out;
    }

    ClonePoint& source() { return *sourcePoint_; }
    ClonePoint& destination() { return *destinationPoint_; }

    std::optional<ClonePoint> sourcePoint_;
    std::optional<ClonePoint> destinationPoint_;
};

TEST_F(DrivePicker, EachRoleOffersOnlyTheDisksItMayUse)
{
    struct Case {
        const char* what;
        TransferOption option;
        bool destination;
        bool raw;
        int imageDisk;
        const char* expected;
    };
    const Case cases[] = {
        {"source of a capture: a disk without partitions is not offered", OPTION_DISK_TO_FILE, false, false, -1, "y-y"},
        {"a raw capture takes a blank disk", OPTION_DISK_TO_FILE, false, true, -1, "yyy"},
        {"a disk copy never goes onto its source", OPTION_DISK_TO_DISK, true, false, -1, "-yy"},
        {"a partition copy needs a boot signature", OPTION_PART_TO_PART, true, false, -1, "y-y"},
        {"a restore never goes onto the disk of its image", OPTION_FILE_TO_DISK, true, false, 2, "yyi"},
        {"a partition restore keeps that disk (its pickers decide)", OPTION_FILE_TO_PART, true, false, 2, "y-I"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        source().setTransferOption(c.option);
        source().set(Utilities::Keys::kFlagImageRaw, c.raw);
        source().getDriveRecord().drive = 0;
        const std::vector<DriveRow> rows = collectDriveRows(source(), destination(), c.destination, c.imageDisk, false);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(selectable(rows), c.expected);
    }
    source().set(Utilities::Keys::kFlagImageRaw, false);
    const std::vector<DriveRow> rows = collectDriveRows(source(), destination(), false, -1, false);
    EXPECT_EQ(rows[0].number, 1);
    EXPECT_EQ(rows[0].sizeMb, 8);
    EXPECT_EQ(rows[1].sizeMb, 4);
    EXPECT_EQ(rows[0].partitions, 1);
    EXPECT_EQ(rows[1].partitions, 0);
    // The model of a disk on an image file is the file's name.
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].model, "disk" + std::to_string(i) + ".img");
}

TEST_F(DrivePicker, KeysMoveOverTheDisksThatCanBeChosenAndEnterTakesOne)
{
    source().setTransferOption(OPTION_DISK_TO_FILE);
    source().getDriveRecord().drive = 0xFF;
    // Disk 1 is preselected; Down passes over the blank disk 2.
    press(Usage::kDown);
    press(Usage::kEnter);
    EXPECT_FALSE(PaintDisplayDriveData(&ui(), &source(), &destination(), false, false, nullptr));
    EXPECT_EQ(source().getDriveRecord().drive, 2);

    press(Usage::kEnter);
    EXPECT_FALSE(PaintDisplayDriveData(&ui(), &source(), &destination(), false, false, nullptr));
    EXPECT_EQ(source().getDriveRecord().drive, 0);

    // Escape cancels and stores nothing.
    destination().getDriveRecord().drive = 0xFF;
    source().setTransferOption(OPTION_DISK_TO_DISK);
    press(Usage::kEscape);
    EXPECT_TRUE(PaintDisplayDriveData(&ui(), &source(), &destination(), true, false, nullptr));
    EXPECT_EQ(destination().getDriveRecord().drive, 0xFF);
}

TEST_F(DrivePicker, ACommandLineDiskIsCheckedAgainstTheSameRules)
{
    source().setTransferOption(OPTION_DISK_TO_FILE);
    const auto choose = [this](const char* text) {
        std::strcpy(cloneArguments().sourceText, text);
        return PaintDisplayDriveData(&ui(), &source(), &destination(), false, true, nullptr);
    };
    EXPECT_FALSE(choose("3"));
    EXPECT_EQ(source().getDriveRecord().drive, 2);
    for (const char* refused : {"0", "2", "4", "x"}) {
        SCOPED_TRACE(refused);
        try {
            choose(refused);
            ADD_FAILURE() << "no error";
        } catch (const GError& error) {
            EXPECT_EQ(error.getType(), GError::Usage);
            EXPECT_NE(error.getText().find("Invalid source drive"), std::string::npos) << error.getText();
        }
    }
    EXPECT_EQ(source().getDriveRecord().drive, 2);
}

class SingleDiskPicker : public DrivePicker {
protected:
    void prepareDisks() override { addDisk(4, true); }
};

TEST_F(SingleDiskPicker, ADiskCopyWithOneDiskIsRefusedBeforeAnyWindow)
{
    source().setTransferOption(OPTION_DISK_TO_DISK);
    press(Usage::kEnter); // the error requester's OK
    EXPECT_TRUE(PaintDisplayDriveData(&ui(), &source(), &destination(), false, false, nullptr));
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_NE(requestersSeen()[0].find("Only one drive - Cannot clone locally"), std::string::npos)
        << requestersSeen()[0];
}

// Disk 2 may be read but not written: an immutable image file.
class ReadOnlyDiskPicker : public DrivePicker {
protected:
    void prepareDisks() override
    {
        DrivePicker::prepareDisks();
        const std::string image = (folder_ / disks_[1]).string();
        readOnly_ = std::system(("chattr +i '" + image + "' 2>/dev/null").c_str()) == 0;
    }
    void SetUp() override
    {
        DrivePicker::SetUp();
        if (!readOnly_)
            GTEST_SKIP() << "an image file cannot be made immutable here";
    }
    void TearDown() override
    {
        if (readOnly_)
            std::system(("chattr -i '" + (folder_ / disks_[1]).string() + "'").c_str());
        DrivePicker::TearDown();
    }
    bool readOnly_ = false;
};

TEST_F(ReadOnlyDiskPicker, AReadOnlyDiskIsASourceButNoDestination)
{
    struct Case {
        TransferOption option;
        bool destination;
        const char* expected;
    };
    // A raw capture offers the blank disk 2 as any other.
    for (const Case& c : {Case{OPTION_DISK_TO_FILE, false, "yyy"}, Case{OPTION_FILE_TO_DISK, true, "y-y"},
                          Case{OPTION_FILE_TO_PART, true, "y-y"}, Case{OPTION_DISK_TO_DISK, true, "--y"}}) {
        SCOPED_TRACE(std::to_string(int(c.option)) + (c.destination ? " destination" : " source"));
        source().setTransferOption(c.option);
        source().set(Utilities::Keys::kFlagImageRaw, !c.destination);
        source().getDriveRecord().drive = 0;
        EXPECT_EQ(selectable(collectDriveRows(source(), destination(), c.destination, -1, false)), c.expected);
    }
    source().setTransferOption(OPTION_FILE_TO_DISK);
    source().set(Utilities::Keys::kFlagImageRaw, false);
    std::strcpy(cloneArguments().destinationText, "2");
    try {
        PaintDisplayDriveData(&ui(), &source(), &destination(), true, true, nullptr);
        ADD_FAILURE() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Usage);
        EXPECT_NE(error.getText().find("Invalid destination drive"), std::string::npos) << error.getText();
    }
}

} // namespace
} // namespace Tovra
