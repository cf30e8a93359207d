// The legacy engine's process-wide run flags: how a run behaves towards its
// user (batch, wizard, blind and console-only runs, reports, snapshots) and
// the values of the debug switch. The interface, the operation loop and the
// error output read them.
//
// Flags kept elsewhere: sureMode and exitAfterClone are in EngineRunFlags
// (RunOptions/EngineState.h); scriptMode is isScriptMode() of the switch
// table (Switches/SwitchTable.h), set by -SCRIPT.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

// Values of the hidden debug switch "-*d", "-*d:number" or "-*d=text".
struct DebugSwitchValue {
    bool given = false;
    long number = 0;
    std::string text;
};

// fingerprintMode: what the start-up runs instead of the operation loop.
inline constexpr std::int32_t kFingerprintNone = 0;
inline constexpr std::int32_t kFingerprintList = 1;  // -FINGER: list the disks' fingerprints
inline constexpr std::int32_t kFingerprintCheck = 2; // -HASFINGERPRINT: check without the listing

// snapshotMode: how volumes that cannot be locked are handled.
inline constexpr std::int32_t kSnapshotDefault = 0;
inline constexpr std::int32_t kSnapshotFirst = 1; // -FORCEVOLUMESNAPSHOT: try a snapshot before the lock
inline constexpr std::int32_t kSnapshotNever = 2; // -NOVOLUMESNAPSHOT

struct LegacyRunFlags {
    // batchMode: no message waits for an answer and no prompt is shown.
    // Set by -BATCH, -BLIND, -SCRIPT; cleared by -FORCEINTERACTIVE.
    bool batch = false;
    // wizardMode: the operation loop ends after one operation.
    // Set by -WIZARD; cleared by -FORCEINTERACTIVE.
    bool wizard = false;
    // blindMode: status texts become console lines; the run ends with
    // "\nFinished.\n". Set by -BLIND.
    bool blind = false;
    // The screen is never opened; the banner and the help go to the console.
    // Set by -BLIND, -DD, -FINGER, -HASFINGERPRINT.
    bool consoleOnly = false;
    // The statistics file is written when the operation loop ends (-PD).
    bool statisticsAfterRun = false;
    // The start-up writes the statistics file and ends before the operation
    // loop (-DD).
    bool diskStatistics = false;
    // The transfer-option menu offers Back, not Quit. Cleared when the run
    // came from the command line (-CLONE), the secondary's switch (-TCPS) or
    // a script (-SCRIPT).
    bool back = true;
    // The disk-rollback product's drivers are loaded: no disk can be written
    // while they are. Nothing on this system loads them.
    bool havrelInstalled = false;
    std::int32_t fingerprintMode = kFingerprintNone;
    std::int32_t snapshotMode = kSnapshotDefault;
    DebugSwitchValue debug[10];
};

// The one instance of the process.
LegacyRunFlags& legacyRunFlags();

} // namespace Tovra
