/*
 * Resizes a FAT volume in place without changing its FAT type. File data stays in its sectors;
 * when the FATs grow or shrink, the data area starts elsewhere, so clusters get new numbers
 * instead, all moved by one shift. plan works out the layout, fits checks it against the clusters
 * in use, and resize then rewrites directory records, FAT copies, the cached table and the boot
 * sector fields, in that order. The boot sector is changed only in graph_.bpb; no write of it is
 * issued here.
 */
#include "Filesystem/Fat/FatVolumeResizer.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatDirectoryRecordView.h"
#include "Filesystem/Fat/FatEntryClassifier.h"
#include "Filesystem/Fat/FatReadOnlyEnforcer.h"
#include "Filesystem/Fat/FatTableChunk.h"
#include "Filesystem/Fat/FatTableParser.h"
#include "Filesystem/Fat/FatTableSet.h"
#include "Filesystem/Status/ClassLog.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatVolumeResizer";
constexpr std::uint32_t kRecord = FatDirectoryRecordView::kRecordSize;

std::uint32_t typeOfClusters(std::uint64_t clusters)
{
    // 4084 clusters are still FAT12, 4085 the first FAT16 count, 65524 the last, and 65525 the
    // first FAT32 count.
    return clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
}

// An end mark is not tested here, so callers check isEndOfDirectory first.
bool isNamedEntry(const std::uint8_t* record)
{
    const FatDirectoryRecordView view(record);
    return !view.isFree() && !view.isLongNameEntry();
}

} // namespace

FatVolumeResizer::FatVolumeResizer(FatVolumeGraph& graph, std::uint32_t rootClusters)
    : graph_(graph), rootClusters_(rootClusters)
{
}

std::uint32_t FatVolumeResizer::bitsPerEntry() const
{
    return typeOfClusters(graph_.bpb.getDataClusterCount());
}

std::uint32_t FatVolumeResizer::fatSectorsFor(std::uint64_t clusters) const
{
    // For 12-bit entries the division truncates, 4096 / 12 = 341, which can only make the FAT
    // larger than needed, never too small.
    const std::uint64_t perSector = std::uint64_t{graph_.bpb.getBytesPerSector()} * 8 / bitsPerEntry();
    const std::uint64_t spc = graph_.bpb.getSectorsPerCluster();
    const std::uint64_t current = graph_.bpb.getSectorsPerFat();
    const std::uint64_t needed = (clusters + perSector - 1) / perSector;
    // The FAT changes by whole clusters, so the data area keeps its grid.
    if (needed >= current)
        return static_cast<std::uint32_t>(current + (needed - current + spc - 1) / spc * spc);
    // Keeps the difference a multiple of the cluster size. With 8 sectors per cluster and a
    // current FAT of 100, a need of 85 gives 85 + 15 % 8 = 92, which is 8 less; in the growing
    // case above, a need of 110 gives 100 + 16 = 116.
    return static_cast<std::uint32_t>(needed + (current - needed) % spc);
}

std::uint64_t FatVolumeResizer::dataStart(std::uint32_t sectorsPerFat) const
{
    const FatBpb& bpb = graph_.bpb;
    // Only the FAT size varies between the old and new layout. One reserved sector, two FATs of 9
    // and a root of 14 sectors put the data at sector 33.
    return std::uint64_t{bpb.getReservedSectorCount()} + std::uint64_t{bpb.getFatCount()} * sectorsPerFat +
           bpb.getRootDirectorySectors();
}

