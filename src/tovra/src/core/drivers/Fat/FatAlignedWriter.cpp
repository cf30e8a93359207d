/*
 * Gathers the partition's writes into 4 KiB blocks aligned to the disk, not to the partition.
 * writeFrom sends whole blocks straight on and gives the rest to put, which holds them in held_
 * until their block fills. read lays held sectors over the device's, so callers see their own
 * writes. The owner must call flush at the end, since destruction writes nothing out.
 */
#include "tovra/src/core/drivers/Fat/FatAlignedWriter.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// Mask of the places from first up to, not including, end: 2 and 5 give ((1 << 3) - 1) << 2 =
// 0x1C. The shift works in unsigned int, so a whole block, 0 to 8, gives 0xFF.
std::uint8_t placesOf(std::uint64_t first, std::uint64_t end)
{
    return static_cast<std::uint8_t>(((1u << (end - first)) - 1) << first);
}

} // namespace

FatAlignedWriter::FatAlignedWriter(FatPartSectors& sectors, bool noWrite, std::uint64_t heldBytes)
    : sectors_(sectors), noWrite_(noWrite), budget_(heldBytes)
{
}

bool FatAlignedWriter::send(std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes, bool reportBad,
                            Disk::UnfilledPageBytes* taken)
{
    return sectors_.FatWritePartSectors(sector, static_cast<std::uint32_t>(count), bytes, reportBad, taken) == 0;
}

bool FatAlignedWriter::write(std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes, bool reportBad,
                             bool keep)
{
    return writeFrom(sector, count, bytes, reportBad, keep, nullptr);
}

bool FatAlignedWriter::writeTaking(std::uint64_t sector, std::uint64_t count, Disk::UnfilledPageBytes& buffer,
                                   bool reportBad)
{
    return writeFrom(sector, count, buffer.data(), reportBad, false, &buffer);
}

bool FatAlignedWriter::writeFrom(std::uint64_t sector, std::uint64_t count, const std::uint8_t* bytes, bool reportBad,
                                 bool keep, Disk::UnfilledPageBytes* taken)
{
    if (count == 0)
        return true;
    // Comes before the noWrite_ exit, so a run that writes nothing still gets false for sectors
    // that checkWrite refuses.
    if (sectors_.checkWrite(sector, count, reportBad) != 0)
        return false;
    if (noWrite_)
        return true;
    const std::uint64_t end = sector + count;
    bool ok = true;
    // With firstSector 63 the phase is 7: of 20 sectors from sector 0, sector 0 goes to place 7 of
    // block 0, sectors 1 to 16 are sent as two whole blocks, and 17 to 19 wait in block 3.
    for (std::uint64_t at = sector; ok && at < end;) {
        const std::uint64_t block = blockOf(at);
        const std::uint8_t* from = bytes + (at - sector) * 512;
        if (placeOf(at) == 0 && !keep && end - at >= kBlockSectors) {
            // Whole blocks straight from the caller's bytes; what waited there is older.
            const std::uint64_t n = (end - at) / kBlockSectors * kBlockSectors;
            // The buffer goes with a write that is all of it.
            ok = send(at, n, from, reportBad, at == sector && n == count ? taken : nullptr);
            // Left in place, the older copies would hide the new sectors from read and later be
            // written over them.
            if (ok)
                held_.erase(held_.lower_bound(block), held_.lower_bound(block + n / kBlockSectors));
            at += n;
            continue;
        }
        const std::uint64_t stop = std::min(end, sectorAt(block + 1, 0));
        ok = put(block, placeOf(at), placeOf(at) + (stop - at), from, reportBad, keep);
        at = stop;
    }
    // Sectors of this write that still wait are dropped, so they cannot go out later; blocks sent
    // before the failure stay written.
    if (!ok) {
        discard(sector, count);
        return false;
    }
    // Over the budget even kept blocks go out; the default 16 MiB leaves room for 4096 blocks.
    while (heldBytes() > budget_)
        sendLowest();
    return true;
}

