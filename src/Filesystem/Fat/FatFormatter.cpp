#include "Filesystem/Fat/FatFormatter.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Fat/FatBlockServer.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Filesystem/Fat/XFatError.h"

#include <algorithm>
#include <cstring>

namespace Tovra::Filesystem {

namespace {

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return (a + b - 1) / b;
}

std::uint64_t rootSectors(std::uint32_t rootEntries, std::uint32_t bytesPerSector)
{
    return ceilDiv(std::uint64_t{rootEntries} * 32, bytesPerSector);
}

} // namespace

FatFormatter::FatFormatter(const FatFormatParameters& parameters) : parameters_(parameters)
{
    Core::TraceScope scope("FatFormatter", "ctor");
    hasLabel_ = !parameters_.label.empty();
    if (hasLabel_)
        parameters_.nameHelper->convertShortNameToStorageFormat(parameters_.label, storedLabel_);
    else
        std::memcpy(storedLabel_, "NO NAME    ", sizeof storedLabel_);
    bootTemplate_.assign(parameters_.isFat32 ? 1024 : 512, 0);
    std::copy_n(parameters_.bootCode.begin(), std::min(parameters_.bootCode.size(), bootTemplate_.size()),
                bootTemplate_.begin());
}

FatFormatter::~FatFormatter()
{
    Core::TraceScope scope("FatFormatter", "dtor");
}

std::uint64_t FatFormatter::countClusters(std::uint32_t clusterSize, std::uint32_t bytesPerSector) const
{
    const std::uint64_t s = parameters_.totalSectors;
    const std::uint64_t r = parameters_.reservedSectors;
    const std::uint64_t d = rootSectors(parameters_.rootEntries, bytesPerSector);
    const std::uint64_t f = parameters_.fatCount;
    const std::uint64_t e = parameters_.bitsPerFatEntry;
    const std::uint64_t a = std::max<std::uint64_t>(parameters_.alignmentSectors, 1);
    if (s <= r + d)
        return 0;
    const std::uint64_t numerator = (s - r - d) * bytesPerSector * 8;
    if (numerator <= 2 * e)
        return 0;
    std::int64_t n = static_cast<std::int64_t>((numerator - 2 * e) / (f * e + 8 * std::uint64_t{clusterSize}));
    while (n > 0) {
        const std::uint64_t count = static_cast<std::uint64_t>(n);
        const std::uint64_t fatSectors = ceilDiv((count + 2) * e, 8 * std::uint64_t{bytesPerSector});
        const std::uint64_t system = ceilDiv(r + f * fatSectors + d, a) * a;
        if (s >= system + count * clusterSize / bytesPerSector)
            return count;
        n -= 2;
    }
    return 0;
}

