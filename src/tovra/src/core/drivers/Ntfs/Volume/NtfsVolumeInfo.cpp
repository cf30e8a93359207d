/*
 * Builds the in-memory record of an NTFS volume, either from a partition that holds one or from a
 * source volume's record for a partition about to be written. The existing path reads the boot
 * sector, derives the sizes, allocates the record buffers and cluster map, then loads the first
 * MFT record before it looks at volume information, log, cluster bitmap and files. The new path
 * copies the source's record and adapts geometry and size to the target. The steps share
 * vol->workmft, which each reader overwrites, so a pointer into it lasts until the next load. The
 * end of the code keeps a process-wide list of records that belong to files with volatile names.
 */
#include "tovra/src/core/drivers/Ntfs/Volume/NtfsVolumeInfo.h"

#include "Core/ByteOrder.h"
#include "Core/ExtLib/Bitmap/MemoryBitmap.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/Ntfs/Check/LogFileCheck.h"
#include "tovra/src/core/drivers/Ntfs/Check/VolumeCheck.h"
#include "tovra/src/core/drivers/Ntfs/Context/NtfsDriverContext.h"
#include "tovra/src/core/drivers/Ntfs/Disk/NtfsSectorIo.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsLayout.h"
#include "tovra/src/core/drivers/Ntfs/Layout/NtfsNames.h"
#include "tovra/src/core/drivers/Ntfs/Records/AttributeData.h"
#include "tovra/src/core/drivers/Ntfs/Records/MftRecords.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <vector>

namespace Tovra::Ntfs {

namespace {

// Entries must be in upper case: isVolatileFileName folds the name it is given, but not the entry.
constexpr const char* kVolatileFileNames[] = {"SYSTEM", "BCD", "BOOTSECT.DAT", "TRACKING.LOG", "$TOPS"};
// Bytes of $Bitmap counted per read, a multiple of four because the buffer is made of 32-bit
// words. One piece covers 262,144 clusters.
constexpr std::int64_t kBitmapPiece = 32768;

// One list serves the whole process, whatever the volume, so record numbers stay in it until
// clearVolatileRecords empties it.
std::vector<std::int64_t>& volatileRecords()
{
    static std::vector<std::int64_t> records;
    return records;
}

// The largest clusters Windows makes.
constexpr std::uint64_t kLargestWindowsCluster = 2u << 20;

// Clearing the lowest set bit leaves 0 for a power of two: 4096 & 4095 is 0, while 12 & 11 is 8.
// Zero and negative values are refused first.
bool isPowerOfTwo(std::int64_t value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// The size a signed boot-sector byte gives: c clusters, or 2 to the -c.
std::int64_t sizeFromCount(std::int8_t count, std::int64_t clusterSize)
{
    // A byte of 0xF6 is -10 and gives 1024 bytes, whatever the cluster size. Counts below -30 give
    // 0 and a count of 0 gives 1; the range checks in InitExistingNTFSVolume refuse both.
    if (count > 0)
        return count * clusterSize;
    if (count < -30)
        return 0;
    return std::int64_t(1) << -count;
}

void logWarning(std::uint32_t id)
{
    const std::string text = getMessageText(id);
    DebugPrintf("%s\n", text.c_str());
    appendToWarningsFile(text + "\n");
}

// What the volume owns is released while its fields still describe it; the fields are cleared
// afterwards.
void resetVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    cleanupNTFSVolume(driver, vol);
    clearNtfsVolumeInfo(*vol);
}

} // namespace

// Turns a size into the shift that replaces multiplying by it: 4096 gives 12. Zero is raised as an
// error, since counting its trailing zeros would give 64, which is no valid shift for a 64-bit
// value.
std::int16_t calcShift(std::uint64_t value)
{
    if (value == 0)
        raiseInternalError(static_cast<int>(ERROR_NTFS_ASSERTION_FAILED), kNtfsAssertionFailed, "value", __FILE__,
                           __LINE__);
    NTFS_ASSERT((value & (value - 1)) == 0);
    return static_cast<std::int16_t>(std::countr_zero(value));
}

// All four sizes must be set and be powers of two by now, as calcShift raises for a zero. Call it
// again whenever one of them changes.
void setupShiftValues(NtfsVolumeInfo* vol)
{
    vol->clustersizeShift = calcShift(static_cast<std::uint64_t>(vol->clustersize));
    vol->blocksizeShift = calcShift(static_cast<std::uint64_t>(vol->blocksize));
    vol->mftrecordsizeShift = calcShift(vol->mftrecordsize);
    vol->indexrecordsizeShift = calcShift(static_cast<std::uint64_t>(vol->indexrecordsize));
}

// Allocates the two zeroed record buffers and the cluster map. Both buffers must be empty on
// entry, and volsize, mftrecordsize and the boot sector's cluster factor must be final. A failed
// allocation or map cleans up the whole volume, so the partition handle is gone as well.
bool setupDynamicStructures(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool existing)
{
    Core::TraceScope scope("setupDynamicStructures");
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(!vol->mastermft) || !NTFS_ASSERT(!vol->workmft))
        return false;
    const std::int64_t factor = vol->bootSector[BootSector::clusterfactor];
    try {
        vol->mastermft.reset(new std::uint8_t[vol->mftrecordsize]());
        vol->workmft.reset(new std::uint8_t[vol->mftrecordsize]());
        // The zero test has to stand before the map call, whose argument divides by factor. The
        // quotient is the number of whole clusters: 1,000,003 sectors at 8 per cluster give
        // 125,000.
        if (factor == 0 || vol->mftrecordsize == 0
            || !initClusterMap(driver, vol, &vol->map, vol->volsize / factor, existing)) {
            cleanupNTFSVolume(driver, vol);
            return false;
        }
    } catch (const std::bad_alloc&) {
        cleanupNTFSVolume(driver, vol);
        return false;
    }
    return true;
}

