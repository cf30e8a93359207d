// The partition pickers over drive records made in the test: which
// destination partitions may receive a partition, the windows driven by
// keys, the NEW row, and the checks of numbers given on the command line.
#include "tovra/src/core/interface/Pickers/PartitionPicker.h"

#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/destination/DestinationLayout/Alignment.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/PickerMessageIds.h"
#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/interface/Pickers/PartitionListWindow.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/interface/screens/ScreenWindows.h"
#include "tovra/src/core/operations/Switches/HandlerForms.h"
#include "tovra/src/core/system/Input.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/targets/TargetDevice/DeviceCommand.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "tovra/src/core/destination/FilePreservation/ProtectedFiles.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"
#include "QuietDevice.h"

#include <optional>

namespace Tovra {
namespace {

using Testing::ScreenMachineFixture;
namespace Usage = Testing::Usage;

ImagePartitionRecord entry(std::uint8_t id, std::int64_t first, std::int64_t count, std::int64_t used = 0)
{
    ImagePartitionRecord e;
    e.systemId = id;
    e.firstSector = first;
    e.sectorCount = count;
    e.sectorsUsed = used;
    e.gflags = CF_SECTOR_COPY;
    return e;
}

// A device whose image lies at one place of one disk.
class PlacedImage : public Testing::QuietDevice {
public:
    PlacedImage(int drive, std::int64_t start) : drive_(drive), start_(start) {}
    int GetDriveAndStart(const std::string&, std::int64_t& start) override
    {
        start = start_;
        return drive_;
    }

private:
    int drive_;
    std::int64_t start_;
};

// The key texts and the plain cells of a list's rows, "key:cell|cell...".
std::vector<std::string> rowsOf(const ListView& list)
{
    std::vector<std::string> rows;
    for (const ListItem* r = list.firstItem; r != nullptr; r = r->next) {
        std::string text = r->text + (ListView::IsSelectable(&list, r) ? "" : "!");
        for (const ListItem* c = r->nextCell; c != nullptr; c = c->nextCell)
            text +=
                "|" + (c->control != nullptr ? std::string("[") + static_cast<InputBox*>(c->control)->GetText() + "]"
                                             : c->text);
        rows.push_back(text);
    }
    return rows;
}

class PartitionPicker : public ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        addDisk(4, true);
        addDisk(8192, true); // sparse: room for partitions beyond the FAT16 limits
    }
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        sourcePoint_.emplace();
        destinationPoint_.emplace();
        cloneArguments() = CloneArguments{};
        ImageDriveRecord& from = source().getDriveRecord();
        from.drive = 0;
        from.totalSectors = 8192;
        from.partitions = {entry(0x06, 40960, 100000, 40000)};
        ImageDriveRecord& to = destination().getDriveRecord();
        to.drive = 1;
        to.totalSectors = 16777216;
        to.partitions = {entry(0x07, 2048, 30000), entry(0x07, 40960, 1000000), entry(0x0B, 1048576, 5000000),
                         entry(0x83, 6291456, 9000000)};
        source().setTransferOption(OPTION_FILE_TO_PART);
    }
    void TearDown() override
    {
        engineRunFlags().fat32Conversion = engineRunFlags().fat64kClusters = engineRunFlags().fatLimit = false;
        layoutFlags().overrideSpaceChecks = false;
        cloneArguments() = CloneArguments{};
        settingsStore().set(Utilities::Keys::kPreserveRecoveredImage, std::string());
        sourcePoint_.reset();
        destinationPoint_.reset();
        ScreenMachineFixture::TearDown();
    }

    // One letter a row: y may be chosen, s too small, = the source itself,
    // F too big for FAT16, i holds the image.
    std::string verdicts(ImageLocation image = {})
    {
        const DestinationChecks checks = checkDestinationPartitions(source(), destination(), -1, false, image);
        std::string out;
        for (const PartitionChoice& c : checks.rows) {
            if (c.selectable)
                out += 'y';
            else if (c.reason == MSG_SOURCE_IMAGE_ON_TARGET_PARTITION && c.holdsImage)
                out += 'i';
            else if (c.reason == MSG_NOT_ENOUGH_ROOM_ON_TARGET_PARTITION)
                out += 's';
            else if (c.reason == MSG_SOURCE_AND_TARGET_PARTITION_IDENTICAL)
                out += '=';
            else if (c.reason == MSG_DEST_PARTITION_TO_BIG_FOR_FAT)
                out += 'F';
            else
                out += '?';
        }
        return out;
    }

    ClonePoint& source() { return *sourcePoint_; }
    ClonePoint& destination() { return *destinationPoint_; }

    std::optional<ClonePoint> sourcePoint_;
    std::optional<ClonePoint> destinationPoint_;
};

