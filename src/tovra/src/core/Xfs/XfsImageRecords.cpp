#include "tovra/src/core/Xfs/XfsImageRecords.h"

#include "tovra/src/core/Xfs/XfsBytes.h"
#include "tovra/src/core/Xfs/XfsSuperBlock.h"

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
    putLe32(out, static_cast<std::uint32_t>(signature));
    putLe32(out + 4, groupCount);
    putLe32(out + 8, groupBlocks);
    putLe32(out + 12, blockSize);
    putLe64(out + 16, totalBlocks);
}

XfsSmartHeader XfsSmartHeader::decode(const std::uint8_t* in)
{
    XfsSmartHeader header;
    header.signature = static_cast<std::int32_t>(getLe32(in));
    header.groupCount = getLe32(in + 4);
    header.groupBlocks = getLe32(in + 8);
    header.blockSize = getLe32(in + 12);
    header.totalBlocks = getLe64(in + 16);
    return header;
}

bool XfsSmartHeader::isUsable() const noexcept
{
    if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || (blockSize & (blockSize - 1)) != 0)
        return false;
    if (groupBlocks == 0 || groupCount == 0 || totalBlocks == 0)
        return false;
    return totalBlocks <= std::uint64_t{groupCount} * groupBlocks;
}

void encodeRun(const XfsRun& run, std::uint8_t* out)
{
    putLe32(out, static_cast<std::uint32_t>(kXfsRunSignature));
    putLe32(out + 4, 0);
    putLe64(out + 8, run.first);
    putLe64(out + 16, run.count);
}

XfsRun decodeRun(std::uint8_t type, const std::uint8_t* in)
{
    if (type == kXfsShortRunRecord)
        return {getLe32(in + 4), getLe32(in + 8)};
    return {getLe64(in + 8), getLe64(in + 16)};
}

void encodeBootTrack(std::uint8_t* out)
{
    putLe32(out, static_cast<std::uint32_t>(kXfsBootTrackSignature));
    std::memset(out + 4, 0, 8);
}

} // namespace Tovra::Xfs
