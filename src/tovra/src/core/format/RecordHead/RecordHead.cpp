#include "tovra/src/core/format/RecordHead/RecordHead.h"

#include "Core/ByteOrder.h"

namespace Tovra {

std::uint64_t RecordHead::wide() const
{
    return std::uint64_t{subType} | std::uint64_t{byte2} << 8 | std::uint64_t{byte3} << 16 |
           std::uint64_t{magic} << 24 | std::uint64_t{static_cast<std::uint8_t>(length)} << 56;
}

void encodeRecordHead(const RecordHead& head, std::uint8_t* out)
{
    out[0] = head.type;
    out[1] = head.subType;
    out[2] = head.byte2;
    out[3] = head.byte3;
    Core::storeLittleEndian32(out + 4, head.magic);
    Core::storeLittleEndian16(out + kRecordLengthOffset, head.length);
}

RecordHead decodeRecordHead(const std::uint8_t* in)
{
    RecordHead head;
    head.type = in[0];
    head.subType = in[1];
    head.byte2 = in[2];
    head.byte3 = in[3];
    head.magic = Core::loadLittleEndian32(in + 4);
    head.length = Core::loadLittleEndian16(in + kRecordLengthOffset);
    return head;
}

bool isValidRecordHead(const RecordHead& head)
{
    return head.magic == RECORD_MAGIC;
}

std::uint16_t recordLength(const std::uint8_t* record)
{
    return Core::loadLittleEndian16(record + kRecordLengthOffset);
}

void setRecordLength(std::uint8_t* record, std::uint16_t length)
{
    Core::storeLittleEndian16(record + kRecordLengthOffset, length);
}

} // namespace Tovra
