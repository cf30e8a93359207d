/*
 * Rewrites the mapping pairs of a non-resident attribute inside its FILE record: runs get new
 * clusters from the volume's map, turn sparse, or gain one more run at the end. Old pairs are read
 * through RunWalker, new ones are encoded into a buffer of one record's size, and the record
 * changes last, when the tail behind the attribute is shifted and bytesInUse adjusted. A raise
 * while pairs are being built thus leaves the record as it was, but this code does not give back
 * clusters already taken. The map's floor is shared state: placing runs moves it, and
 * updateVCNtoLCN sets it back at its end.
 */
#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "Utilities/Codecs/LengthEncoding.h"
#include "Utilities/Settings/SettingKeys.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// A work copy of an attribute: its header up to the mapping pairs, room for
// the new pairs, and the record adjustment when its length changes.
class WorkCopy {
public:
    WorkCopy(NtfsDriverContext& driver, const NtfsVolumeInfo* vol, const std::uint8_t* attribute)
        : driver_(driver), size_(vol->mftrecordsize), bytes_(vol->mftrecordsize, 0)
    {
        // The header is cut to the buffer's size, and the copy below also to the attribute's own
        // length, so a large mapping pairs offset cannot carry the copy past either. Header bytes
        // that were not copied stay zero.
        const std::uint32_t header =
            std::min<std::uint32_t>(Core::loadLittleEndian16(attribute + Attr::mappingPairsOffset), size_);
        std::memcpy(bytes_.data(), attribute, std::min<std::uint32_t>(header, attrLength(attribute)));
        // Provisional: the length field holds the whole buffer's size until replace() stores the
        // final one.
        Core::storeLittleEndian32(bytes_.data() + Attr::length, size_);
        position_ = header;
    }
    std::uint8_t* at() { return bytes_.data() + position_; }
    // Keeps 10 bytes free at the end of the buffer. With records of 1024 bytes a new pair may
    // start at position 1014 at the latest; sizes of 10 or less give 0 instead of wrapping around.
    std::uint32_t room() const { return size_ > 10 ? size_ - 10 : 0; }
    std::uint32_t position() const { return position_; }
    // The encoder takes a 16-bit space, so larger rests are capped rather than truncated.
    std::uint16_t spaceLeft() const { return static_cast<std::uint16_t>(std::min<std::uint32_t>(size_ - position_, 0xFFFF)); }
    // The cursor must point into this buffer: it is at() after the encoder has moved it past the
    // new pair.
    void advanceTo(const std::uint8_t* cursor) { position_ = static_cast<std::uint32_t>(cursor - bytes_.data()); }
    void checkRoom(const char* text)
    {
        if (position_ > room()) {
            recordDiagAttribute(driver_, bytes_.data());
            raiseInternalError(25003, "%s", text);
        }
    }
    // The terminator and zero bytes up to a multiple of 8 (from the start
    // of the attribute, or from alignFrom).
    void terminate(std::uint32_t alignFrom = 0)
    {
        // The terminator needs a byte of its own even when the position is already aligned:
        // position 75 ends at 80, and position 72 also ends at 80, not at 72.
        if (position_ >= size_)
            raiseInternalError(25002, "Unhandled condition encountered: Attr translation will result in corruption "
                                      "of MFT table 1");
        bytes_[position_++] = 0;
        while ((position_ - alignFrom) % 8 != 0) {
            if (position_ >= size_)
                raiseInternalError(25002, "Unhandled condition encountered: Attr translation will result in "
                                          "corruption of MFT table 2");
            bytes_[position_++] = 0;
        }
    }
    // Replaces the attribute in the record by the work copy of newLength bytes.
    void replace(std::uint8_t* record, std::uint8_t* attribute, std::uint32_t newLength, const char* tooLong)
    {
        Core::storeLittleEndian32(bytes_.data() + Attr::length, newLength);
        const std::uint32_t oldLength = attrLength(attribute);
        if (newLength != oldLength) {
            // Signed, because the new pairs may be shorter than the old ones. Growing from 72 to
            // 80 bytes shifts the tail by 8 and adds 8 to bytesInUse; shrinking from 80 to 72 does
            // the reverse.
            const std::int64_t difference = static_cast<std::int64_t>(newLength) - oldLength;
            const std::uint32_t inUse = Core::loadLittleEndian32(record + FileRecord::bytesInUse);
            const std::uint32_t allocated = Core::loadLittleEndian32(record + FileRecord::bytesAllocated);
            const auto after = static_cast<std::uint32_t>(attribute - record) + oldLength;
            // Tested before the first write to the record. The last condition also keeps inUse -
            // after, the size of the tail, from wrapping below zero.
            if (inUse + difference > allocated || inUse + difference > size_ || after > inUse) {
                recordDiagRecord(driver_, nullptr, record);
                raiseInternalError(25002, "%s", tooLong);
            }
            // The tail has to move before the attribute is copied in, or a longer attribute would
            // overwrite the start of the next one. Source and target overlap, hence memmove.
            std::memmove(attribute + newLength, record + after, inUse - after);
            Core::storeLittleEndian32(record + FileRecord::bytesInUse, static_cast<std::uint32_t>(inUse + difference));
        }
        std::memcpy(attribute, bytes_.data(), newLength);
    }
    std::uint8_t* data() { return bytes_.data(); }

private:
    NtfsDriverContext& driver_;
    std::uint32_t size_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t position_;
};

