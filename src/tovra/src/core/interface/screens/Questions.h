// Yes/no and retry/cancel questions over the requesters, answered from a
// preset in batch runs, and the error requesters of the abort report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Tovra {

class LegacyInterface;

// Whether a question reaches the user: the interface service with its
// screen open.
bool questionsReachUser();

// Presets: 0 the default, 1 yes (retry, entered), 2 no (cancel); another
// value asks even in batch mode. With nobody to ask (no interface service
// or no screen) the preset answers, and no where it would ask.
bool AskYesNo(const char* text, std::uint32_t messageId, bool defaultYes, int preset, int x = -1, int y = -1);
bool AskYesNoMsg(std::uint32_t messageId, bool defaultYes, int preset, int x = -1, int y = -1);
bool AskRetryCancel(const char* text, std::uint32_t messageId, std::uint32_t titleId, bool defaultRetry, int preset,
                    int x = -1, int y = -1);
bool AskYesNoTitled(const char* title, const char* body);
bool AskString(const char* title, const char* body, std::string& text, int maxLength, bool defaultAnswer, int preset);
// The question without a preset.
bool AskYesNoQuestion(const char* text);

// The requester shown while a peer link connects, with a Cancel button: the
// secondary's marked-up prompt, or the address the primary connects to
// (drawn as written); it does not wait. False when there is nobody to show
// it to.
bool showConnectRequester(bool secondary, const char* body);
// True once the connect requester was answered (Cancel or Escape).
bool connectRequesterCancelled() noexcept;
void closeConnectRequester() noexcept;
// Whether the last connect requester closed was cancelled.
bool connectWasCancelled() noexcept;
// The "Connected" window with the peer link's description, open while a
// secondary serves its primary.
void openConnectedWindow(const char* description);
void closeConnectedWindow() noexcept;

// Error requesters; they stay open (the answer arrives in requesterAnswer()).
void showAbortRequester(int number, const char* text);            // "Abort", body "(%i) %s"
void showInternalErrorRequester(int number, const char* text);    // "Internal Error %d"
void showApplicationErrorRequester(int number, const char* text); // "Application Error %d"
void showUsageErrorRequester(int number, const char* text);       // "Usage Error %d"
void showUserAbortRequester(int number, const char* text);        // "User Abort %d"
// The text question: true for OK (the buffer holds the answer) and, without
// a screen, for the proposed text; false for Cancel (the buffer is then
// empty).
bool askForText(const char* title, const char* prompt, char* buffer, std::size_t size);

// The password prompt: at most maxLength characters, upper-cased; false
// when nothing was entered (the text is then empty).
bool GetPassword(LegacyInterface* ui, std::string& text, const char* prompt, int maxLength);

// While set, the interface's message loop skips its dispatching.
std::uint8_t& messageCaptureFlag() noexcept;
// The drawing and input holds saved and reset for a modal requester.
std::int32_t saveInputState(void* screenWindow) noexcept;
void restoreInputState(void* screenWindow, std::int32_t state) noexcept;
// Closes the interface's screens.
void closeLegacyScreens(LegacyInterface& ui) noexcept;

} // namespace Tovra
