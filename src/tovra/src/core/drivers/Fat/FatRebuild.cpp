#include "tovra/src/core/drivers/Fat/FatRebuild.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/base/MessageIds/RawCopyMessageIds.h"
#include "tovra/src/core/base/MessageIds/NtfsMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/drivers/CopyDriver/BootIni.h"
#include "tovra/src/core/drivers/CopyDriver/CrcFailure.h"
#include "tovra/src/core/drivers/CopyDriver/VirtualFloppyFiles.h"
#include "tovra/src/core/drivers/Fat/BPBX.h"
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"
#include "tovra/src/core/drivers/Fat/FatRecordStream.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"
#include "tovra/src/core/drivers/Syslinux/SysLinux.h"
#include "TovraImageFile/TovraImageFileCommon/Crc32.h"
#include "TovraImageFile/TovraImageFileCommon/CrcComparisons.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Tovra {

namespace {

constexpr std::size_t kLongNameBuffer = 25;
constexpr std::uint32_t kFsInfoLead = 0x41615252;
constexpr std::uint32_t kFsInfoStruct = 0x61417272;

bool isLongName(const FatDirEntry& e)
{
    return e[11] == 0x0F;
}

bool isLabel(const FatDirEntry& e)
{
    return !isLongName(e) && (e[11] & 0x08) != 0;
}

bool isDirectory(const FatDirEntry& e)
{
    return !isLongName(e) && (e[11] & 0x18) == 0x10;
}

// Built-in code at the start of the code area: prints the text that follows
// it, waits for a key and restarts.
const std::uint8_t kMessageCode[] = {
    0xFA,             // cli
    0x31, 0xC0,       // xor ax, ax
    0x8E, 0xD8,       // mov ds, ax
    0x8E, 0xD0,       // mov ss, ax
    0xBC, 0x00, 0x7C, // mov sp, 0x7C00
    0xFB,             // sti
    0xBE, 0x00, 0x00, // mov si, text (patched)
    0xAC,             // lodsb
    0x84, 0xC0,       // test al, al
    0x74, 0x09,       // jz key
    0xB4, 0x0E,       // mov ah, 0x0E
    0xBB, 0x07, 0x00, // mov bx, 7
    0xCD, 0x10,       // int 0x10
    0xEB, 0xF2,       // jmp lodsb
    0x30, 0xE4,       // key: xor ah, ah
    0xCD, 0x16,       // int 0x16
    0xCD, 0x19,       // int 0x19
};
constexpr std::size_t kMessageCodeTextOperand = 12;
const char kDosText[] = "Invalid system disk\r\nDisk I/O error\r\nReplace the disk, and then press any key\r\n";
const char kNtText[] = "NTLDR is missing\r\nDisk error\r\nPress any key to restart\r\n";

} // namespace

void CheckCRC(std::uint32_t stored, std::uint32_t computed, const std::string& path, const std::string& name)
{
    if (stored == computed)
        return;
    if (crcDirty(nullptr)) {
        showStatusMessageById(static_cast<int>(ERROR_CRC32_ERROR), static_cast<unsigned long>(stored),
                              static_cast<unsigned long>(computed));
        return;
    }
    showStatusMessageById(static_cast<int>(MSG_CRC_ERROR), path.c_str(), name.c_str());
    if (crcFailureAborts(nullptr))
        raiseFatCrcMismatch(stored, computed);
}

void load_default_boot_code(std::uint8_t* sector, bool fat32, bool ntLoader)
{
    const std::size_t code = fat32 ? 90 : 62;
    sector[0] = 0xEB;
    sector[1] = static_cast<std::uint8_t>(code - 2);
    sector[2] = 0x90;
    std::memcpy(sector + 3, "MSWIN4.1", 8);
    std::memset(sector + code, 0, 512 - code);
    std::memcpy(sector + code, kMessageCode, sizeof kMessageCode);
    const std::size_t text = code + sizeof kMessageCode;
    const auto address = static_cast<std::uint16_t>(0x7C00 + text);
    sector[code + kMessageCodeTextOperand] = static_cast<std::uint8_t>(address);
    sector[code + kMessageCodeTextOperand + 1] = static_cast<std::uint8_t>(address >> 8);
    const char* message = ntLoader ? kNtText : kDosText;
    std::memcpy(sector + text, message, std::strlen(message) + 1);
    sector[510] = 0x55;
    sector[511] = 0xAA;
}

void load_default_reserved_sectors(std::uint8_t* sectors, bool ntLoader, std::size_t sectorBytes)
{
    std::memset(sectors, 0, 32 * sectorBytes);
    for (const int s : {1, 7}) {
        std::uint8_t* info = sectors + s * sectorBytes;
        Core::storeLittleEndian32(info, kFsInfoLead);
        Core::storeLittleEndian32(info + 484, kFsInfoStruct);
    }
    for (const int s : {1, 2, 7, 8})
        sectors[s * sectorBytes + 510] = 0x55, sectors[s * sectorBytes + 511] = 0xAA;
    if (ntLoader)
        sectors[12 * sectorBytes + 510] = 0x55, sectors[12 * sectorBytes + 511] = 0xAA;
}

