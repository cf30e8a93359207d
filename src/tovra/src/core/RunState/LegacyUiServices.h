// What the run state needs of the legacy interface's message loop and
// requesters. The interface is not built yet: its queue is always empty and
// no requester is shown.
#pragma once

#include <cstdint>

namespace Tovra {

// Handles the next queued message of the interface; false when there was none.
bool ProcessNextMessage();

// Shows a requester and gives the index (from 0) of the button answered. In
// batch mode shows nothing and gives presetAnswer; gives 0 when no interface
// exists.
int RequesterMsg(std::uint32_t textId, int presetAnswer, std::uint32_t buttonsId, std::uint32_t titleId);

// The interface's Yes/No question; true for Yes. Without the interface's
// screens nobody can be asked, and the answer is Yes.
bool AskYesNoQuestion(const char* text);

} // namespace Tovra
