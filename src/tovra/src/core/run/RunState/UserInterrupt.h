// Control-C, the quit question and the wait loop's step.
#pragma once

namespace Tovra {

// The interrupt-signal handler: re-installs itself and sets the interrupt
// flag, nothing else.
void onInterruptSignal(int signal);
// Installs onInterruptSignal for SIGINT and SIGTERM; false when the system
// refuses either.
bool installInterruptHandler() noexcept;

// The one interrupt test of long operations (the operation loop, the copy
// drivers' transfers, the image writer): after a Control-C, clears the flag
// and raises ERROR_USER_ABORT as a user abort unless "Tovra::FlagQuiet" is
// set. Main thread only, never from a destructor.
void userInterrupt();
// Whether an interrupt waits for userInterrupt (the flag is kept).
bool interruptPending() noexcept;
// Whether the user's abort was raised in this run (by userInterrupt or
// askReallyQuit): the clean-up that follows waits for nobody.
bool userAborted() noexcept;

// Asks "Are you sure you want to quit?"; Yes (also the batch-mode preset, and
// the answer when no interface exists) raises ERROR_USER_ABORT, No returns.
void askReallyQuit();

// The interface's message pump: one waiting message handled (true), or
// none waiting. Installed by the interface; null for none.
using MessagePump = bool (*)();
MessagePump setMessagePump(MessagePump pump) noexcept;
// One message through the pump; false without one.
bool pumpMessage();

// One step of a wait loop: the interface's next message or, when there is
// none, a keep-alive poll and 10 ms of sleep.
void IdleTick();

// Called by IdleTick when no message waits, also inside a message handler's
// own wait (where the keep-alive cycle does not run); null for none. An
// in-process run plays its keys from it.
using IdleHook = void (*)();
IdleHook setIdleHook(IdleHook hook) noexcept;

} // namespace Tovra
