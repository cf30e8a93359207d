// Process-wide options of the image-file device, the tape device and the
// optical library's log that the image I/O switches write.
#pragma once

#include "Utilities/Settings/SettingKey.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Tovra {

// Longest name of the optical library's log file.
inline constexpr std::size_t kCdLogNameMax = 259;

struct ImageIoOptions {
    // Milliseconds the image-file device sleeps before every read.
    std::uint32_t imageReadDelay = 0;
    // 0 default, 1 to 15 faster: the low four bits of the tape's MODE SELECT
    // buffered-mode byte.
    std::uint8_t tapeSpeed = 0;
    // The tape block size; when given, the drive's own is not used.
    std::uint32_t tapeBlockBytes = 65536;
    bool tapeBlockGiven = false;
    bool cdLogRequested = false;
    char cdLogName[kCdLogNameMax + 1] = "TOVRACDR.TXT";
};
ImageIoOptions& imageIoOptions();

// A tape command's time-out: the name -TAPETIMEOUT:NAME= takes and the
// settings key of its seconds.
struct TapeTimeout {
    const char* name;
    const Utilities::SettingKey<unsigned int>* key;
};
std::span<const TapeTimeout> tapeTimeoutTable();

} // namespace Tovra
