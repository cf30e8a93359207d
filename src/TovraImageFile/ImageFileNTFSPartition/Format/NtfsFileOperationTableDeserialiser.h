// The packet reader of file-operation tables and added files' contents.
// Damage is raised as an image-corruption error; readPacket also answers
// false for a packet it cannot accept.
#pragma once

#include <cstdint>
#include <vector>

namespace Tovra {

class AbstractStream;

class NtfsFileOperationTableDeserialiser {
public:
    virtual ~NtfsFileOperationTableDeserialiser() = default;

    // One data packet; an empty packet leaves the vector empty and is true.
    virtual bool readPacket(AbstractStream& stream, std::vector<std::uint8_t>& data) = 0;
    // Bytes 1..2 and 7..14 of a 16-byte id header; markers are not checked.
    virtual bool readIdHeader(AbstractStream& stream, std::uint16_t& id, std::uint64_t& value) = 0;
    // 16 bytes that must equal the id header of the arguments.
    virtual bool checkIdHeader(AbstractStream& stream, std::uint16_t id, std::uint64_t value) = 0;
    // A 10-byte length packet.
    virtual bool readLength(AbstractStream& stream, std::uint32_t& length) = 0;
    virtual bool readRaw(AbstractStream& stream, void* buffer, std::int64_t n) = 0;
};

// The packet writer; every operation answers true on success.
class NtfsFileOperationTableSerialiser {
public:
    virtual ~NtfsFileOperationTableSerialiser() = default;

    // The id header, then a data packet of the bytes.
    virtual bool writePacket(AbstractStream& stream, std::uint16_t id, std::uint64_t value, const void* data,
                             std::uint16_t length) = 0;
    virtual bool writeIdHeader(AbstractStream& stream, std::uint16_t id, std::uint64_t value) = 0;
    virtual bool writeLength(AbstractStream& stream, std::uint32_t length) = 0;
    virtual bool writeRaw(AbstractStream& stream, const void* data, std::int64_t length) = 0;
};

// The packet framing shared by readers and writers.
namespace NtfsPacket {

inline constexpr std::size_t kLengthPacketSize = 10;
inline constexpr std::size_t kIdHeaderSize = 16;
inline constexpr std::uint8_t kLengthOpen = 0x0A;
inline constexpr std::uint8_t kLengthClose = 0x0B;
inline constexpr std::uint8_t kIdOpen = 0x0E;
inline constexpr std::uint8_t kIdClose = 0x0F;
// The data of one packet: its lengths and CRC are 16-bit quantities.
inline constexpr std::uint32_t kMaxPacketData = 0xFFFF;

inline constexpr std::uint16_t kIdFileDeletion = 0x0100;
inline constexpr std::uint64_t kValueFileDeletion = 1;
inline constexpr std::uint16_t kIdFileAdditionRecord = 0x0200;
inline constexpr std::uint16_t kIdFileAdditionPath = 0x0400;
inline constexpr std::uint16_t kIdFileContent = 0x0800;
inline constexpr std::uint16_t kIdTrailer = 0x4000;

void makeLengthPacket(std::uint32_t length, std::uint8_t* out);
// False when the framing bytes are wrong.
bool parseLengthPacket(const std::uint8_t* in, std::uint32_t& length);
void makeIdHeader(std::uint16_t id, std::uint64_t value, std::uint8_t* out);
void parseIdHeader(const std::uint8_t* in, std::uint16_t& id, std::uint64_t& value);

} // namespace NtfsPacket

} // namespace Tovra