void FixupReservedSectors(std::uint8_t* sectors, const FatPartInfo& d, std::uint64_t notCounted,
                          std::uint64_t unreserved, std::size_t sectorBytes)
{
    const std::uint64_t free = d.clusters + 2 - d.data_next_avail - notCounted + unreserved;
    for (const int s : {1, 7}) {
        std::uint8_t* info = sectors + s * sectorBytes;
        // A source whose sector here is no FSInfo gets a fresh one.
        if (Core::loadLittleEndian32(info) != kFsInfoLead || Core::loadLittleEndian32(info + 484) != kFsInfoStruct) {
            std::memset(info, 0, sectorBytes);
            Core::storeLittleEndian32(info, kFsInfoLead);
            Core::storeLittleEndian32(info + 484, kFsInfoStruct);
            info[510] = 0x55;
            info[511] = 0xAA;
        }
        Core::storeLittleEndian32(info + 488, static_cast<std::uint32_t>(free));
        Core::storeLittleEndian32(info + 492, static_cast<std::uint32_t>(d.data_next_avail));
    }
}

namespace {

constexpr std::size_t kMostGatheredCrcs = 2048;

// gather: where the CRCs of files shorter than a batch go, so that a worker
// takes them while the next files are read (null: each file's own).
void walkFatTree(FatTreeInput& input, bool checkCRC, FatWalkListener* listener, CrcComparisons& comparisons,
                 bool crcsToListener, Crc32Gather* gather)
{
    std::string path = "\\";
    std::vector<std::size_t> open;
    LongNameAssembly names;
    for (;;) {
        const FatDirEntry e = input.nextEntry();
        const auto depth = static_cast<unsigned>(open.size());
        if (e[0] == 0) {
            if (listener != nullptr)
                listener->listingEnded();
            if (open.empty())
                return;
            path.resize(open.back());
            open.pop_back();
            continue;
        }
        if (e[0] == 0xE5 || e[0] == '.')
            continue;
        if (isLongName(e)) {
            if (listener != nullptr) {
                names.FmtLongName(e.data());
                listener->entryWalked(depth, path, e, 0, names);
            }
            continue;
        }
        const std::string name = fatPathName(e);
        if (isDirectory(e)) {
            if (path.size() + name.size() + 1 > kFatPathMax)
                raiseImageCorruptError(kFatPathTooDeep, "Directory tree deeper than %u characters of path",
                                       static_cast<unsigned>(kFatPathMax));
            open.push_back(path.size());
            path += name + "\\";
            if (listener != nullptr)
                listener->entryWalked(depth + 1, path, e, 0, names);
            input.enterDirectory(e, depth + 1);
            continue;
        }
        if (!input.hasData(e)) {
            if (listener != nullptr)
                listener->entryWalked(depth, path, e, 0, names);
            continue;
        }
        if (listener != nullptr)
            listener->fileReached(path + name, fatEntrySize(e));
        input.beginFile(e, path + name);
        std::uint64_t left = fatEntrySize(e);
        auto running = gather != nullptr && left < Crc32Accumulator::kBatchBytes
                           ? std::make_unique<Crc32Accumulator>(false, 0, *gather)
                           : std::make_unique<Crc32Accumulator>(false);
        for (bool end = false; !end;) {
            const std::uint8_t* data = nullptr;
            const FatFileBlock block = input.nextBlock(data);
            end = block.last;
            const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.length, left));
            running->update(data, static_cast<std::int32_t>(n));
            left -= n;
            if (listener != nullptr)
                listener->sectorsCopied((block.length + 511) / 512);
        }
        const std::uint32_t crc = crcsToListener ? running->value() : 0;
        if (const std::optional<std::uint32_t> stored = input.endFile(); stored && (checkCRC || *stored != 0))
            comparisons.add(std::move(running), *stored, raiseFatCrcMismatch);
        if (listener != nullptr)
            listener->entryWalked(depth, path, e, crc, names);
    }
}

// The walk, then every comparison left in flight.
template <class Walk>
void walkThenCompare(CrcComparisons& comparisons, Walk walk)
{
    try {
        walk();
        comparisons.compareAll();
    } catch (...) {
        // A file before the failure whose CRC differs fails first, as when each was compared at its end.
        comparisons.compareAll();
        throw;
    }
}

} // namespace

void checkFatTree(FatTreeInput& input, bool checkCRC, FatWalkListener* listener, std::size_t crcsInFlight)
{
    Core::TraceScope scope("checkFatTree");
    // With CRCs in flight, those of the small files are gathered, many to a
    // batch, and more of them wait: their bytes are in the gather's batches.
    Crc32Gather gather;
    CrcComparisons comparisons(crcsInFlight, crcsInFlight == 0 ? 0 : kMostGatheredCrcs);
    walkThenCompare(comparisons, [&] {
        walkFatTree(input, checkCRC, listener, comparisons, crcsInFlight == 0, crcsInFlight == 0 ? nullptr : &gather);
    });
}

