#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include "Core/Trace.h"
#include "tovra/src/core/base/CallbackSlot.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/CopyMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"

#include <cstdio>
#include <utility>

namespace Tovra {

namespace {

CallbackSlot<QuestionCallback>& questionSlot() noexcept
{
    static CallbackSlot<QuestionCallback> slot;
    return slot;
}

bool gUnansweredDecline = false;

} // namespace

bool QuestionCallback::canAsk() const
{
    return false;
}

bool QuestionCallback::askYesNo(const char*, std::uint32_t, bool defaultYes, int preset, int, int)
{
    return presetAnswer(preset, defaultYes) == 1;
}

int QuestionCallback::requester(std::uint32_t, int, int, int batchAnswer, std::uint32_t, std::uint32_t)
{
    return legacyRunFlags().batch ? batchAnswer : 0;
}

int QuestionCallback::textRequester(const char*, std::uint32_t, std::uint32_t)
{
    return 0;
}

bool QuestionCallback::askRetryCancel(const char*, std::uint32_t, std::uint32_t)
{
    return false;
}

void QuestionCallback::notice(const char* text, const char*, const char*)
{
    if (!legacyRunFlags().batch)
        showStatusOrConsole(text);
}

void QuestionCallback::closeMessageWindow() noexcept {}

int QuestionCallback::requestString(const char*, const char*, std::string&, int, bool)
{
    return 0;
}

bool QuestionCallback::getPassword(std::string& text, const char*, int)
{
    text.clear();
    return false;
}

bool QuestionCallback::showConnectRequester(bool, const char*)
{
    return false;
}

bool QuestionCallback::connectRequesterCancelled() noexcept
{
    return false;
}

void QuestionCallback::closeConnectRequester() noexcept {}

void QuestionCallback::showWindowStatus(const char*) {}

bool QuestionCallback::askYesNoMsg(std::uint32_t messageId, bool defaultYes, int preset, int x, int y)
{
    return askYesNo(getMessageText(messageId).c_str(), messageId, defaultYes, preset, x, y);
}

bool QuestionCallback::askYesNoQuestion(const char* text)
{
    return askYesNo(text, 0, true, 0, -1, -1);
}

int QuestionCallback::requesterMsg(std::uint32_t bodyId, int batchAnswer, std::uint32_t buttonsId,
                                   std::uint32_t titleId)
{
    return requester(bodyId, batchAnswer, batchAnswer, batchAnswer, buttonsId, titleId);
}

QuestionCallback& getQuestionCallback() noexcept
{
    return questionSlot().get();
}

QuestionCallback* installQuestionCallback(QuestionCallback* callback) noexcept
{
    return questionSlot().install(callback);
}

int presetAnswer(int preset, bool defaultYes) noexcept
{
    if (preset == 1)
        return 1;
    if (preset == 2)
        return 0;
    if (preset == 0)
        return defaultYes ? 1 : 0;
    return -1;
}

bool noPromptMode()
{
    const LegacyRunFlags& flags = legacyRunFlags();
    return flags.batch || flags.blind || flags.wizard || engineRunFlags().sureMode;
}

bool AskToProceed(std::uint32_t messageId, bool defaultYes, int x, int y)
{
    Core::TraceScope scope("AskToProceed");
    if (noPromptMode())
        return true;
    QuestionCallback& questions = getQuestionCallback();
    const bool canAsk = questions.canAsk();
    const bool yes = questions.askYesNoMsg(messageId, defaultYes, 0, x, y);
    if (!yes && !canAsk) {
        // Nobody could answer: the caller's default declined the step.
        char text[kStatusBufferSize];
        std::snprintf(text, sizeof text, getMessageText(MSG_NOT_CONFIRMED).c_str(), getMessageText(messageId).c_str());
        showStatusOrConsole(text);
        gUnansweredDecline = true;
    }
    return yes;
}

bool takeUnansweredDecline() noexcept
{
    return std::exchange(gUnansweredDecline, false);
}

} // namespace Tovra
