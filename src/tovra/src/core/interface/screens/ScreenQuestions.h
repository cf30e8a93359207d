// The interface's side of the engine's seams: its answers to the engine's
// questions, its message pump and its progress record.
#pragma once

namespace Tovra {

// Installed while an interface object lives (a count of them); the last one
// gone puts the batch form back.
void attachInterfaceToEngine() noexcept;
void detachInterfaceFromEngine() noexcept;

} // namespace Tovra
