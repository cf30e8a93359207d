// What the image header leaves to the run besides the point's settings.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

struct ImageHeaderState {
    std::uint32_t timeStamp = 0;
    // The base of the time stamps the span headers must carry.
    std::uint32_t expectedSpanValue = 0;
    bool viririzuz = false;
    bool virtualFloppy = false;
    bool tvsExtensions = true;
    bool wideSpanPositions = true;
    bool autoNamed = false;
    // Compressed blocks are scrambled with the password (header byte 0x36).
    bool scrambledCompressed = false;
    std::uint32_t incompatibleVersion = 0;
    std::uint8_t passwordBlock[26] = {};
    // Of the header last read.
    std::string description;
};

ImageHeaderState& imageHeaderState();
void resetImageHeaderState();

} // namespace Tovra
