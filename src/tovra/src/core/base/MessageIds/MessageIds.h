// Ids of the program's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t ERROR_ABORT = 0x1B0195;
inline constexpr std::uint32_t ERROR_SHARED_LIBRARY_MISSING = 0x1B021D;
inline constexpr std::uint32_t ERROR_UNKNOWN_SWITCH = 0x1B0247;
inline constexpr std::uint32_t ERROR_COULD_NOT_CREATE_SNAPSHOT = 0x1B02F4;
inline constexpr std::uint32_t ERROR_SNAPSHOT_UNSUPPORTED_OS = 0x1B02F5;
inline constexpr std::uint32_t ERROR_SNAPSHOT_WRITER_FAILED = 0x1B02F6;
inline constexpr std::uint32_t ERROR_INVALID_SWITCH = 0x1B2774;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_USE_AS_FOLLOWS = 0x1B4A38;
inline constexpr std::uint32_t ERROR_CANNOT_OPEN_ARG_FILE = 0x1B4A41;
inline constexpr std::uint32_t ERROR_ARGS_MUST_BE_PRECEEDED_WITH = 0x1B4A42;

inline constexpr std::uint32_t ERROR_VIRTUAL_DISK = 0x1B9D1D;

// The end of a run: the error requesters, the abort lines and the report
// file's notice (texts in EndOfRunMessages.h).
inline constexpr std::uint32_t ERROR_CONTACT_SUPPORT = 0x1BE200;
inline constexpr std::uint32_t ERROR_ABORT_DETAILS = 0x1BE201;
inline constexpr std::uint32_t ERROR_INTERNAL_INCONSISTENCY = 0x1BE202;
inline constexpr std::uint32_t ERROR_IMAGE_FILE_CORRUPTION = 0x1BE203;
inline constexpr std::uint32_t ERROR_IMAGE_FILE_BADVERIFY = 0x1BE204;
inline constexpr std::uint32_t MSG_DETAILS_OUTPUT_TO_FILE = 0x1BE205;
// The start-up's notice that the disk-rollback product's drivers are loaded.
inline constexpr std::uint32_t REQ_HAVREL_INSTALLED_NOWRITE = 0x1BE206;
inline constexpr std::uint32_t REQ_HAVREL_INSTALLED_TITLE = 0x1BE207;

} // namespace Tovra