std::optional<FatVolumeResizer::Layout> FatVolumeResizer::plan(std::uint64_t newSize) const
{
    const FatBpb& bpb = graph_.bpb;
    const std::uint64_t spc = bpb.getSectorsPerCluster();
    const std::uint64_t perSector = std::uint64_t{bpb.getBytesPerSector()} * 8 / bitsPerEntry();
    // A first guess that counts the whole size as data. The loop corrects it where needed: each
    // round adds one cluster's worth of sectors to the FAT, which also leaves fewer clusters to
    // cover.
    std::uint32_t fat = fatSectorsFor(newSize / spc / 8 * 8);
    // A FAT always holds an entry for every cluster of the new layout.
    for (int round = 0; round < 64; ++round) {
        const std::uint64_t start = dataStart(fat);
        if (newSize < start + spc)
            return std::nullopt;
        const std::uint64_t clusters = (newSize - start) / spc;
        // The two extra entries are the reserved ones, 0 and 1, that precede cluster 2.
        if (fat * perSector < clusters + 2) {
            fat += static_cast<std::uint32_t>(spc);
            continue;
        }
        // Positive when the FATs shrink and the data area starts earlier. The cast comes before
        // the subtraction so that growth gives a negative number, not a wrapped one.
        const std::int64_t moved = (static_cast<std::int64_t>(bpb.getSectorsPerFat()) - fat) * bpb.getFatCount();
        if (typeOfClusters(clusters) != bitsPerEntry() || clusters > 0x0FFFFFF5 ||
            moved % static_cast<std::int64_t>(spc) != 0)
            return std::nullopt;
        // Example for FAT16 with 512-byte sectors, 8 per cluster, 8 reserved, a root of 32 and two
        // FATs of 64: a size of 200000 needs FATs of 104, puts the data at 248 and gives 24969
        // clusters with shift (64 - 104) * 2 / 8 = -10.
        return Layout{fat, static_cast<std::uint32_t>(clusters), moved / static_cast<std::int64_t>(spc)};
    }
    return std::nullopt;
}

ResizeLimits FatVolumeResizer::getLimits(std::uint64_t totalBytes, std::uint64_t freeBytes) const
{
    const std::uint64_t spc = graph_.bpb.getSectorsPerCluster();
    const std::uint64_t clusterBytes = graph_.bpb.getBytesPerSector() * spc;
    const std::uint64_t total = totalBytes / clusterBytes;
    const std::uint64_t used = (totalBytes - freeBytes) / clusterBytes;
    // Five percent of headroom over the used clusters, but never more than the volume has: 1000
    // used clusters give 1050, which at 8 sectors each is a minimum of 8400 sectors.
    const auto wanted = std::min<std::uint64_t>(static_cast<std::uint64_t>(static_cast<double>(used) * 1.05), total);
    ResizeLimits limits;
    limits.minimum = static_cast<std::int64_t>(wanted * spc);
    limits.maximum = static_cast<std::int64_t>((std::uint64_t{1} << 41) / graph_.bpb.getBytesPerSector());
    limits.granularity = static_cast<std::uint32_t>(spc);
    return limits;
}

bool FatVolumeResizer::canResize(std::int64_t newSize) const
{
    // Refused before the casts to unsigned, where a negative size would become a huge one.
    if (newSize <= 0)
        return false;
    const std::uint64_t n = graph_.bpb.getDataClusterCount();
    const std::uint32_t spc = graph_.bpb.getSectorsPerCluster();
    // Divides the whole volume, FATs and root included, so this is more than the data clusters
    // that plan finds.
    const auto c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(newSize) / spc);
    const bool fat16 = n >= 4085 && n <= 65524;
    bool refused = false;
    if (c < graph_.bpb.getTotalSectors() / spc) {
        refused = (fat16 && c <= 4084) || (n >= 65525 && c <= 65524);
    } else {
        refused = (n <= 4084 && newSize >= 4084) || (fat16 && (c <= 4084 || c > 65524)) ||
                  (n >= 65525 && (c <= 65524 || c > 0x7FFFFF));
    }
    // The clusters the new layout really has keep the FAT type as well.
    return !refused && plan(static_cast<std::uint64_t>(newSize)).has_value();
}

