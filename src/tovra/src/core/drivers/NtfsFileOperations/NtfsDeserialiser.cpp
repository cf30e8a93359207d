#include "tovra/src/core/drivers/NtfsFileOperations/NtfsDeserialiser.h"

#include "Core/Trace.h"
#include "TovraImageFile/ImageFileNTFSPartition/Streams/AbstractStream.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImageCompressor.h"
#include "tovra/src/core/format/ImageCodec/ImageRecordReader.h"
#include "tovra/src/core/drivers/NtfsFileOperations/NtfsFileOperationCodes.h"

#include <cstring>

namespace Tovra {

namespace {
constexpr const char kClassName[] = "NtfsDeserialiser";
constexpr std::uint32_t kPartLengthSize = 2;
} // namespace

NtfsDeserialiser::NtfsDeserialiser(std::uint32_t* crcAccumulator, ClonePoint* source, ClonePoint* destination)
    : mpCrcAccumulator(crcAccumulator), mpSource(source), mpDestination(destination)
{
}

bool NtfsDeserialiser::readRaw(AbstractStream& stream, void* buffer, std::int64_t n)
{
    if (n <= 0)
        return true;
    if (stream.read(buffer, n) != n)
        raiseImageCorruptError(kNtfsRawShort, "EOF reading raw data.");
    return true;
}

bool NtfsDeserialiser::readLength(AbstractStream& stream, std::uint32_t& length)
{
    std::uint8_t packet[NtfsPacket::kLengthPacketSize];
    if (stream.read(packet, sizeof packet) != static_cast<std::int64_t>(sizeof packet))
        raiseImageCorruptError(kNtfsLengthShort, "Corrupted length pkt read");
    if (!NtfsPacket::parseLengthPacket(packet, length))
        raiseImageCorruptError(kNtfsLengthCorrupt, "Corrupted length pkt read");
    return true;
}

bool NtfsDeserialiser::readIdHeader(AbstractStream& stream, std::uint16_t& id, std::uint64_t& value)
{
    std::uint8_t header[NtfsPacket::kIdHeaderSize];
    if (stream.read(header, sizeof header) != static_cast<std::int64_t>(sizeof header))
        raiseImageCorruptError(kNtfsIdHeaderReadShort, "Corrupt ID header encountered");
    NtfsPacket::parseIdHeader(header, id, value);
    return true;
}

bool NtfsDeserialiser::checkIdHeader(AbstractStream& stream, std::uint16_t id, std::uint64_t value)
{
    std::uint8_t header[NtfsPacket::kIdHeaderSize];
    if (stream.read(header, sizeof header) != static_cast<std::int64_t>(sizeof header))
        raiseImageCorruptError(kNtfsIdHeaderShort, "Corrupt ID header encountered");
    std::uint8_t expected[NtfsPacket::kIdHeaderSize];
    NtfsPacket::makeIdHeader(id, value, expected);
    if (std::memcmp(header, expected, sizeof header) != 0)
        raiseImageCorruptError(kNtfsIdHeaderMismatch, "Corrupt ID header encountered");
    return true;
}

bool NtfsDeserialiser::readPacket(AbstractStream& stream, std::vector<std::uint8_t>& data)
{
    Core::TraceScope scope(kClassName, "readPacket");
    std::uint32_t stored = 0;
    readLength(stream, stored);
    if (stored == 0) {
        data.clear();
        return true;
    }
    std::uint32_t length = 0;
    readLength(stream, length);
    // The scrambler, the codec and the CRC take 16-bit lengths: a longer
    // packet would leave bytes unchecked.
    if (stored > NtfsPacket::kMaxPacketData || length > NtfsPacket::kMaxPacketData)
        return false;

    const int level = mpSource != nullptr ? static_cast<int>(mpSource->get(Utilities::Keys::kFlagExplode)) : 0;
    ImageRecordReader reader(mpSource != nullptr ? mpSource->imageKey() : ImageKey{}, level,
                             level != 0 ? &mpSource->getCompressor() : nullptr);
    if (level != 0) {
        if (stored > reader.partRoom() || stored < kPartLengthSize)
            return false;
        // Here the whole part is scrambled, its length word too.
        std::uint8_t* work = reader.partBuffer();
        readRaw(stream, work, stored);
        reader.unscramble(work, static_cast<std::uint16_t>(stored));
        // The part's own length word must agree with the stored length.
        if (static_cast<std::uint32_t>(work[0] | work[1] << 8) != stored)
            return false;
        const std::uint32_t blockLength = stored - kPartLengthSize;
        std::memmove(work, work + kPartLengthSize, blockLength);
        data.resize(TRANSFER_SIZE);
        const std::uint16_t decodedLength =
            reader.decodePart(data.data(), static_cast<std::uint16_t>(blockLength), false);
        if (decodedLength != length)
            return false;
        data.resize(length);
    } else {
        if (stored != length)
            return false;
        data.resize(length);
        readRaw(stream, data.data(), length);
        reader.unscramble(data.data(), static_cast<std::uint16_t>(length));
    }

    std::uint16_t id = 0;
    std::uint64_t value = 0;
    readIdHeader(stream, id, value);
    if (id != NtfsPacket::kIdTrailer)
        return false;
    const std::uint32_t crc = crc32Update(0, data.data(), static_cast<std::int32_t>(length));
    if (crc != value)
        return false;
    if (mpCrcAccumulator != nullptr)
        *mpCrcAccumulator = crc32Update(*mpCrcAccumulator, data.data(), static_cast<std::int32_t>(length));
    return true;
}

} // namespace Tovra
