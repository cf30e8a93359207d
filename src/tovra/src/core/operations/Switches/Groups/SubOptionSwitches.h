// The CRC32, CHKIMG and CVTAREA switches: comma-separated sub-options read
// with the keyword reader, and their rows of the switch table.
#pragma once

#include "tovra/src/core/run/RunOptions/CvtareaSetup.h"
#include "tovra/src/core/operations/Switches/SwitchTable.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <cstdint>
#include <span>

namespace Tovra {

// Settings the CRC32 switch writes, and their defaults.
inline constexpr const char* kCrcFileKey = "CrcB.crcfile";
inline constexpr const char* kCrcVerifyListKey = "CrcB.vlist";
inline constexpr const char* kCrcExceptionListKey = "CrcB.vexcept";
inline constexpr const char* kDefaultCrcFile = "TOVRA.CRC";
inline constexpr const char* kDefaultCrcVerifyList = "TOVRA.LS";

// The longest file name and size text of the CVTAREA switch.
inline constexpr std::size_t kCvtareaFileNameMax = 4351;
inline constexpr std::size_t kCvtareaSizeTextMax = 99;

// Each parser takes the switch text without its leading '-' or '/' and
// raises usage errors on bad input; what was stored before an error stays.
void CheckCrc32Switches(const char* text);
void CheckChkimgSwitches(const char* text);
void CheckCvtareaSwitches(const char* text);
// One size of the CVTAREA switch: a decimal number and a unit.
void ParseCvtSize(const char* text, std::uint64_t& value, CvtUnit& unit);

// Row handlers: CRC and CHKIMG also publish the transfer option as
// "Tovra::TransferOption".
void handleCrcSwitch(const char* name, char* text, char* rest);
void handleChkimgSwitch(const char* name, char* text, char* rest);
void handleCvtareaSwitch(const char* name, char* text, char* rest);

// The rows: CVTAREA (pass 15), CHKIMG and CRC (pass 16).
std::span<const SwitchEntry> subOptionSwitchRows();

} // namespace Tovra
