/*
 * Reads and edits a FAT boot sector in place in its raw 512 bytes; nothing is parsed ahead or
 * cached. Derived values build on one another: the reserved sectors, FAT copies and fixed root
 * give the data area, its size gives the cluster count, and that count gives the FAT type. The
 * type in turn decides where the extended boot record starts, so the geometry fields must be set
 * before the volume label or type text is written. The getters take the fields as they stand,
 * while isFat tests whether they agree with one another.
 */
#include "Filesystem/Fat/FatBpb.h"

#include "Core/ByteOrder.h"
#include "Core/Trace.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <ostream>

namespace Tovra::Filesystem {

namespace {

constexpr const char kClass[] = "FatBpb";
// Cluster counts at which the next type begins: 4084 is FAT12, 4085 is FAT16, 65524 is still FAT16
// and 65525 is FAT32. isFat32Layout in the header repeats 65525, so both must change together.
constexpr std::uint32_t kFat12Limit = 4085;
constexpr std::uint32_t kFat16Limit = 65525;

// Text of a fixed-width field up to its first zero byte.
std::string fieldText(const std::uint8_t* field, std::size_t length)
{
    // Without a zero byte find returns the field's end, so a full field comes back whole and
    // nothing past it is read.
    const auto* end = std::find(field, field + length, 0);
    return std::string(reinterpret_cast<const char*>(field), static_cast<std::size_t>(end - field));
}

std::ostream& label(std::ostream& out, const char* text)
{
    // The width applies to the next item only, so the text is padded and the value that follows it
    // is not.
    return out << std::setw(37) << text;
}

} // namespace

FatBpb::FatBpb()
{
    std::memset(bytes_, 0, sizeof bytes_);
    setSignature();
}

FatBpb::FatBpb(const std::uint8_t* sector)
{
    // The caller must supply 512 readable bytes; they are copied, so its buffer need not outlive
    // the object.
    std::memcpy(bytes_, sector, sizeof bytes_);
}

std::uint16_t FatBpb::u16(std::size_t offset) const
{
    return Core::loadLittleEndian16(bytes_ + offset);
}

std::uint32_t FatBpb::u32(std::size_t offset) const
{
    return Core::loadLittleEndian32(bytes_ + offset);
}

std::uint32_t FatBpb::getBytesPerSector() const
{
    return u16(0x0B);
}
std::uint32_t FatBpb::getSectorsPerCluster() const
{
    return bytes_[0x0D];
}
std::uint32_t FatBpb::getReservedSectorCount() const
{
    return u16(0x0E);
}
std::uint32_t FatBpb::getFatCount() const
{
    return bytes_[0x10];
}
std::uint32_t FatBpb::getRootEntries() const
{
    return u16(0x11);
}
std::uint32_t FatBpb::getSectorCount16() const
{
    return u16(0x13);
}
std::uint32_t FatBpb::getSectorCount32() const
{
    return u32(0x20);
}
std::uint32_t FatBpb::getSectorsPerFat16() const
{
    return u16(0x16);
}
std::uint32_t FatBpb::getSectorsPerFat32() const
{
    return u32(0x24);
}
void FatBpb::setSectorsPerFat16(std::uint32_t sectors)
{
    // Only the low 16 bits are stored. A stored 0 makes getSectorsPerFat turn to the 32-bit field.
    Core::storeLittleEndian16(bytes_ + 0x16, static_cast<std::uint16_t>(sectors));
}
void FatBpb::setSectorsPerFat32(std::uint32_t sectors)
{
    Core::storeLittleEndian32(bytes_ + 0x24, sectors);
}
std::uint32_t FatBpb::getRootCluster() const
{
    return u32(0x2C);
}
std::uint32_t FatBpb::getFsInfoSector() const
{
    return u16(0x30);
}
std::uint32_t FatBpb::getBackupBootSector() const
{
    return u16(0x32);
}

std::uint32_t FatBpb::getTotalSectors() const
{
    // A 16-bit count of 0 means that the total is in the 32-bit field; otherwise the 16-bit count
    // wins, even if both are filled.
    return getSectorCount16() != 0 ? getSectorCount16() : getSectorCount32();
}

std::uint32_t FatBpb::getSectorsPerFat() const
{
    return getSectorsPerFat16() != 0 ? getSectorsPerFat16() : getSectorsPerFat32();
}

void FatBpb::setSectorsPerFat(std::uint32_t sectors)
{
    // The type is worked out from the fields as they stand before the store, the present FAT size
    // among them.
    if (getFatType() != 32)
        setSectorsPerFat16(sectors);
    else
        setSectorsPerFat32(sectors);
}

std::uint32_t FatBpb::getRootDirectorySectors() const
{
    const std::uint32_t bytesPerSector = getBytesPerSector();
    if (bytesPerSector == 0)
        return 0;
    // Rounds up to whole sectors: 224 entries take 7168 bytes, which is 14 sectors of 512. With 0
    // entries, as on FAT32, the result is 0.
    return (getRootEntries() * 32 + bytesPerSector - 1) / bytesPerSector;
}

std::uint32_t FatBpb::getFirstDataSector() const
{
    // The areas lie in this order on the volume. With 1 reserved sector, 2 FATs of 9 sectors and a
    // 14-sector root, data starts at sector 33.
    return getReservedSectorCount() + getFatCount() * getSectorsPerFat() + getRootDirectorySectors();
}

std::uint32_t FatBpb::getDataSectorCount() const
{
    // In 64 bits and never below 0: a sector whose system areas do not fit
    // has no data area.
    const std::uint64_t system = std::uint64_t{getReservedSectorCount()} +
                                 std::uint64_t{getFatCount()} * getSectorsPerFat() + getRootDirectorySectors();
    const std::uint64_t total = getTotalSectors();
    return total > system ? static_cast<std::uint32_t>(total - system) : 0;
}

std::uint32_t FatBpb::getDataClusterCount() const
{
    const std::uint32_t perCluster = getSectorsPerCluster();
    // Sectors left over at the end that do not fill a cluster are not counted. A cluster size of 0
    // gives 0 clusters, which getFatType reports as 12.
    return perCluster == 0 ? 0 : getDataSectorCount() / perCluster;
}

std::uint32_t FatBpb::getFatType() const
{
    const std::uint32_t clusters = getDataClusterCount();
    return clusters < kFat12Limit ? 12 : clusters < kFat16Limit ? 16 : 32;
}

std::uint32_t FatBpb::getSectorOfCluster(std::uint32_t cluster) const
{
    // Cluster numbers start at 2, so the argument must be at least 2. With 4 sectors per cluster
    // and data from sector 100, cluster 5 starts at 3 * 4 + 100 = 112.
    return (cluster - 2) * getSectorsPerCluster() + getFirstDataSector();
}

std::uint32_t FatBpb::getClusterOfSector(std::uint32_t sector) const
{
    // Inverse of getSectorOfCluster for any sector within the cluster: in the same layout, sector
    // 115 gives 15 / 4 + 2 = 5. The sector must not lie before the data area, and the cluster size
    // must not be 0.
    return (sector - getFirstDataSector()) / getSectorsPerCluster() + 2;
}

std::uint32_t FatBpb::getActiveFat() const
{
    // Meaningful on FAT32 only. In the FAT12/16 layout offset 0x28 falls inside the volume id of
    // the extended boot record, and the type is not checked here.
    return u16(0x28) & 0x0F;
}

void FatBpb::setActiveFat(std::uint32_t fat)
{
    // The upper 12 bits, including the mirroring flag, are kept: flags 0x0080 with FAT 1 become
    // 0x0081.
    Core::storeLittleEndian16(bytes_ + 0x28, static_cast<std::uint16_t>((u16(0x28) & 0xFFF0) | (fat & 0x0F)));
}

bool FatBpb::isFatMirrored() const
{
    // The bit is set when mirroring is off, so a zeroed field counts as mirrored.
    return (u16(0x28) & 0x80) == 0;
}

void FatBpb::setFatMirrored(bool on)
{
    const std::uint16_t flags = u16(0x28);
    Core::storeLittleEndian16(bytes_ + 0x28, static_cast<std::uint16_t>(on ? flags & ~0x80 : flags | 0x80));
}

std::uint32_t FatBpb::getVersion() const
{
    // On FAT12/16 this offset belongs to the volume id and label, hence the type test.
    return getFatType() == 32 ? u16(0x2A) : 0;
}

std::uint8_t* FatBpb::getExtendedBootRecord()
{
    // The result points into bytes_ and depends on the cluster count; a pointer taken before the
    // geometry changes may be at the wrong offset afterwards.
    return bytes_ + (isFat32Layout() ? 64 : 36);
}

const std::uint8_t* FatBpb::getExtendedBootRecord() const
{
    return bytes_ + (isFat32Layout() ? 64 : 36);
}

std::uint8_t* FatBpb::getVolumeLabel()
{
    // The label follows the drive number, a reserved byte, the 0x29 marker and the four-byte
    // volume id.
    return getExtendedBootRecord() + 7;
}

const std::uint8_t* FatBpb::getVolumeLabel() const
{
    return getExtendedBootRecord() + 7;
}

void FatBpb::copyVolumeLabel(const std::uint8_t* text)
{
    // Copies exactly 11 bytes, without looking for a terminator or padding, so the text must
    // already be that long.
    std::memcpy(getVolumeLabel(), text, volumeLabelLength);
}

void FatBpb::setFilesystemType(const char* text)
{
    std::uint8_t* field = getExtendedBootRecord() + 18;
    // The field is filled with spaces first because the copy covers only the text's own length:
    // "FAT16" gets three trailing spaces, and text over 8 characters is cut.
    std::memset(field, ' ', filesystemTypeLength);
    std::memcpy(field, text, std::min(std::strlen(text), filesystemTypeLength));
}

std::uint16_t FatBpb::getSignature() const
{
    return u16(510);
}

void FatBpb::setSignature()
{
    Core::storeLittleEndian16(bytes_ + 510, 0xAA55);
}

bool FatBpb::isFat(std::uint64_t deviceSectors, bool smallFat32) const
{
    Core::TraceScope scope(kClass, "isFat");
    const std::uint16_t signature = getSignature();
    // Both byte orders of the signature are accepted, though setSignature writes only 0xAA55.
    if (signature != 0xAA55 && signature != 0x55AA)
        return false;
    // The sector must begin with an x86 jump: a near one (E9), or a short one (EB) with a NOP as
    // third byte.
    if (!(bytes_[0] == 0xE9 || (bytes_[0] == 0xEB && bytes_[2] == 0x90)))
        return false;
    const std::uint32_t bytesPerSector = getBytesPerSector();
    if (bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 && bytesPerSector != 4096)
        return false;
    const std::uint32_t perCluster = getSectorsPerCluster();
    // A power of two shares no bit with the number below it: 8 & 7 is 0, 6 & 5 is 4. Zero would
    // pass that test and is refused by itself, as it is a divisor further down.
    if (perCluster == 0 || (perCluster & (perCluster - 1)) != 0)
        return false;
    if (getReservedSectorCount() == 0 || getFatCount() == 0)
        return false;
    const std::uint32_t media = getMedia();
    if (media != 0xF0 && media < 0xF8)
        return false;

    // The reserved sectors, every FAT copy and the fixed root must fit, and
    // a cluster must be left behind them (64-bit sums: no field wraps).
    const std::uint64_t total = getTotalSectors();
    const std::uint64_t system = std::uint64_t{getReservedSectorCount()} +
                                 std::uint64_t{getFatCount()} * getSectorsPerFat() + getRootDirectorySectors();
    // The comparison comes first so that the unsigned subtraction cannot wrap.
    if (system >= total || (total - system) / perCluster == 0)
        return false;
    const std::uint64_t clusters = (total - system) / perCluster;

    // No fixed root means the FAT32 rules apply, whatever the cluster count. With smallFat32 a
    // sector can therefore pass here while getFatType still reports 12 or 16.
    if (getRootEntries() == 0) {
        if (getSectorCount16() != 0 || getSectorCount32() == 0)
            return false;
        if (getSectorsPerFat16() != 0 || getSectorsPerFat32() == 0)
            return false;
        if (getRootCluster() == 0)
            return false;
        if (deviceSectors != 0 &&
            (std::uint64_t{static_cast<std::uint32_t>(perCluster * getRootCluster())} > deviceSectors ||
             getFsInfoSector() > deviceSectors || getBackupBootSector() > deviceSectors))
            return false;
        if (clusters < kFat16Limit && !smallFat32)
            return false;
    } else {
        // The fixed root must fill whole sectors: with 512-byte sectors 512 entries pass, but 100
        // entries (3200 bytes) do not.
        if ((getRootEntries() * 32) % bytesPerSector != 0)
            return false;
        const std::uint32_t count16 = getSectorCount16();
        const std::uint32_t count32 = getSectorCount32();
        if (count16 == 0 && count32 == 0)
            return false;
        // Both counts may be filled if they agree. The one exception is a volume label starting
        // with "DellUtility", whose 32-bit count may be one higher, such as 64001 against 64000;
        // getTotalSectors then uses the 16-bit one.
        if (count16 != 0 && count32 != 0 && count16 != count32 &&
            !(std::memcmp(bytes_ + 0x2B, "DellUtility", 11) == 0 && count32 == count16 + 1))
            return false;
        if (getSectorsPerFat16() == 0)
            return false;
        if (clusters >= kFat16Limit)
            return false;
    }
    // A volume may be smaller than its device but not larger.
    return deviceSectors == 0 || total <= deviceSectors;
}

void FatBpb::diagnosticDisplay(std::ostream& out) const
{
    Core::TraceScope scope(kClass, "diagnosticDisplay");
    auto line = [&out](const char* text, auto value) { label(out, text) << value << std::endl; };
    auto hexLine = [&out](const char* text, unsigned value) {
        // std::hex stays set on a stream, so decimal is restored for the lines that follow.
        label(out, text) << std::hex << value << std::dec << std::endl;
    };
    line("Oemname: ", fieldText(bytes_ + 3, 8));
    line("bytesPerSector: ", getBytesPerSector());
    line("sectorsPerCluster: ", getSectorsPerCluster());
    line("reservedSectorCount: ", getReservedSectorCount());
    line("fatCount: ", getFatCount());
    line("rootEntries: ", getRootEntries());
    line("sectorCount16: ", getSectorCount16());
    hexLine("media: ", getMedia());
    line("sectorsPerFat16: ", getSectorsPerFat16());
    line("sectorsPerTrack: ", u16(0x18));
    line("heads: ", u16(0x1A));
    line("hiddenSectors: ", u32(0x1C));
    line("sectorCount32: ", getSectorCount32());
    // The raw fields are printed before this test, so they can be seen even for a sector that
    // fails it. A FAT32 sector with too few clusters also ends here, as smallFat32 is not passed.
    if (!isFat(0)) {
        label(out, "Does not appear to be a FAT filesystem\n");
        out.flush();
        return;
    }
    const std::uint32_t type = getFatType();
    label(out, "Filesystem type: ") << (type == 12   ? "Fat12, "
                                        : type == 16 ? "Fat16, "
                                                     : "Fat32, ")
                                    << getDataClusterCount() << " dataClusters\n";
    const std::uint8_t* record = getExtendedBootRecord();
    hexLine("drive: ", record[0]);
    hexLine("reservedForNt: ", record[1]);
    // 0x29 tells that the volume id, label and type text are present; without it those bytes are
    // not shown.
    if (record[2] == 0x29) {
        hexLine("bootSignature: ", record[2]);
        hexLine("volumeId: ", Core::loadLittleEndian32(record + 3));
        line("volumeLabel: ", fieldText(record + 7, volumeLabelLength));
        line("filesystem: ", fieldText(record + 18, filesystemTypeLength));
    }
    if (type == 32) {
        line("sectorsPerFat32: ", getSectorsPerFat32());
        hexLine("flags: ", u16(0x28));
        hexLine("version: ", u16(0x2A));
        line("rootCluster: ", getRootCluster());
        line("fsInfoSector: ", getFsInfoSector());
        line("backupBootSector: ", getBackupBootSector());
    }
    out.flush();
}

} // namespace Tovra::Filesystem
