// The LILO map rewritten for the files' new sectors: the descriptors, the
// sector lists of every kernel image and initial RAM disk, the second stage
// and the message, with their checksums. Every list is rewritten in place
// within the sectors it held; what lies past them is left as it was.
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Lilo/LiloClass.h"
#include "tovra/src/core/drivers/Lilo/LiloSectorAddress.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <algorithm>
#include <cstring>

namespace Tovra {

namespace {

// Moves a LILO map to its new place on disk by reading its sectors, replacing the disk addresses
// in them and writing them back. ProcessMapFile resolves the map, boot file and message, then
// rewriteMap lets the LocateMapSections of the version's class find the sections before
// PatchMapFile goes through the descriptors. A cursor over the map's sectors passes from one
// target to the next, so targets must be handled in the order their lists lie in the map. The list
// being worked on sits in workBuffer, and k holds the sectors per block.
constexpr const char* kClassName = "LiloClass";
// The address of the next list sector at the end of a list sector.
constexpr std::size_t kNextListAddress = 505;
// Bounds what ListSectorCount gathers in workBuffer: 60 sectors are 30720 bytes.
constexpr std::size_t kMostListSectors = 60;
constexpr std::uint64_t kLastListPosition = 512;
constexpr std::size_t kDirectBlocks = 12;

// A list sector's first address: a hard disk, a run of at most one sector.
bool isListAddress(const std::uint8_t* address)
{
    return (address[2] & 0x80) != 0 && address[4] <= 1;
}

// 513 bytes need (513 + 511) / 512 = 2 sectors, and 0 bytes need none.
std::uint64_t ceilSectors(std::uint64_t bytes)
{
    return (bytes + 511) / 512;
}

} // namespace

// Needs the parsed configuration, or the defaults set here, and changes nothing on disk when the
// map cannot be found. messageFound and messageSize must be set before rewriteMap, because the
// section search of the later versions reads them.
void LiloClass::ProcessMapFile(Ext::ExtDriverContext& copier, Ext::Ext2FileSystem& filesystem, bool inThisPartition)
{
    Core::TraceScope scope(kClassName, "ProcessMapFile");
    SetDefaultNames();
    if (!FetchFileBlocks(copier, filesystem, mapPath, mapBlocks, mapSize, inThisPartition))
        return;
    // k is derived from blockSize below and used as a multiplier everywhere, so the size must be a
    // whole number of sectors.
    if (blockSize < 512 || blockSize % 512 != 0 || mapBlocks[0] == 0)
        return;
    k = blockSize / 512;
    const bool bootFileFound =
        FetchFileBlocks(copier, filesystem, installPath, bootFileBlocks, bootFileSize, inThisPartition);
    messageFound = FetchFileBlocks(copier, filesystem, messagePath, messageBlocks, messageSize, inThisPartition);
    rewriteMap(bootFileFound);
}

void LiloClass::rewriteMap(bool bootFileFound)
{
    // Comes first: it sets the list cursor, the message offset and the second stage's sector that
    // the following steps start from.
    LocateMapSections();
    PatchMapFile();
    if (messageFound) {
        std::uint8_t list[4 * 512];
        // messageOffset is a byte offset in the map, while messageIndex is the sector within
        // messageBlocks at which the message itself begins.
        const std::uint64_t sector = mapSectorContiguous(static_cast<std::uint64_t>(messageOffset) / 512);
        if (readSectors(sector, 4, list)) {
            PatchLiloFile(list, sizeof list, sector, 0, messageBlocks, static_cast<std::uint64_t>(messageIndex));
            writeSectors(sector, 4, list);
        }
    }
    // The later versions keep the second stage inside the map and set bootFileBlocks to mapBlocks,
    // so their list is patched even when no separate boot file was found. A sector of 0 means
    // there is no such list.
    if (secondStageSector != 0 && (bootFileFound || bootFileBlocks == mapBlocks)) {
        std::uint8_t list[2 * 512];
        if (readSectors(secondStageSector, 2, list)) {
            PatchLiloFile(list, sizeof list, secondStageSector, 0, bootFileBlocks,
                          static_cast<std::uint64_t>(secondStageIndex));
            writeSectors(secondStageSector, 2, list);
        }
    }
}

void LiloClass::PatchMapFile()
{
    Core::TraceScope scope(kClassName, "PatchMapFile");
    std::uint8_t descriptors[kDescriptorBytes];
    // The descriptors start in the map's second sector. With the partition at 63, the map's first
    // block 100 and k = 8, that is 63 + 800 + 1 = 864.
    const std::uint64_t first = mapPartitionStart + std::uint64_t{mapBlocks[0]} * static_cast<std::uint64_t>(k) + 1;
    if (!readSectors(first, 3, descriptors))
        return;
    // The descriptors end where the checksum begins (its first 1024 bytes for the oldest maps).
    const std::size_t table = DescriptorSize() == 52 ? 1024 : 1532;
    std::uint64_t cursor = static_cast<std::uint64_t>(listCursorStart);
    const auto count = static_cast<int>(entries.size());
    for (int i = 0; i < count && cursor < mapSectorCount(); ++i) {
        // The default entry has the first descriptor and those configured before it move up by
        // one, while the lists follow the configuration order. With defaultEntry 2, entries 0, 1,
        // 2 and 3 use slots 1, 2, 0 and 3.
        const auto slot = static_cast<std::size_t>(i == defaultEntry ? 0 : i < defaultEntry ? i + 1 : i);
        if (DescriptorStart(slot) + kLiloAddressBytes > table)
            continue;
        ProcessTarget(descriptors, DescriptorLabel(slot), DescriptorInitrd(slot), DescriptorStart(slot), cursor);
    }
    // Must follow the last change to the descriptors, or the stored checksum would not match them.
    ChecksumMapFile(descriptors);
    writeSectors(first, 3, descriptors);
}

// The kernel's list is handled before the initial RAM disk's, as they follow each other in the
// map. An unknown label still goes through PatchTargetRef, which moves the cursor past its list so
// that the next entry does not pick it up. An empty label leaves the cursor alone.
void LiloClass::ProcessTarget(std::uint8_t* descriptors, std::size_t label, std::size_t initrd, std::size_t start,
                              std::uint64_t& cursor)
{
    // The label ends at its zero byte, at the latest where the initrd address begins.
    const char* text = reinterpret_cast<const char*>(descriptors + label);
    const std::string name(text, strnlen(text, initrd - label));
    if (name.empty())
        return;
    const std::shared_ptr<LiloTarget> target = LookupLabel(name);
    PatchTargetRef(cursor, descriptors + start, target, false);
    if (target && target->initrd)
        PatchTargetRef(cursor, descriptors + initrd, target->initrd, true);
}

// Moves the cursor to the next sector that begins like a list, leaves that sector in workBuffer
// and returns its disk address. 0 means that none was left or a read failed. The cursor stays on
// the sector found; the caller moves it on.
std::uint64_t LiloClass::FindListSector(std::uint64_t& cursor)
{
    // The extra k makes room for the indirect block, which takes up cursor positions but is not
    // part of the file's size.
    const std::uint64_t end = mapSize / 512 + static_cast<std::uint64_t>(k);
    for (; cursor < end; ++cursor) {
        // The map's indirect block follows its 12 direct blocks: with k = 2 the cursor jumps from
        // 24 to 26, so pointers are not mistaken for a list.
        if (cursor == kDirectBlocks * static_cast<std::uint64_t>(k))
            cursor += static_cast<std::uint64_t>(k);
        if (cursor >= end)
            break;
        if (!readSectors(mapPosition(cursor), 1, workBuffer.data()))
            return 0;
        if (isListAddress(workBuffer.data()))
            return mapPosition(cursor);
    }
    return 0;
}

void LiloClass::PatchTargetRef(std::uint64_t& cursor, std::uint8_t* address, const std::shared_ptr<LiloTarget>& target,
                               bool isInitrd)
{
    const std::uint64_t p = FindListSector(cursor);
    if (p == 0)
        return;
    const ImageDriveRecord& to = destinationPoint->getDriveRecord();
    // The descriptor's address is renewed even when the target is unknown, because the list sector
    // itself has moved.
    PutSectorAddress(address, p, to);
    if (target && target->other) {
        ProcessOtherTarget(*target, p);
        ++cursor;
        return;
    }
    std::size_t startByte = 0;
    // A kernel's list starts with the addresses of the two map sectors before it. When the map's
    // indirect block lies in between, they are k sectors further back: with that block at 1000 and
    // k = 8, a list at 1008 is preceded by 998 and 999, and a list at 1009 by 999 and 1008.
    if (!isInitrd) {
        const auto kk = static_cast<std::uint64_t>(k);
        std::uint64_t before = p - 2;
        std::uint64_t last = p - 1;
        if (mapBlocks[12] != 0) {
            const std::uint64_t gap = mapPartitionStart + std::uint64_t{mapBlocks[12]} * kk;
            if (p == gap + kk) {
                before = p - 2 - kk;
                last = p - 1 - kk;
            } else if (p == gap + kk + 1) {
                before = p - 2 - kk;
            }
        }
        PutSectorAddress(workBuffer.data(), before, to);
        PutSectorAddress(workBuffer.data() + kLiloAddressBytes, last, to);
        // The kernel's own sectors begin at the third address; an initial RAM disk's list has no
        // such lead and starts at byte 0.
        startByte = 2 * kLiloAddressBytes;
    }
    std::vector<std::uint64_t> sectors;
    const std::size_t n = ListSectorCount(cursor, sectors);
    if (target && target->blocks)
        PatchLiloFile(workBuffer.data(), n * 512, p, startByte, *target->blocks, 0);
    // Back in runs: the list sectors lie on both sides of the map's indirect block.
    for (std::size_t i = 0; i < n;) {
        std::size_t run = 1;
        while (i + run < n && sectors[i + run] == sectors[i] + run)
            ++run;
        writeSectors(sectors[i], run, workBuffer.data() + i * 512);
        i += run;
    }
}

// Expects the first list sector in workBuffer, where FindListSector left it, and appends those
// that follow. The chain goes on while the previous sector ends in a valid next-list address and
// the next one begins with a valid address. At least the first sector is counted, and the cursor
// ends just past the last one taken.
std::size_t LiloClass::ListSectorCount(std::uint64_t& cursor, std::vector<std::uint64_t>& sectors)
{
    const auto kk = static_cast<std::uint64_t>(k);
    const std::uint64_t end = mapSize / 512 + kk;
    sectors.assign(1, mapPosition(cursor));
    std::uint64_t position = cursor;
    while (sectors.size() < kMostListSectors) {
        std::uint64_t next = position + 1;
        if (next == kDirectBlocks * kk)
            next += kk;
        if (next > kLastListPosition || next >= end)
            break;
        const std::uint8_t* previous = workBuffer.data() + (sectors.size() - 1) * 512;
        if (!isListAddress(previous + kNextListAddress))
            break;
        std::uint8_t* own = workBuffer.data() + sectors.size() * 512;
        if (!readSectors(mapPosition(next), 1, own) || !isListAddress(own))
            break;
        sectors.push_back(mapPosition(next));
        position = next;
    }
    cursor = position + 1;
    return sectors.size();
}

// Replaces the addresses in a list one for one, in file order, with the places the blocks now
// have. The old entries decide how far it goes: the first one that is not a hard disk address ends
// the list, so it never grows. Both p and the sectors written are absolute on the disk, while
// block numbers count from the start of the map's partition.
void LiloClass::PatchLiloFile(std::uint8_t* list, std::size_t listBytes, std::uint64_t p, std::size_t startByte,
                              const LiloBlocks& blocks, std::uint64_t firstFileSector)
{
    if (blockSize < 512 || k <= 0)
        return;
    const ImageDriveRecord& to = destinationPoint->getDriveRecord();
    const auto bs = static_cast<std::uint32_t>(blockSize);
    const auto kk = static_cast<std::uint64_t>(k);
    const bool hasGap = mapBlocks[12] != 0;
    const std::uint64_t gap = mapPartitionStart + std::uint64_t{mapBlocks[12]} * kk;
    std::size_t position = startByte;
    std::uint64_t listSector = p;
    // An entry must lie before the next-list address of its sector.
    const auto entryFits = [&] {
        return position % 512 + kLiloAddressBytes <= kNextListAddress && position + kLiloAddressBytes <= listBytes;
    };
    const auto put = [&](std::uint64_t sector) {
        PutSectorAddress(list + position, sector + mapPartitionStart, to);
        // An address may cover a run of sectors, and the file position moves on by that run: a
        // count of 8 takes s from 0 to 8. A count of 0 is taken as 1 so that the loop moves on.
        const unsigned count = std::max(addressCount(list + position), 1u);
        position += kLiloAddressBytes;
        return count;
    };

    // Direct blocks; this part stays in its list sector.
    std::uint64_t s = firstFileSector;
    while (s < kDirectBlocks * kk) {
        if (!entryFits() || !isFirstHardDiskAddress(list + position))
            return;
        s += put(inodeSector(blocks.data(), kDirectBlocks, s * 512, bs));
    }

    // A block of pointers (an indirect block of this partition) from its sector from on.
    const std::uint64_t perBlock = bs / 4;
    // Indirect blocks lie inside the map's partition.
    const std::vector<ImagePartitionRecord>& partitions = destinationPoint->getDriveRecord().partitions;
    const std::uint64_t limit = mapPartition > 0 && static_cast<std::size_t>(mapPartition) <= partitions.size()
                                    ? static_cast<std::uint64_t>(std::max<std::int64_t>(
                                          partitions[static_cast<std::size_t>(mapPartition - 1)].sectorCount, 0))
                                    : 0;
    // Refuses block 0, which stands for no block, and blocks reaching past the partition's end.
    // When the partition is unknown the limit is 0, so no pointers are read and the walk ends
    // after the direct blocks.
    const auto readPointers = [&](std::uint32_t block, std::vector<std::uint32_t>& pointers) {
        if (block == 0 || (std::uint64_t{block} + 1) * kk > limit)
            return false;
        std::vector<std::uint8_t> bytes(bs);
        if (!readSectors(mapPartitionStart + std::uint64_t{block} * kk, kk, bytes.data()))
            return false;
        pointers.resize(perBlock);
        for (std::uint64_t i = 0; i < perBlock; ++i)
            pointers[i] = Core::loadLittleEndian32(bytes.data() + 4 * i);
        return true;
    };
    std::vector<std::uint32_t> pointers;
    // Covers the sectors reached through one pointer block, with t counted from that block's first
    // sector: 1024-byte blocks give 256 pointers of 2 sectors, 512 in all. False ends the whole
    // rewrite, whether the list is finished or the pointers could not be read.
    const auto walkIndirect = [&](std::uint32_t block, std::uint64_t from) {
        if (!readPointers(block, pointers))
            return false;
        for (std::uint64_t t = from; t < kk * perBlock;) {
            if (position % 512 + kLiloAddressBytes > kNextListAddress) {
                // On to the next list sector, when the list has one.
                const std::size_t index = position / 512;
                if ((index + 1) * 512 + kLiloAddressBytes > listBytes)
                    return false;
                std::uint64_t next = listSector + 1;
                // The list itself lies in the map, so the sector after its last direct one is
                // found behind the map's indirect block.
                if (hasGap && next == gap)
                    next += kk;
                PutSectorAddress(list + index * 512 + kNextListAddress, next, to);
                listSector = next;
                position = (index + 1) * 512;
            }
            if (position + kLiloAddressBytes > listBytes || !isFirstHardDiskAddress(list + position))
                return false;
            t += put(inodeSector(pointers.data(), perBlock, t * 512, bs));
        }
        return true;
    };
    const std::uint64_t direct = kDirectBlocks * kk;
    // A start beyond the direct blocks is carried over as the remainder: with k = 2, file sector
    // 30 begins at 30 - 24 = 6 here.
    if (!walkIndirect(blocks[12], firstFileSector > direct ? firstFileSector - direct : 0))
        return;
    // Kept apart from pointers, which walkIndirect overwrites while this list is still being gone
    // through.
    std::vector<std::uint32_t> doubles;
    if (!readPointers(blocks[13], doubles))
        return;
    for (const std::uint32_t block : doubles)
        if (!walkIndirect(block, 0))
            return;
}

// Rewrites the single list sector of a section that starts another system. Old addresses are read
// with the source drive's record and new ones written with the destination's, so the scan must
// finish before any entry is replaced.
void LiloClass::ProcessOtherTarget(const LiloTarget& target, std::uint64_t p)
{
    const ImageDriveRecord& from = sourcePoint->getDriveRecord();
    const ImageDriveRecord& to = destinationPoint->getDriveRecord();
    std::uint8_t* list = workBuffer.data();
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    if (mapPartition > 0 && static_cast<std::size_t>(mapPartition) <= from.partitions.size()) {
        const ImagePartitionRecord& entry = from.partitions[static_cast<std::size_t>(mapPartition - 1)];
        first = static_cast<std::uint64_t>(std::max<std::int64_t>(entry.firstSector, 0));
        end = first + static_cast<std::uint64_t>(std::max<std::int64_t>(entry.sectorCount, 0));
    }
    // Entries up to the one before the next-list address.
    constexpr std::uint64_t kLastEntry = kNextListAddress / kLiloAddressBytes - 1;
    // Steps over the addresses that lay in the map's own partition; the first one outside it
    // belongs to the other system and fixes i.
    std::uint64_t i = 3;
    while (i <= kLastEntry) {
        const std::uint64_t sector = GetSectorAddress(list + kLiloAddressBytes * i, from);
        if (sector < first || sector > end)
            break;
        ++i;
    }
    const auto kk = static_cast<std::uint64_t>(k);
    const std::uint64_t gap = mapPartitionStart + std::uint64_t{mapBlocks[12]} * kk;
    const auto preceding = [&](std::uint64_t x) { return mapBlocks[12] != 0 && gap < p && x < gap + kk ? x - kk : x; };
    // The entries other than the third name the map sectors just before the list. With i = 3 they
    // are p - 2 and p - 1; with i = 4 they are p - 3, p - 2 and, in entry 3, p - 1.
    PutSectorAddress(list, preceding(p - i + 1), to);
    PutSectorAddress(list + kLiloAddressBytes, preceding(p - i + 2), to);
    for (std::uint64_t j = 3; j < i; ++j)
        PutSectorAddress(list + kLiloAddressBytes * j, preceding(p - i + j), to);
    // The third entry names the map's sector at byte 1536, its fourth, wherever the list lies.
    PutSectorAddress(list + 2 * kLiloAddressBytes,
                     inodeSector(mapBlocks.data(), kLiloBlockPointers, 1536, static_cast<std::uint32_t>(blockSize)) +
                         writtenPartitionStart,
                     to);
    if (i <= kLastEntry)
        if (const std::uint64_t start = hda2lba(target.path); start != 0)
            PutSectorAddress(list + kLiloAddressBytes * i, start, to);
    writeSectors(p, 1, list);
}

// Gives the first sector of the partition a path such as /dev/hda5 names on the destination drive.
// 0 means that the path is not a numbered partition of hda or sda; 63 comes back when no listed
// partition has the number.
std::uint64_t LiloClass::hda2lba(const std::string& path) const
{
    if (path.rfind("/dev/hda", 0) != 0 && path.rfind("/dev/sda", 0) != 0)
        return 0;
    const std::string digits = path.substr(8);
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int n = std::stoi(digits);
    if (n < 1 || n > 28)
        return 0;
    const ImageDriveRecord& to = destinationPoint->getDriveRecord();
    const auto startOf = [](const ImagePartitionRecord& entry) {
        return static_cast<std::uint64_t>(std::max<std::int64_t>(entry.firstSector, 0));
    };
    int number = 0;
    bool containerCounted = false;
    // Numbers 1 to 4 count the primary partitions, with the extended ones together taking one
    // number; from 5 on just the extended ones count. For primary, logical, logical, primary,
    // number 3 is the last entry and number 6 the second logical one.
    for (const ImagePartitionRecord& entry : to.partitions) {
        if (entry.extended) {
            if (n >= 5 && ++number == n - 4)
                return startOf(entry);
            if (n <= 4 && !containerCounted) {
                containerCounted = true;
                ++number;
            }
            continue;
        }
        if (n <= 4 && ++number == n)
            return startOf(entry);
    }
    return 63;
}

// Returns a sector index within the map, or the one after it when next is set, for data that
// follows its marker. 0 stands for both not found and a failed read. Sectors are searched one at a
// time, so a text crossing a sector boundary is not matched.
std::uint64_t LiloClass::FindSectorWithText(std::uint64_t from, std::string_view text, bool next)
{
    const std::size_t length = std::min<std::size_t>(text.size(), 511);
    std::uint8_t sector[512];
    for (std::uint64_t j = from; j < mapSectorCount(); ++j) {
        if (!readSectors(mapSectorContiguous(j), 1, sector))
            return 0;
        if (std::search(sector, sector + 512, text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length)) !=
            sector + 512)
            return next ? j + 1 : j;
    }
    return 0;
}