void FatVolumeResizer::getExtentsToVacate(std::int64_t newSize, std::vector<ResizeExtent>& extents) const
{
    const std::uint64_t total = graph_.bpb.getTotalSectors();
    const std::optional<Layout> layout = plan(static_cast<std::uint64_t>(std::max<std::int64_t>(newSize, 0)));
    // An empty list is also the answer for a size that has no layout, so it does not by itself
    // mean that resize will succeed.
    if (newSize <= 0 || static_cast<std::uint64_t>(newSize) == total || !layout)
        return;
    const std::int64_t spc = graph_.bpb.getSectorsPerCluster();
    const std::int64_t clusters = graph_.bpb.getDataClusterCount();
    ResizeExtent extent;
    if (static_cast<std::uint64_t>(newSize) < total) {
        // Old clusters that the new data area no longer reaches.
        const std::int64_t kept = std::max<std::int64_t>(0, layout->clusters - layout->shift);
        extent.start = kept * spc;
        extent.length = (clusters - kept) * spc;
    } else {
        // The FAT's growth (and on FAT32 the root's new place) at the start.
        const std::int64_t growth = (static_cast<std::int64_t>(layout->sectorsPerFat) - graph_.bpb.getSectorsPerFat()) *
                                    graph_.bpb.getFatCount();
        if (growth <= 0)
            return;
        extent.start = 0;
        extent.length = (growth + rootClusters_ + 12) * spc;
    }
    // A small shrink may cut off no old cluster, which leaves nothing to report.
    if (extent.length > 0)
        extents.push_back(extent);
}

FatVolumeResizer::Table FatVolumeResizer::readTable() const
{
    const std::uint64_t count = graph_.tableSet->getEntryCount();
    Table table(count);
    // Read through the table set, so changes still in its cache are included. The copy also lets
    // the old chains be followed after the FAT area on disk has been overwritten.
    for (std::uint64_t i = 0; i < count; ++i)
        table[i] = graph_.tableSet->getEntry(i);
    return table;
}

std::vector<std::uint32_t> FatVolumeResizer::chainOf(const Table& table, std::uint32_t first) const
{
    std::vector<std::uint32_t> chain;
    // A chain that loops back on itself ends once it has as many clusters as the table has
    // entries.
    for (std::uint32_t n = first; graph_.classifier->isLink(n) && chain.size() < table.size(); n = table[n])
        chain.push_back(n);
    return chain;
}

bool FatVolumeResizer::fits(const Table& table, const Layout& layout, const std::vector<std::uint32_t>& rootChain) const
{
    const std::uint64_t oldEnd = std::uint64_t{graph_.bpb.getDataClusterCount()} + 2;
    const std::int64_t newEnd = std::int64_t{layout.clusters} + 2;
    // With a negative shift the start of the data area is lost to the FATs, so a FAT32 root is
    // copied to the new cluster 2 and its old clusters need not fit.
    const bool relocate = graph_.rootCluster != 0 && layout.shift < 0;
    const auto inRoot = [&](std::uint64_t n) {
        return relocate && std::find(rootChain.begin(), rootChain.end(), n) != rootChain.end();
    };
    for (std::uint64_t n = 2; n < oldEnd && n < table.size(); ++n) {
        if (table[n] == 0 || inRoot(n))
            continue;
        const std::int64_t m = static_cast<std::int64_t>(n) + layout.shift;
        // With shift -2, a used cluster 3 would become 1 and is refused. Bad clusters hold no
        // data, so they may fall outside.
        if ((m < 2 || m >= newEnd) && !graph_.classifier->isBad(table[n]))
            return false;
    }
    if (!relocate)
        return true;
    // The root's new clusters 2, 3, ... hold nothing else.
    if (rootClusters_ + 2 > static_cast<std::uint64_t>(newEnd))
        return false;
    for (std::uint32_t i = 0; i < rootClusters_; ++i) {
        // Turns a new root cluster back into its old number: with shift -10, new cluster 2 is old
        // cluster 12, which must be free or part of the old root.
        const std::int64_t n = 2 + std::int64_t{i} - layout.shift;
        if (n >= static_cast<std::int64_t>(table.size()) || (table[static_cast<std::size_t>(n)] != 0 && !inRoot(n)))
            return false;
    }
    return true;
}