std::size_t rootSlotsNeeded(FatTreeInput& input, FatSkipFilter* filter, std::size_t limit)
{
    Core::TraceScope scope("rootSlotsNeeded");
    std::size_t slots = 0;
    std::size_t names = 0;
    while (slots <= limit) {
        const FatDirEntry e = input.nextEntry();
        if (e[0] == 0)
            break;
        if (e[0] == 0xE5)
            continue;
        if (isLongName(e)) {
            if ((e[0] & 0x40) != 0)
                names = 0;
            names = std::min(names + 1, kLongNameBuffer);
            continue;
        }
        const bool skipped = filter != nullptr && filter->QrIgnoreFile("\\", e.data());
        if (!skipped)
            slots += names + 1;
        names = 0;
        if (e[0] == '.')
            continue;
        if (isDirectory(e))
            input.skipDirectory(e);
        else
            input.skipFile(e);
    }
    return slots;
}

FatImageTreeInput::FatImageTreeInput(FatRecordReader& reader, const FatStreamFlags& flags)
    : reader_(reader), flags_(flags), block_(kFatBlockBytes)
{
}

FatDirEntry FatImageTreeInput::nextEntry()
{
    return reader_.QrGetNextCloneDir(false);
}

bool FatImageTreeInput::hasData(const FatDirEntry& e)
{
    if (isLongName(e) || isDirectory(e) || fatEntrySize(e) == 0)
        return false;
    const std::uint32_t start = GetStartCluster(e.data(), nullptr, flags_.sourceFat32);
    return start != 0 && !isFatEndMarker(start);
}

void FatImageTreeInput::skipFile(const FatDirEntry& e)
{
    if (!hasData(e))
        return;
    const std::uint8_t* data = nullptr;
    while (!nextBlock(data).last) {
    }
    endFile();
}

void FatImageTreeInput::skipDirectory(const FatDirEntry&)
{
    unsigned nesting = 0;
    for (;;) {
        const FatDirEntry e = nextEntry();
        if (e[0] == 0) {
            if (nesting == 0)
                return;
            --nesting;
        } else if (isDirectory(e) && e[0] != '.') {
            ++nesting;
        } else {
            skipFile(e);
        }
    }
}

void FatImageTreeInput::beginFile(const FatDirEntry&, const std::string&)
{
    eaFile_ = false;
}

void FatImageTreeInput::beginEaFile(const FatDirEntry&, const std::string&)
{
    eaFile_ = true;
}

FatFileBlock FatImageTreeInput::nextBlock(const std::uint8_t*& data)
{
    const std::uint16_t n = reader_.receiveFileData(flags_.shortRecords, eaFile_);
    data = reader_.data();
    return FatFileBlock{n, reader_.sub() != 0, reader_.firstHalf() != 0};
}

int FatImageTreeInput::virtualFloppyKind(const FatDirEntry&)
{
    return reader_.virtualFloppyKind();
}

std::optional<std::uint32_t> FatImageTreeInput::endFile()
{
    eaFile_ = false;
    if (!flags_.crcRecords)
        return std::nullopt;
    return reader_.QrReadCRC32Entry();
}

FatVolumeTreeInput::FatVolumeTreeInput(FatSourceVolume& source, FatWalkListener* listener)
    : source_(source), listener_(listener), block_(kFatBlockBytes)
{
    open_.push_back(source_.root());
}

FatDirEntry FatVolumeTreeInput::nextEntry()
{
    if (open_.empty())
        return FatDirEntry{};
    const FatDirEntry e = source_.QrGetNextDEin(open_.back());
    if (e[0] == 0)
        open_.pop_back();
    return e;
}

void FatVolumeTreeInput::enterDirectory(const FatDirEntry& entry, unsigned depth)
{
    open_.push_back(source_.subdirectory(entry, depth));
}

int FatVolumeTreeInput::virtualFloppyKind(const FatDirEntry& entry)
{
    return fatVirtualFloppyKind(source_.info(), entry);
}

void FatVolumeTreeInput::beginFile(const FatDirEntry& entry, const std::string& name)
{
    source_.beginFile(entry, name, [this](const std::string& path) {
        return listener_ != nullptr && listener_->shortChain(path);
    });
}

FatFileBlock FatVolumeTreeInput::nextBlock(const std::uint8_t*& data)
{
    return source_.nextBlockInPlace(block_.data(), data, owner_);
}

struct FatDestinationVolume::Directory {
    unsigned depth = 0;
    // The first cluster; 0 for the root area of FAT12/16.
    std::uint32_t first = 0;
    bool rootArea = false;
    std::vector<std::uint32_t> clusters;
    std::vector<FatDirEntry> entries;
    std::size_t pathLength = 0;
    std::size_t parentSlot = 0;
};