// The zero sector makes rewriteMap leave out the second stage's list; the cursor and the message
// offset keep their earlier values.
void LiloClass_Pre_22::LocateMapSections()
{
    secondStageSector = 0;
    secondStageIndex = 0;
}

// Here the map's last sector holds the second stage's list, which starts with the boot file's
// second sector.
void LiloClass_22_0::LocateMapSections()
{
    secondStageIndex = 1;
    secondStageSector = lastMapSector();
}

// The last sector lists the map's own sectors, so it is patched with mapBlocks. A messageAddress
// of 0 means that this version keeps no message address there. The checksum covers the first 504
// bytes and so is computed after both changes.
void LiloClass::patchLastMapSector(std::size_t startByte, std::uint64_t firstFileSector, std::size_t messageAddress)
{
    std::uint8_t sector[512];
    const std::uint64_t last = lastMapSector();
    if (!readSectors(last, 1, sector))
        return;
    if (messageAddress != 0)
        putAddress(sector, messageAddress, mapSectorContiguous(static_cast<std::uint64_t>(messageOffset) / 512));
    PatchLiloFile(sector, sizeof sector, last, startByte, mapBlocks, firstFileSector);
    Core::storeLittleEndian32(sector + 504, liloCrc32(sector, 504));
    writeSectors(last, 1, sector);
}

