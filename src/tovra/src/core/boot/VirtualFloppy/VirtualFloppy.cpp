#include "tovra/src/core/boot/VirtualFloppy/VirtualFloppy.h"

#include "Core/ByteOrder.h"
#include "Core/Crc32.h"
#include "Core/Trace.h"
#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskReports/DiskReports.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Tovra {

namespace {

// Room for the largest sector a disk may have; the lists use the first 512 bytes.
constexpr std::size_t kSectorBuffer = 4096;
using Sector = std::array<std::uint8_t, kSectorBuffer>;

constexpr std::size_t kMapSectorA = 0x1B2;
constexpr std::size_t kMapSectorB = 0x1B3;
constexpr std::size_t kMapZero = 0x1B4;
constexpr std::size_t kChecksum = 0x1B0;
constexpr std::size_t kInitListOffset = 13;
constexpr std::size_t kInitListEntries = 64;
constexpr std::size_t kImageListOffset = 12;
// Image-list entries in the first INIT sector and in each one after it.
constexpr std::size_t kFirstSectorEntries = (512 - kImageListOffset) / 4;
constexpr std::size_t kSectorEntries = 512 / 4;

constexpr std::uint8_t kLvmSignature[8] = {0x02, 0x52, 0x4D, 0x42, 0x50, 0x4D, 0x46, 0x44};
constexpr std::size_t kLvmChecksum = 8;
constexpr std::size_t kLvmSummed = 300;

std::uint16_t wordSum(const std::uint8_t* sector)
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < 512; i += 2)
        sum = static_cast<std::uint16_t>(sum + (sector[i] | (sector[i + 1] << 8)));
    return sum;
}

std::uint32_t lvmChecksum(const std::uint8_t* record)
{
    std::uint8_t block[512] = {};
    std::memcpy(block, record, kLvmSummed);
    std::memset(block + kLvmChecksum, 0, 4);
    return ~Core::crc32(block, sizeof block);
}

// Map sectors A and B of an MBR, 1-based; 0 when they cannot be.
bool mapSectors(const ImageDriveRecord& record, unsigned& a, unsigned& b)
{
    a = record.mbr[kMapSectorA];
    b = record.mbr[kMapSectorB];
    const unsigned s = record.sectorsPerTrack;
    return a >= 2 && a <= s && b >= 2 && b <= s && a != b && record.mbr[kMapZero] == 0;
}

} // namespace

std::uint64_t PointFloppyDisk::totalSectors() const
{
    const std::int64_t total = point_.getDriveRecord().totalSectors;
    return total > 0 ? static_cast<std::uint64_t>(total) : 0;
}

bool PointFloppyDisk::readSector(std::uint64_t sector, std::uint8_t* bytes)
{
    return ReadDiskSectors(nullptr, &point_, point_.getDriveRecord(), sector, bytes, 1, false, false) == 0;
}

bool PointFloppyDisk::writeSector(std::uint64_t sector, const std::uint8_t* bytes)
{
    return WriteDiskSectors(nullptr, &point_, point_.getDriveRecord(), sector, bytes, 1, false, false, false) == 0;
}

bool findVFloppyString(const ImageDriveRecord& record)
{
    static constexpr char kText[] = "VFLOPPY";
    const auto* begin = record.mbr.data();
    const auto* end = begin + 504;
    return std::search(begin, end, kText, kText + sizeof kText) != end;
}

bool detectVorlundVirtualFloppy(const ImageDriveRecord& record, FloppyDisk& disk)
{
    Core::TraceScope scope("detectVorlundVirtualFloppy");
    resetVorlundVirtualFloppy();
    unsigned a = 0;
    unsigned b = 0;
    if (!findVFloppyString(record) || !mapSectors(record, a, b))
        return false;
    Sector map{};
    if (!disk.readSector(a - 1, map.data()) || std::memcmp(map.data(), "VLVF", 4) != 0)
        return false;
    std::size_t zero = 0;
    while (zero < kInitListEntries && Core::loadLittleEndian32(map.data() + kInitListOffset + 4 * zero) != 0)
        ++zero;
    if (zero == kInitListEntries)
        return false;
    const std::uint64_t init = Core::loadLittleEndian32(map.data() + kInitListOffset);
    if (init == 0 || init >= disk.totalSectors())
        return false;
    Sector first{};
    if (!disk.readSector(init, first.data()) || std::memcmp(first.data(), "INITVLVF", 8) != 0)
        return false;
    setVirtualFloppyDetected(init, Core::loadLittleEndian32(first.data() + kImageListOffset));
    return true;
}

void detectVorlundVirtualFloppy(ClonePoint& source)
{
    PointFloppyDisk disk(source);
    const bool found = detectVorlundVirtualFloppy(source.getDriveRecord(), disk);
    // The image's header carries the finding to its restore.
    imageHeaderState().virtualFloppy = found;
    if (found)
        source.set(Utilities::Keys::kFlagImageBoot, true);
}

void detectVorlundVirtualFloppyOfImage()
{
    resetVorlundVirtualFloppy();
    if (imageHeaderState().virtualFloppy)
        setVirtualFloppyDetectedFromImage();
}