// Releases buffers, map, partition handle and windows but leaves the sizes and the initialised
// mark as they are. It also turns the MFT window off, so whoever reuses the record has to turn it
// on again. A null volume is accepted.
void cleanupNTFSVolume(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    if (vol == nullptr)
        return;
    vol->mastermft.reset();
    vol->workmft.reset();
    cleanupClusterMap(driver, &vol->map);
    vol->partitionHandle.reset();
    vol->asyncWriteBuffer.clear();
    vol->asyncWriteBuffer.shrink_to_fit();
    vol->runWindow.clear();
    vol->runWindow.shrink_to_fit();
    vol->runWindowBytes = 0;
    vol->mftWindow.clear();
    vol->mftWindow.shrink_to_fit();
    vol->mftWindowRecords = 0;
    vol->mftWindowMissEnd = 0;
    vol->mftWindowOn = false;
}

// Returns the cluster size when it lies above 64 KB and up to 2 MB, otherwise 0. With 512-byte
// sectors, 0xF8 means a shift of 8 and returns 131,072; 0xF9 gives exactly 65,536 and returns 0,
// as does 0xF3 with its 4 MB.
std::uint64_t unhandledClusterSize(const std::uint8_t* bootSector)
{
    // Clusters of more than 128 sectors count as a negative power of two.
    const std::int64_t blockSize = Core::loadLittleEndian16(bootSector + BootSector::blocksize);
    const std::uint8_t factor = bootSector[BootSector::clusterfactor];
    if (factor <= 0x80 || !isPowerOfTwo(blockSize) || blockSize < 512 || blockSize > 4096 || 256 - factor > 21)
        return 0;
    const std::uint64_t size = static_cast<std::uint64_t>(blockSize) << (256 - factor);
    return size > 65536 && size <= kLargestWindowsCluster ? size : 0;
}

