#include "tovra/src/core/drivers/Xfs/XfsSuperBlock.h"

#include "Core/ByteOrder.h"

namespace Tovra::Xfs {

namespace {

bool isPowerOfTwo(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace

XfsSuperBlock XfsSuperBlock::parse(const std::uint8_t* bytes)
{
    XfsSuperBlock sb;
    sb.magic = Core::loadBigEndian32(bytes + 0);
    sb.blockSize = Core::loadBigEndian32(bytes + 4);
    sb.totalBlocks = Core::loadBigEndian64(bytes + 8);
    sb.groupBlocks = Core::loadBigEndian32(bytes + 84);
    sb.groupCount = Core::loadBigEndian32(bytes + 88);
    sb.version = Core::loadBigEndian16(bytes + 100);
    sb.sectorSize = Core::loadBigEndian16(bytes + 102);
    sb.blockLog = bytes[120];
    sb.sectorLog = bytes[121];
    sb.groupBlockLog = bytes[124];
    sb.freeBlocks = Core::loadBigEndian64(bytes + 144);
    return sb;
}

const char* XfsSuperBlock::damage() const noexcept
{
    if (!hasMagic())
        return nullptr;
    if (!isPowerOfTwo(blockSize) || blockSize < kMinBlockSize || blockSize > kMaxBlockSize)
        return "a block size the copy does not take";
    if (blockLog >= 32 || (std::uint32_t{1} << blockLog) != blockSize)
        return "a block size other than its log";
    if (!isPowerOfTwo(sectorSize) || sectorSize < kMinBlockSize || sectorSize > blockSize)
        return "a sector size the copy does not take";
    if (sectorLog >= 16 || (std::uint32_t{1} << sectorLog) != sectorSize)
        return "a sector size other than its log";
    if (groupBlocks == 0 || groupCount == 0 || totalBlocks == 0)
        return "no blocks or no allocation groups";
    // An allocation group's size lies in (2^(log-1), 2^log].
    if (groupBlockLog >= 32 || groupBlocks > (std::uint64_t{1} << groupBlockLog) ||
        (groupBlockLog > 0 && groupBlocks <= (std::uint64_t{1} << (groupBlockLog - 1))))
        return "an allocation group size other than its log";
    const std::uint64_t before = std::uint64_t{groupCount - 1} * groupBlocks;
    if (totalBlocks <= before || totalBlocks - before > groupBlocks)
        return "allocation groups that do not cover its blocks";
    if (freeBlocks > totalBlocks)
        return "more free blocks than blocks";
    return nullptr;
}

std::uint64_t XfsSuperBlock::groupLength(std::uint32_t group) const noexcept
{
    const std::uint64_t start = std::uint64_t{group} * groupBlocks;
    if (start >= totalBlocks)
        return 0;
    const std::uint64_t rest = totalBlocks - start;
    return rest < groupBlocks ? rest : groupBlocks;
}

std::uint64_t XfsSuperBlock::usedKiB() const noexcept
{
    const std::uint64_t used = freeBlocks <= totalBlocks ? totalBlocks - freeBlocks : 0;
    if (blockLog < 10)
        return used >> (10 - blockLog);
    const unsigned shift = blockLog - 10u;
    if (shift >= 64 || used > (~std::uint64_t{0} >> shift))
        return ~std::uint64_t{0};
    return used << shift;
}

} // namespace Tovra::Xfs