void FatVolumeResizer::renumber(std::vector<std::uint8_t>& records, std::int64_t shift, std::uint32_t newRoot) const
{
    for (std::size_t at = 0; at + kRecord <= records.size(); at += kRecord) {
        std::uint8_t* record = records.data() + at;
        if (FatDirectoryRecordView(static_cast<const std::uint8_t*>(record)).isEndOfDirectory())
            return;
        if (!isNamedEntry(record))
            continue;
        FatDirectoryRecordView view(record);
        const std::uint32_t first = view.getFirstCluster();
        // Empty files store 0, and so do parent entries that refer to the root; neither is a
        // cluster number to shift.
        if (first < 2)
            continue;
        // Records that name the root follow it to its new place and not the common shift.
        if (newRoot != 0 && first == graph_.rootCluster)
            view.setFirstCluster(newRoot);
        else if (static_cast<std::int64_t>(first) + shift >= 2)
            view.setFirstCluster(static_cast<std::uint32_t>(first + shift));
    }
}

void FatVolumeResizer::renumberTree(const Table& table, std::uint32_t first, std::int64_t shift, std::uint32_t newRoot,
                                    std::vector<std::uint32_t>& seen)
{
    // A directory met twice (a damaged tree) is walked once.
    if (std::find(seen.begin(), seen.end(), first) != seen.end())
        return;
    seen.push_back(first);
    const FatBpb& bpb = graph_.bpb;
    const std::uint64_t spc = bpb.getSectorsPerCluster();
    std::vector<std::uint8_t> piece(spc * bpb.getBytesPerSector());
    std::vector<std::uint32_t> subdirectories;
    // Chain and sectors use the old numbers, which works because graph_.bpb and the table copy are
    // unchanged until the whole tree is done.
    for (const std::uint32_t n : chainOf(table, first)) {
        const std::uint64_t sector = bpb.getSectorOfCluster(n);
        graph_.blockServer->read(sector, spc, piece.data(), false);
        bool end = false;
        for (std::size_t at = 0; at + kRecord <= piece.size() && !end; at += kRecord) {
            const FatDirectoryRecordView view(static_cast<const std::uint8_t*>(piece.data() + at));
            end = view.isEndOfDirectory();
            // Subdirectories are collected before renumber changes the piece, since the recursion
            // needs their old numbers. Skipping names that begin with a dot keeps the walk from
            // going to the directory itself or back to its parent.
            if (!end && isNamedEntry(piece.data() + at) && view.isDirectory() && piece[at] != '.' &&
                graph_.classifier->isLink(view.getFirstCluster()))
                subdirectories.push_back(view.getFirstCluster());
        }
        renumber(piece, shift, newRoot);
        // Written back to the sector it came from: the cluster has a new number but the same
        // place.
        graph_.blockServer->write(sector, spc, piece.data(), false, false);
        if (end)
            break;
    }
    for (const std::uint32_t sub : subdirectories)
        renumberTree(table, sub, shift, newRoot, seen);
}

void FatVolumeResizer::writeTable(const Table& table, const Layout& layout, const std::vector<std::uint32_t>& rootChain,
                                  std::uint32_t rootUsed)
{
    const FatBpb& bpb = graph_.bpb;
    const FatEntryClassifier& classifier = *graph_.classifier;
    const std::uint64_t oldEnd = std::uint64_t{bpb.getDataClusterCount()} + 2;
    const std::uint64_t newEnd = std::uint64_t{layout.clusters} + 2;
    Table entries(newEnd, 0);
    entries[0] = table[0];
    entries[1] = table[1];
    for (std::uint64_t m = 2; m < newEnd; ++m) {
        // Works back from the new number to the old one; new clusters with no old counterpart stay
        // 0, that is free.
        const std::int64_t n = static_cast<std::int64_t>(m) - layout.shift;
        if (n < 2 || static_cast<std::uint64_t>(n) >= oldEnd)
            continue;
        const std::uint32_t value = table[static_cast<std::size_t>(n)];
        // With shift -10, old entry 20 holding 21 becomes entry 10 holding 11. End marks, bad
        // marks and zero are not cluster numbers and are copied as they are.
        entries[m] = classifier.isLink(value) ? static_cast<std::uint32_t>(value + layout.shift) : value;
    }
    if (rootUsed != 0) {
        // The old root clusters are free under their new numbers; the root
        // now runs from cluster 2.
        for (const std::uint32_t n : rootChain) {
            // Must come before the new chain is written: with shift -10 an old root at 12 maps to
            // 2, and clearing it later would wipe the new root's first entry.
            const std::int64_t m = std::int64_t{n} + layout.shift;
            if (m >= 2 && static_cast<std::uint64_t>(m) < newEnd)
                entries[static_cast<std::size_t>(m)] = 0;
        }
        // Three used clusters give entry 2 = 3, entry 3 = 4 and entry 4 = the end mark.
        for (std::uint32_t i = 0; i < rootUsed; ++i)
            entries[2 + i] = i + 1 < rootUsed ? 3 + i : classifier.getEndOfChainMarker();
    }
    const std::uint64_t bytes = std::uint64_t{layout.sectorsPerFat} * bpb.getBytesPerSector();
    // One chunk spans the whole FAT, so the parser's chunk-relative index equals the cluster
    // number.
    FatTableChunk image(bytes);
    image.markLoaded(0, layout.sectorsPerFat);
    for (std::uint64_t i = 0; i < newEnd; ++i)
        graph_.parser->setEntry(i, image, entries[i]);
    // Copies are placed by the new FAT size: with 8 reserved sectors and FATs of 104 they start at
    // sectors 8 and 112.
    for (std::uint32_t copy = 0; copy < bpb.getFatCount(); ++copy)
        graph_.blockServer->write(bpb.getReservedSectorCount() + std::uint64_t{copy} * layout.sectorsPerFat,
                                  layout.sectorsPerFat, image.buffer.get(), false, false);
}