// False means that no usable NTFS volume was loaded: no device, no signature, sizes out of range,
// or an unreadable first MFT record. True may still come with the state VOL_BAD while copying, so
// callers must look at the state too. A volume already marked initialised is not read again.
bool InitExistingNTFSVolume(NtfsDriverContext& driver, ImageDriveRecord* drive, ImagePartitionRecord* entry,
                            NtfsVolumeInfo* vol, bool stateCheck)
{
    Core::TraceScope scope("InitExistingNTFSVolume");
    if (!NTFS_ASSERT(drive) || !NTFS_ASSERT(entry) || !NTFS_ASSERT(vol))
        return false;
    if (vol->initialised)
        return true;
    const bool copying = driver.copying();
    resetVolume(driver, vol);
    vol->initialised = 1;
    vol->flags = 0;
    vol->totalNonCopiedBytes = 0;
    vol->tovraDrv = drive;
    vol->firstSector = entry->firstSector;
    vol->sectorCount = entry->sectorCount;
    vol->order = static_cast<std::int16_t>(entry->order);
    vol->drive = drive->drive;
    vol->partitionHandle = entry->partitionLink;
    // Must follow resetVolume, whose cleanup switches the window off.
    vol->mftWindowOn = true;

    if (!vol->partitionHandle)
        return false;
    std::shared_ptr<Disk::BlockDevice> device = vol->partitionHandle->getBlockDevice();
    if (!device || device->getBytesPerBlock() == 0 || device->getBlockCount() == 0)
        return false;
    const std::uint64_t bytesPerBlock = device->getBytesPerBlock();
    std::vector<std::uint8_t> sector(std::max<std::uint64_t>(4096, bytesPerBlock), 0);
    // Reads 4096 bytes where the device has them: 8 blocks of 512 or 1 of 4096. Larger blocks
    // still need one whole block, hence the buffer's size; on a tiny device the count is capped
    // and the rest of the buffer stays zero.
    const std::uint64_t blocks = std::min<std::uint64_t>(std::max<std::uint64_t>(4096 / bytesPerBlock, 1),
                                                         device->getBlockCount());
    if (!device->read(0, blocks, sector.data()))
        return false;
    for (int i = 0; i < 4; ++i) {
        if (std::toupper(sector[BootSector::name + i]) != "NTFS"[i])
            return false;
    }
    std::memcpy(vol->bootSector.data(), sector.data(), vol->bootSector.size());

    vol->blocksize = Core::loadLittleEndian16(vol->bootSector.data() + BootSector::blocksize);
    vol->clusterfactor = vol->bootSector[BootSector::clusterfactor];
    // Has to come before the multiplication below, which would take a factor byte of 0xF8 as 248
    // sectors instead of a power of two.
    if (unhandledClusterSize(vol->bootSector.data()) != 0)
        return false;
    vol->clustersize = vol->blocksize * vol->clusterfactor;
    if (!isPowerOfTwo(vol->clustersize) || vol->clustersize > 65536 || !isPowerOfTwo(vol->blocksize)
        || vol->blocksize < 512 || vol->blocksize > 4096) {
        if (copying) {
            driver.NTFSError(static_cast<int>(ERROR_BAD_NTFS_CLUSTER_SIZE_DETECTED));
            vol->setState(VOL_BAD);
        }
        // The signature was found, so the answer is true, but nothing beyond the boot sector has
        // been loaded: the record buffers and the map are still unset.
        return true;
    }
    vol->volsize = lei64(vol->bootSector.data() + BootSector::volsize);
    // Both values count sectors. The volume must fit in its partition and hold at least one
    // cluster.
    if (vol->volsize > vol->sectorCount || vol->volsize < vol->clusterfactor)
        return false;

    const std::int64_t recordSize =
        sizeFromCount(static_cast<std::int8_t>(vol->bootSector[BootSector::clustersPerMFTRecord]), vol->clustersize);
    if (!isPowerOfTwo(recordSize) || recordSize < 512 || recordSize > 32768)
        return false;
    // The cast loses nothing, as the size was just limited to 32,768.
    vol->mftrecordsize = static_cast<std::uint16_t>(recordSize);
    const auto indexCount = static_cast<std::int8_t>(vol->bootSector[BootSector::clustersPerIndexBuffer]);
    vol->indexrecordsize = sizeFromCount(indexCount, vol->clustersize);
    if (!isPowerOfTwo(vol->indexrecordsize) || vol->indexrecordsize < 512 || vol->indexrecordsize > 65536 * 4)
        return false;
    // Index records smaller than a cluster are counted in 512-byte units, otherwise in clusters. A
    // 4096-byte record counts 8 with 65,536-byte clusters and 1 with 4096-byte clusters.
    if (indexCount > 0)
        vol->indexclustperrecord = indexCount;
    else if (vol->indexrecordsize < vol->clustersize)
        vol->indexclustperrecord = vol->indexrecordsize / 512;
    else
        vol->indexclustperrecord = vol->indexrecordsize / vol->clustersize;

    if (!setupDynamicStructures(driver, vol, true))
        return false;
    setupShiftValues(vol);
    std::uint8_t* master = vol->mastermft.get();
    // The first MFT record is read straight from its cluster, because it is the one that tells
    // where the rest of the MFT lies. On failure the buffer is zeroed so that no half-checked
    // record stays behind.
    if (!NTFSReadClusters(driver, vol, vol->mftCluster(), 0, vol->mftrecordsize, master) || !MFTFixup(vol, master)) {
        std::memset(master, 0, vol->mftrecordsize);
        return false;
    }
    // The record states its own allocated size, which has to agree with the size derived from the
    // boot sector.
    if (Core::loadLittleEndian32(master + FileRecord::bytesAllocated) != vol->mftrecordsize) {
        std::memset(master, 0, vol->mftrecordsize);
        return false;
    }

    // From here on a failure no longer ends the loading: while copying it marks the volume bad,
    // and the remaining steps still run.
    if (!readVolumeInfo(driver, vol, stateCheck) && copying)
        vol->setState(VOL_BAD);
    if (!readLogInfo(driver, vol, stateCheck) && copying)
        vol->setState(VOL_BAD);
    // The count is also 0 when $Bitmap can't be read, which is why 0 marks the volume bad below.
    vol->sectorsInUse = NTFSGetClusterCount(driver, vol, true) * vol->clusterfactor;
    if (vol->sectorsInUse == 0 && copying)
        vol->setState(VOL_BAD);
    if (NTFSFindFiles(driver, vol) == 0) {
        if (copying)
            vol->setState(VOL_BAD);
        return true;
    }
    readBitmapInfo(driver, vol);
    entry->sectorsUsed = vol->sectorsInUse;
    entry->gflags |= CF_NTFS;
    vol->initialised = 1;
    return true;
}