bool FatFormatter::buildBootSector(FilesystemStatus& status, FatBpb& sector) const
{
    const std::shared_ptr<Disk::BlockDevice> device = parameters_.volume->getBlockDevice();
    const std::uint32_t b = static_cast<std::uint32_t>(device->getBytesPerBlock());
    if (b != 512 && b != 1024 && b != 2048 && b != 4096) {
        status.set(FilesystemStatus::fsInvalidSectorSize);
        return false;
    }
    const std::uint64_t d = rootSectors(parameters_.rootEntries, b);
    std::uint32_t chosenSize = 0;
    std::uint64_t chosenCount = 0;
    for (std::uint64_t g = parameters_.maxClusterSize; g >= parameters_.minClusterSize && g != 0; g /= 2) {
        if (g < b)
            break;
        std::uint64_t least = 0;
        bool candidate = false;
        for (std::uint64_t i = 0; i < parameters_.candidateCount; ++i) {
            if (parameters_.candidates[i].clusterSize == g) {
                least = parameters_.candidates[i].leastCount;
                candidate = true;
            }
        }
        if (!candidate)
            continue;
        const std::uint64_t count =
            std::min(countClusters(static_cast<std::uint32_t>(g), b), parameters_.maxClusterCount);
        if (count != 0 && count >= least) {
            chosenSize = static_cast<std::uint32_t>(g);
            chosenCount = count;
            if (g <= parameters_.preferredClusterSize)
                break;
        }
    }
    if (chosenSize == 0) {
        status.set(FilesystemStatus::fsVolumeTooSmall);
        return false;
    }
    const std::uint64_t f = parameters_.fatCount;
    const std::uint64_t a = std::max<std::uint64_t>(parameters_.alignmentSectors, 1);
    const std::uint64_t fatSectors = ceilDiv((chosenCount + 2) * parameters_.bitsPerFatEntry, 8 * std::uint64_t{b});
    std::uint64_t reserved = parameters_.reservedSectors;
    const std::uint64_t remainder = (f * fatSectors + reserved + d) % a;
    if (remainder != 0)
        reserved += a - remainder;
    const std::uint64_t total = reserved + chosenCount * (chosenSize / b) + f * fatSectors + d;

    std::uint64_t cylinders = 0;
    std::uint64_t heads = 0;
    std::uint64_t sectorsPerTrack = 0;
    device->getChsGeometry(cylinders, heads, sectorsPerTrack);
    const std::uint64_t hidden = device->getAbsoluteLba(0);

    std::uint8_t* bytes = sector.data();
    std::memcpy(bytes, bootTemplate_.data(), 11);
    Core::storeLittleEndian16(bytes + 11, static_cast<std::uint16_t>(b));
    bytes[13] = static_cast<std::uint8_t>(chosenSize / b);
    Core::storeLittleEndian16(bytes + 14, static_cast<std::uint16_t>(reserved));
    bytes[16] = parameters_.fatCount;
    Core::storeLittleEndian16(bytes + 17, parameters_.rootEntries);
    if (!parameters_.isFat32 && total < 65536)
        Core::storeLittleEndian16(bytes + 19, static_cast<std::uint16_t>(total));
    else
        Core::storeLittleEndian32(bytes + 32, static_cast<std::uint32_t>(total));
    bytes[21] = parameters_.mediaByte;
    if (parameters_.isFat32)
        sector.setSectorsPerFat32(static_cast<std::uint32_t>(fatSectors));
    else
        sector.setSectorsPerFat16(static_cast<std::uint32_t>(fatSectors));
    Core::storeLittleEndian16(bytes + 24, static_cast<std::uint16_t>(sectorsPerTrack));
    Core::storeLittleEndian16(bytes + 26, static_cast<std::uint16_t>(heads));
    Core::storeLittleEndian32(bytes + 28, static_cast<std::uint32_t>(hidden));
    if (parameters_.isFat32) {
        sector.setFatMirrored(parameters_.fatMirrored);
        sector.setActiveFat(parameters_.activeFat);
        Core::storeLittleEndian32(bytes + 44, 2);
        Core::storeLittleEndian16(bytes + 48, parameters_.fsInfoSector);
        Core::storeLittleEndian16(bytes + 50, parameters_.backupBootSector);
        std::memcpy(bytes + 90, bootTemplate_.data() + 90, 510 - 90);
    } else {
        std::memcpy(bytes + 62, bootTemplate_.data() + 62, 510 - 62);
    }
    std::uint8_t* record = sector.getExtendedBootRecord();
    record[0] = parameters_.driveNumber;
    record[1] = parameters_.reservedForNt;
    record[2] = parameters_.bootSignature;
    Core::storeLittleEndian32(record + 3, parameters_.volumeId);
    sector.copyVolumeLabel(storedLabel_);
    sector.setFilesystemType(parameters_.typeText.c_str());
    status.set(FilesystemStatus::fsOk);
    return true;
}

