// The 10-byte head before every record's data in an image: type (byte 0),
// sub-type (1), two bytes some records use (2, 3), the record magic (u32 at
// 4; some records carry a count or a distance there) and the data length
// (u16 at 8). All integers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tovra {

inline constexpr std::uint32_t RECORD_MAGIC = 0x012F18D8;
inline constexpr std::size_t kRecordHeadLength = 10;
inline constexpr std::size_t kRecordLengthOffset = 8;

struct RecordHead {
    std::uint8_t type = 0;
    std::uint8_t subType = 0;
    std::uint32_t magic = RECORD_MAGIC;
    std::uint16_t length = 0;
    std::uint8_t byte2 = 0;
    std::uint8_t byte3 = 0;

    // Bytes 1 to 8 as one u64: the target of a record that jumps.
    std::uint64_t wide() const;
};

void encodeRecordHead(const RecordHead& head, std::uint8_t* out);
RecordHead decodeRecordHead(const std::uint8_t* in);
bool isValidRecordHead(const RecordHead& head);
// NTFS index chunks (type 5, sub-type 10) carry their entry count in place
// of the magic.
inline bool isNtfsIndexHead(const RecordHead& head)
{
    return head.type == 5 && head.subType == 10;
}

// The data length of the head at the start of a record, read or set in place.
std::uint16_t recordLength(const std::uint8_t* record);
void setRecordLength(std::uint8_t* record, std::uint16_t length);

} // namespace Tovra
