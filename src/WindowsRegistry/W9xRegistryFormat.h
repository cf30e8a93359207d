// Layout of a Windows 9x registry file: the CREG header, the RGKN key-node
// area and the RGDB data blocks (offsets inside each structure).
#pragma once

#include <cstdint>

namespace Tovra::WindowsRegistry::W9x {

inline constexpr char FILE_TYPE_SIGNATURE[4] = {'C', 'R', 'E', 'G'};
inline constexpr char KEY_NODE_SIGNATURE[4] = {'R', 'G', 'K', 'N'};
inline constexpr char DATA_BLOCK_SIGNATURE[4] = {'R', 'G', 'D', 'B'};
inline constexpr std::uint32_t NULL_NODE = 0xFFFFFFFF;
inline constexpr std::uint32_t NULL_OFFSET = 0xFFFFFFFF;
inline constexpr std::uint32_t NULL_INDEX = 0xFFFFFFFF;
inline constexpr std::uint32_t MAX_KEYS_PER_BLOCK = 255;
inline constexpr std::uint32_t MAX_KEY_NAME_SIZE = 255;
inline constexpr std::uint32_t kHeaderLength = 32;
inline constexpr std::uint32_t kKeyNodeAreaOffset = 32;
inline constexpr std::uint32_t kKeyNodeGrowth = 4096;
inline constexpr std::uint32_t kBlockHeaderLength = 32;

namespace FileHeader {
inline constexpr std::uint32_t typeSignature = 0x00;
inline constexpr std::uint32_t version = 0x04;
inline constexpr std::uint32_t dataBlockOffset = 0x08;
inline constexpr std::uint32_t dataBlockCount = 0x10;
} // namespace FileHeader

namespace KeyNodeHeader {
inline constexpr std::uint32_t typeSignature = 0x00;
inline constexpr std::uint32_t size = 0x04;
inline constexpr std::uint32_t rootNode = 0x08;
inline constexpr std::uint32_t firstFreeNode = 0x0C;
} // namespace KeyNodeHeader

namespace Node {
inline constexpr std::uint32_t VALID = 0;
inline constexpr std::uint32_t DELETED = 0x80000000;
inline constexpr std::uint32_t kSize = 28;
inline constexpr std::uint32_t type = 0x00;
inline constexpr std::uint32_t hash = 0x04;
inline constexpr std::uint32_t nextFreeNode = 0x08;
inline constexpr std::uint32_t parentNode = 0x0C;
inline constexpr std::uint32_t firstChildNode = 0x10;
inline constexpr std::uint32_t nextSiblingNode = 0x14;
inline constexpr std::uint32_t recordIndex = 0x18;
} // namespace Node

namespace BlockHeader {
inline constexpr std::uint32_t typeSignature = 0x00;
inline constexpr std::uint32_t size = 0x04;
inline constexpr std::uint32_t freeBytes = 0x08;
inline constexpr std::uint32_t reserved0C = 0x0C;
inline constexpr std::uint32_t blockId = 0x0E;
inline constexpr std::uint32_t lastRecord = 0x10;
inline constexpr std::uint32_t nextRecordId = 0x16;
} // namespace BlockHeader

namespace Record {
inline constexpr std::uint32_t kHeaderLength = 20;
inline constexpr std::uint32_t recordLength = 0x00;
inline constexpr std::uint32_t index = 0x04;
inline constexpr std::uint32_t bytesUsed = 0x08;
inline constexpr std::uint32_t nextFreeRecord = 0x08;
inline constexpr std::uint32_t nameLength = 0x0C;
inline constexpr std::uint32_t valueCount = 0x0E;
} // namespace Record

} // namespace Tovra::WindowsRegistry::W9x
