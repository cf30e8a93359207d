// The packet reader over an image: stored bytes decompressed with the
// source point's level and unscrambled with its image's key, every
// packet's data checked against its trailer's CRC-32.
#pragma once

#include "TovraImageFile/ImageFileNTFSPartition/Format/NtfsFileOperationTableDeserialiser.h"

#include <cstdint>
#include <vector>

namespace Tovra {

class ClonePoint;

class NtfsDeserialiser : public NtfsFileOperationTableDeserialiser {
public:
    // crcAccumulator (may be null) is chained over every packet's data.
    NtfsDeserialiser(std::uint32_t* crcAccumulator, ClonePoint* source, ClonePoint* destination);

    // False, before anything is allocated, for a length above 65,535 or an
    // uncompressed packet whose two lengths differ; false for a compressed
    // part whose length word is not its stored length, a decoded length
    // other than D, a trailer of another id or a CRC mismatch.
    bool readPacket(AbstractStream& stream, std::vector<std::uint8_t>& data) override;
    bool readIdHeader(AbstractStream& stream, std::uint16_t& id, std::uint64_t& value) override;
    bool checkIdHeader(AbstractStream& stream, std::uint16_t id, std::uint64_t value) override;
    bool readLength(AbstractStream& stream, std::uint32_t& length) override;
    bool readRaw(AbstractStream& stream, void* buffer, std::int64_t n) override;

private:
    std::uint32_t* mpCrcAccumulator;
    ClonePoint* mpSource;
    ClonePoint* mpDestination;
};

} // namespace Tovra
