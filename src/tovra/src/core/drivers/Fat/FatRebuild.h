// The destination side of a FAT restore or copy: a fresh FAT, every
// directory and file laid out again in destination clusters from cluster
// 2 on (stepping over the skip list), then the second FAT, the reserved
// sectors and the boot sector.
#pragma once

#include "tovra/src/core/drivers/Fat/FatAlignedWriter.h"
#include "tovra/src/core/drivers/Fat/FatCapture.h"
#include "tovra/src/core/drivers/Fat/FatClusterSkipList.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/Fat/FatDestinationTable.h"
#include "tovra/src/core/drivers/Fat/FatSourceVolume.h"
#include "tovra/src/core/run/RunOptions/CvtareaSetup.h"
#include "tovra/src/core/targets/RecoveryServer/RecoveryFilesystemServer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tovra {

class CrcComparisons;
class FatRecordReader;
class SysLinux;

// A restored file whose CRC differs from the one stored: MSG_CRC_ERROR and
// the question whether to abort (image-corruption error 1784552); after a
// "no", or under "Tovra::isCRCDirty", only ERROR_CRC32_ERROR is shown.
void CheckCRC(std::uint32_t stored, std::uint32_t computed, const std::string& path, const std::string& name);

// The tree a rebuild reads, in stream order: a directory's entries, each
// file's blocks after its entry, a subdirectory's listing after its entry.
class FatTreeInput {
public:
    virtual ~FatTreeInput() = default;
    virtual FatDirEntry nextEntry() = 0;
    // The subdirectory just read is rebuilt: its listing follows.
    virtual void enterDirectory(const FatDirEntry& entry, unsigned depth) = 0;
    // The subdirectory or file just read is left out.
    virtual void skipDirectory(const FatDirEntry& entry) = 0;
    virtual void skipFile(const FatDirEntry& entry) = 0;
    virtual bool hasData(const FatDirEntry& entry) = 0;
    virtual void beginFile(const FatDirEntry& entry, const std::string& name) = 0;
    // The same for the extended-attribute file, whose bad records name it.
    virtual void beginEaFile(const FatDirEntry& entry, const std::string& name) { beginFile(entry, name); }
    // The next block of the file; data stays valid until the next call.
    virtual FatFileBlock nextBlock(const std::uint8_t*& data) = 0;
    // The buffer that holds all of the block nextBlock gave, from its
    // start, whose memory a write may take (data is not used after that);
    // null when there is none.
    virtual Disk::UnfilledPageBytes* blockBuffer() { return nullptr; }
    // After the last block: the CRC the input stored for the file, if any.
    virtual std::optional<std::uint32_t> endFile() = 0;
    // Whether endFile can give a CRC to compare: when not, none is computed.
    virtual bool storesCrcs() const { return true; }
    // The file just read as one of a virtual floppy's two (1 the INIT file,
    // 2 the floppy image), else 0.
    virtual int virtualFloppyKind(const FatDirEntry& entry) = 0;
    // The system error of an entry named with a dot that is neither "."
    // nor "..": the image's rebuild names itself, the direct copy itself.
    virtual std::uint32_t invalidDotEntryError() const { return ERROR_MAKECLONEDIR_INVALID_ENTRY; }
};

struct FatStreamFlags {
    bool sourceFat32 = false;
    // Partition header bytes 8 and 9.
    bool crcRecords = true;
    bool shortRecords = true;
    // "Tovra::checkCRC": every stored file CRC is compared; otherwise those
    // that are not 0. An entry's CRC is compared when it is not 0.
    bool checkCRC = false;
};

// A partition's record stream after its first boot record.
class FatImageTreeInput : public FatTreeInput {
public:
    FatImageTreeInput(FatRecordReader& reader, const FatStreamFlags& flags);
    FatDirEntry nextEntry() override;
    void enterDirectory(const FatDirEntry&, unsigned) override {}
    void skipDirectory(const FatDirEntry& entry) override;
    void skipFile(const FatDirEntry& entry) override;
    bool hasData(const FatDirEntry& entry) override;
    void beginFile(const FatDirEntry& entry, const std::string& name) override;
    void beginEaFile(const FatDirEntry& entry, const std::string& name) override;
    FatFileBlock nextBlock(const std::uint8_t*& data) override;
    std::optional<std::uint32_t> endFile() override;
    int virtualFloppyKind(const FatDirEntry& entry) override;

private:
    FatRecordReader& reader_;
    FatStreamFlags flags_;
    bool eaFile_ = false;
    std::vector<std::uint8_t> block_;
};

