// What the program asks and tells the user around an operation while no
// screen of its own is up: the yes/no question before a destructive step,
// OK messages, the status requester of device waits, the operation details
// of the abort report. The question and the no-prompt mode that answers
// them all are the engine's (QuestionCallback).
#pragma once

#include "tovra/src/core/run/QuestionCallback/QuestionCallback.h"

#include <cstdint>
#include <iosfwd>

namespace Tovra {

class LegacyInterface;

// An OK requester of the formatted text (cut at 4,095 characters): its
// button index; 0 in no-prompt mode (the text goes to the engine's
// listeners) and without the interface.
int ShowMessageOk(std::uint32_t titleId, std::uint32_t textId, ...);
int ShowTextOk(const char* title, const char* body);

// The status requester of a device wait: kind 0 opens it (no buttons,
// returns at once), 1 keeps the screen alive, 2 closes it.
void IoMsg(std::uint32_t titleId, std::uint32_t textId, std::uint32_t hintId, int kind);

// The "Operation Details" section of the abort report, from the
// interface's progress record.
void DumpOperationInfo(const LegacyInterface& ui, std::ostream& report);

} // namespace Tovra
