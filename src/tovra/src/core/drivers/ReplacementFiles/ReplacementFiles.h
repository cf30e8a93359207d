// Files of a restored volume that take their contents from files of the
// running system (-REPLACE): the list in switch order, the one replacement
// open at a time, and the check that every entry was used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

inline constexpr std::uint32_t ERROR_REPLACEMENT_FILE_NOT_IN_DESTINTATION_PARTITION = 0x1BFD10;
inline constexpr std::uint32_t ERROR_REPLACEMENT_ENV_NOT_FOUND = 0x1BFD11;
inline constexpr std::uint32_t ERROR_CANT_OPEN_SOURCE_REPLACE_FILE = 0x1BFDA0;

// Longest search name or replacement path.
inline constexpr std::size_t kReplacementNameMax = 255;

struct ReplacementFileEntry {
    // Upper-cased.
    std::string searchName;
    // A program file path, as given: the host's folders tell case apart.
    std::string replacementName;
    bool used = false;
};

// False for a text longer than kReplacementNameMax or a search name already
// in the list (compared upper-cased).
bool addReplacementFile(const std::string& searchName, const std::string& replacementName);
const std::vector<ReplacementFileEntry>& replacementFiles();
// Empties the list and closes the open replacement (tests, a new run).
void clearReplacementFiles();

// Closes the open replacement, then opens the one listed for the name (any
// case) and marks it used; true when one is open. A replacement that cannot
// be opened is a usage error.
bool setupReplacementFile(const std::string& fileName);
// Opens the entry's replacement as setupReplacementFile does.
void openReplacementFile(std::size_t index);
// Puts the next bytes of the open replacement over the front of the block;
// the count put. A replacement that runs short is closed.
std::size_t updateFileContents(std::uint8_t* block, std::size_t length);
void closeReplacementFile();

// Usage error for the first entry that no restore used.
void checkReplacementFilesUsed();

} // namespace Tovra
