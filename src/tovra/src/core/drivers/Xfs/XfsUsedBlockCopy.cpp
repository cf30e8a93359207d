/*
 * Collects the used block runs of a filesystem, then copies them to the same block numbers on the
 * destination. findRuns has to succeed first: it fills runs_, from which both runSectors and copy
 * work. After a failed walk the list is empty, so a copy would move nothing.
 */
#include "tovra/src/core/drivers/Xfs/XfsUsedBlockCopy.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/ReadAheadTransfers.h"
#include "tovra/src/core/drivers/Xfs/XfsMetadataReader.h"
#include "tovra/src/core/drivers/Xfs/XfsVolume.h"
#include "tovra/src/core/run/RunState/UserInterrupt.h"

#include <algorithm>

namespace Tovra::Xfs {

XfsUsedBlockCopy::XfsUsedBlockCopy(XfsMetadataReader& source, XfsVolume& destination, XfsCopyOptions options)
    : source_(source), destination_(destination), options_(std::move(options))
{
}

bool XfsUsedBlockCopy::findRuns()
{
    runs_.clear();
    damage_ = nullptr;
    std::uint32_t group = 0;
    const bool whole = source_.forEachUsedRun(
        [this](std::uint64_t first, std::uint64_t count) {
            if (count != 0)
                runs_.push_back({first, count});
        },
        group);
    if (whole)
        return true;
    // A walk that stops early may already have delivered runs; dropping them keeps a partial list
    // from passing for the whole filesystem.
    runs_.clear();
    damage_ = source_.fault() == XfsTreeFault::None ? "an allocation group's header lacks its magic"
                                                    : describeTreeFault(source_.fault());
    return false;
}

std::uint64_t XfsUsedBlockCopy::runSectors() const noexcept
{
    std::uint64_t blocks = 0;
    for (const XfsBlockRun& run : runs_)
        blocks += run.count;
    return blocks * (source_.superBlock().blockSize / 512);
}

void XfsUsedBlockCopy::copy()
{
    Core::TraceScope scope("XfsUsedBlockCopy::copy");
    const std::uint32_t size = source_.superBlock().blockSize;
    const std::uint32_t unit = destination_.bytesPerBlock();
    // Device blocks per filesystem block: 4096-byte blocks on a 512-byte device give 8, so
    // filesystem block 10 is written at device block 80.
    const std::uint32_t perBlock = unit != 0 ? size / unit : 0;
    XfsMetadataReader& source = source_;
    Disk::ReadAheadTransfers::Reads reads;
    reads.later = options_.readLater;
    reads.now = [&source](std::uint64_t first, std::uint64_t count, std::uint8_t* bytes) {
        source.readBlocks(first, static_cast<std::uint32_t>(count), bytes);
    };
    // The transfer size is given in filesystem blocks, and at least one even if a block were
    // larger than kReadAheadTransferBytes.
    Disk::ReadAheadTransfers transfers(std::move(reads), size,
                                       std::max<std::uint64_t>(1, Disk::kReadAheadTransferBytes / size));
    for (const XfsBlockRun& run : runs_)
        transfers.add(run.first, run.count);
    Disk::ReadAheadTransfers::Transfer t;
    while (transfers.next(t)) {
        userInterrupt();
        // The read buffer goes to the write as it is.
        if (!options_.noWrite)
            destination_.writeTaking(t.first * perBlock, static_cast<std::uint32_t>(t.count * perBlock), *t.bytes);
        // Progress also runs under noWrite; a transfer of 3 blocks of 4096 bytes reports 24
        // sectors.
        if (options_.progress)
            options_.progress(t.count * (size / 512));
    }
}

} // namespace Tovra::Xfs
