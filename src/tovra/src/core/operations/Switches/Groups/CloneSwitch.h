// The CLONE switch text: mode, source, destination and partition sizes,
// parsed into the clone arguments (EngineState.h), and the checks of the
// clone arguments once every switch pass has run.
#pragma once

#include "tovra/src/core/base/TransferOptions.h"
#include <cstddef>
#include <cstdint>

namespace Tovra {

// Longest mode text and size text of one CLONE text.
inline constexpr std::size_t kCloneModeMax = 23;
inline constexpr std::size_t kCloneSizeTextMax = 39;

// Parses text (the CLONE switch text without its leading '-' or '/', e.g.
// "clone,mode=pdump,src=1:2,dst=d:\x.tov"): sets the current transfer option,
// the source and destination texts with their partition numbers, the run
// flags commandLineOperation and interactiveRun, and agrees the operation
// with a multicast session. Raises usage errors (a system error when TCP/IP
// is missing for a multicast session); what was stored before stays.
void CheckCloneSwitches(char* text);

// Checks the combination of the clone arguments with the other switches.
// The start-up calls it once after the last switch pass (20) unless the run
// is ending; raises a usage error for a combination that cannot run.
void CheckCloneArguments();

// Offered the keyword reader's current keyword: when it begins with name
// (any case) takes the size key nameE, nameF, nameL (sizing modes) or
// nameN=value (sizeText, a buffer of size bytes, gets "N=value") and reads
// the following keyword. False when the keyword is another one.
bool GetCloneSizeKey(const char* name, char* sizeText, std::size_t size = kCloneSizeTextMax + 1);

// Removes one pair of enclosing double quotes.
void StripQuotes(char* text);
// Index of the last c in text, or -1.
int LastIndexOf(const char* text, char c);

} // namespace Tovra