// Finds the sections by the texts beside them. The second stage and the message lie inside the map
// here, so both take over the map's blocks and their indexes count map sectors. The message's list
// follows the message, and the targets' lists follow that.
void LiloClass::locateLaterSections(bool messageSearchAlways, std::string_view secondStageText)
{
    secondStageIndex = static_cast<std::int64_t>(FindSectorWithText(5, secondStageText, false));
    bootFileBlocks = mapBlocks;
    messageBlocks = mapBlocks;
    const std::uint64_t b = FindSectorWithText(5, "auto BOOT_IMAGE ", true);
    secondStageSector = b == 0 ? 0 : mapSectorContiguous(b);
    const std::uint64_t m = messageFound ? ceilSectors(messageSize) : 0;
    const auto kk = static_cast<std::uint64_t>(k);
    std::uint64_t d = 0;
    std::uint64_t cursor = 0;
    if (messageSearchAlways || messageFound) {
        messageIndex = static_cast<std::int64_t>(FindSectorWithText(b, "LILO", true));
        d = static_cast<std::uint64_t>(messageIndex) + m;
        // One list sector holds 101 addresses, rounded up: 150 message sectors need (150 + 100) /
        // 101 = 2. A 1200-byte message found at sector 20 has m = 3, its list at 23 and the cursor
        // at 24.
        cursor = d + (m + 100) / 101;
    } else {
        d = b + 1;
        cursor = d;
        messageIndex = static_cast<std::int64_t>(d);
    }
    // File sectors leave out the indirect block but cursor positions count it: with k = 2, sector
    // 30 is position 32.
    if (cursor >= kDirectBlocks * kk)
        cursor += kk;
    listCursorStart = static_cast<std::int64_t>(cursor);
    messageOffset = static_cast<std::int64_t>(d * 512);
}