FatDestinationVolume::FatDestinationVolume(FatPartInfo& info, FatSectorDevice& device, int drive,
                                           const std::vector<std::uint64_t>* badSectors,
                                           const FatRebuildOptions& options)
    : info_(info),
      badSectors_(badSectors),
      sectors_(DST, drive, info, device, badSectors, false, options.noWrite),
      writer_(sectors_, options.noWrite),
      table_(writer_, options.noWrite),
      options_(options),
      pad_(kFatBlockBytes)
{
    info_.data_next_avail = 2;
    info_.root_next_avail = 0;
}

FatDestinationVolume::~FatDestinationVolume() = default;

std::unique_ptr<SysLinux> FatDestinationVolume::takeSysLinux() noexcept
{
    return std::move(sysLinux_);
}

void FatDestinationVolume::writeSectors(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes,
                                        bool keep)
{
    if (!writer_.write(sector, count, bytes, true, keep))
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_WRITE), static_cast<unsigned long long>(sector));
}

std::uint32_t FatDestinationVolume::allocate(std::uint64_t count, std::uint64_t& got)
{
    const std::uint64_t start = skip_.slideToEndOfSkipClusters(info_.data_next_avail);
    const std::uint64_t end = std::min(skip_.truncateToStartOfSkipClusters(start, count), info_.clusters + 2);
    if (end <= start)
        raiseUsageError(static_cast<int>(ERROR_TARGET_FAT_PARTITION_TOO_SMALL));
    got = end - start;
    info_.data_next_avail = end;
    return static_cast<std::uint32_t>(start);
}

void FatDestinationVolume::markBadRun(std::uint64_t bad, std::uint64_t count, std::uint64_t start, std::uint64_t got)
{
    table_.MarkBadClusters(static_cast<std::uint32_t>(bad), static_cast<std::uint32_t>(count));
    showStatusMessageById(static_cast<int>(MSG_BAD_SECTOR), static_cast<unsigned long>(bad),
                          static_cast<unsigned long>(bad + count - 1));
    for (std::uint64_t c = bad + count; c < start + got; ++c)
        table_.UpdateFATentry(static_cast<std::uint32_t>(c), 0);
    info_.data_next_avail = bad + count;
}

FatDestinationVolume::FatCarry FatDestinationVolume::badSectorsFound(std::uint64_t sector, std::uint64_t count,
                                                                     const FatRun& run, std::uint32_t& first,
                                                                     std::uint32_t& last)
{
    Core::TraceScope scope("badSectorsFound");
    const std::uint64_t spc = info_.bpbx.sectorsPerCluster;
    const std::uint64_t offset = sector - table_.fn_cluster_to_sector(1, run.start);
    const std::uint64_t carry = offset % spc;
    const std::uint64_t good = offset / spc;
    const std::uint64_t bad = (count + carry + spc - 1) / spc;
    markBadRun(run.start + good, bad, run.start, run.got);
    if (good != 0)
        last = static_cast<std::uint32_t>(run.start + good - 1);
    else if (first == run.start)
        first = last = 0;
    else
        last = run.previous;
    return carry == 0 ? FatCarry{} : FatCarry{static_cast<std::uint32_t>(run.start + good), carry};
}

std::uint32_t FatDestinationVolume::QrAllocateStartCluster(unsigned depth)
{
    const bool listed = badSectors_ != nullptr && !badSectors_->empty();
    if (!fat32() && depth == 0) {
        const auto root = static_cast<std::uint32_t>(info_.root_next_avail++);
        if (listed && QrCheckDirClusterErr(depth, root))
            raiseSystemError(static_cast<int>(ERROR_BAD_ROOT_CLUSTER_RUN_SCAN));
        return 0;
    }
    for (;;) {
        std::uint64_t got = 0;
        const std::uint32_t cluster = allocate(1, got);
        if (!listed || !QrCheckDirClusterErr(depth, cluster)) {
            table_.UpdateFATentry(cluster, kFatEnd);
            return cluster;
        }
        table_.MarkBadClusters(cluster, 1);
        if (depth == 0)
            raiseSystemError(static_cast<int>(ERROR_BAD_FAT32_ROOT_DIR_CLUSTER));
    }
}

bool FatDestinationVolume::QrCheckDirClusterErr(unsigned depth, std::uint32_t cluster)
{
    constexpr std::uint64_t kPiece = 64;
    const bool rootArea = !fat32() && depth == 0;
    const std::uint64_t first = rootArea ? info_.root_sector : table_.fn_cluster_to_sector(1, cluster);
    const std::uint64_t count = rootArea ? info_.data_sector - info_.root_sector : info_.bpbx.sectorsPerCluster;
    const std::vector<std::uint8_t> zero(kPiece * 512, 0);
    for (std::uint64_t done = 0; done < count; done += kPiece)
        if (!writer_.write(first + done, std::min(kPiece, count - done), zero.data(), false))
            return true;
    return false;
}

