// The names an ntfsinfo -v dump of an NTFS record shows, with the sizes
// each carries: the record's own $FILE_NAME values and, for a directory,
// the keys of its $INDEX_ROOT and $INDEX_ALLOCATION.
#pragma once

#include <cstdint>
#include <map>
#include <regex>
#include <sstream>
#include <string>

namespace TestSupport {

struct NtfsNameShown {
    std::string where; // the attribute dumped: "$FILE_NAME", "$INDEX_ROOT" or "$INDEX_ALLOCATION"
    std::string nameSpace;
    std::uint64_t allocated = 0;
    std::uint64_t data = 0;
};

// Keyed by the name as ntfsinfo prints it.
inline std::multimap<std::string, NtfsNameShown> ntfsNamesShown(const std::string& dump)
{
    std::multimap<std::string, NtfsNameShown> names;
    const std::regex section("^Dumping attribute (\\$[A-Z_]+)");
    const std::regex field("^\\s+(Allocated Size|Data Size|Namespace|Filename):\\s+(.*)$");
    std::istringstream in(dump);
    NtfsNameShown current;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, section)) {
            current = NtfsNameShown();
            current.where = m[1].str();
        } else if (std::regex_match(line, m, field)) {
            const std::string value = m[2].str();
            if (m[1] == "Allocated Size")
                current.allocated = std::stoull(value);
            else if (m[1] == "Data Size")
                current.data = std::stoull(value);
            else if (m[1] == "Namespace")
                current.nameSpace = value;
            else if (value.size() >= 2)
                names.emplace(value.substr(1, value.size() - 2), current);
        }
    }
    return names;
}

} // namespace TestSupport