void FatVolumeResizer::resizeTableSet(const Layout& layout)
{
    // The table went to the disk whole: what the set held is dropped before
    // and after its count moves, the FAT's size set where the count can
    // still be reached (the old size for a shrink, the new for a growth).
    FatTableSet& set = *graph_.tableSet;
    FatTableChunkManager& manager = set.getChunkManager();
    const std::int64_t delta =
        static_cast<std::int64_t>(std::uint64_t{layout.clusters} + 2) - static_cast<std::int64_t>(set.getEntryCount());
    set.attachChunkOwner(graph_.chunkOwner);
    if (delta > 0)
        manager.setSectorsPerFat(layout.sectorsPerFat);
    set.adjustEntryCount(delta);
    manager.setSectorsPerFat(layout.sectorsPerFat);
    // adjustEntryCount leaves zeroed, dirty entries in the cache; dropping them keeps a later
    // flush from writing them over the new table.
    set.attachChunkOwner(graph_.chunkOwner);
}

void FatVolumeResizer::storeTotal(std::uint64_t newSize)
{
    std::uint8_t* boot = graph_.bpb.data();
    // Only one of the two total fields is nonzero. A FAT16 size of 40000 goes into the 16-bit
    // field at 0x13, while 200000, or any FAT32 size, goes into the 32-bit field at 0x20.
    if (bitsPerEntry() != 32 && newSize <= 0xFFFF) {
        Core::storeLittleEndian16(boot + 0x13, static_cast<std::uint16_t>(newSize));
        Core::storeLittleEndian32(boot + 0x20, 0);
    } else {
        Core::storeLittleEndian16(boot + 0x13, 0);
        Core::storeLittleEndian32(boot + 0x20, static_cast<std::uint32_t>(newSize));
    }
}

