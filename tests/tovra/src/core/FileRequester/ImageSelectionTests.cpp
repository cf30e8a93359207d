// The image files of operations chosen from the menus: a typed name under
// NOFILE, and a capture's destination named on the command line with FCR.
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/ClonePoint/CRCImage.h"
#include "tovra/src/core/ImageFile/TovImage.h"
#include "tovra/src/core/RunOptions/EngineState.h"
#include "tovra/src/core/TransferOptions.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include "screens/ScreenMachineFixture.h"

#include <cstring>
#include <memory>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;

// Drives the image selection with scripted keys and with settings written through store_, which
// refers to the live service manager's configuration.
class ImageSelection : public Testing::ScreenMachineFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the configuration is fetched from the manager's static
        // handle. The clone arguments are shared by the process, so they are cleared before and
        // after each test.
        ScreenMachineFixture::SetUp();
        cloneArguments() = CloneArguments{};
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store_);
    }
    void TearDown() override
    {
        cloneArguments() = CloneArguments{};
        // The configuration reference is dropped before the base fixture takes its machine down.
        store_ = {};
        ScreenMachineFixture::TearDown();
    }

    Utilities::ConfigurationRef store_;
};

TEST_F(ImageSelection, UnderNofileANameStartingWithABlankGivesNoImage)
{
    // The keys are queued before the call, since the prompt reads them while selectSourceImage
    // runs. An empty script afterwards shows that the null result came from the typed name and not
    // from a prompt that never opened.
    store_.set(Utilities::Keys::kFlagNoFileRequest, true);
    type(" x");
    press(Usage::kEnter);
    std::unique_ptr<ClonePoint> image(ui().selectSourceImage(false, "", nullptr, false, nullptr));
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(script().empty()) << "the prompt took the name";
    EXPECT_TRUE(requestersSeen().empty());
}

TEST_F(ImageSelection, ACaptureNamedOnTheCommandLineUnderFcrGetsTheSettingsCrcList)
{
    store_.set(Utilities::Keys::kFlagGenCRC32File, true);
    store_.setString("CrcB.crcfile", "C:\\LIST.CRC");
    // With the destination already named, no key is scripted. The list name must come from the
    // CrcB.crcfile setting, while the verify list name, which nothing here sets, must be TOVRA.LS.
    std::strcpy(cloneArguments().destinationText, "C:\\cap.TOV");
    ui().setSelectedOperationMode(std::uint16_t(OPTION_DISK_TO_FILE));
    ClonePoint source;
    source.setTransferOption(std::int32_t(OPTION_DISK_TO_FILE));
    std::unique_ptr<ClonePoint> image(ui().selectDestinationImage(&source, nullptr, nullptr));
    ASSERT_NE(image, nullptr);
    auto* list = dynamic_cast<CRCImage*>(image->getCRCImage());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->getListName(), "C:\\LIST.CRC");
    EXPECT_EQ(list->getVerifyListName(), "TOVRA.LS");
}

} // namespace
} // namespace Tovra
