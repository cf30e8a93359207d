// Keys and values of a hive in the form `hivexregedit --export` writes,
// as a map from key path to its sorted value lines.
#pragma once

#include "WindowsRegistry/RegistryKey.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace RegistryTest {

using Export = std::map<std::string, std::multiset<std::string>>;

// Works on single UTF-16 units: one below 0x80 is kept, any other becomes '?', so a surrogate pair
// gives two of them. Names that differ only in such characters come out equal.
inline std::string narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t unit : text)
        out.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    return out;
}

inline std::string valueLine(const std::string& name, Tovra::WindowsRegistry::RegistryValue& value)
{
    std::string line;
    if (name.empty()) {
        line = "@=";
    } else {
        line = "\"";
        // A quote or backslash inside the name gets a backslash before it: a"b is written as
        // "a\"b"=.
        for (char c : name) {
            if (c == '\\' || c == '"')
                line.push_back('\\');
            line.push_back(c);
        }
        line += "\"=";
    }
    char buffer[16];
    // The data is little-endian and printed from the top byte down: 2A 00 00 00 gives
    // dword:0000002a. A type 4 value of another size takes the hex form below, so d[3] always
    // exists here.
    if (value.getType() == 4 && value.getSize() == 4) {
        const std::uint8_t* d = value.getData();
        std::snprintf(buffer, sizeof buffer, "dword:%02x%02x%02x%02x", d[3], d[2], d[1], d[0]);
        return line + buffer;
    }
    std::snprintf(buffer, sizeof buffer, "hex(%x):", value.getType());
    line += buffer;
    for (std::uint64_t i = 0; i < value.getSize(); ++i) {
        // The comma goes before each byte but the first; an empty value ends at the colon.
        std::snprintf(buffer, sizeof buffer, i ? ",%02x" : "%02x", value.getData()[i]);
        line += buffer;
    }
    return line;
}

// Depth first; a key reached twice is not walked again.
inline void walkKey(Tovra::WindowsRegistry::RegistryKey& key, const std::string& path, Export& out)
{
    // The entry is made before any value is read, so a key without values still appears. Only the
    // map key of the root is "\"; its path stays empty, which gives a child "\Name" with one
    // backslash.
    auto& values = out[path.empty() ? "\\" : path];
    for (std::uint64_t i = 0; i < key.getValueCount(); ++i) {
        Tovra::WindowsRegistry::RegistryValue value;
        std::u16string name;
        if (key.getValueByIndex(i, value, name))
            values.insert(valueLine(narrow(name), value));
    }
    for (std::uint64_t i = 0; i < key.getChildKeyCount(); ++i) {
        std::u16string name;
        auto child = key.getChildKeyByIndex(i, true, name);
        if (child)
            walkKey(*child, path + "\\" + narrow(name), out);
    }
}

// Parses the output of hivexregedit --export.
inline Export parseExport(const std::string& text)
{
    Export out;
    std::istringstream in(text);
    std::string line;
    std::string key;
    std::string pending;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
            pending += line.substr(0, line.size() - 1);
            continue;
        }
        line = pending + line;
        pending.clear();
        std::size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos)
            continue;
        line = line.substr(start);
        if (line.front() == '[') {
            key = line.substr(1, line.size() - 2);
            // Naming the key is enough to create its entry, to match what walkKey does for a key
            // without values.
            out[key];
        } else if (line.front() == '"' || line.front() == '@') {
            // The multiset sorts the lines and keeps repeats, so the order of values does not
            // matter but their number does.
            out[key].insert(line);
        }
    }
    return out;
}

} // namespace RegistryTest
