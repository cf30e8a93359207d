// Ids of the ext and Linux swap driver's messages (table 0x1B).
#pragma once

#include <cstdint>

namespace Tovra {

// The low 16 bits count up from 31000 (0x7918), with the table number 0x1B in the bits above them:
// 0x1B7918 is table 27, message 31000. Each id has one text in ExtMessages.cpp, paired by
// constant, so a new id needs a number of its own and an entry there.
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_ACCESS_SWAP_PARTITION = 0x1B7918;
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_ACCESS_ROOT_DIRECTORY = 0x1B7919;
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_ACCESS_LINUX_PARTITION = 0x1B791A;
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_TRAVERSE_DIRECTORY_STRUCTURE = 0x1B791B;
inline constexpr std::uint32_t ERROR_LINUX_DIRECTORY_TOO_LARGE_TO_PROCESS = 0x1B791C;
inline constexpr std::uint32_t ERROR_LINUX_FILE_TOO_LARGE_TO_PROCESS = 0x1B791D;
inline constexpr std::uint32_t ERROR_LINUX_READ_UNEXPECTED_HEADER_TYPE_LENGTH = 0x1B791E;
inline constexpr std::uint32_t ERROR_LINUX_UNEXPECTED_PACKET_TYPE_FOUND = 0x1B791F;
inline constexpr std::uint32_t ERROR_LINUX_FILE_CANNOT_BE_CREATED = 0x1B7920;
inline constexpr std::uint32_t ERROR_LINUX_DIRECTORY_CANNOT_BE_CREATED = 0x1B7921;
inline constexpr std::uint32_t ERROR_LINUX_NO_INODE_GIVEN = 0x1B7922;
inline constexpr std::uint32_t ERROR_LINUX_DIR_TOO_LARGE = 0x1B7923;
inline constexpr std::uint32_t ERROR_LINUX_TOO_MANY_SYMBOLIC_LINKS = 0x1B7924;
// 0x1B7925 is passed over: its low half is 31013, which ExtPartitionCopy.h uses as
// kExtInvalidDirectoryName.
inline constexpr std::uint32_t ERROR_LINUX_EXT2_PARTITION_TOO_SMALL = 0x1B7926;
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_FIND_FREE_BLOCKS_IN_EXT2 = 0x1B7927;
// 0x1B7928 is passed over too, its low half 31016 being kExtUnknownSwapVersion.
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_SINGLE_FREE_BLOCK_IN_EXT2 = 0x1B7929;
// The gap at 0x1B792A falls on 31018, kExtInvalidFileName.
inline constexpr std::uint32_t ERROR_LINUX_UNABLE_TO_FIND_FREE_INODE_IN_EXT2 = 0x1B792B;
// From here to 0x1B7930 the low halves coincide with the image-corruption codes 31020 to 31024:
// 0x792C is 31020, also kExtImageCorrupt. The low half alone therefore does not tell a message
// from such a code.
inline constexpr std::uint32_t ERROR_LINUX_EXT3_PARTITION = 0x1B792C;
inline constexpr std::uint32_t ERROR_BAD_LINUX_PARTITION = 0x1B792D;
inline constexpr std::uint32_t MSG_LINUX_CREATING_EXT2_FILESYSTEM = 0x1B792E;
inline constexpr std::uint32_t MSG_LINUX_SYNCING_EXT2_FILESYSTEM = 0x1B792F;
inline constexpr std::uint32_t MSG_CREATING_RESIZE_INODE = 0x1B7930;
inline constexpr std::uint32_t QUESTION_LINUX_CONTINUE_WITH_FLAWED_VOLUME = 0x1B7931;
inline constexpr std::uint32_t REQ_LINUX_PROBLEM_TITLE = 0x1B7932;
inline constexpr std::uint32_t REQ_OLD_EXT3_IMAGE = 0x1B7933;
inline constexpr std::uint32_t BUTTONS_QUIT_CONT = 0x1B7934;
inline constexpr std::uint32_t MSG_LINUX_FEATURES_CLEARED = 0x1B7935;
inline constexpr std::uint32_t MSG_LINUX_UNTAKEN_SECTOR_COPY = 0x1B7936;

// Internal error codes of the ext driver.
inline constexpr int kExtNotEnoughInodes = 24012;

} // namespace Tovra
