// The questions and notices around an operation with nobody to ask, the
// abort report's sections, and the screens' shared helpers.
#include "../../system/IconOnScreen.h"
#include "../../system/LegacyUiFixture.h"

#include "Core/LogManager.h"
#include "Platform/Gdi.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/controls/Control.h"
#include "tovra/src/core/controls/InputBox.h"
#include "tovra/src/core/controls/WidgetRoutines.h"
#include "tovra/src/core/interface/screens/OperationDetails.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/interface/screens/ScreenHelpers.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"
#include "tovra/src/core/run/RunState/TovraState.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/TvMap.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "tovra/src/core/startup/EndOfRun/AbortReport.h"
#include "tovra/src/core/startup/EndOfRun/EndOfOperation.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Settings/SettingKeys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra {
namespace {

using Testing::iconShownNear;

class OperationDetails : public Testing::LegacyUiFixture {
protected:
    void SetUp() override
    {
        LegacyUiFixture::SetUp();
        engineRunFlags() = EngineRunFlags{};
        asked_.clear();
        previous_ = setRequesterObserver([](const char* title, const char*) { asked_.push_back(title); });
    }
    void TearDown() override
    {
        setRequesterObserver(previous_);
        engineRunFlags() = EngineRunFlags{};
        LegacyUiFixture::TearDown();
    }
    Utilities::ConfigurationRef settings()
    {
        Utilities::ConfigurationRef store;
        manager().getConfiguration(store);
        return store;
    }

    // The key is pressed once the requester waits (from the keep-alive
    // cycle of its wait loop).
    void pressWhenAsked(std::uint32_t usage)
    {
        pending_ = usage;
        if (!registered_)
            manager().cachedKeepAliveManager()->registerFunction(&pressPending);
        registered_ = true;
    }
    static void pressPending()
    {
        if (pending_ == 0)
            return;
        Platform::injectKey(pending_, true);
        Platform::injectKey(pending_, false);
        pending_ = 0;
    }

    static void sampleThenPress()
    {
        if (uiState().activeWindow == nullptr || iconSeen_)
            return;
        iconSeen_ = iconShownNear(140, 108, messageIconPicture());
        Platform::injectKey(0x28, true);
        Platform::injectKey(0x28, false);
    }

