// The spanning prompt over a machine of two folder drives: an image whose
// second span file was moved from C: to D: is found through the drive list
// without a question, or asked for (browse, OK, cancel) on the screen.
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/interface/FileRequester/FileWindow.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/base/MessageIds/ImageLayoutMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/images/SpanFiles/SpanImage.h"
#include "tovra/src/core/targets/TargetDevice/LfoDevice/LfoDeviceCommand.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/StopwatchClock.h"
#include "Utilities/Settings/SettingKeys.h"

#include "interface/screens/ScreenMachineFixture.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace Tovra {
namespace {

namespace Usage = Testing::Usage;
using Bytes = std::vector<std::uint8_t>;

class SpanningPrompt : public Testing::ScreenMachineFixture {
protected:
    void prepareDisks() override
    {
        std::filesystem::create_directories(folder_ / "C" / "img");
        std::filesystem::create_directories(folder_ / "D" / "img");
        machineExtra_ = "volume D: dir=" + (folder_ / "D").string() + "\n";
    }

    void SetUp() override
    {
        ScreenMachineFixture::SetUp();
        Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store_);
        ClonePoint& point_ = point.emplace();
        point_.setBool("Tovra::FlagSpanning", true);
        point_.setBool("Tovra::HaveUserDefinedSplit", true);
        point_.setUInt64("Tovra::SpanSplit", 4096);
        data_.resize(7000);
        for (std::size_t i = 0; i < data_.size(); ++i)
            data_[i] = std::uint8_t(i * 7 + i / 251);
        LfoDeviceCommand device;
        SpanImage writer(point_, device, "C:\\img\\disk.TOV", 1000, SpanNaming::Tvs);
        ASSERT_TRUE(writer.open(kOpenCreate));
        writer.write(data_.data(), data_.size());
        writer.close();
        ASSERT_EQ(writer.spans().size(), 2u);
        ASSERT_EQ(writer.spans()[1].name, "C:\\img\\disk00001.tvs");
        std::filesystem::rename(onC(), onD());
    }
    void TearDown() override
    {
        store_ = {};
        point.reset();
        ScreenMachineFixture::TearDown();
    }

    std::filesystem::path onC() const { return folder_ / "C" / "img" / "disk00001.tvs"; }
    std::filesystem::path onD() const { return folder_ / "D" / "img" / "disk00001.tvs"; }

    // Reads the whole image; the name the second span was found under.
    std::string readImage()
    {
        LfoDeviceCommand device;
        SpanImage reader(*point, device, "C:\\img\\disk.TOV", 1000, SpanNaming::Tvs);
        EXPECT_TRUE(reader.open(kOpenRead));
        Bytes back(data_.size());
        EXPECT_EQ(reader.tovRead(back.data(), back.size()), back.size());
        EXPECT_EQ(back, data_);
        return reader.spans().size() == 2 ? reader.spans()[1].name : std::string();
    }

    static void pressLetter(char c) { press(Usage::letter(c)); }

    Utilities::ConfigurationRef store_;
    std::optional<ClonePoint> point;
    Bytes data_;
};

TEST_F(SpanningPrompt, TheDriveListFindsTheMovedSpanWithoutAsking)
{
    store_.set(Utilities::Keys::kDriveList, std::string("ED"));
    EXPECT_EQ(readImage(), "D:\\img\\disk00001.tvs");
    EXPECT_TRUE(requestersSeen().empty());
}

TEST_F(SpanningPrompt, BrowseFindsTheSpanWithTheFileRequester)
{
    pressLetter('b');
    then([] {
        auto* window = openWindow<FileWindow>();
        ASSERT_NE(window, nullptr);
        window->nameBox.SetText("D:\\img\\disk00001.tvs", false);
        window->nameBox.BeginEdit(0);
    });
    press(Usage::kEnter);
    EXPECT_EQ(readImage(), "D:\\img\\disk00001.tvs");
    EXPECT_TRUE(script().empty());
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_EQ(requestersSeen()[0].rfind("Span Volume [1] Done", 0), 0u) << requestersSeen()[0];
    EXPECT_NE(requestersSeen()[0].find("needs to open an image span."), std::string::npos) << requestersSeen()[0];
}

