#include "Filesystem/Fat/FatStandardFormatter.h"

#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Filesystem/Fat/FatNameHelper.h"
#include "Platform/Time.h"
#include "Utilities/Text/CodePageIdServer.h"
#include "Utilities/Text/StringConverter.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Tovra::Filesystem {

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();

// A FAT32-layout boot sector: jump, OEM name, a loader that reports
// "Boot failure" and waits for a key, then reboots.
std::vector<std::uint8_t> defaultBootSector()
{
    std::vector<std::uint8_t> sector(512, 0);
    const std::uint8_t head[] = {0xEB, 0x58, 0x90, 'I', 'B', 'M', ' ', ' ', '7', '.', '1'};
    std::memcpy(sector.data(), head, sizeof head);
    // At 0x5A: cli; xor ax,ax; mov ss,ax; mov sp,7C00; sti; mov si,7D00;
    // lodsb; or al,al; jz wait; mov ah,0E; mov bx,7; int 10; jmp lodsb;
    // wait: xor ax,ax; int 16; int 19.
    const std::uint8_t loader[] = {0xFA, 0x31, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB, 0xBE, 0x00,
                                   0x7D, 0xAC, 0x08, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB, 0x07, 0x00,
                                   0xCD, 0x10, 0xEB, 0xF2, 0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19};
    std::memcpy(sector.data() + 0x5A, loader, sizeof loader);
    std::memcpy(sector.data() + 0x100, "\r\nBoot failure\r\n", 17);
    std::memcpy(sector.data() + 0x1E0, "IBMBIO  COMIBMDOS  COM", 22);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    return sector;
}

std::shared_ptr<Utilities::StringConverter> oemNames()
{
    return Utilities::makeStringConverter(static_cast<std::int32_t>(Utilities::getCodePageIdServer().oemCodePage()));
}

} // namespace

FatStandardFormatter FatStandardFormatter::fat12()
{
    FatStandardFormatter f;
    f.typeText_ = "FAT12";
    f.clusterSizeTable_ = {{2 * kMiB, 512},   {4 * kMiB, 1024},   {8 * kMiB, 2048}, {16 * kMiB, 4096},
                           {32 * kMiB, 8192}, {64 * kMiB, 16384}, {kLargest, 32768}};
    f.defaultBootCode_ = defaultBootSector();
    f.fatStartTemplate_ = {0xF8, 0xFF, 0xFF};
    return f;
}

FatStandardFormatter FatStandardFormatter::fat16()
{
    FatStandardFormatter f;
    f.bitsPerFatEntry_ = 16;
    f.minClusterCount_ = 4101;
    f.maxClusterCount_ = 65508;
    f.typeText_ = "FAT16";
    f.clusterSizeTable_ = {{32 * kMiB, 512},   {64 * kMiB, 1024},    {128 * kMiB, 2048},   {256 * kMiB, 4096},
                           {512 * kMiB, 8192}, {1024 * kMiB, 16384}, {2048 * kMiB, 32768}, {kLargest, 65536}};
    f.defaultBootCode_ = defaultBootSector();
    f.fatStartTemplate_ = {0xF8, 0xFF, 0xFF, 0xFF};
    return f;
}

FatStandardFormatter FatStandardFormatter::fat32()
{
    FatStandardFormatter f;
    f.isFat32_ = true;
    f.reservedSectors_ = 32;
    f.bitsPerFatEntry_ = 32;
    f.minClusterCount_ = 65541;
    f.maxClusterCount_ = 0x0FFFFFF4;
    f.dataAlignment_ = 4096;
    f.typeText_ = "FAT32";
    f.clusterSizeTable_ = {{8192 * kMiB, 4096}, {16384 * kMiB, 8192}, {32768 * kMiB, 16384}, {kLargest, 32768}};
    f.defaultBootCode_ = defaultBootSector();
    f.defaultBootCode_.resize(1024, 0);
    f.fatStartTemplate_ = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    return f;
}

