// The engine's switch table: its own rows, then every group in list order,
// then the prefix rows (names ending in '>'), which come after every full
// name; assembled on first use. The lookup in it, and the passes that run
// switches through it.
#pragma once

#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <span>
#include <vector>

namespace Tovra {

// The assembled table, in matching order.
const std::vector<SwitchEntry>& getSwitchTable();
// Joins groups in order and moves the prefix rows behind all others.
std::vector<SwitchEntry> assembleSwitchTable(std::span<const std::span<const SwitchEntry>> groups);
// Replaces the table for its lifetime (tests); not nested.
class ScopedSwitchTable {
public:
    explicit ScopedSwitchTable(std::vector<SwitchEntry> rows);
    ~ScopedSwitchTable();
    ScopedSwitchTable(const ScopedSwitchTable&) = delete;
    ScopedSwitchTable& operator=(const ScopedSwitchTable&) = delete;

private:
    std::vector<SwitchEntry> rows_;
    const std::vector<SwitchEntry>* previous_;
};
// The first row matching text (without its leading '-' or '/'), or null.
const SwitchEntry* findSwitchEntry(const char* text);

// Matches text against the table and runs the row's handler when its pass
// lies in lo..hi. A transferOption other than 0 becomes the current transfer
// option first. Failures are raised as GError (usage errors).
void ProcessSwitch(char* text, int lo, int hi, TransferOption transferOption);
// Runs the switches a session server sent (cloneArguments().serverSwitches)
// in the window of every pass and forgets them.
void runServerSwitches(TransferOption transferOption);
// Runs the passes after the last one run up to n over the argument
// manager's switches ("TovraArgumentManager"), then records n.
void ProcessArgumentsToPass(int n);
// Runs passes 1 to 19 over texts.
void GetArguments(int count, char** texts);
// Runs the next script line through GetArguments; false when the script
// cannot be opened, has ended or reaches an empty line. A line longer than
// kScriptLineMax characters is refused with a usage error.
bool RunScriptLine();

} // namespace Tovra