// A source volume read directly (disk to disk).
class FatVolumeTreeInput : public FatTreeInput {
public:
    FatVolumeTreeInput(FatSourceVolume& source, FatWalkListener* listener);
    FatDirEntry nextEntry() override;
    void enterDirectory(const FatDirEntry& entry, unsigned depth) override;
    void skipDirectory(const FatDirEntry&) override {}
    void skipFile(const FatDirEntry&) override {}
    bool hasData(const FatDirEntry& entry) override { return source_.hasData(entry); }
    void beginFile(const FatDirEntry& entry, const std::string& name) override;
    // Blocks of up to a whole transfer read ahead, where the clusters lie in one.
    FatFileBlock nextBlock(const std::uint8_t*& data) override;
    Disk::UnfilledPageBytes* blockBuffer() override { return owner_; }
    std::optional<std::uint32_t> endFile() override { return std::nullopt; }
    bool storesCrcs() const override { return false; }
    int virtualFloppyKind(const FatDirEntry& entry) override;
    std::uint32_t invalidDotEntryError() const override { return ERROR_CLONELOCALDIR_INVALID_ENTRY; }

private:
    FatSourceVolume& source_;
    FatWalkListener* listener_;
    std::vector<FatDirCursor> open_;
    std::vector<std::uint8_t> block_;
    Disk::UnfilledPageBytes* owner_ = nullptr;
};

// The runs of sectors in use of a recovery filesystem on the destination disk.
class FatPreservedRuns {
public:
    virtual ~FatPreservedRuns() = default;
    // The length of the next run in use at or after sector; its first sector
    // in first, -1 when there is none.
    virtual std::uint64_t findNextForwardRunInUse(std::uint64_t sector, std::int64_t& first) = 0;
};

// A range of the disk's sectors: [first, end).
struct FatSectorRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
};

struct FatRebuildOptions {
    bool noWrite = false;
    // "Tovra::checkCRC" (CheckCRC raises on a difference).
    bool checkCRC = false;
    // The NT loader bit of the source entry: which default boot code.
    bool ntLoader = false;
    // The OS/2 extended-attribute file of a FAT12/16 source of clusters up
    // to 32 KiB is laid out again for the destination's clusters (-E: off).
    bool eaFile = true;
    bool sourceFat32 = false;
    // -F32: which rule a root too full for the destination names.
    bool fat32Conversion = false;
    std::uint32_t sourceClusterSize = 0;
    // 512-byte units per sector of the source volume: how its reserved sectors lie.
    std::uint32_t sourceSectorUnits = 1;
    // Partition header byte 8: a CRC record follows each file.
    bool crcRecords = true;
    // "Tovra::FlagNoLilo" false: LDLINUX.SYS of the root gets its sector
    // table for its new place.
    bool sysLinux = false;
    // The partition's number as BOOT.INI counts partitions on the source
    // disk and on the destination's (-1 unknown): BOOT.INI of the root is
    // renumbered when they differ.
    int bootIniSource = -1;
    int bootIniDestination = -1;
};

class FatDestinationVolume {
public:
    // info: the destination geometry (init_dst_bpbx); badSectors: absolute
    // sectors writes must not touch.
    FatDestinationVolume(FatPartInfo& info, FatSectorDevice& device, int drive,
                         const std::vector<std::uint64_t>* badSectors, const FatRebuildOptions& options);
    ~FatDestinationVolume();

    DosClusterSkipList& skipList() noexcept { return skip_; }
    // The SYSLINUX installation whose LDLINUX.SYS the rebuild patched; the
    // caller takes it for the boot sector. Null when there is none.
    std::unique_ptr<SysLinux> takeSysLinux() noexcept;
    FatPartInfo& info() noexcept { return info_; }

