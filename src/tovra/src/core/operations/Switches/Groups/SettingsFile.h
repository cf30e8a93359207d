// The settings file of yes/no flags ("|In", TOVRA.INI): its flag table, the
// reader and writer, and the copies between the table and the program's
// state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Tovra {

// One flag: the key followed by its description in parentheses.
struct IniFlagEntry {
    const char* text;
    std::uint8_t value;        // 0 or 1
    std::uint8_t defaultValue;
};

inline constexpr std::size_t kIniFlagCount = 21;
// Longest line the reader takes, without its line feed.
inline constexpr std::size_t kIniLineMax = 254;
// Keys of this length or longer are passed over.
inline constexpr std::size_t kIniKeyLimit = 99;
// The writer pads the entry text with spaces to this width.
inline constexpr std::size_t kIniEntryWidth = 35;

// The table, in file order; it lives for the whole run.
std::span<IniFlagEntry> iniFlagTable();
// Each entry's display name as a message id, in the table's order.
std::span<const std::uint32_t> iniFlagDisplayIds();

// Reads the file (name may hold product tokens). A file that cannot be
// opened gives every entry its default and leaves the program's state alone;
// otherwise the table is applied with setGlobalsFromIniFlags. A line
// without '=' is passed over; a line longer than kIniLineMax characters is
// used with its first kIniLineMax characters and ends the reading; an
// unknown key with the value Y raises ERROR_UNKNOWN_INI_KEYWORD.
void ReadSettingsFile(const char* name);
// Writes the 21 lines to a temporary file beside the target and renames it
// over the target, so a failed write leaves the old file in place; tells the
// user the outcome. True when the file was saved.
bool WriteSettingsFile(const char* name);

void setGlobalsFromIniFlags();
void setIniFlagsFromGlobals();

// How WriteSettingsFile tells the user (title, text and button, product
// tokens expanded). The default shows nothing in batch mode and puts the
// text on the status line or console otherwise. Returns the previous one.
using SettingsFileRequester = void (*)(const char* title, const char* text, const char* button);
SettingsFileRequester setSettingsFileRequester(SettingsFileRequester requester);

} // namespace Tovra
