#include "tovra/src/core/interface/screens/ScreenQuestions.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"
#include "tovra/src/core/targets/Tape/TapeDriver.h"
#include "tovra/src/core/interface/screens/OperationDetails.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/MessageQueue.h"

namespace Tovra {

namespace {

class ScreenQuestions : public QuestionCallback {
public:
    bool canAsk() const override { return questionsReachUser(); }
    bool askYesNo(const char* text, std::uint32_t messageId, bool defaultYes, int preset, int x, int y) override
    {
        return AskYesNo(text, messageId, defaultYes, preset, x, y);
    }
    int requester(std::uint32_t bodyId, int defaultIndex, int escapeIndex, int batchAnswer, std::uint32_t buttonsId,
                  std::uint32_t titleId) override
    {
        return RequesterMsg(bodyId, defaultIndex, escapeIndex, batchAnswer, buttonsId, titleId, {});
    }
    int textRequester(const char* body, std::uint32_t buttonsId, std::uint32_t titleId) override
    {
        return RequesterTitleId(body, 0, 0, buttonsId, titleId, {});
    }
    bool askRetryCancel(const char* text, std::uint32_t messageId, std::uint32_t titleId) override
    {
        // A batch run's Retry would search again for ever: Cancel is the preset.
        if (!questionsReachUser())
            return false;
        return AskRetryCancel(text, messageId, titleId, true, 2);
    }
    void notice(const char* text, const char* title, const char* button) override
    {
        if (legacyRunFlags().batch || !questionsReachUser())
            QuestionCallback::notice(text, title, button);
        else
            Requester_Basic(text, 0, 0, button, title, {});
    }
    void closeMessageWindow() noexcept override { CloseMessageWindow(); }
    int requestString(const char* prompt, const char* title, std::string& text, int maxLength, bool masked) override
    {
        return RequestString(prompt, title, text, maxLength, masked ? 1 : 0, 0);
    }
    bool getPassword(std::string& text, const char* prompt, int maxLength) override
    {
        return GetPassword(nullptr, text, prompt, maxLength);
    }
    bool showConnectRequester(bool secondary, const char* body) override
    {
        return Tovra::showConnectRequester(secondary, body);
    }
    bool connectRequesterCancelled() noexcept override { return Tovra::connectRequesterCancelled(); }
    void closeConnectRequester() noexcept override { Tovra::closeConnectRequester(); }
    void showWindowStatus(const char* text) override { SetWindowStatus(text); }
};

LegacyInterface* registeredInterface()
{
    return dynamic_cast<LegacyInterface*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI"));
}

// The registered interface's progress record.
const ProgressInfo* registeredProgress()
{
    LegacyInterface* ui = registeredInterface();
    return ui != nullptr ? &ui->progressState().info : nullptr;
}

// The registered interface's screens; an interface not (or no longer)
// registered answers as a run without one.
class ScreenInterface : public InterfaceCallback {
public:
    void showStatusMessage(const char* text) override
    {
        if (LegacyInterface* ui = registeredInterface())
            ui->showStatusMessage(text);
        else
            InterfaceCallback::showStatusMessage(text);
    }
    void clearStatusMessage() override
    {
        if (LegacyInterface* ui = registeredInterface())
            ui->clearStatusMessage();
    }
    void showErrorRequester(const char* text) override { Tovra::showErrorRequester(text); }
    bool canPrompt() const override { return registeredInterface() != nullptr; }
    bool askForSpan(SpanFileTarget& target, bool reading) override
    {
        LegacyInterface* ui = registeredInterface();
        return ui != nullptr && ui->winSpanning(target, false, reading);
    }
    void paintPartitionDetails(ClonePoint* source, ClonePoint* destination) override
    {
        if (LegacyInterface* ui = registeredInterface())
            ui->paintPartitionDetails(source, destination);
    }
    // The pointer alone is held: the keys (Escape's quit question) still
    // reach the progress screen while a partition copies.
    void hideMouse() override
    {
        if (registeredInterface() != nullptr)
            BeginPointerHold(nullptr);
    }
    void showMouse() override
    {
        if (registeredInterface() != nullptr)
            EndPointerHold();
    }
    void addWaitTime(std::uint32_t milliseconds) override
    {
        if (LegacyInterface* ui = registeredInterface())
            ui->addWaitTime(milliseconds);
    }
    void notifyFile(std::int64_t number, const char* text) override
    {
        if (LegacyInterface* ui = registeredInterface())
            ui->notifyFileText(number, text);
    }
    void notifyFileMessage(std::int64_t number, std::uint32_t messageId) override
    {
        if (LegacyInterface* ui = registeredInterface())
            ui->notifyFileMessage(number, messageId);
    }
    bool showHelp() override
    {
        LegacyInterface* ui = registeredInterface();
        return ui != nullptr && ui->showHelp();
    }
};

// The tape driver's wait on the drive in the device-wait window.
void screenTapeIoMessage(std::uint32_t titleId, std::uint32_t textId, int kind)
{
    IoMsg(titleId, textId, 0, kind);
}

ScreenQuestions gScreenQuestions;
ScreenInterface gScreenInterface;
int gAttached = 0;

} // namespace

void attachInterfaceToEngine() noexcept
{
    if (gAttached++ == 0) {
        installQuestionCallback(&gScreenQuestions);
        installInterfaceCallback(&gScreenInterface);
        setMessagePump(&ProcessNextMessage);
        setProgressInfoSource(&registeredProgress);
        tapeInteraction().ioMessage = &screenTapeIoMessage;
    }
}

void detachInterfaceFromEngine() noexcept
{
    if (gAttached > 0 && --gAttached == 0) {
        installQuestionCallback(nullptr);
        installInterfaceCallback(nullptr);
        setMessagePump(nullptr);
        setProgressInfoSource(nullptr);
        tapeInteraction().ioMessage = defaultTapeInteraction().ioMessage;
    }
}

} // namespace Tovra