void FatDestinationVolume::QrIniFAT()
{
    Core::TraceScope scope("QrIniFAT");
    const BPBX& b = info_.bpbx;
    if (b.sectorsPerCluster > 128)
        raiseInternalError(15120, "QrIniFAT:Cluster size too big\n");
    std::uint8_t sector[512] = {};
    sector[0] = b.mediaDescriptor;
    std::size_t ones = 0;
    switch (info_.FatType) {
    case 12: ones = 2; break;
    case 16: ones = 3; break;
    case 32: ones = 7; break;
    default: raiseInternalError(19260, "QrIniFAT: Unknown FatType: %d", info_.FatType);
    }
    std::memset(sector + 1, 0xFF, ones);
    if (info_.FatType == 32)
        sector[3] = 0x0F, sector[7] = 0x0F;
    table_.initialise(sector);
    // The rest of the first FAT zeroed on the disk now; the table writes
    // it again at the end. Through the writer: in whole blocks, nothing
    // read back.
    const std::uint64_t first = std::uint64_t{b.reservedSectors} + 1;
    const std::uint64_t count = b.sectorsPerFat > 1 ? b.sectorsPerFat - 1 : 0;
    // A listed bad sector in the FAT is the error the table's write would give at the end.
    if (!options_.noWrite)
        sectors_.checkWrite(first, count, true);
    if (const int result = sectors_.SetLocalDiskSectorsNoCache(first, 0, count, &writer_.readThrough()))
        raiseSystemError(static_cast<int>(ERROR_SET_SECTOR_FAILURE), result, sectors_.drive(),
                         std::to_string(first).c_str(), std::to_string(first + count).c_str());
}

void FatDestinationVolume::QrCopyFAT()
{
    Core::TraceScope scope("QrCopyFAT");
    table_.writeCopies();
}

void FatDestinationVolume::QrSendReserved(const std::uint8_t* sourceReserved, std::uint64_t notCounted,
                                          std::uint64_t unreserved)
{
    Core::TraceScope scope("QrSendReserved");
    if (!fat32())
        return;
    // 32 sectors of the destination's size; the source's 16 KiB as its own sectors.
    const std::size_t sector = std::size_t{info_.sectorUnits} * 512;
    std::vector<std::uint8_t> area(32 * sector);
    if (sourceReserved != nullptr) {
        const std::size_t from = std::size_t{std::max<std::uint32_t>(options_.sourceSectorUnits, 1)} * 512;
        for (std::size_t i = 0; i < 32 && (i + 1) * from <= kReservedRecordBytes; ++i)
            std::memcpy(area.data() + i * sector, sourceReserved + i * from, std::min(from, sector));
    } else {
        load_default_reserved_sectors(area.data(), options_.ntLoader, sector);
    }
    FixupReservedSectors(area.data(), info_, notCounted, unreserved, sector);
    // The boot sector and its backup go into these blocks later.
    writeSectors(0, static_cast<std::uint32_t>(32 * info_.sectorUnits), area.data(), true);
    const std::uint8_t zero[512] = {};
    for (std::uint32_t s = 32 * info_.sectorUnits; s < info_.bpbx.reservedSectors; ++s)
        writeSectors(s, 1, zero);
}

void FatDestinationVolume::QrSendBoot(const std::uint8_t* sourceBoot, bool sourceFat32)
{
    Core::TraceScope scope("QrSendBoot");
    // A boot sector larger than 512 bytes holds nothing after them.
    std::vector<std::uint8_t> sector(std::size_t{info_.sectorUnits} * 512, 0);
    std::memcpy(sector.data(), sourceBoot, 512);
    if (sourceFat32 != fat32())
        load_default_boot_code(sector.data(), fat32(), options_.ntLoader);
    PutBPBX(onDiskBlock(info_), sector.data());
    writeSectors(0, info_.sectorUnits, sector.data());
    if (fat32() && info_.bpbx.backupBootSector != 0)
        writeSectors(std::uint64_t{info_.bpbx.backupBootSector} * info_.sectorUnits, info_.sectorUnits, sector.data());
    writer_.flush();
}

void FatDestinationVolume::addSlot(Directory& dir, const FatDirEntry& entry)
{
    if (dir.rootArea) {
        if (dir.entries.size() >= info_.bpbx.rootEntries && !options_.noWrite)
            raiseRootTooFull(info_, options_.sourceFat32, options_.fat32Conversion);
    } else if (dir.entries.size() == dir.clusters.size() * info_.bpbx.sectorsPerCluster * 16ull) {
        std::uint64_t got = 0;
        const std::uint32_t next = allocate(1, got);
        table_.UpdateFATentry(dir.clusters.back(), next);
        table_.UpdateFATentry(next, kFatEnd);
        dir.clusters.push_back(next);
    }
    dir.entries.push_back(entry);
}

