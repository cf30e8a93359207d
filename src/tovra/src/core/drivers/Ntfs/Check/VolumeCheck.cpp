#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageFormat.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/drivers/Ntfs/Check/SkipListNtfsVolume.h"
#include "tovra/src/core/drivers/Ntfs/ClusterMap/ClusterMap.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Index/NtfsIndex.h"
#include "tovra/src/core/drivers/Ntfs/Layout/FileRecords.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/RunWalker.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunLists.h"
#include "tovra/src/core/drivers/Ntfs/Runs/RunRoomNeed.h"
#include "tovra/src/core/run/Progress/ProgressCallback.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "TovraImageFile/ImageFileNTFSPartition/VolumeInfo/NtfsVolumeInfo.h"

#include <algorithm>
#include <exception>
#include <string>

namespace Tovra::Ntfs {

namespace {

constexpr std::int64_t kHandledClusterSizes[] = {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536};

void resetMap(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    cleanupClusterMap(driver, &vol->map);
    const std::int64_t factor = vol->bootSector[0x0D];
    if (!driver.values.forceDiskClusterMapping && factor != 0)
        initClusterMap(driver, nullptr, &vol->map, vol->volsize / factor, true);
}

// The check's percentage as the cloner's current "file", with a bar of
// one dot for every 3 percent.
void showPercent(NtfsDriverContext& driver, std::uint64_t percent)
{
    ProgressCallback* display = driver.progressDisplay;
    if (display == nullptr)
        return;
    static constexpr std::string_view kDots = ".................................";
    const std::string format = getMessageText(percent >= 100 ? MSG_100_PERCENT_COMPLETE : MSG_PERCENT_COMPLETE);
    const std::string bar(kDots.substr(kDots.size() - std::min<std::size_t>(kDots.size(), percent / 3)));
    char text[kFormatBufferSize];
    if (percent >= 100) {
        const MessageArgument args[] = {bar};
        formatMessageText(text, sizeof text, format.c_str(), args);
    } else {
        const MessageArgument args[] = {percent, bar};
        formatMessageText(text, sizeof text, format.c_str(), args);
    }
    const std::string shown(text);
    FileCloneScope scope(driver.getSourcePoint(), 0, std::u16string(shown.begin(), shown.end()), display);
}

// The checks of one non-resident attribute of record i: 0 a fatal finding
// (shown), 1 a warning, 2 nothing found.
int checkNonResident(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t i, std::uint8_t* record,
                     std::uint8_t* attr)
{
    const bool compressed = ATTR_COMPRESSED(attr);
    if (compressed) {
        switch (i) {
        case FILE_MFT:
            driver.NTFSError(static_cast<int>(ERROR_CANNOT_COMPRESS_MFT_FILE));
            return 0;
        case FILE_MFTMIRR:
            driver.NTFSError(static_cast<int>(ERROR_CANNOT_COMPRESS_MIRROR_FILE));
            return 0;
        case FILE_BITMAP:
            driver.NTFSError(static_cast<int>(ERROR_CANNOT_COMPRESS_BITMAP_FILE));
            return 0;
        case FILE_VOLUME:
            if (!driver.values.inhibitCHKDSK)
                driver.NTFSError(static_cast<int>(ERROR_CANNOT_SET_CHKDSK_ON_COMPRESSED_VOLUME));
            break;
        default:
            break;
        }
    }
    const std::int64_t base = isExtensionRecord(record) ? baseRecordNumber(record) : i;
    if (Core::loadLittleEndian32(attr + Attr::type) == AT_DATA && lei64(attr + Attr::lowestVcn) == 0 &&
        (Tovra::isExcludedMftRecord(static_cast<std::uint64_t>(i)) ||
         Tovra::isExcludedMftRecord(static_cast<std::uint64_t>(base))))
        vol->totalNonCopiedBytes += compressed ? lei64(attr + Attr::compressedSize) : lei64(attr + Attr::allocatedSize);

    const std::int64_t lastVcn = lei64(attr + Attr::lastVcn);
    const std::int64_t firstVcn = lei64(attr + Attr::lowestVcn);
    std::int64_t counted = 0;
    RunWalker walker(driver, attr);
    DecodedRun run;
    while (firstVcn + counted <= lastVcn && walker.next(run)) {
        counted += run.length;
        const bool noClusters = run.sparse || (run.offset == 0 && compressed);
        if (i == FILE_BADCLUS || noClusters || run.lcn == -1)
            continue;
        if (run.lcn < 0 || (run.lcn + run.length) * vol->clusterfactor > vol->sectorCount) {
            driver.NTFSError(static_cast<int>(ERROR_VOLUME_ADDRESSES_CLUSTERS_BEYOND_PARTITION_BOUNDARY));
            return 0;
        }
    }
    if (counted != lastVcn - firstVcn + 1)
        return 0;
    return 2;
}

} // namespace

int checkVol(NtfsDriverContext& driver, NtfsVolumeInfo* vol, ImagePartitionRecord*, RunRoomNeed* room)
{
    Core::TraceScope scope("checkVol");
    if (!NTFS_ASSERT(vol))
        return 0;
    bool handled = false;
    for (const std::int64_t size : kHandledClusterSizes)
        handled = handled || vol->clustersize == size;
    if (!handled) {
        driver.NTFSError(static_cast<int>(ERROR_UNHANDLED_NTFS_CLUSTER_SIZE), std::to_string(vol->clustersize).c_str());
        return 0;
    }
    const std::int64_t records = getMFTSize(driver, vol);
    if (records < 16)
        driver.NTFSError(static_cast<int>(ERROR_LESS_THAN_16_ENTRIES_IN_MFT), std::to_string(records).c_str());
    NTFSFindFiles(driver, vol);
    const int result = checkBitmap(driver, vol, room);
    return result == 0 ? 1 : result;
}

namespace {

// The checks of record i, read and in use: 0 a fatal finding (shown), else
// result as it was or 1 for a warning.
int checkRecord(NtfsDriverContext& driver, NtfsVolumeInfo* vol, std::int64_t i, std::uint8_t* record, int result)
{
    const std::uint32_t size = vol->mftrecordsize;
    if (!isExtensionRecord(record))
        ++vol->totalRootMftRecs;
    std::uint32_t previousType = 0;
    try {
        for (std::uint8_t* attr = firstAttribute(record, size); attr != nullptr && result != 0;
             attr = nextAttribute(record, size, attr)) {
            const std::uint32_t type = Core::loadLittleEndian32(attr + Attr::type);
            if (type < previousType) {
                driver.NTFSError(static_cast<int>(ERROR_ATTRIBUTE_SEQUENCE_OUT_OF_ORDER));
                result = std::max(result, 1);
            }
            previousType = type;
            if (isAttrNonResident(attr) && checkNonResident(driver, vol, i, record, attr) == 0)
                result = 0;
        }
    } catch (const GError& error) {
        // An attribute whose length is 0 or runs past the record: the
        // volume is damaged, and the walk ends here.
        if (error.getId() != static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED))
            throw;
        driver.NTFSError(static_cast<int>(ERROR_NTFS_ATTRIBUTE_LENGTH_DAMAGED), std::to_string(i).c_str());
        result = 0;
    }
    return result;
}

} // namespace

