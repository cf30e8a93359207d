// Requesters: the modal message box with a title, a text and a row of
// buttons that answers with the index of the button chosen; fronts by
// message id that answer from a preset in batch runs; the text entry.
#pragma once

#include "tovra/src/core/base/MessageIds/LegacyUiMessageIds.h"
#include "tovra/src/core/system/Tags.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

// The result cell: the chosen button's id, 0 for Escape; 127 while waiting.
inline constexpr std::uint8_t kNoRequesterAnswer = 127;
std::uint8_t& requesterAnswer() noexcept;

// Requester tags.
inline constexpr std::uint32_t REQ_X = 1;
inline constexpr std::uint32_t REQ_Y = 2;
inline constexpr std::uint32_t REQ_WIDTH = 3;
inline constexpr std::uint32_t REQ_HEIGHT = 4;
inline constexpr std::uint32_t REQ_NOWAIT = 6;
inline constexpr std::uint32_t REQ_ICON = 7;
inline constexpr std::uint32_t REQ_PICTURE = 10;
inline constexpr std::uint32_t REQ_MOVABLE = 42;

// 0 and nothing shown without the interface service or a screen.
int Requester_Basic(const char* body, int defaultIndex, int escapeIndex, const char* buttons, const char* title,
                    TagList tags);
int RequesterMsg(std::uint32_t bodyId, int defaultIndex, int escapeIndex, int batchAnswer, std::uint32_t buttonsId,
                 std::uint32_t titleId, TagList tags);
// The short form: the batch answer is also the default and the Escape answer.
int RequesterMsg(std::uint32_t bodyId, int batchAnswer, std::uint32_t buttonsId, std::uint32_t titleId);
int RequesterText(const char* body, int number, int defaultIndex, int escapeIndex, int batchAnswer,
                  std::uint32_t buttonsId, std::uint32_t titleId, TagList tags);
int RequesterTextNumbered(const char* body, int number, int defaultIndex, int escapeIndex, int batchAnswer,
                          std::uint32_t buttonsId, const char* title, TagList tags);
int RequesterButtonsId(const char* body, int defaultIndex, int escapeIndex, std::uint32_t buttonsId, const char* title,
                       TagList tags);
int RequesterTitleId(const char* body, int defaultIndex, int escapeIndex, std::uint32_t buttonsId,
                     std::uint32_t titleId, TagList tags);
// "%s (%d)" with the number as an unsigned 16-bit value.
std::string FormatTextAndNumber(const char* text, int number);
void CloseMessageWindow() noexcept;
// 1 for OK with a non-empty text; text holds what was typed, also after a
// Cancel. 0 without a screen (text stays). A tag570 of 1 shows the text as
// stars (a password); a tag571 of 1 refuses control characters.
int RequestString(const char* prompt, const char* title, std::string& text, int maxLength, std::uint64_t tag570,
                  std::uint64_t tag571);

// Moves the focus of the dialog to the previous or next enabled control of
// the list (the arrow keys of a dialog's window), wrapping; an input box
// given the focus begins its edit.
class Window;
class System;
void moveDialogFocus(Window* dialog, const std::vector<System*>& controls, bool forward);

// Told the title and body of every requester asked for (null: nobody).
using RequesterObserver = void (*)(const char* title, const char* body);
RequesterObserver setRequesterObserver(RequesterObserver observer) noexcept;

} // namespace Tovra
