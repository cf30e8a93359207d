#include "tovra/src/core/drivers/Fat/FatTable.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"

#include <algorithm>
#include <string>

namespace Tovra {

namespace {

// The first FAT of a source is read in pieces of this many sectors from its
// start, each once: a table of up to kFatHeldSectors is held whole, a larger
// one a piece at a time.
constexpr std::uint64_t kFatWindowSectors = 2048;
constexpr std::uint64_t kFatHeldSectors = 16384;

} // namespace

FatTable::FatTable(FatPartSectors& sectors, bool noWrite, bool readAhead)
    : sectors_(sectors), noWrite_(noWrite), buffer_(1024, 0), readAhead_(readAhead)
{
}

std::uint32_t FatTable::entryOffset(std::uint32_t cluster) const
{
    switch (sectors_.info().FatType) {
    case 12:
        return cluster / 2 * 3 + (cluster % 2);
    case 16:
        return cluster * 2;
    default:
        return cluster * 4;
    }
}

void FatTable::ReadFATsector(std::uint64_t sector)
{
    const std::uint32_t count = sectors_.info().FatType == 12 ? 2 : 1;
    fatSector_ = 0;
    if (readAhead_ && !windowFailed_) {
        if (const std::uint8_t* held = heldSectors(sector, count)) {
            std::copy_n(held, std::size_t{count} * 512, buffer_.data());
            fatSector_ = sector;
            return;
        }
    }
    // The sectors alone, whose failure is the error.
    if (sectors_.FatReadPartSectors(sector, count, buffer_.data()) != 0)
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_READ), static_cast<unsigned long long>(sector));
    fatSector_ = sector;
}

const std::uint8_t* FatTable::heldSectors(std::uint64_t sector, std::uint32_t count)
{
    const BPBX& b = sectors_.info().bpbx;
    const std::uint64_t fatStart = b.reservedSectors;
    const std::uint64_t fatEnd = fatStart + b.sectorsPerFat;
    if (sector < fatStart || sector + count > fatEnd)
        return nullptr;
    const std::uint64_t index = (sector - fatStart) / kFatWindowSectors;
    const std::uint64_t first = fatStart + index * kFatWindowSectors;
    const std::uint64_t end = std::min(first + kFatWindowSectors, fatEnd);
    // A FAT12 entry's two sectors across two pieces are read alone.
    if (sector + count > end)
        return nullptr;
    if (pieces_.empty())
        pieces_.resize(b.sectorsPerFat <= kFatHeldSectors ? (b.sectorsPerFat + kFatWindowSectors - 1) / kFatWindowSectors
                                                           : 1);
    Piece& piece = pieces_[pieces_.size() == 1 ? 0 : index];
    if (piece.bytes.empty() || piece.index != index) {
        piece.bytes.clear();
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>((end - first) * 512));
        bool read = false;
        try {
            read = sectors_.FatReadPartSectors(first, static_cast<std::uint32_t>(end - first), bytes.data(), true) ==
                   0;
        } catch (const Core::XRuntime&) {
        } catch (const GError&) {
        }
        if (!read) {
            windowFailed_ = true;
            pieces_.clear();
            return nullptr;
        }
        piece.bytes.swap(bytes);
        piece.index = index;
    }
    return piece.bytes.data() + (sector - first) * 512;
}

void FatTable::GetFATsectorIn(std::uint64_t sector)
{
    if (sector != fatSector_)
        ReadFATsector(sector);
}

void FatTable::GetFATsectorOut(std::uint64_t sector)
{
    if (sector == fatSector_)
        return;
    PutFATsector();
    ReadFATsector(sector);
}

void FatTable::PutFATsector()
{
    Core::TraceScope scope("PutFATsector");
    if (fatSector_ == 0)
        return;
    const std::uint32_t count = sectors_.info().FatType == 12 ? 2 : 1;
    // A FAT sector that cannot be written leaves no usable volume.
    if (sectors_.FatWritePartSectors(fatSector_, count, buffer_.data(), true) != 0)
        raiseSystemError(static_cast<int>(ERROR_FAT_SECTOR_WRITE), static_cast<unsigned long long>(fatSector_));
}

std::uint32_t FatTable::readEntry(std::uint32_t cluster)
{
    const int type = sectors_.info().FatType;
    const std::uint32_t offset = type == 12 ? cluster * 3 / 2 : entryOffset(cluster);
    GetFATsectorIn(sectors_.info().bpbx.reservedSectors + offset / 512);
    const std::uint8_t* p = buffer_.data() + offset % 512;
    switch (type) {
    case 12: {
        const std::uint32_t pair = p[0] | (p[1] << 8);
        return cluster % 2 ? pair >> 4 : pair & 0xFFF;
    }
    case 16:
        return Core::loadLittleEndian16(p);
    default:
        return Core::loadLittleEndian32(p);
    }
}

std::uint32_t FatTable::GetNextCluster(int level, std::uint32_t cluster, std::uint32_t fileSize, std::uint64_t taken)
{
    Core::TraceScope scope("GetNextCluster");
    const int type = sectors_.info().FatType;
    if ((type == 12 || type == 16) && level == 0)
        return cluster + 1;
    return ValidCluster(chainEntry(cluster, level), fileSize, taken);
}

