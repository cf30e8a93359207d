// The key an image's records are scrambled under: none for an image
// without a password. Passed to whatever reads or writes the records.
#pragma once

#include <cstdint>

namespace Tovra {

struct ImageKey {
    bool scrambled = false;
    std::uint16_t value = 0;

    // In place; each call starts again from the key, so a reader must
    // unscramble in the same pieces the writer scrambled.
    void scramble(std::uint8_t* bytes, std::uint16_t length) const;
    void unscramble(std::uint8_t* bytes, std::uint16_t length) const;
};

// The key of the image password set now.
ImageKey currentImageKey();

} // namespace Tovra
