#include "../RunState/RunStateFixture.h"

#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tovra;

class QuestionCallbackTest : public RunStateTest::RunStateFixture {
protected:
    void TearDown() override
    {
        engineRunFlags().sureMode = false;
        RunStateFixture::TearDown();
    }

    // The interface service registered, without a screen.
    void registerInterface()
    {
        interface_ = new OldTovraUI(&manager());
        ASSERT_TRUE(manager().addObject(interface_, false));
    }

    OldTovraUI* interface_ = nullptr;
};

struct AnswerCase {
    bool batch;
    int preset;
    bool defaultYes;
    bool yes;        // askYesNo
    int batchAnswer; // requester's batch answer
    int requested;   // requester
};

// Nobody to ask: the preset answers the yes/no question (no where it would
// ask); a requester gives its batch answer in batch runs, else the first
// button.
const AnswerCase kAnswers[] = {
    {false, 0, true, true, 2, 0},  {false, 0, false, false, 2, 0}, {false, 1, false, true, 1, 0},
    {false, 2, true, false, 1, 0}, {false, 7, true, false, 1, 0},  {true, 0, true, true, 2, 2},
    {true, 0, false, false, 1, 1}, {true, 1, false, true, 0, 0},   {true, 2, true, false, 2, 2},
    {true, 7, true, false, 1, 1},
};

void expectUnaskedAnswers(const char* form)
{
    QuestionCallback& questions = getQuestionCallback();
    EXPECT_FALSE(questions.canAsk()) << form;
    for (const AnswerCase& c : kAnswers) {
        legacyRunFlags().batch = c.batch;
        const std::string where = std::string(form) + (c.batch ? " batch" : " interactive") + ", preset " +
                                  std::to_string(c.preset) + ", default " + (c.defaultYes ? "yes" : "no");
        EXPECT_EQ(questions.askYesNoMsg(REQ_QUIT_TXT_REALLY_QUIT, c.defaultYes, c.preset), c.yes) << where;
        EXPECT_EQ(questions.requester(REQ_QUIT_TXT_REALLY_QUIT, 0, 1, c.batchAnswer, BUTTONS_YES_NO, REQ_QUIT_TITLE),
                  c.requested)
            << where;
        EXPECT_EQ(questions.requesterMsg(REQ_QUIT_TXT_REALLY_QUIT, c.batchAnswer, BUTTONS_YES_NO, REQ_QUIT_TITLE),
                  c.requested)
            << where;
    }
    legacyRunFlags().batch = false;
    EXPECT_TRUE(questions.askYesNoQuestion("Go on?")) << form;
    EXPECT_EQ(questions.textRequester("text", BUTTONS_YES_NO, REQ_QUIT_TITLE), 0) << form;

    std::string text = "typed";
    EXPECT_EQ(questions.requestString("Name", "Title", text, 20, false), 0) << form;
    EXPECT_EQ(text, "typed") << form << ": the proposed text stays";
    EXPECT_FALSE(questions.getPassword(text, "Password", 8)) << form;
    EXPECT_EQ(text, "") << form;

    EXPECT_FALSE(questions.showConnectRequester(true, "10.0.0.1")) << form;
    EXPECT_FALSE(questions.connectRequesterCancelled()) << form;
    questions.closeConnectRequester();
    questions.closeMessageWindow();
    questions.showWindowStatus("status");
}

TEST_F(QuestionCallbackTest, WithNobodyToAskTheInterfaceAnswersAsTheBatchFormDoes)
{
    expectUnaskedAnswers("batch form");
    registerInterface();
    expectUnaskedAnswers("interface without a screen");
}

