// Constants and field offsets of NT hive files (all integers little-endian).
#pragma once

#include <cstdint>

namespace Tovra::WindowsRegistry::Nt {

constexpr std::uint32_t PAGE_SIZE = 4096;
constexpr std::uint32_t PAGE_MASK = 0xFFF;
constexpr std::uint32_t BASE_BLOCK_SIZE = 4096;
// The part of the base block that is read, checked and written.
constexpr std::uint32_t BASE_BLOCK_USED = 512;
constexpr std::uint32_t BIN_HEADER_SIZE = 32;
constexpr std::uint32_t NO_CELL = 0xFFFFFFFF;

// Base block fields.
namespace BaseBlock {
constexpr std::uint32_t typeSignature = 0x000;
constexpr std::uint32_t primarySequence = 0x004;
constexpr std::uint32_t secondarySequence = 0x008;
constexpr std::uint32_t lastWritten = 0x00C;
constexpr std::uint32_t majorVersion = 0x014;
constexpr std::uint32_t minorVersion = 0x018;
constexpr std::uint32_t fileType = 0x01C;
constexpr std::uint32_t fileFormat = 0x020;
constexpr std::uint32_t rootCellOffset = 0x024;
constexpr std::uint32_t dataLength = 0x028;
constexpr std::uint32_t clusteringFactor = 0x02C;
constexpr std::uint32_t checksum = 0x1FC;
} // namespace BaseBlock

// Bin header fields.
namespace BinHeader {
constexpr std::uint32_t typeSignature = 0;
constexpr std::uint32_t binId = 4;
constexpr std::uint32_t size = 8;
} // namespace BinHeader

// Record types: the two letters as a little-endian word.
using RecordType = std::uint16_t;
constexpr RecordType NK_TYPE_SIGNATURE = 0x6B6E;
constexpr RecordType SK_TYPE_SIGNATURE = 0x6B73;
constexpr RecordType VK_TYPE_SIGNATURE = 0x6B76;
constexpr RecordType DB_TYPE_SIGNATURE = 0x6264;
constexpr RecordType LF_TYPE_SIGNATURE = 0x666C;
constexpr RecordType LH_TYPE_SIGNATURE = 0x686C;
constexpr RecordType LI_TYPE_SIGNATURE = 0x696C;
constexpr RecordType RI_TYPE_SIGNATURE = 0x6972;

// Key record, offsets from the start of the cell data.
namespace Nk {
constexpr std::uint32_t flags = 2;
constexpr std::uint32_t lastWriteTime = 4;
constexpr std::uint32_t parent = 16;
constexpr std::uint32_t subkeyCount = 20;
constexpr std::uint32_t volatileSubkeyCount = 24;
constexpr std::uint32_t subkeyList = 28;
constexpr std::uint32_t volatileSubkeyList = 32;
constexpr std::uint32_t valueCount = 36;
constexpr std::uint32_t valueList = 40;
constexpr std::uint32_t security = 44;
constexpr std::uint32_t className = 48;
constexpr std::uint32_t maxSubkeyName = 52;
constexpr std::uint32_t maxSubkeyClassName = 56;
constexpr std::uint32_t maxValueName = 60;
constexpr std::uint32_t maxValueData = 64;
constexpr std::uint32_t nameLength = 72;
constexpr std::uint32_t classNameLength = 74;
constexpr std::uint32_t name = 76;
// The payload (after the type) without the name.
constexpr std::uint32_t RECORD_SIZE = 74;
constexpr std::uint16_t COMPRESSED_NAME = 0x0020;
} // namespace Nk

// Security record.
namespace Sk {
constexpr std::uint32_t reserved = 2;
constexpr std::uint32_t next = 4;
constexpr std::uint32_t previous = 8;
constexpr std::uint32_t referenceCount = 12;
constexpr std::uint32_t descriptorLength = 16;
constexpr std::uint32_t descriptor = 20;
constexpr std::uint32_t RECORD_SIZE = 18;
} // namespace Sk

// Value record.
namespace Vk {
constexpr std::uint32_t nameLength = 2;
constexpr std::uint32_t dataLength = 4;
constexpr std::uint32_t dataValueOrNode = 8;
constexpr std::uint32_t type = 12;
constexpr std::uint32_t flags = 16;
constexpr std::uint32_t name = 20;
constexpr std::uint32_t RECORD_SIZE = 18;
constexpr std::uint16_t COMPRESSED_NAME = 0x0001;
} // namespace Vk
constexpr std::uint32_t VK_INTERNAL_DATA = 0x80000000;

// Big-data record.
namespace Db {
constexpr std::uint32_t segmentCount = 2;
constexpr std::uint32_t segmentList = 4;
constexpr std::uint32_t RECORD_SIZE = 6;
} // namespace Db
constexpr std::uint32_t DB_SEGMENT_SIZE = 16344;

// Subkey lists: type, 16-bit entry count, entries from offset 4.
constexpr std::uint32_t LIST_HEADER_SIZE = 2;
constexpr std::uint32_t LIST_ENTRIES = 4;

} // namespace Tovra::WindowsRegistry::Nt
