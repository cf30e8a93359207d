#include "tovra/src/core/interface/screens/Questions.h"

#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/interface/screens/LegacyInterface.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/base/MessageIds/ImageCodecMessageIds.h"
#include "tovra/src/core/base/MessageIds/RunStateMessageIds.h"
#include "tovra/src/core/base/MessageIds/ScreenMessageIds.h"
#include "tovra/src/core/base/MessageIds/TapeMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "tovra/src/core/interface/screens/ScreenHelpers.h"
#include "tovra/src/core/system/Drawing.h"
#include "tovra/src/core/system/System.h"
#include "tovra/src/core/system/Text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace Tovra {

namespace {

std::uint8_t gCapture = 0;

bool haveInterface()
{
    return Corvane::CorvaneMgr::getStaticHandle().getObjectByName("OldTovraUI") != nullptr;
}

bool screenOpen()
{
    return uiState().root != nullptr && haveInterface();
}

int errorHeight(const char* text, int extra)
{
    return int(RequesterHeightForText(text)) + extra;
}

// An error text is plain (its message's tokens expanded, names as given):
// it draws as written.
void showError(const char* title, const char* body, int height)
{
    Requester_Basic(plainText(body).c_str(), 0, 0, getMessageText(BUTTON_OK).c_str(), title,
                    {{REQ_HEIGHT, height}, {REQ_NOWAIT, 1}});
}

std::string numbered(const char* format, int number)
{
    char title[128];
    std::snprintf(title, sizeof title, format, number);
    return title;
}

} // namespace

bool questionsReachUser()
{
    return screenOpen();
}

bool AskYesNo(const char* text, std::uint32_t messageId, bool defaultYes, int preset, int x, int y)
{
    const int answer = presetAnswer(preset, defaultYes);
    if (legacyRunFlags().batch && answer >= 0)
        return answer == 1;
    if (!screenOpen())
        return answer == 1;
    return RequesterText(text, int(messageId & 0xFFFF), defaultYes ? 0 : 1, 1, answer == 1 ? 0 : 1, BUTTONS_YES_NO,
                         REQ_GENERIC_QUESTION_TITLE, {{REQ_X, x}, {REQ_Y, y}}) == 0;
}

bool AskYesNoMsg(std::uint32_t messageId, bool defaultYes, int preset, int x, int y)
{
    return AskYesNo(getMessageText(messageId).c_str(), messageId, defaultYes, preset, x, y);
}

bool AskRetryCancel(const char* text, std::uint32_t messageId, std::uint32_t titleId, bool defaultRetry, int preset,
                    int x, int y)
{
    const int answer = presetAnswer(preset, defaultRetry);
    if (legacyRunFlags().batch && answer >= 0)
        return answer == 1;
    if (!screenOpen())
        return answer == 1;
    return RequesterText(text, int(messageId & 0xFFFF), defaultRetry ? 0 : 1, 1, answer == 1 ? 0 : 1,
                         BUTTONS_RETRY_CANCEL, titleId, {{REQ_X, x}, {REQ_Y, y}}) == 0;
}

bool AskYesNoTitled(const char* title, const char* body)
{
    if (legacyRunFlags().batch)
        return true;
    if (!screenOpen())
        return false;
    return RequesterButtonsId(body, 1, 1, BUTTONS_YES_NO, title, {}) == 0;
}

bool AskString(const char* title, const char* body, std::string& text, int maxLength, bool defaultAnswer, int preset)
{
    const int answer = presetAnswer(preset, defaultAnswer);
    if (legacyRunFlags().batch && answer >= 0)
        return answer == 1;
    return RequestString(body, title, text, maxLength, 0, 0) == 1;
}

bool AskYesNoQuestion(const char* text)
{
    return AskYesNo(text, 0, true, 0);
}

void showAbortRequester(int number, const char* text)
{
    char body[1100];
    std::snprintf(body, sizeof body, "(%i) %s", number, text != nullptr ? text : "");
    showError(getMessageText(REQ_GENERIC_ABORT_TITLE).c_str(), body, errorHeight(body, 0));
}

void showInternalErrorRequester(int number, const char* text)
{
    showError(numbered("Internal Error %d", number).c_str(), text, errorHeight(text, 0));
}

void showApplicationErrorRequester(int number, const char* text)
{
    showError(numbered(getMessageText(REQ_GENERIC_APPL_ABORT_TITLE).c_str(), number).c_str(), text,
              errorHeight(text, 13));
}

void showUsageErrorRequester(int number, const char* text)
{
    showError(numbered(getMessageText(REQ_GENERIC_USAGE_ABORT_TITLE).c_str(), number).c_str(), text,
              errorHeight(text, 0));
}

void showUserAbortRequester(int number, const char* text)
{
    showError(numbered(getMessageText(REQ_GENERIC_USER_ABORT_TITLE).c_str(), number).c_str(), text,
              errorHeight(text, 0));
}

void showErrorRequester(const char* text)
{
    // The error text carries names from outside: it draws as written.
    Requester_Basic(plainText(text != nullptr ? text : "").c_str(), 0, 0, getMessageText(BUTTON_OK).c_str(),
                    getMessageText(REQ_GENERIC_ERROR_TITLE).c_str(), {});
}

bool askForText(const char* title, const char* prompt, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return false;
    if (!screenOpen())
        return true; // nobody to ask: the proposed text stands
    std::string text = buffer;
    const bool entered = RequestString(prompt, title, text, int(size - 1), 0, 0) == 1;
    std::snprintf(buffer, size, "%s", entered ? text.c_str() : "");
    std::fill(text.begin(), text.end(), '\0');
    return entered;
}

bool GetPassword(LegacyInterface*, std::string& text, const char* prompt, int maxLength)
{
    std::string typed;
    const bool entered = RequestString(prompt, getMessageText(DLG_PASSWORD_TITLE).c_str(), typed, maxLength, 1, 0) == 1;
    text.clear();
    for (char c : typed)
        text.push_back(char(std::toupper(static_cast<unsigned char>(c))));
    std::fill(typed.begin(), typed.end(), '\0');
    return entered && !text.empty();
}

std::uint8_t& messageCaptureFlag() noexcept
{
    return gCapture;
}

std::int32_t saveInputState(void* screenWindow) noexcept
{
    return std::int32_t(SaveUpdateState(static_cast<System*>(screenWindow)));
}

void restoreInputState(void* screenWindow, std::int32_t state) noexcept
{
    RestoreUpdateState(static_cast<System*>(screenWindow), std::uint32_t(state));
}

void closeLegacyScreens(LegacyInterface& ui) noexcept
{
    try {
        ui.closeScreens();
    } catch (...) {
    }
}

} // namespace Tovra