TEST_F(PartitionPicker, DestinationRowsRefuseWhatCannotReceiveThePartition)
{
    struct Case {
        const char* what;
        std::string switches; // OR F32 F64 FATLIMIT, NT for an NT FAT16 source, KEEP the preserve list
        TransferOption option;
        int destinationDrive;
        ImageLocation image;
        const char* expected;
    };
    const Case cases[] = {
        {"too small, and FAT16 larger than 2 GB", "", OPTION_FILE_TO_PART, 1, {}, "syFF"},
        {"OR lifts the space check, not the FAT limit", "OR", OPTION_FILE_TO_PART, 1, {}, "yyFF"},
        {"F32 converts: no FAT limit", "F32", OPTION_FILE_TO_PART, 1, {}, "syyy"},
        {"F64 allows 4 GB", "F64", OPTION_FILE_TO_PART, 1, {}, "syyF"},
        {"FATLIMIT keeps 2 GB under F64", "F64 FATLIMIT", OPTION_FILE_TO_PART, 1, {}, "syFF"},
        {"an NT FAT16 source allows 4 GB", "NT", OPTION_FILE_TO_PART, 1, {}, "syyF"},
        {"a copy never goes onto its own partition", "", OPTION_PART_TO_PART, 0, {}, "s=FF"},
        {"another disk has no identical partition", "", OPTION_PART_TO_PART, 1, {}, "syFF"},
        {"the image's partition is never offered", "F32", OPTION_FILE_TO_PART, 1, {1, 1048576}, "syiy"},
        {"not even with OR", "OR F32", OPTION_FILE_TO_PART, 1, {1, 1048576}, "yyiy"},
        {"nor with the preserve list", "F32 KEEP", OPTION_FILE_TO_PART, 1, {1, 1048576}, "syiy"},
        {"an image in a partition too small for the source", "F32", OPTION_FILE_TO_PART, 1, {1, 2048}, "iyyy"},
        {"an image on another disk changes nothing", "F32", OPTION_FILE_TO_PART, 1, {0, 1048576}, "syyy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto has = [&c](const char* name) {
            return (" " + c.switches + " ").find(std::string(" ") + name + " ") != std::string::npos;
        };
        layoutFlags().overrideSpaceChecks = has("OR");
        engineRunFlags().fat32Conversion = has("F32");
        engineRunFlags().fat64kClusters = has("F64");
        engineRunFlags().fatLimit = has("FATLIMIT");
        settingsStore().set(Utilities::Keys::kPreserveRecoveredImage, std::string(has("KEEP") ? "Keep" : ""));
        source().getDriveRecord().partitions[0].gflags = CF_SECTOR_COPY | (has("NT") ? CF_NT_FAT16 : 0);
        source().setTransferOption(c.option);
        destination().getDriveRecord().drive = std::uint8_t(c.destinationDrive);
        EXPECT_EQ(verdicts(c.image), c.expected);
    }
}

TEST_F(PartitionPicker, RowsShowTheirCellsAndTheSummary)
{
    ImageDriveRecord& from = source().getDriveRecord();
    from.partitions = destination().getDriveRecord().partitions;
    from.partitions[1].sectorsUsed = 1;
    from.partitions[1].extended = true;
    std::vector<std::string> rows;
    then([&rows] {
        PartitionListWindow* window = openWindow<PartitionListWindow>();
        ASSERT_NE(window, nullptr);
        rows = rowsOf(window->list);
    });
    press(Usage::kEscape);
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), false, false), 0);
    // Picking a source from an image file: no free-space row; the total
    // is the sum of the partitions.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0].substr(0, 14), "1|Primary||07|");
    EXPECT_EQ(rows[1].substr(0, 14), "2|Logical||07|");
    EXPECT_EQ(rows[1].substr(rows[1].size() - 6), "|488|1");
    EXPECT_EQ(rows[4], "|t002!");
    EXPECT_EQ(rows[5], "|t003!||||||c00Total||c007338||c001");

    // From a drive the free space is shown, "***" when the partitions
    // overrun the drive.
    source().setTransferOption(OPTION_PART_TO_FILE);
    from.totalSectors = 10000000;
    then([&rows] { rows = rowsOf(openWindow<PartitionListWindow>()->list); });
    press(Usage::kEscape);
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), false, false), 0);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[4], "|t001!||||||c00Free||c00***");
}