bool rewriteVirtualFloppyMaps(const ImageDriveRecord& destination, FloppyDisk& disk)
{
    Core::TraceScope scope("rewriteVirtualFloppyMaps");
    const VirtualFloppyState& s = virtualFloppyState();
    if (!s.detected || s.initList.empty() || s.initList.size() > kInitListMax || s.imageList.empty() ||
        s.imageList.size() > kImageListMax)
        return false;
    unsigned a = 0;
    unsigned b = 0;
    if (!mapSectors(destination, a, b))
        return false;
    // The INIT sectors the image list needs; more than the INIT file holds is refused.
    const std::size_t length = s.imageList.size();
    const std::size_t needed =
        length <= kFirstSectorEntries ? 1 : 1 + (length - kFirstSectorEntries + kSectorEntries - 1) / kSectorEntries;
    if (needed > s.initList.size())
        return false;

    Sector map{};
    if (!disk.readSector(a - 1, map.data()))
        return false;
    for (std::size_t i = 0; i < s.initList.size(); ++i)
        Core::storeLittleEndian32(map.data() + kInitListOffset + 4 * i, s.initList[i]);
    Core::storeLittleEndian32(map.data() + kInitListOffset + 4 * s.initList.size(), 0);
    if (!disk.writeSector(a - 1, map.data()))
        return false;
    std::uint16_t checksum = wordSum(map.data());
    Sector other{};
    if (!disk.readSector(b - 1, other.data()))
        return false;
    checksum = static_cast<std::uint16_t>(checksum + wordSum(other.data()));
    Sector mbr{};
    if (!disk.readSector(0, mbr.data()))
        return false;
    mbr[kChecksum] = static_cast<std::uint8_t>(checksum);
    mbr[kChecksum + 1] = static_cast<std::uint8_t>(checksum >> 8);
    if (!disk.writeSector(0, mbr.data()))
        return false;

    std::size_t written = 0;
    for (std::size_t i = 0; i < needed; ++i) {
        Sector sector{};
        if (!disk.readSector(s.initList[i], sector.data()))
            return false;
        std::size_t at = i == 0 ? kImageListOffset : 0;
        for (; at + 4 <= 512 && written < length; at += 4)
            Core::storeLittleEndian32(sector.data() + at, s.imageList[written++]);
        if (written == length && at + 4 <= 512)
            Core::storeLittleEndian32(sector.data() + at, 0);
        if (!disk.writeSector(s.initList[i], sector.data()))
            return false;
    }
    return true;
}

void rewriteVirtualFloppyMaps(ClonePoint&, ClonePoint& destination)
{
    PointFloppyDisk disk(destination);
    rewriteVirtualFloppyMaps(destination.getDriveRecord(), disk);
}

void resetVorlundVirtualFloppy()
{
    resetVirtualFloppyState();
}

bool hasLvmCompatibilityRecord(const ImageDriveRecord& record, FloppyDisk& disk)
{
    if (record.sectorsPerTrack == 0)
        return false;
    Sector sector{};
    if (!disk.readSector(record.sectorsPerTrack - 1u, sector.data()))
        return false;
    return std::memcmp(sector.data(), kLvmSignature, sizeof kLvmSignature) == 0 &&
           Core::loadLittleEndian32(sector.data() + kLvmChecksum) == lvmChecksum(sector.data());
}

bool hasLvmCompatibilityRecord(ClonePoint& point)
{
    PointFloppyDisk disk(point);
    return hasLvmCompatibilityRecord(point.getDriveRecord(), disk);
}

bool refreshLvmCompatibilityRecord(const ImageDriveRecord& record, FloppyDisk& disk)
{
    Core::TraceScope scope("refreshLvmCompatibilityRecord");
    if (!hasLvmCompatibilityRecord(record, disk))
        return false;
    const std::uint64_t at = record.sectorsPerTrack - 1u;
    Sector sector{};
    Sector mbr{};
    if (!disk.readSector(at, sector.data()) || !disk.readSector(0, mbr.data()))
        return false;
    Core::storeLittleEndian32(sector.data() + 0x18, record.cylinders);
    Core::storeLittleEndian32(sector.data() + 0x1C, GetHeads(record));
    Core::storeLittleEndian32(sector.data() + 0x20, record.sectorsPerTrack);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::uint8_t* slot = mbr.data() + 0x1BE + 16 * k;
        const std::uint32_t first = Core::loadLittleEndian32(slot + 8);
        if (first == 0)
            continue;
        Core::storeLittleEndian32(sector.data() + 0x48 + 60 * k, first);
        Core::storeLittleEndian32(sector.data() + 0x44 + 60 * k, Core::loadLittleEndian32(slot + 12));
    }
    Core::storeLittleEndian32(sector.data() + kLvmChecksum, lvmChecksum(sector.data()));
    return disk.writeSector(at, sector.data());
}

void refreshLvmCompatibilityRecord(ClonePoint& point)
{
    PointFloppyDisk disk(point);
    refreshLvmCompatibilityRecord(point.getDriveRecord(), disk);
}

} // namespace Tovra