std::uint32_t FatTable::chainEntry(std::uint32_t cluster, int level)
{
    const int type = sectors_.info().FatType;
    std::uint32_t value = 0;
    if (type == 12 || type == 16) {
        value = readEntry(cluster);
        if (type == 12 && value >= 0xFF6)
            value += 0xF000;
        if (value < 2)
            value = 0xFFFF;
        if (value >= 0xFFF6)
            value += 0x0FFF0000;
    } else if (type == 32) {
        if (cluster < 2)
            raiseSystemError(static_cast<int>(ERROR_GET_NEXT_CLUSTER_32), level);
        value = readEntry(cluster);
        value = value < 2 ? kFatEnd : value & 0x0FFFFFFF;
    } else {
        raiseInternalError(19360, "GetNextCluster: FatType unknown: %d", type);
    }
    return value;
}

bool FatTable::inUse(std::uint32_t cluster)
{
    const int type = sectors_.info().FatType;
    const std::uint32_t mask = type == 12 ? 0xFFF : type == 16 ? 0xFFFF : 0x0FFFFFFF;
    const std::uint32_t bad = type == 12 ? 0xFF7 : type == 16 ? 0xFFF7 : kFatBad;
    const std::uint32_t value = readEntry(cluster) & mask;
    return value != 0 && value != bad;
}

std::uint32_t FatTable::ValidCluster(std::uint32_t value, std::uint32_t fileSize, std::uint64_t taken) const
{
    const FatPartInfo& info = sectors_.info();
    if (value <= info.clusters + 1 || value >= kFatEndFirst)
        return value;
    const std::uint64_t needed =
        info.ClusterSize == 0 ? 0 : (std::uint64_t{fileSize} + info.ClusterSize - 1) / info.ClusterSize;
    if (taken == needed) {
        showStatusMessageById(static_cast<int>(MSG_EOF_CLUSTER_MARKER_MISSING));
        return kFatEnd;
    }
    raiseSystemError(static_cast<int>(ERROR_INVALID_CLUSTER), std::to_string(value).c_str());
}

void FatTable::UpdateFATentry(std::uint32_t cluster, std::uint32_t value)
{
    Core::TraceScope scope("UpdateFATentry");
    if (noWrite_)
        return;
    const int type = sectors_.info().FatType;
    if (type != 12 && type != 16 && type != 32)
        raiseInternalError(19340, "UpdateFATentry: Unknown fat_type: %d", type);
    const std::uint32_t offset = type == 12 ? cluster * 3 / 2 : entryOffset(cluster);
    GetFATsectorOut(sectors_.info().bpbx.reservedSectors + offset / 512);
    std::uint8_t* p = buffer_.data() + offset % 512;
    if (type == 12) {
        value &= 0xFFF;
        if (cluster % 2 == 0) {
            p[0] = static_cast<std::uint8_t>(value);
            p[1] = static_cast<std::uint8_t>((p[1] & 0xF0) | (value >> 8));
        } else {
            p[0] = static_cast<std::uint8_t>((p[0] & 0x0F) | ((value & 0x0F) << 4));
            p[1] = static_cast<std::uint8_t>(value >> 4);
        }
    } else {
        const int bytes = type == 16 ? 2 : 4;
        for (int i = 0; i < bytes; ++i)
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void FatTable::MarkBadClusters(std::uint32_t first, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i)
        UpdateFATentry(first + i, kFatBad);
}

std::uint64_t FatTable::fn_cluster_to_sector(int level, std::uint32_t cluster) const
{
    return fatClusterToSector(sectors_.info(), level, cluster);
}

std::uint64_t fatClusterToSector(const FatPartInfo& info, int level, std::uint32_t cluster)
{
    const std::uint64_t spc = info.bpbx.sectorsPerCluster;
    if (info.FatType != 32 && level == 0)
        return std::uint64_t{cluster} * spc + info.root_sector;
    if (cluster < 2)
        raiseSystemError(static_cast<int>(ERROR_UNEXPECTED_CLUSTER_VALUE));
    return spc * (cluster - 2) + info.data_sector;
}

std::uint32_t GetStartCluster(const std::uint8_t* entry, const FatTable* check, bool fat32)
{
    const std::uint32_t low = Core::loadLittleEndian16(entry + 26);
    std::uint32_t cluster = low;
    if (fat32)
        cluster = ((static_cast<std::uint32_t>(Core::loadLittleEndian16(entry + 20)) << 16) & 0x0FFFFFFF) | low;
    else if (low > 0xFFF5)
        cluster += 0x0FFF0000;
    if (check != nullptr) {
        cluster = check->ValidCluster(cluster, Core::loadLittleEndian32(entry + 28), 0);
    }
    return cluster;
}

void PutStartCluster(std::uint8_t* entry, std::uint32_t cluster, bool fat32)
{
    Core::storeLittleEndian16(entry + 26, static_cast<std::uint16_t>(cluster));
    if (fat32)
        Core::storeLittleEndian16(entry + 20, static_cast<std::uint16_t>(cluster >> 16));
}

} // namespace Tovra