// Encodes one pair at the cursor and moves the cursor behind it. The offset is the distance from
// the previous real run, not a cluster number.
bool encodeRun(std::uint8_t*& cursor, std::uint16_t space, std::int64_t length, std::int64_t offset, bool sparse)
{
    Utilities::RunLengthEncoding pair(offset, static_cast<std::uint64_t>(length));
    pair.setSparse(sparse);
    return pair.encode(cursor, space);
}

// Progress of the load as the source point counts it, 0 without a source point. updateVCNtoLCN
// uses the figure as sectors: it subtracts a start sector count and divides by the cluster factor.
std::int64_t clustersCopied(NtfsDriverContext& driver)
{
    ClonePoint* source = driver.getSourcePoint();
    return source != nullptr ? static_cast<std::int64_t>(source->getProgressDone()) : 0;
}

} // namespace

void reserveContiguousRuns(NtfsDriverContext& driver, const std::uint8_t* attribute, ClusterMap* map)
{
    // Sparse runs take no clusters and are left out of the sum.
    std::int64_t total = 0;
    try {
        RunWalker walker(driver, attribute);
        DecodedRun run;
        while (walker.next(run)) {
            if (!run.sparse)
                total += run.length;
        }
    } catch (const GError&) {
        // A run that cannot be read ends the count quietly.
    }
    // With nothing to place, or no gap of that size, the floor stays where it is and the runs are
    // placed one by one as usual.
    std::int64_t start = 0;
    if (total > 0 && identifyClusterRun(driver, map, total, start))
        setClusterFloor(driver, map, start);
}