void FatFormatter::format(bool quick)
{
    Core::TraceScope scope("FatFormatter", "format");
    FatBpb bpb;
    FilesystemStatus status;
    if (!buildBootSector(status, bpb))
        raiseFatError(Core::SourceLocation("src/Filesystem/FatFormatter", 106), status.code());
    const std::shared_ptr<Disk::BlockDevice> device = parameters_.volume->getBlockDevice();
    FatBlockServer server(nullptr, device, bpb.getTotalSectors());
    server.setThirdWriteFlag(parameters_.deviceWriteFlag);
    const std::uint64_t b = server.getBytesPerSector();
    const std::uint64_t chunk = std::max<std::uint64_t>(server.getPreferredTransfer(), 1);
    std::vector<std::uint8_t> zeros(b * chunk, 0);
    const std::uint64_t reserved = bpb.getReservedSectorCount();
    const std::uint64_t fatSectors = bpb.getSectorsPerFat();
    const std::uint64_t rootStart = reserved + std::uint64_t{bpb.getFatCount()} * fatSectors;
    std::uint64_t systemEnd = rootStart + bpb.getRootDirectorySectors();
    if (parameters_.isFat32)
        systemEnd += bpb.getSectorsPerCluster();
    // Fresh FATs and an empty root even when quick; a full format also
    // clears the reserved area.
    for (std::uint64_t at = quick ? reserved : 0; at < systemEnd;) {
        const std::uint64_t count = std::min(chunk, systemEnd - at);
        server.write(at, count, zeros.data(), false, false);
        at += count;
    }
    std::vector<std::uint8_t> sector(b, 0);
    if (parameters_.isFat32) {
        std::fill(sector.begin(), sector.end(), 0);
        Core::storeLittleEndian32(sector.data(), 0x41615252);
        Core::storeLittleEndian32(sector.data() + 484, 0x61417272);
        Core::storeLittleEndian32(sector.data() + 488, bpb.getDataClusterCount() - 1);
        Core::storeLittleEndian32(sector.data() + 492, 2);
        Core::storeLittleEndian32(sector.data() + 508, 0xAA550000);
        server.write(parameters_.fsInfoSector, 1, sector.data(), false, false);
        server.write(std::uint64_t{parameters_.backupBootSector} + parameters_.fsInfoSector, 1, sector.data(), false,
                     false);
        std::fill(sector.begin(), sector.end(), 0);
        std::memcpy(sector.data(), bootTemplate_.data() + 512, 510);
        sector[510] = 0x55;
        sector[511] = 0xAA;
        server.write(2, 1, sector.data(), false, false);
        server.write(std::uint64_t{parameters_.backupBootSector} + 2, 1, sector.data(), false, false);
    }
    std::fill(sector.begin(), sector.end(), 0);
    std::copy(parameters_.fatStart.begin(), parameters_.fatStart.end(), sector.begin());
    for (std::uint64_t i = 0; i < bpb.getFatCount(); ++i)
        server.write(reserved + i * fatSectors, 1, sector.data(), false, false);
    if (hasLabel_) {
        std::fill(sector.begin(), sector.end(), 0);
        std::memcpy(sector.data(), storedLabel_, sizeof storedLabel_);
        if (sector[0] == 0xE5)
            sector[0] = 0x05;
        sector[11] = 0x08;
        server.write(rootStart, 1, sector.data(), false, false);
    }
    std::fill(sector.begin(), sector.end(), 0);
    std::memcpy(sector.data(), bpb.data(), 512);
    if (parameters_.isFat32)
        server.write(parameters_.backupBootSector, 1, sector.data(), false, false);
    server.write(0, 1, sector.data(), false, false);
    if (parameters_.isFat32 && !parameters_.extraBootSector.empty()) {
        std::fill(sector.begin(), sector.end(), 0);
        std::copy_n(parameters_.extraBootSector.begin(), std::min<std::size_t>(parameters_.extraBootSector.size(), 512),
                    sector.begin());
        server.write(12, 1, sector.data(), false, false);
    }
    device->flushCache(0, -1);
}

std::int32_t FatFormatter::partitionFormat(const FatBpb& sector)
{
    const std::uint32_t clusters = sector.getDataClusterCount();
    if (clusters < 4085)
        return 4;
    if (clusters >= 65525)
        return 7;
    return sector.getTotalSectors() < 65536 ? 6 : 5;
}

} // namespace Tovra::Filesystem