namespace {

// A new volume counts in its disk's sectors: its clusters and records stay,
// the boot sector's bytes per sector and sectors per cluster follow the
// disk, where its clusters and records are whole sectors of the disk.
void takeDiskSectorSize(NtfsVolumeInfo* vol)
{
    const std::shared_ptr<Disk::BlockDevice> device =
        vol->partitionHandle ? vol->partitionHandle->getBlockDevice() : nullptr;
    if (!device)
        return;
    const auto bytes = static_cast<std::int64_t>(device->getBytesPerBlock());
    // With 4096-byte clusters and records, moving from 512-byte to 4096-byte sectors changes the
    // factor from 8 to 1. With 1024-byte records the volume keeps its 512-byte sectors, since a
    // record would be less than one disk sector.
    if (bytes < 512 || bytes == vol->blocksize || vol->clustersize % bytes != 0 ||
        static_cast<std::int64_t>(vol->mftrecordsize) < bytes || vol->indexrecordsize < bytes)
        return;
    vol->blocksize = bytes;
    vol->clusterfactor = vol->clustersize / bytes;
    // The boot sector's bytes must change together with the fields, because setupDynamicStructures
    // takes its factor from them.
    Core::storeLittleEndian16(vol->bootSector.data() + BootSector::blocksize, static_cast<std::uint16_t>(bytes));
    vol->bootSector[BootSector::clusterfactor] = static_cast<std::uint8_t>(vol->clusterfactor);
}

} // namespace

