#include "Filesystem/Neighbours/EngineFacets.h"

#include "Core/ByteOrder.h"
#include "Core/ExtLib/Ucs2.h"
#include "Filesystem/Neighbours/VolumeBytes.h"

#include <cstring>

namespace Tovra::Filesystem {

namespace {

bool isPowerOfTwo(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

std::u16string utf16le(const std::uint8_t* bytes, std::size_t units)
{
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        text += static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return text;
}

// --- NTFS -------------------------------------------------------------------

constexpr std::uint32_t kAttributeVolumeName = 0x60;
constexpr std::uint32_t kAttributeVolumeInformation = 0x70;
constexpr std::uint32_t kAttributeEnd = 0xFFFFFFFF;
constexpr std::uint64_t kVolumeRecord = 3;

// The NTFS version a format type stands for, as the Windows releases write it.
FilesystemFormatType ntfsFormatType(unsigned major, unsigned minor)
{
    if (major == 3 && minor >= 1) {
        return fsfNtfsWindowsXP;
    }
    if (major == 3) {
        return fsfNtfsWindows2000;
    }
    if (major == 1) {
        return fsfNtfsWindowsNt40;
    }
    return fsfNtfs;
}

// The $Volume record with its update sequence applied; false when it is
// not a sound file record.
bool readVolumeRecord(const VolumeRef& volume, const std::vector<std::uint8_t>& boot,
                      std::vector<std::uint8_t>& record)
{
    const std::uint64_t bytesPerSector = Core::loadLittleEndian16(&boot[11]);
    const std::uint64_t clusterSize = bytesPerSector * boot[13];
    const auto perRecord = static_cast<std::int8_t>(boot[64]);
    std::uint64_t recordSize = 0;
    if (perRecord < 0) {
        if (perRecord < -31) {
            return false;
        }
        recordSize = std::uint64_t{1} << -perRecord;
    } else {
        recordSize = static_cast<std::uint64_t>(perRecord) * clusterSize;
    }
    const std::uint64_t mftCluster = Core::loadLittleEndian64(&boot[48]);
    if (!isPowerOfTwo(bytesPerSector) || recordSize < 512 || recordSize > 65536 || recordSize % bytesPerSector != 0
        || clusterSize == 0 || mftCluster > (~std::uint64_t{0} - kVolumeRecord * recordSize) / clusterSize) {
        return false;
    }
    if (!readVolumeBytes(volume, mftCluster * clusterSize + kVolumeRecord * recordSize,
                         static_cast<std::size_t>(recordSize), record)
        || std::memcmp(record.data(), "FILE", 4) != 0) {
        return false;
    }
    const std::size_t usaOffset = Core::loadLittleEndian16(&record[4]);
    const std::size_t usaCount = Core::loadLittleEndian16(&record[6]);
    if (usaCount == 0 || usaCount - 1 != recordSize / bytesPerSector || usaOffset + 2 * usaCount > recordSize) {
        return false;
    }
    for (std::size_t i = 1; i < usaCount; ++i) {
        const std::size_t end = i * bytesPerSector - 2;
        if (Core::loadLittleEndian16(&record[end]) != Core::loadLittleEndian16(&record[usaOffset])) {
            return false;
        }
        record[end] = record[usaOffset + 2 * i];
        record[end + 1] = record[usaOffset + 2 * i + 1];
    }
    return true;
}

void readVolumeAttributes(const std::vector<std::uint8_t>& record, FilesystemInfo& info)
{
    std::size_t offset = Core::loadLittleEndian16(&record[20]);
    while (offset + 24 <= record.size()) {
        const std::uint32_t type = Core::loadLittleEndian32(&record[offset]);
        const std::uint32_t length = Core::loadLittleEndian32(&record[offset + 4]);
        if (type == kAttributeEnd || length < 24 || length > record.size() - offset) {
            return;
        }
        if (record[offset + 8] == 0) {
            const std::uint32_t valueLength = Core::loadLittleEndian32(&record[offset + 16]);
            const std::size_t valueOffset = Core::loadLittleEndian16(&record[offset + 20]);
            if (valueOffset <= length && valueLength <= length - valueOffset) {
                const std::uint8_t* value = &record[offset + valueOffset];
                if (type == kAttributeVolumeName) {
                    info.volumeName = utf16le(value, valueLength / 2);
                } else if (type == kAttributeVolumeInformation && valueLength >= 12) {
                    info.formatType = ntfsFormatType(value[8], value[9]);
                    // The dirty flag.
                    info.cleanlyShutdown = (value[10] & 0x01) == 0;
                }
            }
        }
        offset += length;
    }
}

} // namespace

// --- Engines that are not here -------------------------------------------------

FileBasedFilesystemRef AbsentEngineMountFacet::mount(FilesystemStatus& status, const VolumeRef&,
                                                     const FilesystemInfoRef&, std::int32_t, std::int32_t)
{
    status.set(FilesystemStatus::fsNotImplemented);
    return {};
}

FilesystemDefragRef AbsentEngineDefragFacet::createDefragger(FilesystemStatus& status, const VolumeRef&)
{
    status.set(FilesystemStatus::fsNotImplemented);
    return {};
}

bool AbsentEngineFormatFacet::format(FilesystemStatus& status, const VolumeRef&, FilesystemFormatType,
                                     const std::u16string&, std::uint64_t, const std::uint8_t*, std::size_t,
                                     const std::uint8_t*, std::size_t, std::int32_t&)
{
    status.set(FilesystemStatus::fsNotImplemented);
    return false;
}

bool AbsentEngineFormatFacet::checkFormatPossible(FilesystemStatus& status, const VolumeRef&,
                                                  FilesystemFormatType type, std::uint64_t,
                                                  std::uint64_t& unusedBytes)
{
    unusedBytes = 0;
    bool listed = false;
    for (FilesystemFormatType format : mFormats) {
        listed = listed || format == type;
    }
    status.set(listed ? FilesystemStatus::fsNotImplemented : FilesystemStatus::fsNotSupported);
    return false;
}

bool isValidLongFileName(const std::u16string& name)
{
    if (name.empty() || name.size() > 255) {
        return false;
    }
    for (char16_t unit : name) {
        if (unit < 0x20 || std::u16string_view(u"\"*/:<>?\\|").find(unit) != std::u16string_view::npos) {
            return false;
        }
    }
    return true;
}

NTFSFormatFacet::NTFSFormatFacet()
    : AbsentEngineFormatFacet(
          {fsfNtfsWindowsNt351, fsfNtfsWindowsNt40, fsfNtfsWindows2000, fsfNtfsWindowsXP, fsfNtfsWindowsVista}, 8192)
{
}

FilesystemInfoRef NTFSRecogniseFacet::recognise(const VolumeRef& volume)
{
    std::vector<std::uint8_t> boot;
    if (!readVolumeBytes(volume, 0, 512, boot) || std::memcmp(&boot[3], "NTFS    ", 8) != 0) {
        return {};
    }
    auto info = std::make_shared<FilesystemInfo>();
    info->formatType = fsfNtfs;
    std::vector<std::uint8_t> record;
    if (readVolumeRecord(volume, boot, record)) {
        readVolumeAttributes(record, *info);
    }
    return info;
}

FilesystemInfoRef LinuxSwapRecogniseFacet::recognise(const VolumeRef& volume)
{
    for (std::uint64_t pageSize = 2048; pageSize <= 32768; pageSize *= 2) {
        std::vector<std::uint8_t> tail;
        if (!readVolumeBytes(volume, pageSize - 10, 10, tail)) {
            break;
        }
        if (std::memcmp(tail.data(), "SWAP-SPACE", 10) != 0 && std::memcmp(tail.data(), "SWAPSPACE2", 10) != 0) {
            continue;
        }
        auto info = std::make_shared<FilesystemInfo>();
        info->formatType = fsfLinuxSwap;
        std::vector<std::uint8_t> header;
        if (readVolumeBytes(volume, 1052, 16, header)) {
            const char* label = reinterpret_cast<const char*>(header.data());
            info->volumeName = ExtLib::utf8StringToUcs2(std::string(label, strnlen(label, 16)));
        }
        return info;
    }
    return {};
}

} // namespace Tovra::Filesystem