// The sections come first because the marker search reads the map as it stands. The list in the
// last sector begins at byte 444 with the map's second sector, and no message address is stored.
void LiloClass_22_3::LocateMapSections()
{
    locateLaterSections(false, std::string_view("LILO\x02", 5));
    patchLastMapSector(444, 1, 0);
}

// Searches for the message even when no message file was found. The last sector holds the address
// of the message's list at byte 470 and, right after it, the map's own list from its first sector
// on.
void LiloClass_22_5::LocateMapSections()
{
    locateLaterSections(true, std::string_view("LILO\x02", 5));
    patchLastMapSector(475, 0, 470);
}

void LiloClass_22_5_x::LocateMapSections()
{
    locateLaterSections(true, "LILO");
    // 0 means that the text was not found, and then there is no sector to change. Otherwise the
    // sector found also carries the address of the map's last sector, at byte 26, which has to
    // follow the map to its new place.
    if (secondStageIndex != 0) {
        std::uint8_t sector[512];
        const std::uint64_t at = mapSectorContiguous(static_cast<std::uint64_t>(secondStageIndex));
        if (readSectors(at, 1, sector)) {
            putAddress(sector, 26, lastMapSector());
            writeSectors(at, 1, sector);
        }
    }
    patchLastMapSector(475, 0, 470);
}

} // namespace Tovra