bool FatStandardFormatter::getFormatParameters(FilesystemStatus& status, const VolumeRef& volume,
                                               const std::u16string& label, std::uint64_t clusterSize,
                                               const std::uint8_t* bootCode, std::size_t bootCodeLength,
                                               const std::uint8_t* extraBootCode, std::size_t extraLength,
                                               FatFormatParameters& out) const
{
    Core::TraceScope scope("FatStandardFormatter", "getFormatParameters");
    const std::shared_ptr<Disk::BlockDevice> device = volume->getBlockDevice();
    const auto names = std::make_shared<FatNameHelper>(oemNames());
    std::string shortLabel;
    if (!label.empty()) {
        if (!names->isValidLongName(label)) {
            status.set(FilesystemStatus::fsInvalidPath);
            return false;
        }
        shortLabel = names->getEquivalentShortName(label, false, nullptr);
        if (!names->isValidShortName(shortLabel, false)) {
            status.set(FilesystemStatus::fsInvalidPath);
            return false;
        }
    }
    const std::uint64_t blockBytes = device->getBytesPerBlock();
    if (clusterSize != 0 && (clusterSize < clusterSizeTable_.front().clusterSize ||
                             clusterSize > clusterSizeTable_.back().clusterSize || clusterSize < blockBytes)) {
        status.set(FilesystemStatus::fsInvalidClusterSize);
        return false;
    }
    const std::uint64_t alignment = std::max<std::uint64_t>(dataAlignment_ / std::max<std::uint64_t>(blockBytes, 1), 1);
    if (bootCode != nullptr && bootCodeLength > defaultBootCode_.size()) {
        status.set(FilesystemStatus::fsNotSupported);
        return false;
    }
    bool floppy = false;
    const std::vector<Disk::DiskExtent> extents = device->getExtents();
    if (!extents.empty() && extents.front().drive != nullptr && extents.front().drive->getMediaType() == 1)
        floppy = true;

    SYSTEMTIME now{};
    GetLocalTime(&now);
    const std::uint32_t low = (std::uint32_t{now.wHour} * 256 + now.wMinute) + now.wYear;
    const std::uint32_t high =
        (std::uint32_t{now.wMonth} * 256 + now.wDay) + (std::uint32_t{now.wSecond} * 256 + now.wMilliseconds / 10);

    FatFormatParameters p;
    p.volume = volume;
    p.nameHelper = names;
    p.totalSectors = std::min<std::uint64_t>(device->getBlockCount(), 0xFFFFFFFF);
    p.isFat32 = isFat32_;
    p.reservedSectors = reservedSectors_;
    p.bitsPerFatEntry = bitsPerFatEntry_;
    p.rootEntries = isFat32_ ? 0 : (floppy ? 224 : 512);
    p.mediaByte = floppy ? 0xF0 : 0xF8;
    p.driveNumber = floppy ? 0x00 : 0x80;
    if (clusterSize != 0) {
        p.minClusterSize = p.preferredClusterSize = p.maxClusterSize = static_cast<std::uint32_t>(clusterSize);
        p.candidateCount = 1;
        p.candidates[0] = {static_cast<std::uint32_t>(clusterSize), minClusterCount_};
    } else {
        p.minClusterSize = static_cast<std::uint32_t>(blockBytes);
        p.maxClusterSize = clusterSizeTable_.back().clusterSize;
        const std::uint64_t volumeBytes = device->getBlockCount() * blockBytes;
        for (std::uint64_t d = p.minClusterSize; d <= p.maxClusterSize && p.candidateCount < 8; d *= 2) {
            p.candidates[p.candidateCount++] = {static_cast<std::uint32_t>(d), minClusterCount_};
            if (p.preferredClusterSize != 0)
                continue;
            for (const ClusterRow& row : clusterSizeTable_) {
                if (row.clusterSize == d && row.limit >= volumeBytes)
                    p.preferredClusterSize = static_cast<std::uint32_t>(d);
            }
        }
    }
    p.maxClusterCount = maxClusterCount_;
    p.alignmentSectors = static_cast<std::uint16_t>(alignment);
    p.volumeId = (high << 16) | (low & 0xFFFF);
    p.label = shortLabel;
    p.typeText = typeText_;
    if (bootCode != nullptr && bootCodeLength != 0)
        p.bootCode.assign(bootCode, bootCode + bootCodeLength);
    else
        p.bootCode = defaultBootCode_;
    if (extraBootCode != nullptr && extraLength != 0)
        p.extraBootSector.assign(extraBootCode, extraBootCode + extraLength);
    p.fatStart = fatStartTemplate_;
    p.fatStart[0] = p.mediaByte;
    out = std::move(p);
    status.set(FilesystemStatus::fsOk);
    return true;
}

} // namespace Tovra::Filesystem
