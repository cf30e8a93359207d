// How a command-line word is read as a switch: the lead character, the name
// matched without regard to case, the "=value" behind it, and the pass it
// runs in. The settings-level switches (ConfigurationServer) and the
// engine's switch table read words through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tovra::Utilities {

// The passes over the command line, in the order start-up runs them.
// Settings is the settings-level pass (ConfigurationServer::handleArgument),
// run by the argument collector before any numbered pass; the engine's
// switch rows run in passes Debug to Interactive.
enum class SwitchPass : std::uint32_t {
    Settings = 0,
    Debug = 1,            // the debug switch, before anything else
    LogLevel = 2,         // the log level
    LogOutput = 3,        // the log files
    ArgumentFiles = 5,    // files of further switches
    BeforeStrings = 6,    // no switch of its own; the run may end after it
    Strings = 7,          // message strings
    Version = 8,          // the version report
    RunMode = 11,         // how the run talks to the user, before the screen opens
    RunEnd = 12,          // how the run ends, once the screen is open
    Disks = 13,           // before the disk layer comes up
    AfterSettingsFile = 14,
    Options = 15,         // most switches
    Operation = 16,       // the operation switches
    ImageDescription = 17,
    Interactive = 18,     // after every switch of passes 11 to 17
    Unknown = 19,         // an unmatched switch is reported
    Last = 20,
};

constexpr int passNumber(SwitchPass pass) noexcept
{
    return static_cast<int>(pass);
}

// The lead character of a switch word: '-' or '/'.
constexpr bool isSwitchLead(char c) noexcept
{
    return c == '-' || c == '/';
}

// c upper-cased, ASCII letters only.
constexpr char upperSwitchChar(char c) noexcept
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// text with its ASCII letters upper-cased.
std::string upperSwitchName(std::string_view text);

// A row name ending in '>' is a prefix name: the '>' is not matched.
bool isPrefixSwitchName(const char* name) noexcept;

// Whether the switch text (behind its lead character) names the row name,
// and in matched the length of text the name takes. The name's characters
// (without a trailing '>') begin the text, case ignored, and the match does
// not stop inside a word: the name ends in a non-letter, the text goes on
// with a non-letter, or the name is a prefix name. So LOG takes "LOG=x" and
// "LOG" but not "LOGE"; F takes "F32"; "I>" takes every text that begins
// with I.
bool switchNameMatches(const char* name, const char* text, std::size_t& matched) noexcept;

// A switch word split at its first '=': for "-name=value" or "/name=value"
// name is the text up to the '=', upper-cased, and value the text behind it
// with its case kept (empty without '='); gives true. Any other word is the
// name as it stands, with an empty value; gives false.
bool readSwitchWord(std::string_view word, std::string& name, std::string& value);

} // namespace Tovra::Utilities
