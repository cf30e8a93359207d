#include "tovra/src/core/drivers/Lilo/LiloClass.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/drivers/Lilo/LiloSectorAddress.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "Utilities/Settings/SettingKeys.h"

#include <cstring>

namespace Tovra {

namespace {

constexpr const char* kClassName = "LiloClass";

// The absolute first sector of a destination partition: its device's, else the record's.
std::uint64_t partitionStart(const ImageDriveRecord& record, std::size_t index)
{
    if (index >= record.partitions.size())
        return 0;
    const ImagePartitionRecord& entry = record.partitions[index];
    if (entry.partitionLink)
        if (const std::shared_ptr<Disk::BlockDevice> device = entry.partitionLink->getBlockDevice())
            return device->getAbsoluteLba(0);
    return static_cast<std::uint64_t>(std::max<std::int64_t>(entry.firstSector, 0));
}

} // namespace

std::uint64_t destinationPartitionStart(ClonePoint& destination, std::size_t index)
{
    return partitionStart(destination.getDriveRecord(), index);
}

int FindLiloHeader(const std::uint8_t* sector)
{
    if (std::memcmp(sector + 2, "LILO", 4) == 0)
        return 0;
    if (std::memcmp(sector + 6, "LILO", 4) == 0)
        return 4;
    return -1;
}

LiloClass::LiloClass(ClonePoint& source, ClonePoint& destination, int partition, const std::uint8_t* bootSector)
    : mapPartition(partition), sourcePoint(&source), destinationPoint(&destination), workBuffer(kWorkBufferBytes)
{
    const ImageDriveRecord& to = destination.getDriveRecord();
    if (partition > 0 && static_cast<std::size_t>(partition) <= to.partitions.size())
        mapPartitionStart = partitionStart(to, static_cast<std::size_t>(partition - 1));
    if (bootSector != nullptr) {
        bootSectorCopy.emplace();
        std::memcpy(bootSectorCopy->data(), bootSector, 512);
        bootSectorHome = partitionStart(to, destination.getCurrentVolume());
    }
}

LiloClass::~LiloClass() = default;

LiloClass_Pre_22::LiloClass_Pre_22(ClonePoint& source, ClonePoint& destination, int partition,
                                   const std::uint8_t* bootSector)
    : LiloClass(source, destination, partition, bootSector)
{
    messageOffset = 2048;
    listCursorStart = 7;
}

LiloClass_22_0::LiloClass_22_0(ClonePoint& source, ClonePoint& destination, int partition,
                               const std::uint8_t* bootSector)
    : LiloClass(source, destination, partition, bootSector)
{
    messageOffset = 2560;
    listCursorStart = 7;
}

bool LiloClass::readSectors(std::uint64_t sector, std::uint64_t count, std::uint8_t* buffer) const
{
    if (sectorAccess)
        return sectorAccess(false, sector, count, buffer);
    return DiskRead(destinationPoint->getDriveRecord().drive, sector, count, buffer, 0) == 0;
}

bool LiloClass::writeSectors(std::uint64_t sector, std::uint64_t count, const std::uint8_t* buffer) const
{
    if (sectorAccess)
        return sectorAccess(true, sector, count, const_cast<std::uint8_t*>(buffer));
    return DiskWrite(destinationPoint->getDriveRecord().drive, sector, count, buffer, 0) == 0;
}

std::uint64_t LiloClass::mapSector(std::uint64_t j) const
{
    return inodeSector(mapBlocks.data(), kLiloBlockPointers, 512 * j, static_cast<std::uint32_t>(blockSize)) +
           mapPartitionStart;
}

std::uint64_t LiloClass::mapSectorContiguous(std::uint64_t j) const
{
    return inodeSectorContiguous(mapBlocks[0], 512 * j, static_cast<std::uint32_t>(blockSize)) + mapPartitionStart;
}

std::uint64_t LiloClass::bootFileSector(std::uint64_t j) const
{
    return inodeSector(bootFileBlocks.data(), kLiloBlockPointers, 512 * j, static_cast<std::uint32_t>(blockSize)) +
           mapPartitionStart;
}

std::uint64_t LiloClass::bootFileSectorContiguous(std::uint64_t j) const
{
    return inodeSectorContiguous(bootFileBlocks[0], 512 * j, static_cast<std::uint32_t>(blockSize)) + mapPartitionStart;
}

std::uint64_t LiloClass::lastMapSector() const
{
    return mapSectorContiguous(mapSize == 0 ? 0 : (mapSize - 1) / 512);
}

std::uint64_t LiloClass::mapPosition(std::uint64_t position) const
{
    return std::uint64_t{mapBlocks[0]} * static_cast<std::uint64_t>(k) + position + mapPartitionStart;
}

void LiloClass::putAddress(std::uint8_t* sector, std::size_t offset, std::uint64_t value) const
{
    PutSectorAddress(sector + offset, value, destinationPoint->getDriveRecord());
}

std::uint64_t LiloClass::oldAddress(const std::uint8_t* sector, std::size_t offset) const
{
    return GetSectorAddress(sector + offset, sourcePoint->getDriveRecord());
}

std::uint8_t* LiloClass::fixupHeader()
{
    if (mapPartition <= 0 || mapBlocks[0] == 0 || blockSize < 512)
        return nullptr;
    std::uint8_t* sector = bootSectorCopy ? bootSectorCopy->data() : destinationPoint->getDriveRecord().mbr.data();
    const int header = FindLiloHeader(sector);
    return header < 0 ? nullptr : sector + header;
}

void LiloClass::writeFixedSector()
{
    if (bootSectorCopy) {
        writeSectors(bootSectorHome, 1, bootSectorCopy->data());
        return;
    }
    // The master boot record goes to the disk at the end of the operation.
    sourcePoint->set(Utilities::Keys::kFlagMBR, static_cast<int>('L'));
    destinationPoint->set(Utilities::Keys::kFlagMBR, static_cast<int>('L'));
}

void LiloClass_Pre_22::Fixup()
{
    Core::TraceScope scope(kClassName, "Fixup");
    std::uint8_t* s = fixupHeader();
    if (s == nullptr || bootFileBlocks[0] == 0)
        return;
    const auto a = static_cast<std::int64_t>(oldAddress(s, 30));
    const auto b = static_cast<std::int64_t>(oldAddress(s, 43));
    std::uint64_t c = 0;
    if (b - a >= 3 && b - a <= 10) {
        putAddress(s, 43, mapSectorContiguous(static_cast<std::uint64_t>(b - a)));
        c = 1;
    } else if (oldAddress(s, 48) == static_cast<std::uint64_t>(b) + 1) {
        putAddress(s, 43, bootFileSector(1));
        c = 2;
    } else {
        return;
    }
    putAddress(s, 20, mapSector(1));
    putAddress(s, 25, mapSector(2));
    putAddress(s, 30, mapSector(0));
    if (s[40] != 0)
        putAddress(s, 38, mapSector(4));
    for (std::uint64_t j = 0; j <= 10 && s[50 + 5 * j] != 0; ++j)
        putAddress(s, 48 + 5 * j, bootFileSectorContiguous(c + j));
    writeFixedSector();
}

void LiloClass_22_0::Fixup()
{
    Core::TraceScope scope(kClassName, "Fixup");
    std::uint8_t* s = fixupHeader();
    if (s == nullptr)
        return;
    const auto a = static_cast<std::int64_t>(oldAddress(s, 46));
    const auto b = static_cast<std::int64_t>(oldAddress(s, 52));
    // A distance that does not lie inside the map stays as it was.
    if (b >= a && static_cast<std::uint64_t>(b - a) < mapSectorCount())
        putAddress(s, 52, mapSectorContiguous(static_cast<std::uint64_t>(b - a)));
    putAddress(s, 31, mapSector(1));
    putAddress(s, 36, mapSector(2));
    putAddress(s, 41, mapSector(3));
    putAddress(s, 46, mapSector(0));
    if (s[28] != 0)
        putAddress(s, 26, mapSector(5));
    if (secondStageSector != 0)
        putAddress(s, 57, secondStageSector);
    writeFixedSector();
}

void LiloClass_22_3::Fixup()
{
    Core::TraceScope scope(kClassName, "Fixup");
    std::uint8_t* s = fixupHeader();
    if (s == nullptr)
        return;
    putAddress(s, 39, lastMapSector());
    putAddress(s, 33, mapSector(0));
    if (s[30] != 0)
        putAddress(s, 28, mapSectorContiguous(static_cast<std::uint64_t>(messageOffset) / 512));
    if (secondStageSector != 0)
        putAddress(s, 44, secondStageSector);
    writeFixedSector();
}

void LiloClass_22_5::Fixup()
{
    Core::TraceScope scope(kClassName, "Fixup");
    std::uint8_t* s = fixupHeader();
    if (s == nullptr)
        return;
    putAddress(s, 32, lastMapSector());
    if (secondStageSector != 0)
        putAddress(s, 37, secondStageSector);
    writeFixedSector();
}

void LiloClass_22_5_x::Fixup()
{
    Core::TraceScope scope(kClassName, "Fixup");
    std::uint8_t* s = fixupHeader();
    if (s == nullptr || secondStageSector == 0)
        return;
    putAddress(s, 25, secondStageSector);
    writeFixedSector();
}

void LiloClass_Pre_22::ChecksumMapFile(std::uint8_t* descriptors)
{
    std::uint16_t sum = 0xABCD;
    for (std::size_t at = 2; at < 1024; at += 2)
        sum ^= Core::loadLittleEndian16(descriptors + at);
    Core::storeLittleEndian16(descriptors, sum);
}

namespace {

void crcAt1532(std::uint8_t* descriptors)
{
    Core::storeLittleEndian32(descriptors + 1532, liloCrc32(descriptors, 1532));
}

} // namespace

void LiloClass_22_0::ChecksumMapFile(std::uint8_t* descriptors)
{
    crcAt1532(descriptors);
}

void LiloClass_22_3::ChecksumMapFile(std::uint8_t* descriptors)
{
    crcAt1532(descriptors);
}

} // namespace Tovra