TEST_F(QuestionCallbackTest, TheInterfaceFillsTheSeamsWhileAnyInterfaceObjectLives)
{
    QuestionCallback* const batchForm = &getQuestionCallback();
    auto stillPumping = [] {
        const MessagePump pump = setMessagePump(nullptr);
        setMessagePump(pump);
        return pump != nullptr;
    };
    auto stillKeepingProgress = [] {
        const ProgressInfoSource source = setProgressInfoSource(nullptr);
        setProgressInfoSource(source);
        return source != nullptr;
    };
    EXPECT_FALSE(stillPumping());
    EXPECT_FALSE(stillKeepingProgress());
    {
        auto first = std::make_unique<OldTovraUI>();
        auto second = std::make_unique<OldTovraUI>();
        EXPECT_NE(&getQuestionCallback(), batchForm);
        first.reset();
        EXPECT_NE(&getQuestionCallback(), batchForm) << "the second interface object still answers";
        EXPECT_TRUE(stillPumping());
        EXPECT_TRUE(stillKeepingProgress());
    }
    EXPECT_EQ(&getQuestionCallback(), batchForm);
    EXPECT_FALSE(stillPumping());
    EXPECT_FALSE(stillKeepingProgress());
    EXPECT_FALSE(pumpMessage());
}

// An interface that records its status line and has a help screen.
class StatusLineInterface : public OldTovraUI {
public:
    void showStatusMessage(const char* text) override { shown.emplace_back(text); }
    void clearStatusMessage() override { shown.emplace_back("<cleared>"); }
    bool showHelp() override { return true; }
    std::vector<std::string> shown;
};

TEST_F(QuestionCallbackTest, TheInterfaceCallbackReachesOnlyTheRegisteredInterface)
{
    InterfaceCallback* const without = &getInterfaceCallback();
    auto ui = std::make_unique<StatusLineInterface>();
    InterfaceCallback& callback = getInterfaceCallback();
    EXPECT_NE(&callback, without) << "installed while the interface object lives";

    // Not registered: answered as without the interface.
    ::testing::internal::CaptureStdout();
    callback.showStatusMessage("Reading");
    callback.clearStatusMessage();
    EXPECT_FALSE(callback.canPrompt());
    EXPECT_FALSE(callback.showHelp());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Reading\n");
    EXPECT_TRUE(ui->shown.empty());

    ASSERT_TRUE(manager().addObject(ui.get(), false));
    ::testing::internal::CaptureStdout();
    callback.showStatusMessage("Writing");
    callback.clearStatusMessage();
    EXPECT_TRUE(callback.canPrompt());
    EXPECT_TRUE(callback.showHelp());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ui->shown, (std::vector<std::string>{"Writing", "<cleared>"}));
    ASSERT_TRUE(manager().removeObject(ui.get()));

    ui.reset();
    EXPECT_EQ(&getInterfaceCallback(), without) << "removed with the last interface object";
}

TEST_F(QuestionCallbackTest, ProceedingIsAskedOnlyOutsideTheNoPromptModes)
{
    // No-prompt runs go on without asking, whatever the default.
    for (int mode = 0; mode < 4; ++mode) {
        legacyRunFlags() = LegacyRunFlags{};
        engineRunFlags().sureMode = mode == 3;
        legacyRunFlags().batch = mode == 0;
        legacyRunFlags().blind = mode == 1;
        legacyRunFlags().wizard = mode == 2;
        EXPECT_TRUE(noPromptMode()) << mode;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(AskToProceed(REQ_QUIT_TXT_REALLY_QUIT, false)) << mode;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << mode;
    }
    legacyRunFlags() = LegacyRunFlags{};
    engineRunFlags().sureMode = false;
    EXPECT_FALSE(noPromptMode());

    // Nobody to ask: the default answers, and a No says so on the console.
    // The decline is kept for the run's exit code, once.
    takeUnansweredDecline();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(AskToProceed(REQ_QUIT_TXT_REALLY_QUIT, true));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(takeUnansweredDecline());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(AskToProceed(REQ_QUIT_TXT_REALLY_QUIT, false));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Are you sure you want to quit?\nNot confirmed: nothing was written. Nobody can answer here: -batch "
              "answers the questions yes.\n");
    EXPECT_TRUE(takeUnansweredDecline());
    EXPECT_FALSE(takeUnansweredDecline());
}

} // namespace