// Each old run is placed first, which may yield several pieces, and each piece then becomes one
// mapping pair. Explicit lengths replace the old run lengths one for one, while the old pairs
// still decide which runs are sparse. Without a volume or its driver, or for a resident attribute,
// the call does nothing.
void updateVCNtoLCN(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::int64_t recordNumber,
                    std::uint8_t* attribute, const std::int64_t* clusters, std::int64_t count,
                    const std::int64_t* lengths)
{
    Core::TraceScope scope("updateVCNtoLCN");
    if (vol == nullptr || vol->tovraDrv == nullptr || !isAttrNonResident(attribute))
        return;
    ClusterMap* map = &vol->map;
    // Kept for the end, since the search below moves the floor with nearly every run.
    const std::int64_t floor0 = getClusterFloor(driver, map);
    WorkCopy work(driver, vol, attribute);
    const bool contiguous =
        driver.getSourcePoint() != nullptr && driver.getSourcePoint()->get(Utilities::Keys::kNtfsContiguous);
    // Explicit places or lengths rule this out: the caller has then chosen the layout, and the sum
    // of the old lengths would not describe it.
    if (contiguous && clusters == nullptr && lengths == nullptr)
        reserveContiguousRuns(driver, attribute, map);
    const bool compressed = attributeCompressed(driver, vol, recordNumber, record, attribute, false);
    // Start of the last real run placed. Pairs store differences, so runs placed at 1000, 1500 and
    // 200 are written as +1000, +500 and -1300. A sparse run in between leaves the value alone.
    std::int64_t previous = 0;
    RunWalker walker(driver, attribute);
    DecodedRun run;
    while (walker.next(run)) {
        work.checkRoom("Could not fit translated attributes into buffer size");
        std::int64_t length = run.length;
        if (lengths != nullptr) {
            // The zero that ends the list also ends the new pairs, even if the old attribute has
            // more runs.
            if (*lengths == 0)
                break;
            length = *lengths++;
        }
        // In a compressed attribute a run with offset 0 is a hole too. Giving it clusters would
        // turn the hole into data.
        const bool sparse = run.sparse || (run.offset == 0 && compressed);
        // The destination runs of this run: one, or several where no gap
        // holds it whole.
        std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
        if (!sparse) {
            std::int64_t placed = 0;
            // Once count entries are used up, the remaining runs fall through to the ordinary
            // search.
            if (clusters != nullptr && count > 0) {
                if (!setClusterFloor(driver, map, *clusters))
                    raiseInternalError(25004, "Error setting cluster floor at explicit position");
                if (!getClusterRun(driver, map, length, placed))
                    raiseInternalError(25005, "Error allocating new run at explicit position");
                ++clusters;
                --count;
                pieces.emplace_back(placed, length);
            } else if (getClusterRun(driver, map, length, placed)) {
                pieces.emplace_back(placed, length);
            } else {
                // The first attempt began at the floor, behind the run placed before. Starting
                // over at 0 brings in the gaps that lie below it.
                if (!setClusterFloor(driver, map, 0))
                    raiseInternalError(25006, "Error resetting cluster floor to 0 for 2nd attempt");
                bool found = getClusterRun(driver, map, length, placed);
                // Still no gap, so the clusters held back for the MFT zone are given up, wholly or
                // in part.
                if (!found && driver.values.placeMftZone) {
                    std::int64_t zoneStart = 0;
                    std::int64_t zoneLength = 0;
                    if (!releaseProtectedClusters(driver, map, &zoneStart, &zoneLength))
                        raiseInternalError(25056, "Error resetting protected clusters for the mft zone");
                    if (zoneLength != 0) {
                        // Clusters yet to be loaded. With 80000 sectors in use, progress at 50000,
                        // a load start of 10000 and 8 sectors per cluster, (80000 - 40000) / 8
                        // gives 5000.
                        const std::int64_t still =
                            (vol->sectorsInUse - (clustersCopied(driver) - driver.values.loadStartSectors))
                            / vol->clusterfactor;
                        // Only as much of the zone is opened as the remaining data could fill.
                        // With 5000 clusters to come, a zone of 6000 is protected again for 1000
                        // clusters, while a zone of 4000 stays released.
                        if (still < zoneLength) {
                            if (!setClusterFloor(driver, map, zoneStart))
                                raiseInternalError(25060, "Error resetting cluster floor to %s for protected mft zone",
                                                   std::to_string(zoneStart).c_str());
                            std::int64_t again = 0;
                            if (!protectClusters(driver, map, again, zoneLength - still))
                                raiseInternalError(25059, "Error shrinking protected mft zone");
                        }
                    }
                    // Protecting the zone may have left the floor at its start, so the third
                    // attempt must begin at 0 again.
                    if (!setClusterFloor(driver, map, 0))
                        raiseInternalError(25057, "Error resetting cluster floor to 0 for 3rd attempt");
                    found = getClusterRun(driver, map, length, placed);
                }
                if (found) {
                    pieces.emplace_back(placed, length);
                } else if (lengths == nullptr && recordNumber != FILE_MFTMIRR) {
                    // The run goes into the longest gaps, one after another.
                    for (std::int64_t left = length; left > 0;) {
                        std::int64_t gap = 0;
                        std::int64_t room = 0;
                        if (!largestFreeRun(driver, map, gap, room)) {
                            recordDiagRecord(driver, vol, record);
                            raiseSystemError(static_cast<int>(ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION));
                        }
                        // A run of 100 clusters with gaps of 60 and 50 becomes pieces of 60 and
                        // 40. Each piece costs a mapping pair, and replace() raises if the record
                        // cannot take them.
                        const std::int64_t piece = std::min(left, room);
                        // The floor is put on the gap and the result compared with it, so that a
                        // piece cannot land elsewhere unnoticed.
                        if (!setClusterFloor(driver, map, gap) || !getClusterRun(driver, map, piece, placed)
                            || placed != gap)
                            raiseInternalError(25005, "Error allocating new run at explicit position");
                        pieces.emplace_back(placed, piece);
                        left -= piece;
                    }
                } else {
                    recordDiagRecord(driver, vol, record);
                    raiseSystemError(static_cast<int>(ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION));
                }
            }
            const auto& [last, lastLength] = pieces.back();
            // The next search starts right behind this run, which keeps the runs in ascending
            // order while there is room. A run that ends exactly at the map's ceiling leaves no
            // place for the floor, so it goes back to 0; a refusal anywhere else is an error.
            if (!setClusterFloor(driver, map, last + lastLength)) {
                if (last + lastLength != map->ceiling || !setClusterFloor(driver, map, 0))
                    raiseInternalError(25009, "Error setting cluster floor during run translation");
            }
        } else {
            // A hole keeps its length but takes no clusters; the 0 is a filler that is not used
            // below.
            pieces.emplace_back(0, length);
        }
        for (const auto& [placed, piece] : pieces) {
            // Checked again for each piece, as a split run writes more pairs than the one check at
            // the top of the loop covers.
            work.checkRoom("Could not fit translated attributes into buffer size");
            std::int64_t offset = 0;
            if (!sparse) {
                offset = placed - previous;
                previous = placed;
            }
            std::uint8_t* cursor = work.at();
            if (!encodeRun(cursor, work.spaceLeft(), piece, offset, sparse))
                raiseInternalError(25062, "Failed to encode run length encoding");
            // Optional check that reads the pair back. It must come before advanceTo(), while at()
            // still points at the pair just written. The offset of a sparse pair is not compared.
            if (verifyRunTranslation(driver)) {
                Utilities::RunLengthEncoding check;
                const std::uint8_t* back = work.at();
                if (!check.decode(back, work.spaceLeft()))
                    raiseInternalError(25061, "Failed to decode check run length encoding");
                if (static_cast<std::int64_t>(check.getLength()) != piece || (!sparse && check.getOffset() != offset)) {
                    recordDiagRecord(driver, vol, record);
                    raiseInternalError(25008, "Run Translation failed");
                }
            }
            work.advanceTo(cursor);
        }
    }
    // The walk ran out of the attribute without meeting a terminator, so the pairs read so far
    // cannot be relied on and the record is not written.
    if (walker.leftArea()) {
        recordDiagRecord(driver, vol, record);
        raiseInternalError(25010, "No attribute termination found");
    }
    // Gives the caller its floor back. A refusal is tolerated when that floor was 0.
    if (!setClusterFloor(driver, map, floor0) && floor0 != 0)
        raiseInternalError(25001, "resetting cluster floor during run translation");
    work.terminate();
    work.replace(record, attribute, work.position(),
                 "Unhandled condition encountered: Attr translation will result in corruption of MFT table");
}

