// An IPv4 address and port read from the settings' texts ("224.2.0.3:402").
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

class IPAddress {
public:
    IPAddress() = default;
    // Raises AError 140 for a text that is not four numbers up to 255 and an
    // optional port up to 65535, separated by blanks, dots or colons.
    void parse(const std::string& text);
    std::string toText() const;

    std::uint32_t address = 0; // host order, first number in the top byte
    std::uint16_t port = 0;
};

} // namespace Tovra
