// Path texts of the file requester and the image-name prompts: drive paths
// (C:\dir\file.TOV), UNC paths, "@CD", "@MT" and "@MC" names and URLs.
// The routines change the text in place and report no errors.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Tovra {

inline constexpr std::size_t kMaxPathText = 4096;

// Delimiter classes, as bits.
inline constexpr unsigned kPathSeparators = 1; // backslash and slash
inline constexpr unsigned kPathColon = 2;
inline constexpr unsigned kPathDot = 4;
inline constexpr unsigned kPathWildcards = 8; // asterisk and question mark
inline constexpr unsigned kPathStopAtBlank = 16;

// The last character of the classes, or the terminating zero; with
// kPathStopAtBlank the first white-space character ends the scan and is
// returned. Null for a null text.
const char* PathFindLastDelimiter(const char* text, unsigned classes);
char* PathFindLastDelimiter(char* text, unsigned classes);
// The first character of the classes (with kPathStopAtBlank also the first
// white-space character), or the terminating zero. Null for a null text.
const char* PathFindFirstDelimiter(const char* text, unsigned classes);
char* PathFindFirstDelimiter(char* text, unsigned classes);

void ensureTrailingBackslash(std::string& text);
bool isUncPath(std::string_view text);
// Two backslashes, the server, a separator and the share; 0 for a text
// that is not a UNC path.
std::size_t uncPathRootLength(std::string_view text);
// Cuts the text at its last separator (a bare UNC root first gets one);
// endsWithDelimiter is set when nothing followed that separator.
void removeTrailingFileName(std::string& text, bool& endsWithDelimiter);
// Removes "." and ".." components; never above the drive or UNC root. A
// drive path whose separators after the first backslash are slashes also
// has its doubled slashes collapsed.
void SimplifyPath(std::string& text);
// The requester's current mask ("*.TOV"); its extension is what
// addDefaultExtension appends.
std::string& currentFileMask();
void addDefaultExtension(std::string& text);
void removeBlanksFromName(std::string& text);
// A name typed at a prompt completed with the directory given (a name that
// has a drive or is a device name is kept); a name with a control
// character, '"', '<', '>' or '|' is emptied.
void completeTypedName(std::string& name, std::string_view currentDirectory);

} // namespace Tovra
