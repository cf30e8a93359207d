// The rows of a table as "sfdisk -d" prints it.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace Tovra::Testing {

struct DumpRow {
    std::uint64_t start;
    std::uint64_t sectors;
    std::string type;
};

// Each partition's start, size and type, in the disk's sectors.
inline std::vector<DumpRow> dumpRows(const std::string& dump)
{
    std::vector<DumpRow> found;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("start=");
        const std::size_t size = line.find("size=");
        const std::size_t type = line.find("type=");
        if (start == std::string::npos || size == std::string::npos || type == std::string::npos)
            continue;
        const std::size_t end = line.find_first_of(", ", type + 5);
        found.push_back({std::stoull(line.substr(start + 6)), std::stoull(line.substr(size + 5)),
                         line.substr(type + 5, end == std::string::npos ? std::string::npos : end - type - 5)});
    }
    return found;
}

// "dos" or "gpt"; empty without a table.
inline std::string dumpLabel(const std::string& dump)
{
    const std::size_t at = dump.find("label: ");
    return at == std::string::npos ? std::string() : dump.substr(at + 7, dump.find('\n', at) - at - 7);
}

} // namespace Tovra::Testing
