// The progress screen's current file for a caller that still holds the
// interface object; the engine's other calls go through InterfaceCallback.
#pragma once

#include <cstdint>

namespace Tovra {

class OldTovraUI;

// The number and the name (or the message's text) as the current file of
// the progress screen; nothing without the interface.
void NotifyFileClone(OldTovraUI* ui, std::int64_t number, const char* text);
void NotifyFileCloneMsg(OldTovraUI* ui, std::int64_t number, std::uint32_t messageId);

} // namespace Tovra