    static inline bool iconSeen_ = false;
    static inline std::vector<std::string> asked_;
    static inline std::uint32_t pending_ = 0;
    bool registered_ = false;
    RequesterObserver previous_ = nullptr;
};

TEST_F(OperationDetails, AskToProceedIsYesInNoPromptRunsAndTheCallersDefaultWithNobodyToAsk)
{
    struct Case {
        bool batch, blind, wizard, sure, defaultYes, yes;
    } cases[] = {
        {true, false, false, false, false, true}, {false, true, false, false, false, true},
        {false, false, true, false, false, true}, {false, false, false, true, false, true},
        {false, false, false, false, true, true}, {false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.batch << c.blind << c.wizard << c.sure << c.defaultYes);
        legacyRunFlags().batch = c.batch;
        legacyRunFlags().blind = c.blind;
        legacyRunFlags().wizard = c.wizard;
        engineRunFlags().sureMode = c.sure;
        EXPECT_EQ(AskToProceed(QUESTION_OVERWRITE_DEST_DRIVE, c.defaultYes), c.yes);
    }
    EXPECT_TRUE(asked_.empty());
}

TEST_F(OperationDetails, AskToProceedOnTheScreenNeverTakesTheFirstButtonForADestructiveStep)
{
    openScreens();
    // The requester's default answers Return: No for a destructive step.
    pressWhenAsked(0x28);
    EXPECT_FALSE(AskToProceed(QUESTION_OVERWRITE_DEST_DRIVE, false));
    ASSERT_EQ(asked_.size(), 1U);
}

TEST_F(OperationDetails, MessagesWithoutTheInterfaceOrInNoPromptModeAnswerZero)
{
    EXPECT_EQ(ShowMessageOk(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT), 0);
    EXPECT_EQ(ShowTextOk("Title", "Body"), 0);
    engineRunFlags().sureMode = true;
    EXPECT_EQ(ShowMessageOk(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT), 0);
    EXPECT_TRUE(asked_.empty());
}

// The OK message and the device wait show their icons and numbered titles;
// the wait has no buttons, stays until it is closed and shows nothing in a
// batch run.
TEST_F(OperationDetails, MessagesAndTheDeviceWaitShowTheirIconsAndNumberedTitles)
{
    openScreens();
    const std::string number = " (" + std::to_string(REQ_CLONE_COMPLETE_TITLE & 0xFFFF) + ")";
    const std::string title = getMessageText(REQ_CLONE_COMPLETE_TITLE) + number;

    IoMsg(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT, 0, 0);
    ASSERT_EQ(asked_.size(), 1U);
    EXPECT_EQ(asked_[0], title);
    EXPECT_TRUE(iconShownNear(140, 108, waitIconPicture()));
    IoMsg(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT, 0, 1);
    EXPECT_TRUE(iconShownNear(140, 108, waitIconPicture()));
    IoMsg(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT, 0, 2);
    EXPECT_FALSE(iconShownNear(140, 108, waitIconPicture()));

    // The message icon is sampled while the requester waits.
    iconSeen_ = false;
    manager().cachedKeepAliveManager()->registerFunction(&sampleThenPress);
    EXPECT_EQ(ShowMessageOk(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT), 0);
    EXPECT_TRUE(iconSeen_);
    ASSERT_EQ(asked_.size(), 2U);
    // The message's number: the text's id.
    EXPECT_EQ(asked_[1],
              getMessageText(REQ_CLONE_COMPLETE_TITLE) + " (" + std::to_string(REQ_CLONE_COMPLETE_TXT & 0xFFFF) + ")");
    iconSeen_ = false;
    EXPECT_EQ(ShowTextOk("Notice", "Body"), 0);
    EXPECT_TRUE(iconSeen_);
    manager().cachedKeepAliveManager()->deregisterFunction(&sampleThenPress);

    legacyRunFlags().batch = true;
    IoMsg(REQ_CLONE_COMPLETE_TITLE, REQ_CLONE_COMPLETE_TXT, 0, 0);
    EXPECT_EQ(asked_.size(), 3U);
    EXPECT_FALSE(iconShownNear(140, 108, waitIconPicture()));
}

// While the interface is there the tape driver's wait on the drive opens
// the device-wait window titled "Tape"; without it the wait is a status
// line again.
TEST_F(OperationDetails, TheTapeWaitOpensTheDeviceWaitWindowWhileTheInterfaceIsThere)
{
    const auto before = tapeInteraction().ioMessage;
    EXPECT_EQ(before, defaultTapeInteraction().ioMessage);
    {
        OldTovraUI attached;
        EXPECT_NE(tapeInteraction().ioMessage, before);
    }
    EXPECT_EQ(tapeInteraction().ioMessage, before);
    openScreens();
    ASSERT_NE(tapeInteraction().ioMessage, before);
    const std::string title = getMessageText(IO_MSG_TAPE_TITLE) + " (" + std::to_string(IO_MSG_TAPE_TITLE & 0xFFFF) + ")";
    tapeInteraction().ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 0);
    ASSERT_EQ(asked_.size(), 1U);
    EXPECT_EQ(asked_[0], title);
    EXPECT_EQ(getMessageText(IO_MSG_TAPE_TITLE), "Tape");
    EXPECT_TRUE(iconShownNear(140, 108, waitIconPicture()));
    tapeInteraction().ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 1);
    EXPECT_TRUE(iconShownNear(140, 108, waitIconPicture()));
    tapeInteraction().ioMessage(IO_MSG_TAPE_TITLE, IO_MSG_TAPE_TXT_WAITING_FOR_RESERVATION, 2);
    EXPECT_FALSE(iconShownNear(140, 108, waitIconPicture()));
    EXPECT_EQ(asked_.size(), 1U);
}

TEST_F(OperationDetails, TheAbortReportListsTheNumbersAndTheOptionsThatAreOn)
{
    openScreens();
    ProgressInfo& info = ui().progressState().info;
    info.totalMb = 1000;
    info.mbCopied = 250;
    info.mbRemaining = 750;
    info.percent = 25;
    info.speed = 300;
    info.timeElapsed = 125;
    info.timeRemaining = 3725;
    std::ostringstream details;
    DumpOperationInfo(ui(), details);
    EXPECT_EQ(details.str(), "Operation Details :\n"
                             "  Total size.........1000\n"
                             "  MB copied..........250\n"
                             "  MB remaining.......750\n"
                             "  Percent complete...25%\n"
                             "  Speed..............300 MB/min\n"
                             "  Time elapsed.......2:05   \n"
                             "  Time remaining.....1:02:05\n"
                             "\n");

    struct Case {
        std::vector<ActiveOption> options;
        std::string lines;
    } cases[] = {
        {{{SWITCH_IMAGE_DEFAULT, true}, {SWITCH_TAPE_DEFAULT, true}, {SWITCH_SPANNING, false}},
         "       No Switches specified in options panel or tovra.ini\n"},
        {{{SWITCH_AUTONAME, true}, {SWITCH_IMAGE_DEFAULT, true}}, "       AutoName\n"},
        {{{SWITCH_SPANNING, true}, {SWITCH_SURE, true}, {SWITCH_REBOOT, false}}, "       Spanning\n       Sure\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        writeActiveSwitches(out, c.options);
        EXPECT_EQ(out.str(), "Active Switches :\n" + c.lines);
    }
}

TEST_F(OperationDetails, TheEndOfAnOperationEndsTheRunOnlyForAReboot)
{
    struct Case {
        bool rebootSet, wrapper, wizard, image, disk;
        bool end;
        int code;
        bool directReboot;
    } cases[] = {
        {true, true, false, false, true, true, 4, false}, // the wrapper restarts the machine
        {true, true, true, false, true, true, 0, true},   // wizard runs restart it themselves
        {true, false, false, false, true, true, 0, true},    {true, false, false, true, false, true, 0, true},
        {true, false, false, false, false, false, 0, false}, // nothing written or made
        {false, false, false, false, true, false, 0, false},
    };
    legacyRunFlags().batch = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rebootSet << c.wrapper << c.wizard << c.image << c.disk);
        settings().set(Utilities::Keys::kFlagReboot, c.rebootSet);
        settings().set(Utilities::Keys::kFlagRunFromTvwrap, c.wrapper);
        legacyRunFlags().wizard = c.wizard;
        OldTovraUI ui(&manager());
        // A batch run has no interface: the rule is the same.
        for (OldTovraUI* shown : {&ui, static_cast<OldTovraUI*>(nullptr)}) {
            int code = -1;
            bool reboot = false;
            EXPECT_EQ(decideEndOfOperation(code, reboot, {c.image, false, c.disk}, shown), c.end);
            if (c.end) {
                EXPECT_EQ(code, c.code);
                EXPECT_EQ(reboot, c.directReboot);
            }
        }
    }
    EXPECT_TRUE(asked_.empty());
}

