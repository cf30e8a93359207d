// The image files of operations chosen from the menus: a typed name under
// NOFILE, a capture's destination named on the command line with FCR, and
// the image of a CRC-32 list operation.
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"
#include "tovra/src/core/images/ImageFile/TovImage.h"
#include "tovra/src/core/format/ImageLayout/ImageLayout.h"
#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"
#include "tovra/src/core/base/MessageIds/SetupMessageIds.h"
#include "tovra/src/core/operations/OperationSetup/ImageChoice.h"
#include "tovra/src/core/operations/OperationSetup/OperationSetups.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/base/TransferOptions.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <cstring>
#include <memory>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

class ImageSelection : public Testing::ScreenMachineFixture {
protected:
    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        cloneArguments() = CloneArguments{};
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store_);
    }
    void TearDown() override
    {
        cloneArguments() = CloneArguments{};
        store_ = {};
        ScreenMachineFixture::TearDown();
    }

    // A small image of one raw partition on C:.
    static void writeImage(const char* name)
    {
        auto image = makeTovImage11(name, kOpenCreate, std::make_unique<LfoDeviceCommand>(),
                                    OPTION_DISK_TO_FILE);
        ASSERT_TRUE(image);
        ImageDriveRecord& record = image->getDriveRecord();
        record.reset();
        record.sectorsPerTrack = 63;
        record.totalSectors = 20000;
        record.partitions.resize(1);
        image->WriteDumpHeader(kHeaderImage);
        image->WriteDumpDriveData();
        image->beginPartition(0, kHeaderRawPartition);
        const std::vector<std::uint8_t> data(3000, 0x41);
        image->writeDataRecord(0x20, 1, data.data(), std::uint16_t(data.size()), true);
        image->endPartition(0);
        std::vector<std::uint8_t> tail(kRecordHeadLength);
        encodeRecordHead({kIndexRecordType, 1, RECORD_MAGIC, 0}, tail.data());
        image->finishImage(tail);
        image->DumpClose();
    }
    // The image of a CRC-32 list operation named on the command line.
    std::unique_ptr<ClonePoint> imageCrcList(TransferOption option)
    {
        cloneArguments().commandLineOperation = true;
        std::strcpy(cloneArguments().sourceText, "C:\\SRC.TOV");
        return std::unique_ptr<ClonePoint>(dispatchOperation(option, nullptr));
    }

    Utilities::ConfigurationRef store_;
};

TEST_F(ImageSelection, UnderNofileANameStartingWithABlankGivesNoImage)
{
    store_.set(Utilities::Keys::kFlagNoFileRequest, true);
    type(" x");
    press(Usage::kEnter);
    std::unique_ptr<ClonePoint> image(selectSourceImage(false, "", nullptr, false, OPTION_FILE_TO_DISK));
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(script().empty()) << "the prompt took the name";
    EXPECT_TRUE(requestersSeen().empty());
}

TEST_F(ImageSelection, ACaptureNamedOnTheCommandLineUnderFcrGetsTheSettingsCrcList)
{
    store_.set(Utilities::Keys::kFlagGenCRC32File, true);
    store_.setString("CrcB.crcfile", "C:\\LIST.CRC");
    std::strcpy(cloneArguments().destinationText, "C:\\cap.TOV");
    ui().setSelectedOperationMode(std::uint16_t(OPTION_DISK_TO_FILE));
    ClonePoint source;
    source.setTransferOption(OPTION_DISK_TO_FILE);
    std::unique_ptr<ClonePoint> image(selectDestinationImage(&source, nullptr, OPTION_DISK_TO_FILE));
    ASSERT_NE(image, nullptr);
    auto* list = dynamic_cast<CRCImage*>(image->getCRCImage());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getListName(), "C:\\LIST.CRC");
    EXPECT_EQ(list->getVerifyListName(), "TOVRA.LS");
}

TEST_F(ImageSelection, AnImagesCrcListIsSetUpWithTheListTheSettingsName)
{
    writeImage("C:\\SRC.TOV");
    store_.setString("CrcB.crcfile", "C:\\LIST.CRC");
    press(Usage::kEnter); // yes to the question
    std::unique_ptr<ClonePoint> image = imageCrcList(OPTION_CRC32_DUMP_CREATE);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->getTransferOption(), OPTION_CRC32_DUMP_CREATE);
    auto* list = dynamic_cast<CRCImage*>(image->getCRCImage());
    ASSERT_NE(list, nullptr) << "the engine reads the list from the image";
    EXPECT_EQ(list->getListName(), "C:\\LIST.CRC");
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_NE(requestersSeen()[0].find("ASCII CRC32 file generation"), std::string::npos) << requestersSeen()[0];
    EXPECT_TRUE(script().empty());
}

TEST_F(ImageSelection, ADeclinedOrUnreadableImageCrcListGivesNoPointAndACommandLineRunAnError)
{
    writeImage("C:\\SRC.TOV");
    // Declined on a run whose operation came from the command line.
    press(Usage::kEscape);
    try {
        imageCrcList(OPTION_CRC32_DUMP_CREATE);
        FAIL() << "a declined list on a command-line run raised nothing";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), int(ERROR_BATCH_ASKSURE_FAIL)) << error.getText();
    }
    // A list to verify against that is not there: shown, no question, no point.
    requestersSeen().clear();
    store_.setString("CrcB.crcfile", "C:\\GONE.CRC");
    EXPECT_EQ(imageCrcList(OPTION_CRC32_DUMP_VERIFY), nullptr);
    for (const std::string& seen : requestersSeen())
        EXPECT_EQ(seen.find("verification?"), std::string::npos) << seen;
    EXPECT_EQ(requestersSeen().size(), 1u);
}

TEST_F(ImageSelection, UnderNofileAnImageCrcListAsksForTheImageByName)
{
    store_.set(Utilities::Keys::kFlagNoFileRequest, true);
    type(" x");
    press(Usage::kEnter);
    std::unique_ptr<ClonePoint> image(dispatchOperation(OPTION_CRC32_DUMP_VERIFY, nullptr));
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(script().empty()) << "no image was asked for";
    EXPECT_TRUE(requestersSeen().empty());
}

} // namespace
} // namespace Tovra
