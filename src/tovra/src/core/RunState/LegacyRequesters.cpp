#include "tovra/src/core/RunState/LegacyRequesters.h"

#include "tovra/src/core/LegacyInterface.h"

#include <cstdio>

namespace Tovra {

namespace {

std::uint8_t gRequesterAnswer = kNoRequesterAnswer;
std::uint8_t gMessageCapture = 0;
RequesterObserver gObserver = nullptr;

void show(const char* title, const char* body)
{
    if (gObserver != nullptr)
        gObserver(title, body != nullptr ? body : "");
    // Nothing is drawn: the only button, OK (index 0), counts as pressed.
    gRequesterAnswer = 0;
}

void showNumberedTitle(const char* titleFormat, int number, const char* text)
{
    char title[64];
    std::snprintf(title, sizeof title, titleFormat, number);
    show(title, text);
}

} // namespace

std::uint8_t& requesterAnswer() noexcept
{
    return gRequesterAnswer;
}

std::uint8_t& messageCaptureFlag() noexcept
{
    return gMessageCapture;
}

std::int32_t saveInputState(void* /*screenWindow*/) noexcept
{
    return 0;
}

void restoreInputState(void* /*screenWindow*/, std::int32_t /*state*/) noexcept {}

void showAbortRequester(int number, const char* text)
{
    char body[1100];
    std::snprintf(body, sizeof body, "(%i) %s", number, text != nullptr ? text : "");
    show("Abort", body);
}

void showInternalErrorRequester(int number, const char* text)
{
    showNumberedTitle("Internal Error %d", number, text);
}

void showApplicationErrorRequester(int number, const char* text)
{
    showNumberedTitle("Application Error %d", number, text);
}

void showUsageErrorRequester(int number, const char* text)
{
    showNumberedTitle("Usage Error %d", number, text);
}

void showUserAbortRequester(int number, const char* text)
{
    showNumberedTitle("User Abort %d", number, text);
}

bool askForText(const char* title, const char* prompt, char* buffer, std::size_t size)
{
    show(title, prompt);
    return buffer != nullptr && size > 0;
}

void CloseMessageWindow() noexcept {}

void closeLegacyScreens(OldTovraUI& /*ui*/) noexcept
{
    legacyScreenState().screensOpen = false;
}

RequesterObserver setRequesterObserver(RequesterObserver observer) noexcept
{
    const RequesterObserver previous = gObserver;
    gObserver = observer;
    return previous;
}

} // namespace Tovra
