#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SmBiosTest {

using Bytes = std::vector<std::uint8_t>;

// One structure: formatted area (type, length, handle 0, then rest) and
// string area.
inline Bytes structure(std::uint8_t type, const Bytes& rest, const std::vector<std::string>& strings)
{
    Bytes out{type, static_cast<std::uint8_t>(4 + rest.size()), 0x34, 0x12};
    out.insert(out.end(), rest.begin(), rest.end());
    for (const std::string& s : strings) {
        out.insert(out.end(), s.begin(), s.end());
        out.push_back(0);
    }
    if (strings.empty())
        out.push_back(0);
    out.push_back(0);
    return out;
}

inline Bytes join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes endOfTable()
{
    return structure(127, {}, {});
}

// Type 1 formatted area after the header: string numbers, then the UUID.
inline Bytes systemInformation(std::uint8_t manufacturer, std::uint8_t product, std::uint8_t version,
                               std::uint8_t serial, bool withUuid = true)
{
    Bytes rest{manufacturer, product, version, serial};
    if (withUuid) {
        const Bytes uuid{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
        rest.insert(rest.end(), uuid.begin(), uuid.end());
        rest.push_back(6); // wake-up type
    }
    return rest;
}

} // namespace SmBiosTest