    // The FAT in memory: free but for its reserved entries.
    void QrIniFAT();
    // Every directory and file of the input, from the root.
    void rebuild(FatTreeInput& input, FatSkipFilter* filter, FatWalkListener* listener);
    // Writes the FAT and its second copy.
    void QrCopyFAT();
    // A FAT32 destination's 32 reserved sectors from the first 16 KiB of the
    // source's (null: the defaults), FSInfo counts set; zero sectors up to
    // the FAT.
    void QrSendReserved(const std::uint8_t* sourceReserved, std::uint64_t notCounted, std::uint64_t unreserved);
    // The source's boot sector with the destination's block (and default
    // code when the FAT32 layout changes) at sector 0 and the backup; then
    // every write still waiting for the rest of its block goes out.
    void QrSendBoot(const std::uint8_t* sourceBoot, bool sourceFat32);

    // QrAllocDataNextAvail: the first cluster of a run of at most count.
    std::uint32_t allocate(std::uint64_t count, std::uint64_t& got);

    // Absolute sectors inside the data area become skip ranges of their
    // clusters; with mark the clusters are marked bad in the FAT.
    void AddBadToSkip(const std::vector<std::uint64_t>& sectors, bool mark);
    // A FAT32 destination's CVTAREA file: its clusters leave the
    // allocator's way, its entry goes at the end of the root. used: the
    // source's used sectors.
    void addCVTAreaToSkipList(const CvtareaSetup& setup, std::uint64_t used);
    // The CVTAREA's entry with its chain in the FAT.
    FatDirEntry createDirEntryAndUpdateFat();

    // The disk's sectors [first, first + count) as the destination clusters
    // [start, end) that hold them: 0, or 1 when the range lies outside the
    // partition; a range in the system area raises
    // ERROR_SKIPSECTORS_OVERLAP_FATDATA.
    int calculateStartAndEndSectorsWithinPartition(std::uint64_t first, std::uint64_t count, std::uint64_t& start,
                                                   std::uint64_t& end) const;
    void addSectorRangeToDosClusterSkipList(std::uint64_t first, std::uint64_t count);
    // The clusters the allocator had counted as passed (those below its next
    // cluster), given back.
    std::uint64_t removeSectorRangeToDosClusterSkipList(std::uint64_t first, std::uint64_t count);
    // The runs of the recovery filesystem that lie in the partition join
    // preserved; their sectors. A run across a partition boundary or into
    // the system area raises internal error 18110, 18111 or 18112.
    std::uint64_t fatPreserveSectors(FatPreservedRuns& runs, std::vector<FatSectorRange>& preserved) const;

private:
    struct Directory;
    // A file's current run of clusters and the file's last cluster before it.
    struct FatRun {
        std::uint32_t start = 0;
        std::uint64_t got = 0;
        std::uint32_t previous = 0;
    };
    // Sectors already written in a cluster that turned out bad.
    struct FatCarry {
        std::uint32_t cluster = 0;
        std::uint64_t sectors = 0;
    };

    void rebuildTree(FatTreeInput& input, FatSkipFilter* filter, FatWalkListener* listener);
    void addSlot(Directory& dir, const FatDirEntry& entry);
    // A directory's first cluster (0 for the FAT12/16 root area); with a
    // bad-sector list it is tested first: a failing data cluster is marked
    // bad and the next taken, a failing root raises.
    std::uint32_t QrAllocateStartCluster(unsigned depth);
    // Zeros written over the directory's cluster (the FAT12/16 root area
    // at depth 0) in pieces of 64 sectors: true at the first that fails.
    bool QrCheckDirClusterErr(unsigned depth, std::uint32_t cluster);
    void writeDirectory(const Directory& dir);
    // source: the entry as the input wrote it; entry: its destination slot.
    std::uint32_t QrRcvCloneFile(FatTreeInput& input, unsigned depth, const FatDirEntry& source, FatDirEntry& entry,
                                 const std::string& path, const std::string& name, FatWalkListener* listener);
    // The OS/2 extended-attribute file: its table block rebuilt for the
    // destination's clusters.
    void QrRcvEAFile(FatTreeInput& input, const FatDirEntry& source, FatDirEntry& entry, FatWalkListener* listener);
    // The data of a file's block at sector: from its input's buffer, whose
    // memory the write may take, where there is one and it is all of bytes.
    bool writeData(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes,
                   Disk::UnfilledPageBytes* buffer);
    // keep: whole blocks wait for later writes into them too.
    void writeSectors(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes, bool keep = false);
    // A failed write of count sectors at sector inside run: the clusters it
    // touched are marked bad, the run keeps its good clusters before them
    // and the allocator goes on after them.
    FatCarry badSectorsFound(std::uint64_t sector, std::uint64_t count, const FatRun& run, std::uint32_t& first,
                             std::uint32_t& last);
    // Clusters [bad, bad + count) of the run [start, start + got) marked bad;
    // those after them go back to the allocator.
    void markBadRun(std::uint64_t bad, std::uint64_t count, std::uint64_t start, std::uint64_t got);
    bool fat32() const noexcept { return info_.FatType == 32; }