// Starts from a copy of source, so what is not overwritten here, such as the version and the
// cluster and record sizes, carries over. Without an entry the size stays the source's; an entry
// needs a drive as well, for the track geometry. A volume already initialised is left alone.
bool InitNewNTFSVolume(NtfsDriverContext& driver, ImageDriveRecord* drive, ImagePartitionRecord* entry,
                       NtfsVolumeInfo* vol, const NtfsVolumeInfo* source)
{
    Core::TraceScope scope("InitNewNTFSVolume");
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(source) || !NTFS_ASSERT(source->version))
        return false;
    if (vol->initialised)
        return true;
    cleanupNTFSVolume(driver, vol);
    *vol = *source;
    vol->initialised = 1;
    vol->flags = 0;
    vol->totalNonCopiedBytes = 0;
    if (drive != nullptr) {
        vol->tovraDrv = drive;
        vol->drive = drive->drive;
        Core::storeLittleEndian16(vol->bootSector.data() + BootSector::secPerTrack, drive->sectorsPerTrack);
        Core::storeLittleEndian16(vol->bootSector.data() + BootSector::numHeads, drive->heads);
    }
    if (entry != nullptr) {
        if (drive == nullptr)
            return false;
        vol->partitionHandle = entry->partitionLink;
        vol->firstSector = entry->firstSector;
        vol->sectorCount = entry->sectorCount;
        vol->order = static_cast<std::int16_t>(entry->order);
        // Has to precede the size calculation, which converts the source's size with the new
        // sector size.
        takeDiskSectorSize(vol);
        // Version 0x400 leaves the partition's last sector out of the volume, for the backup boot
        // sector.
        vol->volsize = entry->sectorCount - (vol->version == 0x400 ? 1 : 0);
        if (driver.values.sameSize) {
            // Sizes are compared in target sectors: 1,000,000 source sectors of 512 bytes become
            // 125,000 of 4096. One sector of the partition has to remain beyond them, or an error
            // is raised.
            const std::int64_t sourceSize = source->volsize * source->blocksize / vol->blocksize;
            if (sourceSize > entry->sectorCount - 1)
                raiseInternalError(25071, "Source filesystem size is larger than target partition");
            vol->volsize = sourceSize;
        }
        Core::storeLittleEndian32(vol->bootSector.data() + BootSector::hiddenSectors,
                                  entry->extended ? drive->sectorsPerTrack
                                                  : static_cast<std::uint32_t>(entry->firstSector));
    }
    vol->pagefileSys = -1;
    // Depends on the final volsize. For 1000 sectors the backup goes to sector 1000, just past the
    // volume, under version 0x400, and to sector 500 otherwise.
    vol->bootSectorCopyOffset = vol->version == 0x400 ? vol->volsize : vol->volsize / 2;
    Core::storeLittleEndian64(vol->bootSector.data() + BootSector::volsize, static_cast<std::uint64_t>(vol->volsize));
    // The copied MFT, mirror and bitmap positions name clusters in the source's layout, so they
    // are cleared.
    Core::storeLittleEndian64(vol->bootSector.data() + BootSector::mftcluster, 0);
    Core::storeLittleEndian64(vol->bootSector.data() + BootSector::mftmirrorcluster, 0);
    // setupDynamicStructures refuses to run while either buffer is set, and allocates both afresh.
    vol->mastermft.reset();
    vol->workmft.reset();
    vol->bitmapCluster = 0;
    if (!setupDynamicStructures(driver, vol, false))
        return false;
    setupShiftValues(vol);
    if (entry != nullptr)
        entry->gflags |= CF_NTFS;
    vol->initialised = 1;
    return true;
}

// Writes the boot sector held in memory to sector 0 and then to its backup place. The offset of
// the backup must be set, and a failed write raises an error.
void NTFSWriteBootSectors(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("NTFSWriteBootSectors");
    if (!NTFS_ASSERT(vol) || !NTFS_ASSERT(vol->tovraDrv) || !NTFS_ASSERT(vol->bootSectorCopyOffset))
        return;
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(vol->blocksize), 0);
    // The boot sector proper is 512 bytes; on larger sectors the remainder is written as zeros.
    std::memcpy(sector.data(), vol->bootSector.data(), std::min<std::size_t>(sector.size(), 512));
    if (!WritePhysSectors(driver, vol, 0, 1, sector.data()))
        raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_WRITE_FAILED),
                             "Writing the NTFS boot sector failed");
    // Version 0x400 skips the look at $Boot. For older versions that file's record must already be
    // readable through vol, since isNt351Volume raises an error otherwise.
    if (vol->version >= 0x400 || isNt351Volume(driver, vol)) {
        if (!WritePhysSectors(driver, vol, vol->bootSectorCopyOffset, 1, sector.data()))
            raiseSystemErrorText(static_cast<int>(ERROR_NTFS_PARTITION_WRITE_FAILED),
                                 "Writing the NTFS backup boot sector failed");
    }
}

