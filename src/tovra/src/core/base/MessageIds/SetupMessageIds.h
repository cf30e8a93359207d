// Ids of the texts of the operation set-ups chosen from the menus: their
// questions and the switch conflicts they refuse.
#pragma once

#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t QUESTION_PROCEED_PARTITION_VERIFY = 0x1BF9C0;
inline constexpr std::uint32_t MSG_LVM_VOLUME_NOT_DETECTED = 0x1BF9C1;
inline constexpr std::uint32_t ERROR_LVM_NOT_VALID_SWITCH = 0x1BF9C2;
inline constexpr std::uint32_t ERROR_PARTITION_IB_ID_NOT_VALID_SWITCHES = 0x1BF9C3;
inline constexpr std::uint32_t ERROR_INVALID_MP_USE = 0x1BF9C4;
inline constexpr std::uint32_t ERROR_NO_MP_ON_VIRTUAL_DISK = 0x1BF9C5;
inline constexpr std::uint32_t QUESTION_DELETE_VOLUMES_THAT_SPAN_DISKS = 0x1BF9C6;
inline constexpr std::uint32_t QUESTION_CREATE_ASCII_CRC32_FILE = 0x1BF9C7;
inline constexpr std::uint32_t QUESTION_PROCEED_DUMP_VERIFY = 0x1BF9C8;
inline constexpr std::uint32_t ERROR_BATCH_IMAGE_SELECT_FAIL = 0x1BF9C9;
inline constexpr std::uint32_t ERROR_BATCH_ASKSURE_FAIL = 0x1BF9CA;
inline constexpr std::uint32_t QUESTION_CONVERT_BIOS_TO_UEFI = 0x1BF9CB;
inline constexpr std::uint32_t QUESTION_CONVERT_UEFI_TO_BIOS = 0x1BF9CC;
inline constexpr std::uint32_t ERROR_REMOVE_MSR_PARTITION_FOR_CONVERSION = 0x1BF9CD;
inline constexpr std::uint32_t ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE = 0x1BF9CE;
inline constexpr std::uint32_t ERROR_MORE_THAN_FOUR_PARTITION_UEFI_IMAGE1 = 0x1BF9CF;

} // namespace Tovra