    FatPartInfo& info_;
    const std::vector<std::uint64_t>* badSectors_;
    FatPartSectors sectors_;
    FatAlignedWriter writer_;
    FatDestinationTable table_;
    FatRebuildOptions options_;
    DosClusterSkipList skip_;
    std::vector<std::uint8_t> pad_;
    // Zeros for the rest of a file's last cluster.
    std::vector<std::uint8_t> tail_;
    // The CVTAREA's runs (first cluster, count) and name, when one is made.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cvtRuns_;
    std::uint64_t cvtClusters_ = 0;
    std::string cvtName_;
    std::unique_ptr<SysLinux> sysLinux_;
    // The files' CRC comparisons in flight during rebuild.
    CrcComparisons* comparisons_ = nullptr;
};

// The slots a rebuild gives the root directory of the input (long-name
// pieces, the label and "." entries included, skipped files left out),
// counted until they pass limit; the files and subtrees of the root are
// read past.
std::size_t rootSlotsNeeded(FatTreeInput& input, FatSkipFilter* filter, std::size_t limit);

// getSizeInSectors: a CVTAREA size or position in sectors of a volume of
// total sectors of which used are in use.
std::uint64_t cvtareaSectors(CvtSize size, std::uint64_t total, std::uint64_t used);

// Where a CVTAREA asked for by setup begins on a destination FAT32 volume
// and how long it is, in sectors from the partition's first sector: a
// partition of partition sectors whose volume has total sectors, used of
// them in use by the source, and its data area dataSector sectors in.
// The start is counted from the data area once it lies beyond it.
struct CvtareaExtent {
    std::uint64_t position = 0;
    std::uint64_t sectors = 0;
};
CvtareaExtent cvtareaExtent(const CvtareaSetup& setup, std::uint64_t partition, std::uint64_t total, std::uint64_t used,
                            std::uint64_t dataSector);

// calculateCVTArea: the sectors [first, first + size) of a partition, from
// its first sector, that the CVTAREA of a FAT32 volume with spc sectors per
// cluster and its data area dataSector sectors in will take, before it
// slides past listed clusters.
void calculateCVTArea(const CvtareaSetup& setup, std::uint64_t partition, std::uint64_t used, std::uint64_t dataSector,
                      std::uint64_t spc, std::uint64_t& first, std::uint64_t& size);

// Reads the whole tree of an image's stream and compares every stored CRC
// (those that are not 0 unless checkCRC): the image check of a partition.
// The listener sees the entries in the order of the capture walk, each
// file with its CRC when crcsInFlight is 0; otherwise up to that many
// files' CRCs are compared while the next are read and the listener gets 0.
void checkFatTree(FatTreeInput& input, bool checkCRC, FatWalkListener* listener, std::size_t crcsInFlight = 0);

// Sectors 0 to 10 and the code area replaced by built-in code for the kind:
// it tells that the disk holds no system and restarts on a key.
void load_default_boot_code(std::uint8_t* bootSector, bool fat32, bool ntLoader);
// A FAT32 reserved area of 32 sectors of sectorBytes with FSInfo sectors 1
// and 7 and the continuation sectors.
void load_default_reserved_sectors(std::uint8_t* sectors, bool ntLoader, std::size_t sectorBytes = 512);
// Free count and next free cluster into FSInfo sectors 1 and 7.
void FixupReservedSectors(std::uint8_t* sectors, const FatPartInfo& destination, std::uint64_t notCounted,
                          std::uint64_t unreserved, std::size_t sectorBytes = 512);

} // namespace Tovra