bool FatAlignedWriter::put(std::uint64_t block, std::uint64_t first, std::uint64_t end, const std::uint8_t* bytes,
                           bool reportBad, bool keep)
{
    Block& b = held_[block];
    const std::uint8_t places = placesOf(first, end);
    const std::uint8_t before = b.mask;
    std::memcpy(b.bytes.data() + first * 512, bytes, (end - first) * 512);
    b.mask |= places;
    // One write with keep marks the block for as long as it is held: filled later by an ordinary
    // write, it still waits.
    b.kept = b.kept || keep;
    if (b.mask != kFull || b.kept)
        return true;
    if (send(sectorAt(block, 0), kBlockSectors, b.bytes.data(), reportBad)) {
        held_.erase(block);
        return true;
    }
    // Which part fails: what waited goes out alone (it cannot move any
    // more), then this write's sectors.
    if (!sendHeld(block, b, static_cast<std::uint8_t>(before & ~places), false))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_WRITE),
                         static_cast<unsigned long long>(sectorAt(block, block == 0 ? phase() : 0)));
    // If 0x0F waited and this write brought 0xF0, the first four sectors are out by now. Should
    // the other four fail, the discard in writeFrom clears the mask and removes the block.
    b.mask = places;
    if (!sendHeld(block, b, places, reportBad))
        return false;
    held_.erase(block);
    return true;
}

// Each unbroken run of set bits becomes one write: 0x73 gives places 0 to 1, then 4 to 6. The
// block stays in held_, so the caller must erase it.
bool FatAlignedWriter::sendHeld(std::uint64_t block, const Block& held, std::uint8_t mask, bool reportBad)
{
    for (std::uint64_t p = 0; p < kBlockSectors;) {
        if ((mask & (1u << p)) == 0) {
            ++p;
            continue;
        }
        std::uint64_t q = p;
        while (q < kBlockSectors && (mask & (1u << q)) != 0)
            ++q;
        if (!send(sectorAt(block, p), q - p, held.bytes.data() + p * 512, reportBad))
            return false;
        p = q;
    }
    return true;
}

bool FatAlignedWriter::read(std::uint64_t sector, std::uint64_t count, std::uint8_t* bytes)
{
    const auto waiting = [&](std::uint64_t s) {
        const auto found = held_.find(blockOf(s));
        return found != held_.end() && (found->second.mask & (1u << placeOf(s))) != 0 ? &found->second : nullptr;
    };
    bool all = true;
    for (std::uint64_t s = sector; all && s < sector + count; ++s)
        all = waiting(s) != nullptr;
    // One sector that does not wait is enough to read the whole range. The held sectors are copied
    // over it afterwards, because the device still has their older content.
    if (!all && sectors_.FatReadPartSectors(sector, static_cast<std::uint32_t>(count), bytes) != 0)
        return false;
    for (std::uint64_t s = sector; s < sector + count; ++s)
        if (const Block* b = waiting(s))
            std::memcpy(bytes + (s - sector) * 512, b->bytes.data() + placeOf(s) * 512, 512);
    return true;
}

void FatAlignedWriter::discard(std::uint64_t sector, std::uint64_t count)
{
    if (count == 0)
        return;
    const std::uint64_t end = sector + count;
    auto it = held_.lower_bound(blockOf(sector));
    // Only the first and last block of the range can be covered in part. A block left with no
    // sectors is erased, so it no longer counts in heldBytes.
    while (it != held_.end() && it->first <= blockOf(end - 1)) {
        const std::uint64_t first = it->first == blockOf(sector) ? placeOf(sector) : 0;
        const std::uint64_t last = it->first == blockOf(end - 1) ? placeOf(end - 1) + 1 : kBlockSectors;
        it->second.mask = static_cast<std::uint8_t>(it->second.mask & ~placesOf(first, last));
        it = it->second.mask == 0 ? held_.erase(it) : std::next(it);
    }
}

void FatAlignedWriter::sendLowest()
{
    // Needs a block in held_; the map's key order makes the first one the lowest on the disk.
    const auto lowest = held_.begin();
    // Block 0 starts phase() sectors before the partition, where sectorAt(0, 0) would wrap below
    // zero; the error therefore names its place phase(), which is sector 0.
    if (!sendHeld(lowest->first, lowest->second, lowest->second.mask, true))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_WRITE),
                         static_cast<unsigned long long>(sectorAt(lowest->first, lowest->first == 0 ? phase() : 0)));
    held_.erase(lowest);
}

void FatAlignedWriter::flush()
{
    while (!held_.empty())
        sendLowest();
}

} // namespace Tovra
