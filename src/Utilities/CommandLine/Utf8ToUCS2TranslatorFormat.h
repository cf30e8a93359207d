// The UTF-8 text format's signature: the byte-order mark EF BB BF.
#pragma once

#include <cstdint>

namespace Tovra::Utilities {

class Utf8ToUCS2TranslatorFormat {
public:
    static constexpr unsigned int kSignatureLength = 3;

    unsigned int getSignatureLength() const noexcept { return kSignatureLength; }

    // Whether bytes (at least getSignatureLength of them) begin with the mark.
    bool matchesSignature(const std::uint8_t* bytes) const noexcept
    {
        return bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF;
    }
};

} // namespace Tovra::Utilities
