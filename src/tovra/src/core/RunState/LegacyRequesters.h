// What the end-of-run report and the layout code need of the legacy interface's
// requesters and input state. The interface is not built yet: a requester
// shows nothing and is answered with OK at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

class OldTovraUI;

// Set by a requester's buttons when the user answers; 127: no answer yet.
inline constexpr std::uint8_t kNoRequesterAnswer = 127;
std::uint8_t& requesterAnswer() noexcept;
// While set, the interface's message loop skips its dispatching.
std::uint8_t& messageCaptureFlag() noexcept;

// Packs the pointer and key capture modes and resets them for a modal
// requester; restoreInputState puts a packed state back.
std::int32_t saveInputState(void* screenWindow) noexcept;
void restoreInputState(void* screenWindow, std::int32_t state) noexcept;

// Requesters with one OK button; they return at once, the answer arrives in
// requesterAnswer().
void showAbortRequester(int number, const char* text);          // "Abort", body "(%i) %s"
void showInternalErrorRequester(int number, const char* text);  // "Internal Error %d"
void showApplicationErrorRequester(int number, const char* text); // "Application Error %d"
void showUsageErrorRequester(int number, const char* text);     // "Usage Error %d"
void showUserAbortRequester(int number, const char* text);      // "User Abort %d"
// The text question: title, prompt and an edit buffer of size bytes holding
// the preset text; true for OK (the buffer holds the answer), false for
// Cancel. Nobody can answer here: OK with the text unchanged, the answer
// batch mode presets.
bool askForText(const char* title, const char* prompt, char* buffer, std::size_t size);
// Closes the requester that is showing.
void CloseMessageWindow() noexcept;

// Closes the interface's screens: the screens-open flag is cleared.
void closeLegacyScreens(OldTovraUI& ui) noexcept;

// Told the title and body of every requester shown (null: nobody).
using RequesterObserver = void (*)(const char* title, const char* body);
RequesterObserver setRequesterObserver(RequesterObserver observer) noexcept;

} // namespace Tovra