TEST_F(PartitionPicker, KeysChooseASourcePartitionAndEscapeCancels)
{
    ClonePoint& drive = destination();
    source().setTransferOption(OPTION_PART_TO_FILE);
    source().getDriveRecord() = drive.getDriveRecord();
    press(Usage::kDown);
    press(Usage::kDown);
    press(Usage::kEnter);
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), nullptr, false, false), 3);
    press(Usage::kEscape);
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), nullptr, false, false), 0);
}

TEST_F(PartitionPicker, TheNewRowIsKeptOnlyWhenChosen)
{
    engineRunFlags().fat32Conversion = true;
    ImageDriveRecord& to = destination().getDriveRecord();
    to.partitions.resize(2);
    const std::size_t before = to.partitions.size();
    std::vector<std::string> rows;
    then([&rows] { rows = rowsOf(openWindow<PartitionListWindow>()->list); });
    press(Usage::kEscape);
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), true, false), 0);
    EXPECT_EQ(to.partitions.size(), before);
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[2].substr(0, 4), "NEW|");
    EXPECT_NE(rows[2].find("No name"), std::string::npos) << rows[2];

    // The NEW row is the cursor: Enter takes it.
    press(Usage::kEnter);
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), true, false), 3);
    EXPECT_EQ(to.partitions.size(), before + 1);
    EXPECT_TRUE(destination().get(Utilities::Keys::kGetAddPartition));
}

TEST_F(PartitionPicker, ASizeEnteredInTheNewRowGoesToTheLayout)
{
    engineRunFlags().fat32Conversion = true;
    source().getDriveRecord().partitions[0].gflags = 0;
    ImageDriveRecord& to = destination().getDriveRecord();
    to.partitions.resize(2);
    const auto enter = [](const char* megabytes) {
        then([megabytes] {
            PartitionListWindow* window = openWindow<PartitionListWindow>();
            ASSERT_NE(window->sizeBox, nullptr);
            window->sizeBox->SetText(megabytes, false);
            SendMsg(window->sizeBox.get(), window, Msg::kEntered, 1, true);
        });
    };
    std::int64_t proposed = 0;
    std::int64_t kept = 0;
    std::string shown;
    then([&] { proposed = destination().getDriveRecord().partitions.back().sectorCount; });
    then([this] { source().set(Utilities::Keys::kFlagImageAll, true); });
    enter("100");
    then([&] { kept = destination().getDriveRecord().partitions.back().sectorCount; });
    then([this] { source().set(Utilities::Keys::kFlagImageAll, false); });
    enter("100");
    then([&shown] {
        PartitionListWindow* window = openWindow<PartitionListWindow>();
        shown = window->sizeBox->GetText();
        SendMsg(window, &window->ok, Msg::kSpecialKeyDown, Key::kEnter, true);
    });
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), true, false), 3);
    EXPECT_GT(proposed, 100 * 2048);
    EXPECT_EQ(kept, proposed);
    EXPECT_EQ(to.partitions.back().sectorCount, 100 * 2048);
    EXPECT_EQ(shown, "100");
}

TEST_F(PartitionPicker, ThePartitionHoldingTheImageIsNeverOfferedAndTheOthersAskNothing)
{
    // The image lies in partition 4 of the destination disk; partition 2
    // is the first that can be chosen.
    engineRunFlags().fat32Conversion = true;
    source().setName("C:\\backup.tib");
    source().setDevice(new PlacedImage(1, 6291456), true);
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "the recovered image kept" : "the recovered image deleted");
        ProtectedFiles::setRecoveredImageDisposition(settingsStore(), keep);
        std::vector<std::string> rows;
        then([&rows] { rows = rowsOf(openWindow<PartitionListWindow>()->list); });
        // Down onto partition 4 is no choice: the highlight stays on 3.
        press(Usage::kDown);
        press(Usage::kDown);
        press(Usage::kEnter);
        EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), true, false), 3);
        ASSERT_GE(rows.size(), 4u);
        EXPECT_EQ(rows[3].substr(0, 2), "4!");
        cloneArguments().destinationPartition = 3;
        EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), true, true), 3);
        cloneArguments().destinationPartition = 4;
        try {
            SelectSinglePartition(&ui(), &source(), &destination(), true, true);
            ADD_FAILURE() << "no error";
        } catch (const GError& error) {
            EXPECT_EQ(error.getText(), "Source image file on target partition");
        }
        EXPECT_TRUE(requestersSeen().empty());
    }
}