// Takes label, version and dirty flag from the $Volume record. Version and backup offset are set
// before the dirty check, so they hold even when a dirty volume makes this return false.
bool readVolumeInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool stateCheck)
{
    Core::TraceScope scope("readVolumeInfo");
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_VOLUME, record)) {
        driver.NTFSError(static_cast<int>(ERROR_READING_FILE_VOLUME_MFT_RECORD));
        return false;
    }
    vol->volumeLabel.fill(0);
    std::uint8_t name[512];
    std::int64_t got = 0;
    // A missing name is no error and leaves the label empty. The name has two-byte characters, so
    // 22 bytes are 11 characters, of which the first ten are kept.
    if (NTFSReadAttribute(driver, vol, record, AT_VOLUME_NAME, nullptr, 0, sizeof name, name, &got) && got > 0) {
        const char* label = getAsc(name, static_cast<std::size_t>(got / 2));
        std::strncpy(vol->volumeLabel.data(), label, 10);
    }
    const std::uint8_t* info = findAttribute(record, vol->mftrecordsize, AT_VOLUME_INFORMATION, false);
    const std::uint32_t valueOffset = info != nullptr ? Core::loadLittleEndian16(info + Attr::valueOffset) : 0;
    // Twelve bytes are needed because the flags read below take up bytes 10 and 11 of the value.
    // The value must also end inside its attribute.
    if (info == nullptr || Core::loadLittleEndian32(info + Attr::valueLength) < 12 ||
        valueOffset + std::uint64_t(12) > attrLength(info)) {
        driver.NTFSError(static_cast<int>(ERROR_FINDING_RESIDENT_VOLUME_INFO));
        return false;
    }
    const std::uint8_t* value = info + valueOffset;
    // Byte 8 is the major version. Both tests must hold for 0x351; a higher major version settles
    // the matter without loading $Boot. That check uses a buffer of its own, so value stays valid.
    if (value[8] <= 1 && isNt351Volume(driver, vol)) {
        vol->version = 0x351;
        vol->bootSectorCopyOffset = vol->volsize / 2;
    } else {
        vol->version = 0x400;
        vol->bootSectorCopyOffset = vol->volsize;
    }
    // The dirty check runs in batch and -SURE runs too: a dirty volume is
    // copied only when the user said so with -NTIC (or chose to go on).
    if (!stateCheck || vol->state() == VOL_IGNORE)
        return true;
    if ((Core::loadLittleEndian16(value + 0x0A) & 0x1) == 0)
        return true;
    if (driver.values.ignoreCHKDSKBit) {
        logWarning(WARNING_NTFS_DIRTY_VOLUME_COPIED);
        return true;
    }
    // The message appears once, as the flag is cleared after it, but the volume is refused each
    // time.
    if (driver.values.chkdskWarning) {
        driver.NTFSError(static_cast<int>(ERROR_CHKDISK_BIT_SET_VOLUME_UNSTABLE));
        driver.values.chkdskWarning = 0;
    }
    return false;
}

