// The clone engine's transfer options: the operation a run performs, and the
// main menu's other choices. The numbers travel over the peer link and stand
// in the settings ("Tovra::TransferOption"), so they never change.
#pragma once

#include <cstdint>

namespace Tovra {

enum class TransferOption : std::int32_t {
    OPTION_NONE = 0,
    OPTION_DISK_TO_DISK = 40,
    OPTION_DISK_TO_FILE = 41,
    OPTION_FILE_TO_DISK = 42,
    OPTION_PART_TO_PART = 50,
    OPTION_PART_TO_FILE = 51,
    OPTION_FILE_TO_PART = 52,
    OPTION_CHECK_DISK = 60, // a capture whose output is not kept
    OPTION_CHECK_FILE = 61, // an image check
    OPTION_CRC32_DISK_CREATE = 70,
    OPTION_CRC32_DISK_VERIFY = 71,
    OPTION_CRC32_DUMP_CREATE = 72,
    OPTION_CRC32_DUMP_VERIFY = 73,
    OPTION_CRC32_PART_CREATE = 74,
    OPTION_CRC32_PART_VERIFY = 75,
    // Main-menu choices that run no operation.
    OPTION_QUIT = 80,
    OPTION_SHOW_OPTIONS = 81,
    OPTION_SHOW_HELP = 82,
};
using enum TransferOption;

// The number of an option, as the settings and the peer link carry it.
constexpr std::int32_t transferOptionCode(TransferOption option) noexcept
{
    return static_cast<std::int32_t>(option);
}
// Any number stands: one outside the table is an option no operation takes.
constexpr TransferOption transferOptionOf(std::int64_t code) noexcept
{
    return static_cast<TransferOption>(static_cast<std::int32_t>(code));
}

// The operations of the copy routines and checks (40 to 75).
constexpr bool isOperationOption(TransferOption option) noexcept
{
    return option >= OPTION_DISK_TO_DISK && option <= OPTION_CRC32_PART_VERIFY;
}

} // namespace Tovra
