/*
 * Converts the XFS records' data between structs and fixed little-endian layouts, independent of
 * the machine's byte order and struct padding. Decoding takes the fields as they come; it is for
 * the caller to check the record type and length first, and the signature and geometry afterwards.
 */
#include "tovra/src/core/drivers/Xfs/XfsImageRecords.h"

#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Xfs/XfsSuperBlock.h"

#include <cstring>

namespace Tovra::Xfs {

XfsSmartHeader XfsSmartHeader::of(const XfsSuperBlock& superBlock)
{
    XfsSmartHeader header;
    header.signature = kXfsHeaderSignature;
    header.groupCount = superBlock.groupCount;
    header.groupBlocks = superBlock.groupBlocks;
    header.blockSize = superBlock.blockSize;
    header.totalBlocks = superBlock.totalBlocks;
    return header;
}

void XfsSmartHeader::encode(std::uint8_t* out) const
{
    Core::storeLittleEndian32(out, static_cast<std::uint32_t>(signature));
    Core::storeLittleEndian32(out + 4, groupCount);
    Core::storeLittleEndian32(out + 8, groupBlocks);
    Core::storeLittleEndian32(out + 12, blockSize);
    Core::storeLittleEndian64(out + 16, totalBlocks);
}

XfsSmartHeader XfsSmartHeader::decode(const std::uint8_t* in)
{
    XfsSmartHeader header;
    header.signature = static_cast<std::int32_t>(Core::loadLittleEndian32(in));
    header.groupCount = Core::loadLittleEndian32(in + 4);
    header.groupBlocks = Core::loadLittleEndian32(in + 8);
    header.blockSize = Core::loadLittleEndian32(in + 12);
    header.totalBlocks = Core::loadLittleEndian64(in + 16);
    return header;
}

bool XfsSmartHeader::isUsable() const noexcept
{
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 3072 & 3071
    // leaves 2048 and is refused.
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || (blockSize & (blockSize - 1)) != 0)
        return false;
    if (groupBlocks == 0 || groupCount == 0 || totalBlocks == 0)
        return false;
    // The last group may be short: 4 groups of 1000 blocks can hold 3900 blocks but not 4001. The
    // product is taken in 64 bits, where two 32-bit factors cannot overflow.
    return totalBlocks <= std::uint64_t{groupCount} * groupBlocks;
}

void encodeRun(const XfsRun& run, std::uint8_t* out)
{
    Core::storeLittleEndian32(out, static_cast<std::uint32_t>(kXfsRunSignature));
    Core::storeLittleEndian32(out + 4, 0);
    Core::storeLittleEndian64(out + 8, run.first);
    Core::storeLittleEndian64(out + 16, run.count);
}

// The short form has 32-bit numbers directly behind the signature; the long one has 64-bit numbers
// from offset 8. Any type but the short one is read as long, so 24 bytes must be there.
XfsRun decodeRun(std::uint8_t type, const std::uint8_t* in)
{
    if (type == kXfsShortRunRecord)
        return {Core::loadLittleEndian32(in + 4), Core::loadLittleEndian32(in + 8)};
    return {Core::loadLittleEndian64(in + 8), Core::loadLittleEndian64(in + 16)};
}

void encodeBootTrack(std::uint8_t* out)
{
    Core::storeLittleEndian32(out, static_cast<std::uint32_t>(kXfsBootTrackSignature));
    std::memset(out + 4, 0, 8);
}

} // namespace Tovra::Xfs