// Decides whether the state of $LogFile allows the volume to be used. Without a state check, or
// with the state VOL_IGNORE, the log isn't read at all.
bool readLogInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool stateCheck)
{
    Core::TraceScope scope("readLogInfo");
    if (!stateCheck || vol->state() == VOL_IGNORE)
        return true;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_LOGFILE, record)) {
        driver.NTFSError(static_cast<int>(ERROR_READING_FILE_LOG_MFT_RECORD));
        return false;
    }
    // A resident log gives its value length, a non-resident one its allocated size. Named streams
    // are passed over, and -1 remains when no unnamed data attribute is found.
    std::int64_t size = -1;
    if (const std::uint8_t* data = findAttribute(record, vol->mftrecordsize, AT_DATA, false);
        data != nullptr && data[Attr::nameLength] == 0)
        size = Core::loadLittleEndian32(data + Attr::valueLength);
    else if (const std::uint8_t* nonResident = findAttribute(record, vol->mftrecordsize, AT_DATA, true);
             nonResident != nullptr && nonResident[Attr::nameLength] == 0)
        size = lei64(nonResident + Attr::allocatedSize);
    if (size < 0) {
        driver.NTFSError(static_cast<int>(ERROR_FINDING_RESIDENT_NTFS_LOGFILE));
        return false;
    }
    if (!checkNtfsLogFileInUse(driver, vol, record, size))
        return true;
    if (driver.values.ignoreBadLog) {
        logWarning(WARNING_NTFS_LOG_IN_USE_COPIED);
        return true;
    }
    // Going on with a flawed volume silences the message but not the result: the caller still sees
    // false.
    if (!driver.continueWithFlawedVolume)
        driver.NTFSError(static_cast<int>(ERROR_NTFS_LOGFILE_FLUSHED_RESTART));
    return false;
}

// Rounds up to whole bytes, then to a multiple of eight bytes, then to clusters. For 100 clusters
// that is 13 bytes, then 16, which take one cluster of 4096 bytes. An unset cluster size gives 0
// clusters instead of a division by zero.
void retBitMapSizeClusters(const NtfsVolumeInfo* vol, std::int64_t& clusters, std::int64_t& usedBytes)
{
    const std::int64_t count = vol->map.ceiling;
    usedBytes = ((count + 7) / 8 + 7) / 8 * 8;
    clusters = vol->clustersize > 0 ? (usedBytes + vol->clustersize - 1) / vol->clustersize : 0;
}

// Records the bitmap's size as stored on disk, next to the size estimated from the cluster map.
// The data must be unnamed and non-resident.
bool readBitmapInfo(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    Core::TraceScope scope("readBitmapInfo");
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_BITMAP, record))
        return false;
    const std::uint8_t* data = nullptr;
    for (std::uint8_t* attr = firstAttribute(record, vol->mftrecordsize); attr != nullptr;
         attr = nextAttribute(record, vol->mftrecordsize, attr)) {
        if (Core::loadLittleEndian32(attr + Attr::type) == AT_DATA && isAttrNonResident(attr) &&
            attr[Attr::nameLength] == 0) {
            data = attr;
            break;
        }
    }
    if (data == nullptr) {
        driver.NTFSError(static_cast<int>(ERROR_CANNOT_LOCATE_NTFS_VOLUME_BITMAP));
        return false;
    }
    // Cluster numbers in the attribute start at 0, so the last one plus one is the count.
    vol->bitmapClusters = lei64(data + Attr::lastVcn) + 1;
    vol->bitmapUsedBytes = lei64(data + Attr::dataSize);
    retBitMapSizeClusters(vol, vol->estimatedClusters, vol->estimatedUsedBytes);
    return true;
}

// Judges by the space allocated to $Boot: 8192 bytes or less is false, 16,384 is true. It loads
// the record into its own buffer because readVolumeInfo still holds pointers into workmft. Failing
// to find the data raises an error, so false is a real answer.
bool isNt351Volume(NtfsDriverContext& driver, NtfsVolumeInfo* vol)
{
    RecordBuffer record(new std::uint8_t[vol->mftrecordsize]());
    if (!NTFSReadMFT(driver, vol, FILE_BOOT, record.get()))
        raiseInternalError(25070, "Is Nt 3.51 volume - loading $Boot file");
    const std::uint8_t* data = findAttribute(record.get(), vol->mftrecordsize, AT_DATA, true);
    if (data == nullptr)
        raiseInternalError(25070, "Is Nt 3.51 volume - couldn't find non resident $DATA attribute in $BOOT file");
    return lei64(data + Attr::allocatedSize) > 8192;
}

