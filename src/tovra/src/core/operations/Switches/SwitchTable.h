// The engine's switch rows and what their handlers share: the row type and
// the window of every pass, the table's own rows, the operation chosen so
// far, the script's state, the keyword reader shared by the comma-separated
// switch parsers, and the usage errors of switches. The table assembled from
// the groups and the passes over it are Passes/SwitchPasses.h, above the
// groups (Groups/).
#pragma once

#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/TransferOptions.h"

#include "Utilities/CommandLine/SwitchReader.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Tovra {

using Utilities::SwitchPass;

// (table name of the switch, writable copy of the switch text without its
// leading '-' or '/', rest of the text behind the matched name). The rest
// points into the copy, or into the caller's full text for a raw row. The
// copy lives only for the call; the handler may change it.
using SwitchHandler = void (*)(const char* name, char* text, char* rest);

struct SwitchEntry {
    const char* name;      // without '-' or '/'; case is ignored; '>' at the end: prefix row
    SwitchHandler handler;
    SwitchPass pass;       // Debug to Interactive
    std::uint32_t rawText; // nonzero: rest points into the caller's full text
};

// Longest switch text a handler gets as its copy (without the leading '-').
inline constexpr std::size_t kSwitchTextMax = 4351;
// Longest keyword or value the keyword reader holds.
inline constexpr std::size_t kKeywordMax = 4351;
// Longest script line (without its line feed).
inline constexpr std::size_t kScriptLineMax = 1023;
// The pass in which an unmatched switch is reported.
inline constexpr int kUnknownSwitchPass = Utilities::passNumber(SwitchPass::Unknown);
// The window of every pass.
inline constexpr int kFirstSwitchPass = Utilities::passNumber(SwitchPass::Settings);
inline constexpr int kLastSwitchPass = Utilities::passNumber(SwitchPass::Last);

// The table's own rows (SCRIPT, kxcrypt), which come before every group's.
std::span<const SwitchEntry> ownSwitchRows();

// The highest pass ProcessArgumentsToPass has run (0 at start).
int getSwitchPassRecord();
void setSwitchPassRecord(int pass);

// The operation chosen so far (a transfer option, 0 for none).
TransferOption getCurrentTransferOption();
void setCurrentTransferOption(TransferOption option);

// Script state: the file named by -SCRIPT and the lines of it already run.
void setScriptFile(const std::string& name);
const std::string& getScriptFile();
std::uint64_t getScriptLinesRun();
bool isScriptMode();
// The script line run last (its switches as written).
const std::string& currentScriptLine();
// Reads the script's next line (behind the lines already run) into line,
// counts it as run and keeps it as the current line; false when the script
// cannot be opened or has ended. A line longer than kScriptLineMax
// characters is refused with a usage error.
bool readScriptLine(std::string& line);

// The keyword reader. One process-wide cursor, keyword and separator.
void SetKeywordText(const char* text);
// Reads the next keyword up to ',', '=' or the end and returns that
// separator ('\0' at the end). A keyword longer than kKeywordMax is refused
// with a usage error.
char NextKeyword();
// When the current keyword is name (any case): takes "name=value" into
// destination (a buffer of destinationSize bytes, which must hold an empty
// text), reads the following keyword and returns true. A value that does not
// fit destination is refused with a usage error. False when the keyword is
// another one.
bool GetKeywordValue(const char* name, char* destination, std::size_t destinationSize);
const char* getCurrentKeyword();
char getKeywordSeparator();
const char* getKeywordCursor();
void setKeywordCursor(const char* cursor);

// Usage texts of switches that take "=value".
struct SwitchUsage {
    const char* name;        // switch name
    std::int32_t messageId;  // the usage message
    const char* messageName;
    const char* text;        // the message's own text
};
std::span<const SwitchUsage> getSwitchUsageTable();
// The usage message id of a switch name (any case; first row wins), or -1
// when the name has no row.
std::int32_t FindSwitchUsage(const char* name);
// The usage text of a switch name, or null when the name has no row.
const char* FindSwitchUsageText(const char* name);
// The usage message of a switch name; an empty text when it has no row.
SwitchUsageText switchUsageOf(const char* name);

// ERROR_SWITCH_USAGE_USE_AS_FOLLOWS "Switch usage error, usage: -%s%s" with
// the switch name and a usage text (empty for none), in the user's language
// when the text is a message's.
[[noreturn]] void RaiseSwitchUsageError(const char* name, SwitchUsageText usage);
// A usage error whose text is given here rather than by its message id;
// the id is the number the user is shown.
[[noreturn]] void raiseUsageErrorText(int messageId, const char* format, ...) TOVRA_PRINTF_FORMAT(2, 3);
// Keeps the records of the switch messages (SwitchMessageIds.h) in the
// program's message table.
void useSwitchMessages();

} // namespace Tovra