TEST_F(OperationDetails, TheCompletionNoticeFollowsWhatTheOperationWrote)
{
    openScreens();
    struct Case {
        bool image, commandGiven, disk;
        const char* title;
    } cases[] = {
        {true, false, false, "Image Creation Complete (63238)"},
        {false, false, true, "Clone Complete (63234)"},
    };
    for (const Case& c : cases) {
        asked_.clear();
        // Escape answers Continue: the run goes on.
        pressWhenAsked(0x29);
        int code = -1;
        bool reboot = false;
        EXPECT_FALSE(decideEndOfOperation(code, reboot, {c.image, c.commandGiven, c.disk}, &ui()));
        ASSERT_EQ(asked_.size(), 1U);
        EXPECT_EQ(asked_[0], c.title);
    }
}

TEST(ScreenHelpers, SmallConversionsKeepTheirCases)
{
    const std::uint8_t bootSignature[2] = {0x55, 0xAA};
    std::uint16_t field = 0;
    std::memcpy(&field, bootSignature, 2);
    EXPECT_EQ(FromLittleEndian16(field), 0xAA55);

    struct Height {
        const char* text;
        std::uint32_t height;
    } heights[] = {{"one line", 106}, {"a\nb\nc", 106}, {"a\nb\nc\nd\ne", 132}, {nullptr, 106}};
    for (const Height& h : heights)
        EXPECT_EQ(RequesterHeightForText(h.text), h.height);

    struct Number {
        const char* text;
        std::int64_t value;
    } numbers[] = {{"12", 12}, {" 42", 42}, {"42 ", 0}, {"12a", 0}, {"", 0}, {"-7", -7}, {"99999999999999999999", 0}};
    InputBox box;
    for (const Number& n : numbers) {
        ASSERT_TRUE(box.SetText(n.text, false));
        EXPECT_EQ(box.GetNumber(), n.value) << n.text;
    }
    EXPECT_TRUE(box.SetNumber(-12345, false));
    EXPECT_STREQ(box.GetText(), "-12345");
    EXPECT_TRUE(box.SetUnsignedNumber(18446744073709551615ULL, false));
    EXPECT_STREQ(box.GetText(), "18446744073709551615");
    box.maxLength = 3;
    EXPECT_FALSE(box.SetNumber(12345, false));

    EXPECT_FALSE(getNoConvertFlag());
    restoreFixupOptions().noConvert = true;
    EXPECT_TRUE(getNoConvertFlag());
    restoreFixupOptions().noConvert = false;

    const ControlGroup group(4, 2);
    EXPECT_EQ(group.capacity, 4);
    EXPECT_EQ(group.selected, 2);
    EXPECT_EQ(group.last, -1);
    for (System* member : group.members)
        EXPECT_EQ(member, nullptr);
}

TEST_F(OperationDetails, TheDriveSizeSettingAndTheLogService)
{
    struct Case {
        bool set;
        std::int64_t value, size;
    } cases[] = {{false, 0, 2048}, {true, 0, 2048}, {true, 4096, 4096}, {true, -5, 2048}};
    for (const Case& c : cases) {
        if (c.set)
            settings().setString(std::string(Utilities::Keys::kDriveSize.name()), std::to_string(c.value));
        EXPECT_EQ(getDriveSizeSetting(), c.size) << c.value;
    }

    auto* log = new Core::LogManager();
    ASSERT_TRUE(manager().addObject(log, false));
    EXPECT_EQ(&getLogManager(), log);
    EXPECT_EQ(&getLogManager(), log);
}

} // namespace
} // namespace Tovra
