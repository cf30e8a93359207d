// The operation and image content switches: CLONE, compression, span files,
// the image password and description, which sectors and records go into the
// image, the master-boot-record mode and the CRC-32 list and checks.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace Tovra {

// Longest image description.
inline constexpr std::size_t kImageDescriptionMax = 255;
// Largest -SPLIT size in megabytes (2^43 - 1).
inline constexpr std::uint64_t kSplitMegabytesMax = 8796093022207ULL;

// Row handlers.
void handleCloneSwitch(const char* name, char* text, char* rest);
void handleFlagSwitch(const char* name, char* text, char* rest);
void handleCompressionSwitch(const char* name, char* text, char* rest);
void handleSplitSwitch(const char* name, char* text, char* rest);
void handlePasswordSwitch(const char* name, char* text, char* rest);
void handleImageDescriptionSwitch(const char* name, char* text, char* rest);
void handleImageDescriptionFileSwitch(const char* name, char* text, char* rest);
void handleCrcFileSwitch(const char* name, char* text, char* rest);
void handleCrcCheckSwitch(const char* name, char* text, char* rest);

// The rows: CLONE and CRCCHECK (pass 16), IA, ID and IR (pass 13), IMGDESC
// (raw) and IMGDESCFILE (pass 17), the others in pass 15.
std::span<const SwitchEntry> operationSwitchRows();

} // namespace Tovra
