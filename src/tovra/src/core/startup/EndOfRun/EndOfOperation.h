// Whether the run ends after an operation: the reboot asked for and the
// code the run ends with.
#pragma once

namespace Tovra {

class OldTovraUI;

// What the operation did.
struct CompletedOperation {
    bool imageCreated = false;
    bool commandGiven = false; // the operation came from the command line
    bool diskWritten = false;
};

// True when the run must end, with its code and whether the machine is to
// restart: only for a reboot ("Tovra::flagReboot") after an image was made
// or a disk written; a run of the wrapper ends with 3 (back to Windows) or
// 4 (restart) and restarts nothing itself. With the interface and
// questions allowed, its completion notice is asked first, and its answer
// may set the reboot.
bool decideEndOfOperation(int& exitCode, bool& rebootRequested, const CompletedOperation& operation, OldTovraUI* ui);

} // namespace Tovra