// The prompt's wait during an operation is a wait for media: it stays in
// the time elapsed (the operation's start tick does not move) and is left
// out of the speed once, as waited seconds.
TEST_F(SpanningPrompt, ItsWaitStaysInTheTimeElapsedAndIsLeftOutOfTheSpeedOnce)
{
    auto* timer =
        dynamic_cast<Utilities::StopwatchClock*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("Timer"));
    ASSERT_NE(timer, nullptr);
    ProgressState& state = ui().progressState();
    const std::uint32_t start = timer->now() - 5000U;
    state.startTick = start;
    state.info.waitedSeconds = 0;
    // The prompt stays open for more than a second; then OK finds the span
    // where it was put back.
    then([this, timer] {
        const std::uint32_t asked = timer->now();
        while (timer->difference(timer->now(), asked) < 1100U)
            ::usleep(10000);
        std::filesystem::rename(onD(), onC());
    });
    pressLetter('o');
    EXPECT_EQ(readImage(), "C:\\img\\disk00001.tvs");
    EXPECT_EQ(state.startTick, start) << "the wait was taken out of the time elapsed";
    EXPECT_EQ(state.info.waitedSeconds, 1);
    EXPECT_FALSE(state.waitCounted);
    state.startTick = 0;
}

// A drive list that has no span gives the first name back: OK then looks
// where the user put the file.
TEST_F(SpanningPrompt, AfterAFailedDriveListOkChecksTheImagesOwnDrive)
{
    store_.set(Utilities::Keys::kDriveList, std::string("E"));
    then([this] { std::filesystem::rename(onD(), onC()); });
    pressLetter('o');
    EXPECT_EQ(readImage(), "C:\\img\\disk00001.tvs");
    EXPECT_EQ(requestersSeen().size(), 1u);
}

TEST_F(SpanningPrompt, OkWithoutTheFileAsksAgainAndCancelEndsWithTheUserError)
{
    pressLetter('o');
    press(Usage::kEnter); // the error's OK
    pressLetter('c');
    pressLetter('n');
    pressLetter('c');
    pressLetter('y');
    int id = 0, type = 0;
    std::string text;
    try {
        readImage();
    } catch (const GError& e) {
        id = e.getId();
        type = e.getType();
        text = e.getText();
    }
    EXPECT_EQ(id, int(ERROR_SPAN_NOT_LOCATED));
    EXPECT_EQ(type, GError::Declined);
    EXPECT_EQ(text.rfind("Failed to restore the image as the next span of the image was not found.", 0), 0u);
    EXPECT_TRUE(script().empty());
    // The prompt, the error of OK, the prompt, the question, the prompt, the question.
    ASSERT_EQ(requestersSeen().size(), 6u);
    EXPECT_NE(requestersSeen()[1].find("disk00001.tvs"), std::string::npos) << requestersSeen()[1];
    for (std::size_t i : {0u, 2u, 4u})
        EXPECT_EQ(requestersSeen()[i].rfind("Span Volume [1] Done", 0), 0u) << requestersSeen()[i];
}

// A span that cannot be created where the image is written is placed
// where the user browses to.
TEST_F(SpanningPrompt, AWrittenSpanThatCannotBeCreatedGoesWhereTheUserBrowses)
{
    std::filesystem::remove(onD());
    std::filesystem::create_directories(folder_ / "C" / "img" / "new00001.tvs"); // in the file's way
    pressLetter('b');
    then([] {
        auto* window = openWindow<FileWindow>();
        ASSERT_NE(window, nullptr);
        window->nameBox.SetText("D:\\img\\new00001.tvs", false);
        window->nameBox.BeginEdit(0);
    });
    press(Usage::kEnter);
    LfoDeviceCommand device;
    SpanImage writer(*point, device, "C:\\img\\new.TOV", 1000, SpanNaming::Tvs);
    ASSERT_TRUE(writer.open(kOpenCreate));
    writer.write(data_.data(), data_.size());
    writer.close();
    ASSERT_EQ(writer.spans().size(), 2u);
    EXPECT_EQ(writer.spans()[1].name, "D:\\img\\new00001.tvs");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "D" / "img" / "new00001.tvs"));
    ASSERT_EQ(requestersSeen().size(), 1u);
    EXPECT_NE(requestersSeen()[0].find("needs to create a new image span."), std::string::npos) << requestersSeen()[0];
}

// Without a screen nobody is asked: the reader ends with the error it gave
// before.
TEST_F(SpanningPrompt, WithoutAScreenTheMissingSpanEndsTheRead)
{
    ui().closeScreens();
    int id = 0;
    try {
        readImage();
    } catch (const GError& e) {
        id = e.getId();
    }
    EXPECT_EQ(id, int(ERROR_CANNOT_OPEN_SPANNED_FILE));
    EXPECT_TRUE(requestersSeen().empty());
}

} // namespace
} // namespace Tovra