// Turns each run into a hole of the same length: the attribute still spans the same virtual
// clusters but owns none on the volume. The cluster map is not touched. Resident and uncompressed
// attributes are left as they are.
void convertLogicalRunsToVirtual(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record,
                                 std::uint8_t* attribute)
{
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(record) || !NTFS_ASSERT(attribute)
        || !NTFS_ASSERT(ATTR_COMPRESSED(attribute)) || !isAttrNonResident(attribute))
        return;
    WorkCopy work(driver, vol, attribute);
    RunWalker walker(driver, attribute);
    DecodedRun run;
    while (walker.next(run)) {
        work.checkRoom("Could not fit translated attributes into buffer size");
        std::uint8_t* cursor = work.at();
        if (!encodeRun(cursor, work.spaceLeft(), run.length, 0, true))
            raiseInternalError(25002, "Unhandled condition encountered: Attr translation will result in corruption "
                                      "of MFT table 2");
        work.advanceTo(cursor);
    }
    if (walker.leftArea())
        raiseInternalError(25010, "No attribute termination found");
    work.terminate();
    const bool first = lei64(attribute + Attr::lowestVcn) == 0;
    work.replace(record, attribute, work.position(),
                 "Unhandled condition encountered: Attr translation will result in corruption of MFT table");
    // The compressed size is present only in the attribute piece that starts at VCN 0, so both
    // that and the length are tested before writing. With nothing but holes left, the allocated
    // amount is 0.
    if (first && attrLength(attribute) >= Attr::compressedSize + 8)
        Core::storeLittleEndian64(attribute + Attr::compressedSize, 0);
}