void FatDestinationVolume::writeDirectory(const Directory& dir)
{
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    if (dir.rootArea) {
        const auto sectors = static_cast<std::uint32_t>(info_.data_sector - info_.root_sector);
        std::vector<std::uint8_t> area(std::size_t{sectors} * 512);
        for (std::size_t i = 0; i < dir.entries.size() && (i + 1) * 32 <= area.size(); ++i)
            std::memcpy(area.data() + i * 32, dir.entries[i].data(), 32);
        writeSectors(info_.root_sector, sectors, area.data());
        return;
    }
    const std::size_t perCluster = std::size_t{spc} * 16;
    std::vector<std::uint8_t> cluster(std::size_t{spc} * 512);
    for (std::size_t c = 0; c < dir.clusters.size(); ++c) {
        std::fill(cluster.begin(), cluster.end(), 0);
        for (std::size_t i = c * perCluster; i < dir.entries.size() && i < (c + 1) * perCluster; ++i)
            std::memcpy(cluster.data() + (i - c * perCluster) * 32, dir.entries[i].data(), 32);
        writeSectors(table_.fn_cluster_to_sector(1, dir.clusters[c]), spc, cluster.data());
    }
}

std::uint32_t FatDestinationVolume::QrRcvCloneFile(FatTreeInput& input, unsigned depth, const FatDirEntry& source,
                                                   FatDirEntry& entry, const std::string& path,
                                                   const std::string& name, FatWalkListener* listener)
{
    Core::TraceScope scope("QrRcvCloneFile");
    const std::uint32_t size = fatEntrySize(entry);
    if (size == 0 || !input.hasData(source)) {
        PutStartCluster(entry.data(), 0, fat32());
        return 0;
    }
    const bool recoveryConsole = depth == 1 && name == "BOOTSECT.DAT";
    bool bootSectorFile = (depth == 0 && (name == "BOOTSECT.DOS" || name == "BOOTSECT.W95")) || recoveryConsole;
    bool sysLinuxFile = options_.sysLinux && depth == 0 && std::memcmp(entry.data(), "LDLINUX SYS", 11) == 0;
    const bool bootIni = depth == 0 && name == "BOOT.INI" && options_.bootIniSource != -1 &&
                         options_.bootIniDestination != -1 && options_.bootIniSource != options_.bootIniDestination;
    // The sectors the data of a virtual floppy's file takes, in its order.
    setVirtualFloppyFileMode(input.virtualFloppyKind(source));
    std::vector<std::uint64_t> floppySectors;
    input.beginFile(source, path + name);
    // A file of the root may take its data from a replacement (-REPLACE).
    const bool replaced = depth == 0 && setupReplacementFile(name);
    const std::uint32_t spc = info_.bpbx.sectorsPerCluster;
    std::uint64_t sectorsLeft = (std::uint64_t{size} + 511) / 512;
    std::uint64_t bytesLeft = size;
    const bool crcs = input.storesCrcs();
    auto running = std::make_unique<Crc32Accumulator>(!crcs);
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::uint64_t sector = 0;
    std::uint64_t room = 0;
    FatRun run;
    FatCarry carry;
    bool patched = false;
    // A long block whose write failed goes again in blocks of the record's
    // size, so that only the clusters of the piece that fails turn bad.
    bool pieces = false;
    for (bool end = false; !end;) {
        const std::uint8_t* data = nullptr;
        const FatFileBlock block = input.nextBlock(data);
        end = block.last;
        const std::uint32_t counted = static_cast<std::uint32_t>(std::min<std::uint64_t>(block.length, bytesLeft));
        running->update(data, static_cast<std::int32_t>(counted));
        bytesLeft -= counted;
        std::uint64_t k = std::min<std::uint64_t>(sectorsLeft, (block.length + 511) / 512);
        if (k == 0)
            continue;
        sectorsLeft -= k;
        pieces = false;
        const std::uint8_t* bytes = data;
        Disk::UnfilledPageBytes* buffer = input.blockBuffer();
        if (block.length % 512 != 0 || (bootSectorFile && !patched) || replaced || bootIni) {
            if (pad_.size() < k * 512)
                pad_.resize(k * 512);
            buffer = nullptr;
            std::memcpy(pad_.data(), data, block.length);
            std::memset(pad_.data() + block.length, 0, k * 512 - std::min<std::uint64_t>(k * 512, block.length));
            if (bootSectorFile && !patched && recoveryConsole && !isFatBootSectorOfKind(pad_.data(), fat32())) {
                DebugPrintf("recovery console boot sector of another kind left as it is: %s%s\n", path.c_str(),
                            name.c_str());
                bootSectorFile = false;
            }
            if (bootSectorFile && !patched)
                PutBPBX(onDiskBlock(info_), pad_.data());
            patched = true;
            if (bootIni)
                renumberBootIni(reinterpret_cast<char*>(pad_.data()), counted, options_.bootIniSource,
                                options_.bootIniDestination, [](std::uint32_t messageId) {
                                    showFormattedError("%s (%d)", getMessageText(messageId).c_str(),
                                                       static_cast<int>(messageId & 0xFFFF));
                                });
            if (replaced)
                updateFileContents(pad_.data(), block.length);
            bytes = pad_.data();
        }
        while (k > 0) {
            if (room == 0) {
                std::uint64_t got = 0;
                const std::uint32_t start = allocate((carry.sectors + k + sectorsLeft + spc - 1) / spc, got);
                for (std::uint64_t i = 0; i + 1 < got; ++i)
                    table_.UpdateFATentry(static_cast<std::uint32_t>(start + i), static_cast<std::uint32_t>(start + i + 1));
                sector = table_.fn_cluster_to_sector(1, start);
                room = got * spc;
                if (carry.sectors != 0) {
                    // What was written of a cluster that turned out bad moves to the new run.
                    // Through the writer, which may still hold them: none goes out into the bad cluster.
                    const std::uint64_t from = table_.fn_cluster_to_sector(1, carry.cluster);
                    if (sectors_.FatCopyPartSectors(from, sector, carry.sectors, false, &writer_.readThrough()) != 0) {
                        markBadRun(start, 1, start, got);
                        room = 0;
                        continue;
                    }
                    writer_.discard(from, carry.sectors);
                    if (!floppySectors.empty()) {
                        floppySectors.resize(floppySectors.size() - std::min<std::size_t>(floppySectors.size(), carry.sectors));
                        for (std::uint64_t i = 0; i < carry.sectors; ++i)
                            floppySectors.push_back(sector + i);
                    }
                    sector += carry.sectors;
                    room -= carry.sectors;
                }
                run = FatRun{start, got, first == 0 ? 0u : last};
                if (first == 0 && sysLinuxFile) {
                    // The file's first data, before it is written, gets the table for its first run.
                    sysLinuxFile = false;
                    if (bytes != pad_.data()) {
                        if (pad_.size() < k * 512)
                            pad_.resize(k * 512);
                        buffer = nullptr;
                        std::memcpy(pad_.data(), bytes, block.length);
                        std::memset(pad_.data() + block.length, 0,
                                    k * 512 - std::min<std::uint64_t>(k * 512, block.length));
                        bytes = pad_.data();
                    }
                    auto found = std::make_unique<SysLinux>(sector, (std::uint64_t{size} + 511) / 512);
                    if (found->PatchSectorPointers(pad_.data(), block.length))
                        sysLinux_ = std::move(found);
                }
                if (first == 0)
                    first = start;
                else
                    table_.UpdateFATentry(last, start);
                last = static_cast<std::uint32_t>(start + got - 1);
                carry = FatCarry{};
            }
            const auto w = static_cast<std::uint32_t>(std::min({k, room, pieces ? kFatBlockSectors : k}));
            // The file's last write takes the rest of its cluster, zeroed:
            // whole clusters that the next file's continue, and nothing of
            // what the destination held before stays in the slack.
            // The data goes from the caller's bytes, the rest from zeros.
            std::uint32_t whole = w;
            if (w == k && (sectorsLeft == 0 || end) && (room - w) % spc != 0)
                whole = static_cast<std::uint32_t>(w + (room - w) % spc);
            if (tail_.size() < std::size_t{whole - w} * 512)
                tail_.assign(std::size_t{spc} * 512, 0);
            bool written = writeData(sector, w, bytes, w == k && bytes == data ? buffer : nullptr);
            if (written && whole != w && !writer_.write(sector + w, whole - w, tail_.data(), false)) {
                writer_.discard(sector, w);
                written = false;
            }
            if (!written && w > kFatBlockSectors) {
                pieces = true;
                continue;
            }
            if (!written) {
                carry = badSectorsFound(sector, whole, run, first, last);
                room = 0;
                continue;
            }
            if (listener != nullptr)
                listener->sectorsCopied(w);
            if (getVirtualFloppyFileMode() != 0)
                for (std::uint32_t i = 0; i < w; ++i)
                    floppySectors.push_back(sector + i);
            sector += w;
            room -= w;
            k -= w;
            bytes += std::size_t{w} * 512;
        }
    }
    // A stream shorter than the size leaves clusters of the last run empty: they go back.
    if (const std::uint64_t unused = room / spc; unused > 0) {
        for (std::uint64_t i = 0; i < unused; ++i)
            table_.UpdateFATentry(static_cast<std::uint32_t>(last - i), 0);
        last -= static_cast<std::uint32_t>(unused);
        info_.data_next_avail -= unused;
    }
    if (first != 0)
        table_.UpdateFATentry(last, kFatEnd);
    PutStartCluster(entry.data(), first, fat32());
    closeReplacementFile();
    for (const std::uint64_t at : floppySectors)
        virtualFloppyRecordSectors(info_.firstSector + at, 1);
    resetVirtualFloppySpecialFiles();
    // Compared while the next files are read and written; one that passes has the stored CRC.
    if (const std::optional<std::uint32_t> stored = input.endFile(); stored && (options_.checkCRC || *stored != 0)) {
        comparisons_->add(std::move(running), *stored, [path, name](std::uint32_t was, std::uint32_t is) {
            CheckCRC(was, is, path, name);
        });
        return *stored;
    }
    return running->value();
}

