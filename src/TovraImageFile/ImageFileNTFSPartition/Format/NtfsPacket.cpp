#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsFileOperationTableDeserialiser.h"

#include <cstring>

namespace Tovra::NtfsPacket {

void makeLengthPacket(std::uint32_t length, std::uint8_t* out)
{
    std::memset(out, 0, kLengthPacketSize);
    out[0] = kLengthOpen;
    for (int i = 0; i < 4; ++i)
        out[1 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    out[9] = kLengthClose;
}

bool parseLengthPacket(const std::uint8_t* in, std::uint32_t& length)
{
    if (in[0] != kLengthOpen || in[5] != 0 || in[6] != 0 || in[7] != 0 || in[8] != 0 || in[9] != kLengthClose)
        return false;
    length = static_cast<std::uint32_t>(in[1]) | static_cast<std::uint32_t>(in[2]) << 8
             | static_cast<std::uint32_t>(in[3]) << 16 | static_cast<std::uint32_t>(in[4]) << 24;
    return true;
}

void makeIdHeader(std::uint16_t id, std::uint64_t value, std::uint8_t* out)
{
    std::memset(out, 0, kIdHeaderSize);
    out[0] = kIdOpen;
    out[1] = static_cast<std::uint8_t>(id);
    out[2] = static_cast<std::uint8_t>(id >> 8);
    for (int i = 0; i < 8; ++i)
        out[7 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    out[15] = kIdClose;
}

void parseIdHeader(const std::uint8_t* in, std::uint16_t& id, std::uint64_t& value)
{
    id = static_cast<std::uint16_t>(in[1] | in[2] << 8);
    value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(in[7 + i]) << (8 * i);
}

} // namespace Tovra::NtfsPacket