// Adds one run behind the existing ones, whose pairs stay byte for byte. Apart from the length,
// the header's fields keep their values, including VCNs and sizes, and the cluster map is not
// consulted.
void appendClusterRun(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::uint8_t* record, std::uint8_t* attribute,
                      std::int64_t cluster, std::int64_t count, bool sparse)
{
    if (!NTFS_ASSERT(attribute[Attr::nonResident]))
        return;
    RunWalker walker(driver, attribute);
    DecodedRun run;
    std::int64_t previous = 0;
    // Walks to the end for two results: the cluster the new offset is relative to, and the
    // walker's position at the terminator, which the new pair overwrites.
    while (walker.next(run))
        previous = run.lcn;
    if (walker.leftArea())
        raiseInternalError(25010, "Run mapping violated attribute boundaries");
    const std::uint32_t size = vol->mftrecordsize;
    const std::uint32_t oldLength = attrLength(attribute);
    std::vector<std::uint8_t> work(size, 0);
    // Unlike WorkCopy, this takes over the whole attribute, because the old pairs are kept.
    std::memcpy(work.data(), attribute, std::min(oldLength, size));
    const auto terminator = static_cast<std::uint32_t>(walker.position() - attribute);
    const std::uint32_t pairs = Core::loadLittleEndian16(attribute + Attr::mappingPairsOffset);
    Utilities::RunLengthEncoding pair(sparse ? 0 : cluster - previous, static_cast<std::uint64_t>(count));
    pair.setSparse(sparse);
    const std::uint32_t encoded = pair.getEncodedLength();
    // Room for the pair, a terminator and padding. A terminator at 70 and a pair of 4 bytes need
    // 75, rounded up to 80.
    if ((terminator + encoded + 1 + 7) / 8 * 8 > size)
        raiseInternalError(25003, "Could not fit extended attribute into allocated buffer");
    std::uint8_t* cursor = work.data() + terminator;
    if (!pair.encode(cursor, static_cast<std::uint16_t>(size - terminator)))
        raiseInternalError(25062, "Failed to encode run length encoding");
    auto end = static_cast<std::uint32_t>(cursor - work.data());
    work[end++] = 0;
    // Aligned from the start of the pairs, not of the attribute; both give the same end when the
    // pairs begin at a multiple of 8.
    while ((end - pairs) % 8 != 0 && end < size)
        work[end++] = 0;
    // The attribute does not shrink: a pair that fits in the old padding gives a growth of 0. With
    // pairs at 64, an old length of 80 and a terminator at 78, a pair of 4 bytes ends at 83, is
    // padded to 88 and grows the record by 8.
    const std::uint32_t newLength = std::max(end, oldLength);
    const std::uint32_t growth = newLength - oldLength;
    const std::uint32_t inUse = Core::loadLittleEndian32(record + FileRecord::bytesInUse);
    const std::uint32_t allocated = Core::loadLittleEndian32(record + FileRecord::bytesAllocated);
    const auto after = static_cast<std::uint32_t>(attribute - record) + oldLength;
    // Last test before the record is changed; from here on nothing raises, so tail, attribute and
    // bytesInUse change together.
    if (inUse + growth > allocated || inUse + growth > size || after > inUse)
        raiseInternalError(25003, "Could not fit extended attribute into buffer size");
    std::memmove(attribute + newLength, record + after, inUse - after);
    Core::storeLittleEndian32(work.data() + Attr::length, newLength);
    std::memcpy(attribute, work.data(), newLength);
    Core::storeLittleEndian32(record + FileRecord::bytesInUse, inUse + growth);
}

} // namespace Tovra::Ntfs