// Converts the cache's block count to bytes with the volume's sector size: 128 blocks of 512 bytes
// give 65,536. Returns 0 without a cache controller or a volume.
std::int64_t getCacheBlockBytes(const NtfsVolumeInfo* vol)
{
    auto* caches = dynamic_cast<Disk::CacheController*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("CacheController"));
    if (caches == nullptr || vol == nullptr)
        return 0;
    return static_cast<std::int64_t>(caches->getBlocksPerCacheBlock()) * vol->blocksize;
}

// Counts the used or the free clusters by reading $Bitmap piece by piece. It replaces the record
// in workmft, and returns 0 if that record can't be read. A piece that fails or comes back empty
// ends the count at what was added so far.
std::int64_t NTFSGetClusterCount(NtfsDriverContext& driver, NtfsVolumeInfo* vol, bool countUsed)
{
    Core::TraceScope scope("NTFSGetClusterCount");
    if (vol->clusterfactor <= 0)
        return 0;
    const std::int64_t clusters = vol->volsize / vol->clusterfactor;
    std::uint8_t* record = vol->workmft.get();
    if (!NTFSReadMFT(driver, vol, FILE_BITMAP, record))
        return 0;
    // Words, so that the piece can be counted as a bitmap over the buffer; the
    // volume's bit i is then bit i % 32 of word i / 32 on a little-endian host.
    static_assert(std::endian::native == std::endian::little);
    std::vector<std::uint32_t> piece(kBitmapPiece / sizeof(std::uint32_t));
    std::int64_t total = 0;
    for (std::int64_t offset = 0; 8 * offset < clusters; offset += kBitmapPiece) {
        std::int64_t got = 0;
        if (!NTFSReadAttribute(driver, vol, record, AT_DATA, nullptr, offset, kBitmapPiece,
                               reinterpret_cast<std::uint8_t*>(piece.data()), &got)
            || got <= 0)
            break;
        // The bitmap's padding bits past the last cluster must not count. For 300,000 clusters the
        // first piece gives 262,144 bits and the second is cut to 37,856.
        const std::int64_t bits = std::min(8 * got, clusters - 8 * offset);
        ExtLib::MemoryBitmap bitmap(piece.data(), static_cast<std::uint64_t>(bits));
        const auto set = static_cast<std::int64_t>(bitmap.countSetBits());
        total += countUsed ? set : bits - set;
    }
    return total;
}

void clearVolatileRecords()
{
    volatileRecords().clear();
}

// Notes the record when its file name is one of the volatile names. A name may sit in an extension
// record, so the base record's number is stored, which stands for the whole file. Repeated numbers
// do no harm to the lookup.
bool trackVolatileRecord(std::int64_t number, const std::uint8_t* record, const std::uint8_t* name,
                         std::size_t length)
{
    for (const char* entry : kVolatileFileNames) {
        if (StrnicmpAscUni(entry, std::strlen(entry), name, length) == 0) {
            volatileRecords().push_back(isExtensionRecord(record) ? baseRecordNumber(record) : number);
            return true;
        }
    }
    return false;
}

// Uses the same key as trackVolatileRecord: if extension record 500 of base 40 was noted, then 40
// and all its extensions match. The names must have been tracked before this is asked.
bool isVolatileRecord(std::int64_t number, const std::uint8_t* record)
{
    const std::int64_t key = isExtensionRecord(record) ? baseRecordNumber(record) : number;
    const auto& records = volatileRecords();
    return std::find(records.begin(), records.end(), key) != records.end();
}

// Compares whole names without regard to case, so both strings must end together: "bcd" matches,
// "BCD.LOG" and "BC" don't. The name must be a terminated string without a path.
bool isVolatileFileName(const char* name)
{
    for (const char* entry : kVolatileFileNames) {
        std::size_t i = 0;
        while (entry[i] != '\0' && name[i] != '\0'
               && std::toupper(static_cast<unsigned char>(name[i])) == static_cast<unsigned char>(entry[i]))
            ++i;
        if (entry[i] == '\0' && name[i] == '\0')
            return true;
    }
    return false;
}

} // namespace Tovra::Ntfs