TEST_F(PartitionPicker, MultipleSelectionMarksRowsAndGreysOkUntilOneIsChosen)
{
    ImageDriveRecord& record = destination().getDriveRecord();
    source().setTransferOption(OPTION_PART_TO_FILE);
    // Without a highlighted or marked row OK takes no clicks.
    bool greyed = false;
    then([] { ListView::ClearHighlight(&openWindow<Part3Window>()->list); });
    then([&greyed] { greyed = openWindow<Part3Window>()->ok.isDisabled(); });
    press(Usage::kEnter);
    press(Usage::kDown);
    press(Usage::kDown);
    press(Usage::kEnter);
    then([] {
        Part3Window* window = openWindow<Part3Window>();
        SendMsg(window, &window->ok, Msg::kSpecialKeyDown, Key::kEnter, true);
    });
    EXPECT_FALSE(SelectMultiplePartitions(&ui(), &destination(), nullptr, &record, &record, 0, false));
    EXPECT_TRUE(greyed);
    std::string marks;
    for (const ImagePartitionRecord& e : record.partitions)
        marks += (e.flagInp & 3) == 3 ? 'x' : '-';
    EXPECT_EQ(marks, "x-x-");

    // One partition: marked and OK at once.
    record.partitions.resize(1);
    record.partitions[0].flagInp = 0;
    then([&greyed] {
        Part3Window* window = openWindow<Part3Window>();
        greyed = window->ok.isDisabled();
        SendMsg(window, &window->ok, Msg::kSpecialKeyDown, Key::kEnter, true);
    });
    EXPECT_FALSE(SelectMultiplePartitions(&ui(), &destination(), nullptr, &record, &record, 0, false));
    EXPECT_FALSE(greyed);
    EXPECT_EQ(record.partitions[0].flagInp & 3, 3);
    press(Usage::kEscape);
    record.partitions[0].flagInp = 0;
    EXPECT_TRUE(SelectMultiplePartitions(&ui(), &destination(), nullptr, &record, &record, 0, false));
    EXPECT_EQ(record.partitions[0].flagInp & 3, 0);
}

TEST_F(PartitionPicker, CommandLineNumbersAreChecked)
{
    const auto usageText = [](const auto& call) {
        try {
            call();
        } catch (const GError& error) {
            EXPECT_EQ(error.getType(), GError::Usage);
            return error.getText();
        }
        return std::string("no error");
    };
    CloneArguments& args = cloneArguments();
    ImageDriveRecord& record = destination().getDriveRecord();
    // A capture of partitions 4 and 2.
    source().setTransferOption(OPTION_PART_TO_FILE);
    args.sourcePartition = 4;
    args.sourcePartitionList[0] = 2;
    args.sourcePartitionCount = 1;
    destination().setTransferOption(OPTION_PART_TO_FILE);
    EXPECT_FALSE(SelectMultiplePartitions(&ui(), &destination(), nullptr, &record, &record, 0, true));
    EXPECT_EQ(record.partitions[1].flagInp & 3, 3);
    EXPECT_EQ(record.partitions[3].flagInp & 3, 3);
    EXPECT_EQ(record.partitions[0].flagInp & 3, 0);
    args.sourcePartitionList[0] = 5;
    EXPECT_NE(usageText([&] {
                  SelectMultiplePartitions(&ui(), &destination(), nullptr, &record, &record, 0, true);
              }).find("Invalid image source partition"),
              std::string::npos);
    source().getDriveRecord() = record;
    EXPECT_NE(usageText([&] {
                  SelectSinglePartition(&ui(), &source(), nullptr, false, true);
              }).find("Source partition invalid (greater than max)."),
              std::string::npos);

    // A restore onto partition 2; 1 is too small, 9 does not exist.
    source().getDriveRecord().partitions = {entry(0x06, 40960, 100000, 40000)};
    source().setTransferOption(OPTION_FILE_TO_PART);
    const std::size_t before = record.partitions.size();
    args.destinationPartition = 2;
    EXPECT_EQ(SelectSinglePartition(&ui(), &source(), &destination(), true, true), 2);
    EXPECT_EQ(record.partitions.size(), before);
    args.destinationPartition = 1;
    EXPECT_NE(usageText([&] {
                  SelectSinglePartition(&ui(), &source(), &destination(), true, true);
              }).find("Not enough room on target partition"),
              std::string::npos);
    args.destinationPartition = 9;
    EXPECT_NE(usageText([&] {
                  SelectSinglePartition(&ui(), &source(), &destination(), true, true);
              }).find("Target partition invalid"),
              std::string::npos);
    EXPECT_EQ(record.partitions.size(), before);
}

} // namespace
} // namespace Tovra