bool FatVolumeResizer::resize(std::int64_t newSize)
{
    Core::TraceScope scope(kClass, "resize");
    FatReadOnlyEnforcer::check(graph_.readOnly->flag());
    const FatBpb& bpb = graph_.bpb;
    const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(newSize, 0));
    if (size == bpb.getTotalSectors())
        return true;
    const std::optional<Layout> layout = plan(size);
    // Besides having a layout, the new size must already be covered by the block device.
    if (!layout || size > graph_.volume->getBlockDevice()->getBlockCount()) {
        writeClassLog(kClass, 1, "No FAT layout of the same type fits the new size\n");
        return false;
    }
    const Table table = readTable();
    const bool fat32 = graph_.rootCluster != 0;
    const std::vector<std::uint32_t> rootChain =
        fat32 ? chainOf(table, graph_.rootCluster) : std::vector<std::uint32_t>{};
    const bool relocate = fat32 && layout->shift < 0;
    const auto rootUsed = static_cast<std::uint32_t>(std::min<std::size_t>(rootClusters_, rootChain.size()));
    // The last refusal. No sector has been written up to here, so a false result leaves the volume
    // as it was.
    if (!fits(table, *layout, rootChain)) {
        writeClassLog(kClass, 1, "Clusters in use lie where the resized volume has no data area\n");
        return false;
    }
    const std::uint32_t bytesPerSector = bpb.getBytesPerSector();
    const std::uint64_t spc = bpb.getSectorsPerCluster();
    // Zero tells renumber that the root follows the common shift like any other cluster.
    const std::uint32_t newRoot = relocate ? 2 : 0;
    std::vector<std::uint32_t> seen;
    std::vector<std::uint8_t> root;
    if (!fat32) {
        // The fixed root moves with the FATs' end; nothing after its end mark.
        const std::uint64_t sectors = bpb.getRootDirectorySectors();
        root.resize(sectors * bytesPerSector);
        graph_.blockServer->read(dataStart(bpb.getSectorsPerFat()) - sectors, sectors, root.data(), false);
        std::vector<std::uint32_t> subdirectories;
        bool end = false;
        for (std::size_t at = 0; at + kRecord <= root.size(); at += kRecord) {
            const FatDirectoryRecordView view(static_cast<const std::uint8_t*>(root.data() + at));
            if (end) {
                // A zero first byte is itself an end mark, so stale records behind the first one
                // cannot come back to life.
                root[at] = 0;
                continue;
            }
            end = view.isEndOfDirectory();
            if (!end && isNamedEntry(root.data() + at) && view.isDirectory() &&
                graph_.classifier->isLink(view.getFirstCluster()))
                subdirectories.push_back(view.getFirstCluster());
        }
        renumber(root, layout->shift, 0);
        for (const std::uint32_t sub : subdirectories)
            renumberTree(table, sub, layout->shift, 0, seen);
        // Written after the subdirectories are done, at the place just before the new data area.
        graph_.blockServer->write(dataStart(layout->sectorsPerFat) - sectors, sectors, root.data(), false, false);
    } else {
        // Runs before the root is copied, so that the copy below picks up records that are already
        // renumbered.
        renumberTree(table, graph_.rootCluster, layout->shift, newRoot, seen);
        if (relocate) {
            // The used part of the root, now at clusters 2, 3, ...
            root.resize(std::size_t{rootUsed} * spc * bytesPerSector);
            for (std::uint32_t i = 0; i < rootUsed; ++i)
                graph_.blockServer->read(bpb.getSectorOfCluster(rootChain[i]), spc,
                                         root.data() + std::size_t{i} * spc * bytesPerSector, false);
            graph_.blockServer->write(dataStart(layout->sectorsPerFat), root.size() / bytesPerSector, root.data(),
                                      false, false);
        }
    }
    // A root length of 0 tells writeTable to shift the root's chain like all others.
    writeTable(table, *layout, rootChain, relocate ? rootUsed : 0);
    resizeTableSet(*layout);

    FatBpb& boot = graph_.bpb;
    if (fat32) {
        // Without relocation the root only changes its number: cluster 2 with shift 10 becomes 12.
        const std::uint32_t rootCluster = relocate ? 2 : static_cast<std::uint32_t>(graph_.rootCluster + layout->shift);
        Core::storeLittleEndian32(boot.data() + 0x2C, rootCluster);
        graph_.rootCluster = rootCluster;
        boot.setSectorsPerFat32(layout->sectorsPerFat);
        // The free count and the hint no longer hold.
        std::vector<std::uint8_t> info(bytesPerSector);
        graph_.blockServer->read(bpb.getFsInfoSector(), 1, info.data(), false);
        // All ones is the FAT32 value for unknown in both fields.
        Core::storeLittleEndian32(&info[488], 0xFFFFFFFF);
        Core::storeLittleEndian32(&info[492], 0xFFFFFFFF);
        graph_.blockServer->write(bpb.getFsInfoSector(), 1, info.data(), false, false);
    } else {
        boot.setSectorsPerFat16(layout->sectorsPerFat);
    }
    storeTotal(size);
    return true;
}

} // namespace Tovra::Filesystem
