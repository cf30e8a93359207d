// What image compression and the image password need of the legacy
// interface's questions and prompts. The interface is not built yet: no
// prompt can be shown, and a question is answered as a run without the
// interface answers it.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

class OldTovraUI;

// A Yes/No question; true for Yes. Nobody can answer without the interface,
// so the preset decides as in batch mode (0 the default answer, 1 Yes, 2 No).
bool AskYesNoMsg(std::uint32_t messageId, bool defaultAnswer, int preset);

// A string prompt of at most maxLength characters, upper-cased; false when
// nothing was entered. Without the interface nothing can be entered.
bool GetPassword(OldTovraUI* ui, std::string& text, const char* prompt, int maxLength);

} // namespace Tovra
