// The names of an image's files: the first file's extension and the three
// schemes that name the next span file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Tovra {

// Index of the last ".", or the length when there is none (a "." at index
// 0 counts as none).
std::size_t ExtensionOffset(const std::string& name);
bool hasExtension(const std::string& name);

// The extension a new image file gets: none when it has one already, or is
// too long; ".TOV" without span records; with them ".%03d" of their count
// for numbered extensions, else ".TVS".
std::string defaultImageName(const std::string& name, std::size_t spanRecords, bool compatibleExtensions);

// Auto-named images: the number before the extension grows by one; a
// multicast name without "CDR" counts on from "@MCCDR00001.TOV".
// Raises internal error 10040 for a character that is not a digit.
std::string nextAutoName(const std::string& name, bool multicast = false);
// ".TVS" naming, five digits; the three-digit form for readers that do
// not find the five-digit one. Raises 10041 past 65535 spans when writing.
// A multicast session's next file is "00000001.TVS".
std::string nextTvsName(const std::string& name, bool writing, bool threeDigits = false, bool multicast = false);
// Numbered extensions: ".TOV" → ".001", ".999" → ".000"; for a source disk
// record of version 401 to 403 the next name always ends ".001".
std::string nextNumberedName(const std::string& name, std::int32_t sourceVersion = 0);

} // namespace Tovra
