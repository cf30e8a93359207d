// The OS/2 extended-attribute file "EA DATA. SF" restored for the
// destination's cluster size: its table block maps each attribute handle
// to the cluster its data starts in, counted from the file's start.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/drivers/Fat/FatRebuild.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/base/GError.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tovra {

namespace {

constexpr int kEaBadHandle = 15091;

} // namespace

void FatDestinationVolume::QrRcvEAFile(FatTreeInput& input, const FatDirEntry& source, FatDirEntry& entry,
                                       FatWalkListener* listener)
{
    Core::TraceScope scope("QrRcvEAFile");
    if (fatEntrySize(entry) == 0 || !input.hasData(source)) {
        PutStartCluster(entry.data(), 0, fat32());
        return;
    }
    const std::uint64_t spc = info_.bpbx.sectorsPerCluster;
    const std::uint64_t first = skip_.slideToEndOfSkipClusters(info_.data_next_avail);
    const std::uint64_t base = table_.fn_cluster_to_sector(1, static_cast<std::uint32_t>(first));
    // The table block takes whole clusters, at least two sectors.
    const std::uint64_t tableSectors = std::max<std::uint64_t>(spc, 2);
    std::vector<std::uint8_t> table(tableSectors * 512, 0);
    std::uint64_t cursor = base + (tableSectors + spc - 1) / spc * spc;
    std::uint64_t due = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t bytesLeft = fatEntrySize(entry);
    std::uint32_t crc = 0;
    bool header = true;

    input.beginEaFile(source, "\\EA DATA. SF");
    for (bool end = false; !end;) {
        const std::uint8_t* data = nullptr;
        const FatFileBlock block = input.nextBlock(data);
        end = block.last;
        const auto counted = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.length, bytesLeft));
        if (input.storesCrcs())
            crc = crc32Update(crc, data, static_cast<std::int32_t>(counted));
        bytesLeft -= counted;
        if (listener != nullptr)
            listener->sectorsCopied((block.length + 511) / 512);
        if (header) {
            // The source's own table block is not copied.
            if (block.firstHalf)
                raiseInternalError(15065, "EA DATA and clustersize of 64K");
            table[0] = 'E';
            table[1] = 'D';
            std::fill(table.begin() + 512, table.end(), 0xFF);
            header = false;
            continue;
        }
        if (block.length >= 32 && data[0] == 'E' && data[1] == 'A' && data[6] == 0 && data[7] == 0) {
            const std::uint16_t handle = Core::loadLittleEndian16(data + 2);
            if (handle == 0)
                raiseInternalError(15090, "QrRcvEAFile: EA index out of sequence");
            // Both table levels must hold the handle.
            const std::size_t second = 512 + 2 * std::size_t{handle};
            const std::size_t firstLevel = 32 + 2 * static_cast<std::size_t>(handle / 128);
            if (second + 2 > table.size() || firstLevel + 2 > 512)
                raiseImageCorruptError(kEaBadHandle, "QrRcvEAFile: EA handle out of range: %u",
                                       static_cast<unsigned>(handle));
            due = (std::uint64_t{Core::loadLittleEndian32(data + 28)} + 537) / 512;
            cursor = base + (cursor - base + spc - 1) / spc * spc;
            const auto m = static_cast<std::uint16_t>((cursor - base) / spc);
            if (Core::loadLittleEndian16(table.data() + firstLevel) == 0)
                Core::storeLittleEndian16(table.data() + firstLevel, m);
            Core::storeLittleEndian16(
                table.data() + second,
                static_cast<std::uint16_t>(m - Core::loadLittleEndian16(table.data() + firstLevel)));
        }
        const std::uint64_t sectors = std::min<std::uint64_t>(due, (block.length + 511) / 512);
        if (sectors == 0)
            continue;
        const std::uint64_t endCluster = (cursor - base + sectors + spc - 1) / spc + first;
        if (skip_.truncateToStartOfSkipClusters(first, endCluster - first) != endCluster ||
            endCluster > info_.clusters + 2)
            raiseUsageError(static_cast<int>(ERROR_TARGET_FAT_PARTITION_TOO_SMALL));
        std::memcpy(pad_.data(), data, block.length);
        std::memset(pad_.data() + block.length, 0, sectors * 512 - std::min<std::uint64_t>(sectors * 512, block.length));
        writeSectors(cursor, static_cast<std::uint32_t>(sectors), pad_.data());
        cursor += sectors;
        if (due != std::numeric_limits<std::uint64_t>::max())
            due -= sectors;
    }
    const std::uint64_t clusters = std::max<std::uint64_t>((cursor - base + spc - 1) / spc, 1);
    for (std::size_t at = 32; at + 2 <= 512; at += 2)
        if (Core::loadLittleEndian16(table.data() + at) == 0)
            Core::storeLittleEndian16(table.data() + at, static_cast<std::uint16_t>(clusters));
    writeSectors(base, static_cast<std::uint32_t>(tableSectors), table.data());
    for (std::uint64_t i = 0; i < clusters; ++i)
        table_.UpdateFATentry(static_cast<std::uint32_t>(first + i),
                              i + 1 < clusters ? static_cast<std::uint32_t>(first + i + 1) : kFatEndFirst);
    info_.data_next_avail = first + clusters;
    PutStartCluster(entry.data(), static_cast<std::uint32_t>(first), fat32());
    Core::storeLittleEndian32(entry.data() + 28, static_cast<std::uint32_t>(clusters * spc * 512));
    if (const std::optional<std::uint32_t> stored = input.endFile();
        stored && (options_.checkCRC || *stored != 0) && *stored != crc)
        raiseFatCrcMismatch(*stored, crc);
}

} // namespace Tovra
