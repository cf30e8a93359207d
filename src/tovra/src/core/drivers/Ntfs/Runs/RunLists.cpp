/*
 * Walks the runs of non-resident attributes to take or check their clusters in the volume's
 * cluster map and to measure their average length, and finds where an attribute's data starts.
 * allocateLCNs and checkLCNs ask attributeCompressed once before the walk, as its answer decides
 * whether a run of offset 0 counts as clusters or as a hole, and it may have to read the base
 * record to tell.
 */
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Layout/DiagRecord.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <cstdint>

namespace Tovra::Ntfs {

namespace {

// A run with clusters of its own: a non-zero offset, or offset 0 in an
// attribute that is not handled as compressed.
bool isReal(const DecodedRun& run, bool compressed)
{
    return !run.sparse && (run.offset != 0 || !compressed);
}

} // namespace

// Each real run goes to getClusterRunAt; the first one refused raises, and runs taken before it
// are not given back here. Nothing is done for a volume read from an image.
void allocateLCNs(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t recordNumber, std::uint8_t* record,
                  const std::uint8_t* attribute)
{
    if (vol == nullptr || vol->tovraDrv == nullptr || !isAttrNonResident(attribute))
        return;
    const bool compressed = attributeCompressed(driver, vol, recordNumber, record, attribute, false);
    RunWalker walker(driver, attribute);
    DecodedRun run;
    while (walker.next(run)) {
        if (!isReal(run, compressed))
            continue;
        if (!getClusterRunAt(driver, &vol->map, run.lcn, run.length, true)) {
            recordDiagRecord(driver, vol, record);
            raiseSystemError(static_cast<int>(ERROR_RAN_OUT_OF_DISK_SPACE_LOADING_NTFS_PARTITION));
        }
    }
}

// True also when there is nothing to check: no volume, an image, a resident attribute or no real
// run. Stops at the first run the map refuses.
bool checkLCNs(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t recordNumber, std::uint8_t* record,
               const std::uint8_t* attribute)
{
    if (vol == nullptr || vol->tovraDrv == nullptr || !isAttrNonResident(attribute))
        return true;
    const bool compressed = attributeCompressed(driver, vol, recordNumber, record, attribute, false);
    RunWalker walker(driver, attribute);
    DecodedRun run;
    while (walker.next(run)) {
        if (isReal(run, compressed) && !identifyClusterRunAt(driver, &vol->map, run.lcn, run.length, true))
            return false;
    }
    return true;
}

// Mean length in bytes over all runs, sparse ones too: runs of 10 and 30 clusters of 4096 bytes
// give 40 * 4096 / 2 = 81920.
std::int64_t getAttributeAverageRunLength(NtfsDriverContext& driver, const NtfsVolumeInfo* vol,
                                          const std::uint8_t* attribute, std::int64_t& runCount)
{
    runCount = 0;
    if (!isAttrNonResident(attribute))
        return 0;
    RunWalker walker(driver, attribute);
    DecodedRun run;
    std::int64_t sum = 0;
    std::int64_t count = 0;
    while (walker.next(run)) {
        ++count;
        // The walk keeps the VCNs in range, so the lengths' sum is too.
        sum += run.length;
    }
    // The sum of a walk that left its area is not used; runCount is still 0 and tells the caller
    // so.
    if (walker.leftArea())
        return 0;
    runCount = count;
    if (count == 0)
        return 0;
    // The product can exceed 64 bits, so it is formed in 128 and the result capped.
    const __int128 average = static_cast<__int128>(sum) * vol->clustersize / count;
    return average > INT64_MAX ? INT64_MAX : static_cast<std::int64_t>(average);
}

// The attribute's own flag decides first. Only without it, and only in an extension record of a
// volume on its drive, is the base record read and the unnamed attribute of the same type at VCN 0
// asked, whatever the name of the given one. A base record that cannot be read gives false.
bool attributeCompressed(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t recordNumber,
                         std::uint8_t* record, const std::uint8_t* attribute, bool assume)
{
    if (!NTFS_ASSERT(record) || !NTFS_ASSERT(attribute) || !isAttrNonResident(attribute))
        return false;
    if (recordNumber == FILE_BADCLUS || ATTR_COMPRESSED(attribute))
        return true;
    if (!isExtensionRecord(record) || vol == nullptr || vol->tovraDrv == nullptr)
        return false;
    RecordBuffer base(new std::uint8_t[vol->mftrecordsize]());
    const std::int64_t baseNumber = baseRecordNumber(record);
    if (!NTFSReadMFT(driver, vol, baseNumber, base.get()))
        return false;
    // Taken as compressed without looking further: record 40 with base record 90, for example, or
    // any number when assume is set.
    if (findAttribute(base.get(), vol->mftrecordsize, AT_ATTRIBUTE_LIST, true) != nullptr
        && (baseNumber > recordNumber || assume))
        return true;
    RecordBuffer extension;
    const std::uint8_t* unnamed = ReadAttributeFromBaseMFT(
        driver, vol, base.get(), Core::loadLittleEndian32(attribute + Attr::type), nullptr, 0, extension);
    return unnamed != nullptr && ATTR_COMPRESSED(unnamed);
}

const std::uint8_t* getAttrDataStart(NtfsDriverContext& driver, const NtfsVolumeInfo* vol,
                                     const std::uint8_t* attribute)
{
    const std::uint32_t type = Core::loadLittleEndian32(attribute + Attr::type);
    driver.values.last_attr_type = type;
    const std::int64_t l = attribute[Attr::nameLength];
    const std::int64_t o = attribute[Attr::nameOffset];
    const std::int64_t vo = Core::loadLittleEndian16(attribute + Attr::valueOffset);
    const std::int64_t mo = Core::loadLittleEndian16(attribute + Attr::mappingPairsOffset);
    const bool nonResident = isAttrNonResident(attribute);
    std::int64_t d;
    switch (type) {
    case 0x10: case 0x20: case 0x40: case 0x60: case 0x70: case 0x90: case 0xA0: case 0xB0: case 0xC0: case 0xD0:
    case 0xE0:
        // Name characters take two bytes: a name of 4 characters at offset 64 puts the data at 72.
        // Without a name offset, the mapping pairs offset stands in.
        d = o != 0 ? o + 2 * l : mo + 2 * l;
        break;
    case 0x30:
        d = o != 0 ? o + 2 * l : vo + 2 * l;
        break;
    case 0x50:
        d = o != 0 ? o + 2 * l : (nonResident ? mo : vo) + 2 * l;
        break;
    default:
        d = nonResident ? mo : vo + 2 * l;
        break;
    }
    if (vol != nullptr && (d < 0 || d > vol->mftrecordsize)) {
        recordDiagAttribute(driver, attribute);
        raiseInternalError(25026, "ATTRIB RUN DATA OUT OF BOUNDS");
    }
    return attribute + d;
}

} // namespace Tovra::Ntfs
