/*
 * Scrambles only when the flag is set and otherwise leaves the bytes alone; currentImageKey takes
 * a copy, which later password changes do not reach.
 */
#include "tovra/src/core/format/ImageCodec/ImageKey.h"

#include "tovra/src/core/format/ImageCodec/ImagePassword.h"

namespace Tovra {

void ImageKey::scramble(std::uint8_t* bytes, std::uint16_t length) const
{
    if (scrambled)
        Encode(bytes, length, value);
}

void ImageKey::unscramble(std::uint8_t* bytes, std::uint16_t length) const
{
    if (scrambled)
        Decode(bytes, length, value);
}

ImageKey currentImageKey()
{
    return {isPasswordProtected(), currentPasswordKey()};
}

} // namespace Tovra