int checkBitmap(NtfsDriverContext& driver, NtfsVolumeInfo* vol, RunRoomNeed* room)
{
    Core::TraceScope scope("checkBitmap");
    if (!NTFS_ASSERT(vol))
        return 0;
    int result = 2;
    showStatusMessageById(static_cast<int>(MSG_CHECKING_NTFS_VOLUME));
    setupExclusionList(driver, vol);
    if (ProgressCallback* display = driver.progressDisplay) {
        const std::string start = getMessageText(MSG_O_PERCENT_COMPLETE);
        display->preFileClone(driver.getSourcePoint(), std::u16string(start.begin(), start.end()), 0);
    }
    resetMap(driver, vol);
    const std::int64_t records = getMFTSize(driver, vol);
    std::uint64_t shownPercent = 0;
    std::uint8_t* record = vol->workmft.get();
    // The room is taken from every record the check reads, and from those
    // after a fatal finding, which end the check; what its walk raises is
    // raised once the check has ended, as a walk of its own after it would.
    std::exception_ptr roomFailed;
    for (std::int64_t i = 0; i < records && (result != 0 || room != nullptr); ++i) {
        const bool checking = result != 0;
        const auto percent = static_cast<std::uint64_t>(i * 1000 / (records * 10));
        if (checking && percent > shownPercent) {
            shownPercent = percent;
            showPercent(driver, percent);
        }
        if (!NTFSReadMFT(driver, vol, i, record)) {
            if (checking && (Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse)) {
                driver.NTFSError(static_cast<int>(ERROR_CANNOT_READ_USED_MFT_RECORD));
                result = 0;
            }
            continue;
        }
        if (!hasSignature(record, "FILE"))
            continue;
        if (checking && i > 0 && i < 10 && Core::loadLittleEndian16(record + FileRecord::sequenceNumber) != i) {
            driver.NTFSError(static_cast<int>(ERROR_BAD_SYSTEM_FILE_SEQUENCE_NB_IN_MFT), std::to_string(i).c_str());
            result = std::max(result, 1);
        }
        if (!(Core::loadLittleEndian16(record + FileRecord::flags) & FileRecord::inUse))
            continue;
        if (checking)
            result = checkRecord(driver, vol, i, record, result);
        if (room != nullptr) {
            try {
                room->take(driver, vol, i, record);
            } catch (...) {
                roomFailed = std::current_exception();
                room = nullptr;
            }
        }
    }
    showPercent(driver, 100);
    resetMap(driver, vol);
    if (roomFailed)
        std::rethrow_exception(roomFailed);
    return result;
}

std::uint8_t* retAttrHeader(std::uint8_t* record, std::uint32_t recordSize, std::uint32_t type)
{
    for (std::uint8_t* attr = firstAttribute(record, recordSize); attr != nullptr;
         attr = nextAttribute(record, recordSize, attr)) {
        if (Core::loadLittleEndian32(attr + Attr::type) == type)
            return attr;
    }
    return nullptr;
}

std::int64_t getMFTSize(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("getMFTSize");
    if (!NTFS_ASSERT(vol))
        return 0;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_MFT, record))
        raiseInternalError(21003, "error reading FILE_MFT mft entry");
    const std::uint8_t* data = retAttrHeader(record, vol->mftrecordsize, AT_DATA);
    if (data == nullptr)
        raiseInternalError(21004, "Could not find AT_DATA attribute in MFT Record 0");
    return attrValueSize(data) / vol->mftrecordsize;
}

int NTFSFindFiles(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("NTFSFindFiles");
    if (!NTFS_ASSERT(vol))
        return 0;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_ROOT, record)) {
        driver.NTFSError(static_cast<int>(ERROR_READING_ROOT_DIRECTORY));
        return 0;
    }
    vol->pagefileSys = -1;
    std::int64_t bootIni = -1;
    if (!NTFSGetDirByName(driver, vol, record, "BOOT.INI", 8, bootIni))
        bootIni = -1;
    vol->bootIni = bootIni;
    return 2;
}

} // namespace Tovra::Ntfs
