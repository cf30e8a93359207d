/*
 * Maps stream type numbers to names and back through one constant table, which both directions
 * scan from the front. An unknown number gives "unspecified" and an unknown text gives
 * kStreamTypeUnspecified, so neither direction reports a failed lookup.
 */
#include "Filesystem/Neutral/StreamTypes.h"

#include "Core/Ucs2.h"

#include <array>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

struct StreamTypeName {
    std::uint32_t type;
    const char* name;
};

// The first match wins, so numbers and names must stay unique. The count must follow the rows: a
// missing row would leave a null name.
constexpr std::array<StreamTypeName, 20> kStreamTypes = {{
    {1, "data"},
    {257, "ntfsstandardinformation"},
    {258, "ntfsattributelist"},
    {259, "ntfsfilename"},
    {260, "ntfsobjectid"},
    {261, "ntfssecuritydescriptor"},
    {262, "ntfsvolumename"},
    {263, "ntfsvolumeinformation"},
    {264, "ntfsdata"},
    {265, "ntfsindexroot"},
    {266, "ntfsindexallocation"},
    {267, "ntfsbitmap"},
    {268, "ntfsreparsepoint"},
    {269, "ntfsextendedattributeinformation"},
    {270, "ntfsextendedattribute"},
    {271, "ntfsloggedutilitystream"},
    {513, "fatdirectory"},
    {769, "imagelibrarydirectoryentryauxattributes"},
    {770, "imagelibrarystreamauxattributes"},
    {kStreamTypeUnspecified, "unspecified"},
}};

} // namespace

const char* streamTypeName(std::uint32_t type) noexcept
{
    for (const StreamTypeName& entry : kStreamTypes) {
        if (entry.type == type) {
            return entry.name;
        }
    }
    return "unspecified";
}

std::uint32_t parseStreamType(const std::u16string& text)
{
    std::u16string lower = text;
    ExtLib::ucs2ToLowerInPlace(lower);
    std::string narrow;
    // "NtfsData" becomes "ntfsdata" and gives 264. Blanks are kept, so " data" matches nothing.
    for (char16_t unit : lower) {
        if (unit < 0x80) {
            narrow += static_cast<char>(unit);
        }
    }
    for (const StreamTypeName& entry : kStreamTypes) {
        if (narrow == entry.name) {
            return entry.type;
        }
    }
    return kStreamTypeUnspecified;
}

} // namespace Tovra::Filesystem
