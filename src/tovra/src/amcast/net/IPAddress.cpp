#include "tovra/src/amcast/net/IPAddress.h"

#include "Filesystem/AltFilesystem/imglib/common/AError.h"
#include "Filesystem/AltFilesystem/imglib/common/TextHelpers.h"

#include <cstdio>
#include <vector>

namespace Tovra {

namespace {

constexpr std::uint32_t kErrorInvalidAddress = 140;

} // namespace

void IPAddress::parse(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string token;
    for (char c : text) {
        if (c == ' ' || c == '.' || c == ':') {
            if (!token.empty())
                tokens.push_back(token);
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty())
        tokens.push_back(token);
    if (tokens.size() < 4 || tokens.size() > 5)
        throw AError(kErrorInvalidAddress, "IPAddress.cpp", __LINE__);
    // Read wide so that a long number cannot wrap into range.
    auto number = [](const std::string& t) {
        return t.size() > 18 ? ~std::uint64_t{0} : ParseUnsigned64(t.c_str(), 0);
    };
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t octet = number(tokens[static_cast<std::size_t>(i)]);
        if (octet > 255)
            throw AError(kErrorInvalidAddress, "IPAddress.cpp", __LINE__);
        value = (value << 8) | static_cast<std::uint32_t>(octet);
    }
    std::uint64_t portValue = 0;
    if (tokens.size() == 5) {
        portValue = number(tokens[4]);
        if (portValue > 65535)
            throw AError(kErrorInvalidAddress, "IPAddress.cpp", __LINE__);
    }
    address = value;
    port = static_cast<std::uint16_t>(portValue);
}

std::string IPAddress::toText() const
{
    char out[32];
    std::snprintf(out, sizeof out, "%u.%u.%u.%u:%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF, static_cast<unsigned>(port));
    return out;
}

} // namespace Tovra
