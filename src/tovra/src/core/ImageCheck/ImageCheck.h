// Checks of an image: that a name denotes an image or the expected span of
// one, and the integrity check that reads a whole image as a restore would.
#pragma once

#include <cstdint>
#include <string>

namespace Tovra {

class TovImage_11;
class deviceCommand;

struct ImageCheckResult {
    bool passed = false;
    // The message of the first fault; empty when passed.
    std::string message;
    int errorId = 0;
};

// Reading check of one file: an image header of type 1 passes; a span
// header passes when its span value is expectedSpanValue (0: any image
// header only).
ImageCheckResult CheckDumpFile(deviceCommand& device, const std::string& name, std::uint32_t expectedSpanValue);

// Opens the image and walks it: header, password, drive data, boot tracks
// with their CRCs, every partition header and record with its CRC, the
// drive-data copy, the index records, the span table and the end record.
ImageCheckResult CheckFileIntegrity(TovImage_11& image);

} // namespace Tovra