bool FatDestinationVolume::writeData(std::uint64_t sector, std::uint32_t count, const std::uint8_t* bytes,
                                     Disk::UnfilledPageBytes* buffer)
{
    if (buffer == nullptr || buffer->data() != bytes)
        return writer_.write(sector, count, bytes, false);
    if (writer_.writeTaking(sector, count, *buffer, false))
        return true;
    // A write that failed after its bytes went cannot be tried again.
    if (buffer->data() != bytes)
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_WRITE), static_cast<unsigned long long>(sector));
    return false;
}

void FatDestinationVolume::rebuild(FatTreeInput& input, FatSkipFilter* filter, FatWalkListener* listener)
{
    CrcComparisons comparisons;
    comparisons_ = &comparisons;
    const std::unique_ptr<CrcComparisons*, void (*)(CrcComparisons**)> clear(&comparisons_,
                                                                            [](CrcComparisons** p) { *p = nullptr; });
    walkThenCompare(comparisons, [&] { rebuildTree(input, filter, listener); });
}

void FatDestinationVolume::rebuildTree(FatTreeInput& input, FatSkipFilter* filter, FatWalkListener* listener)
{
    Core::TraceScope scope("QrMakeCloneDir");
    std::vector<Directory> open;
    std::string path = "\\";
    {
        Directory root;
        root.first = QrAllocateStartCluster(0);
        if (fat32()) {
            root.clusters.push_back(root.first);
            info_.bpbx.rootCluster = root.first;
        } else {
            root.rootArea = true;
        }
        open.push_back(std::move(root));
    }
    std::vector<FatDirEntry> names;
    while (!open.empty()) {
        FatDirEntry e = input.nextEntry();
        Directory& dir = open.back();
        if (e[0] == 0) {
            // Long-name pieces without their entry name nothing.
            names.clear();
            if (open.size() == 1 && !cvtRuns_.empty())
                addSlot(dir, createDirEntryAndUpdateFat());
            writeDirectory(dir);
            const std::uint32_t first = dir.first;
            const std::size_t slot = dir.parentSlot;
            const std::size_t pathLength = dir.pathLength;
            open.pop_back();
            if (!open.empty()) {
                PutStartCluster(open.back().entries[slot].data(), first, fat32());
                path.resize(pathLength);
            }
            continue;
        }
        if (e[0] == 0xE5)
            continue;
        if (isLongName(e)) {
            if ((e[0] & 0x40) != 0)
                names.clear();
            if (names.size() < kLongNameBuffer)
                names.push_back(e);
            continue;
        }
        if (filter != nullptr && filter->QrIgnoreFile(path, e.data())) {
            names.clear();
            if (isDirectory(e))
                input.skipDirectory(e);
            else
                input.skipFile(e);
            continue;
        }
        for (const FatDirEntry& n : names)
            addSlot(dir, n);
        names.clear();
        const std::string name = fatPathName(e);
        // The input reads the entry as the source wrote it.
        const FatDirEntry original = e;
        // The high word of a start cluster is no part of a FAT12/16 entry.
        if (!fat32())
            e[20] = e[21] = 0;

        if (e[0] == '.') {
            if (name == ".")
                PutStartCluster(e.data(), dir.first, fat32());
            else if (name == "..")
                PutStartCluster(e.data(), dir.depth <= 1 ? 0 : open[open.size() - 2].first, fat32());
            else
                raiseSystemError(static_cast<int>(input.invalidDotEntryError()));
            addSlot(dir, e);
            continue;
        }
        if (isDirectory(e)) {
            if (path.size() + name.size() + 1 > kFatPathMax)
                raiseImageCorruptError(kFatPathTooDeep, "Directory tree deeper than %u characters of path",
                                       static_cast<unsigned>(kFatPathMax));
            if (listener != nullptr)
                listener->fileReached(path + name, 0);
            const std::size_t slot = dir.entries.size();
            addSlot(dir, e);
            Directory child;
            child.depth = dir.depth + 1;
            child.first = QrAllocateStartCluster(child.depth);
            child.clusters.push_back(child.first);
            child.pathLength = path.size();
            child.parentSlot = slot;
            path += name + "\\";
            input.enterDirectory(original, child.depth);
            open.push_back(std::move(child));
            continue;
        }
        if (isLabel(e)) {
            input.skipFile(original);
            PutStartCluster(e.data(), 0, fat32());
            addSlot(dir, e);
            continue;
        }
        if (listener != nullptr)
            listener->fileReached(path + name, fatEntrySize(e));
        std::uint32_t crc = 0;
        if (dir.depth == 0 && std::memcmp(e.data(), "EA DATA  SF", 11) == 0 && options_.eaFile &&
            !options_.sourceFat32 && options_.sourceClusterSize <= 32768)
            QrRcvEAFile(input, original, e, listener);
        else
            crc = QrRcvCloneFile(input, dir.depth, original, e, path, name, listener);
        addSlot(dir, e);
        if (listener != nullptr)
            listener->fileDone(dir.depth, path, e, crc);
    }
}

} // namespace Tovra
