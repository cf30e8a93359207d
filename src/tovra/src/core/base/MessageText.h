// The imaging engine's door to message texts and the program's error-code table.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

// The narrow text of a message id: "" for id 0, else the message service's
// text (translated when a catalogue holds it, the stub text for an id that no
// table holds).
std::string getMessageText(std::uint32_t id);
// The text of id, or own when the message service has none or is not there
// (not up yet, or gone at the very end of a run).
std::string getMessageTextOr(std::uint32_t id, const char* own);

// Number of records of the program's message table (ids 0x1B....).
int getErrorTableSize();

// For 0 <= index < getErrorTableSize(): stores the record's id, name and text
// and answers true; otherwise stores nothing and answers false.
bool getErrorTableEntry(int index, std::uint32_t& id, const char*& name, const char*& text);

} // namespace Tovra
