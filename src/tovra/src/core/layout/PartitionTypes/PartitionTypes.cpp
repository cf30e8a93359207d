#include "tovra/src/core/base/PartitionFlags.h"
#include "tovra/src/core/layout/PartitionTypes/PartitionTypes.h"

#include "Utilities/Settings/SettingKeys.h"
#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"
#include "tovra/src/core/base/MessageText.h"
#include "tovra/src/core/layout/VolumeSettings/VolumeSettings.h"

#include "Core/Trace.h"

#include <array>
#include <cstring>
#include <string>

namespace Tovra {

namespace {

constexpr std::array<std::uint8_t, 17> kFatIds = {0x01, 0x04, 0x06, 0x0B, 0x0C, 0x0E, 0x11, 0x12, 0x14,
                                                  0x16, 0x1B, 0x1C, 0x1E, 0xA0, 0xDE, 0xEF, 0xFE};

// Indexed by id - 1 (ids 0x01 to 0xFE).
const std::array<bool, 254>& fatTable()
{
    static const std::array<bool, 254> table = [] {
        std::array<bool, 254> t{};
        for (std::uint8_t id : kFatIds)
            t[id - 1] = true;
        return t;
    }();
    return table;
}

template <std::size_t N>
bool oneOf(std::uint8_t id, const std::uint8_t (&ids)[N])
{
    for (std::uint8_t known : ids)
        if (known == id)
            return true;
    return false;
}

std::string messageText(std::uint32_t id)
{
    return getMessageText(id);
}

std::uint32_t typeTextFromFlags(const ImagePartitionRecord& entry)
{
    const std::uint64_t g = entry.gflags;
    if (g & CF_NTFS)
        return TXT_PARTITION_NTFS;
    if ((g & CF_FAT32) == CF_FAT32)
        return TXT_PARTITION_FAT32;
    if (g & CF_FAT12)
        return TXT_PARTITION_FAT12;
    if (g & CF_FAT16)
        return TXT_PARTITION_FAT16;
    if (g & CF_SWAP)
        return TXT_PARTITION_LINUX_SWAP;
    if (g & CF_LINUX)
        return TXT_PARTITION_LINUX;
    return TXT_PARTITION_UNKNOWN;
}

std::uint32_t typeTextOf(const ImagePartitionRecord& entry)
{
    const bool all = imageAllPartitions();
    switch (entry.systemId) {
    case 0x00:
        if (settingsFlag(Utilities::Keys::kFlagForensic))
            return TXT_PARTITION_UNPARTITIONED;
        if (settingsFlag(Utilities::Keys::kFlagImageRaw))
            return TXT_PARTITION_RAW;
        return typeTextFromFlags(entry);
    case 0x01: return TXT_PARTITION_FAT12;
    case 0x02: return TXT_PARTITION_SCO_XENIX;
    case 0x04:
    case 0x06:
    case 0x0E: return TXT_PARTITION_FAT16;
    case 0x05:
    case 0x0F: return TXT_PARTITION_DOS_EXTENDED;
    case 0x07:
        if (all)
            return TXT_PARTITION_NTFSHPFS;
        if (entry.flags & PF_BITLOCKER)
            return 0;
        return (entry.gflags & CF_NTFS) ? TXT_PARTITION_NTFS : TXT_PARTITION_HPFS;
    case 0x0A: return TXT_PARTITION_OS2_BOOT_MGR;
    case 0x0B:
    case 0x0C: return TXT_PARTITION_FAT32;
    case 0x11: return TXT_PARTITION_FAT12H;
    case 0x12:
    case 0xA0:
    case 0xDE:
    case 0xFE: return TXT_PARTITION_DIAGNOSTIC;
    case 0x14:
    case 0x16:
    case 0x1E: return TXT_PARTITION_FAT16H;
    case 0x17:
        if (all)
            return TXT_PARTITION_NTFSHPFS_H;
        return (entry.gflags & CF_NTFS) ? TXT_PARTITION_NTFSH : TXT_PARTITION_HPFSH;
    case 0x1B:
    case 0x1C: return TXT_PARTITION_FAT32H;
    case 0x63: return TXT_PARTITION_SCO_UNIX;
    case 0x71: return TXT_PARTITION_MSR;
    case 0x82: return TXT_PARTITION_LINUX_SWAP;
    case 0x83: return TXT_PARTITION_LINUX;
    case 0x85: return TXT_PARTITION_LINUX_EXTENDED;
    case 0x87: return all ? TXT_PARTITION_NTFSHPFS_SET : TXT_PARTITION_NTFS_SET;
    case 0x8E: return TXT_PARTITION_LVM_STORAGE;
    case 0xAF: return TXT_PARTITION_HFS_PLUS;
    case 0xEF: return TXT_PARTITION_EFI_SYSTEM;
    default: return typeTextFromFlags(entry);
    }
}

} // namespace

bool imageAllPartitions()
{
    return settingsFlag(Utilities::Keys::kFlagImageAll);
}

bool IsExtended(std::uint8_t id)
{
    Core::TraceScope scope("IsExtended");
    return id == 0x05 || id == 0x0F || id == 0x85;
}

bool IsDiagnosticId(std::uint8_t id)
{
    Core::TraceScope scope("IsDiagnosticId");
    static const std::uint8_t ids[] = {0x12, 0xA0, 0xDE, 0xFE};
    return oneOf(id, ids);
}

bool IsFat16(std::uint8_t id)
{
    Core::TraceScope scope("IsFat16");
    static const std::uint8_t ids[] = {0x01, 0x04, 0x06, 0x0E, 0x11, 0x16, 0x1E, 0xA0, 0xDE};
    return oneOf(id, ids);
}

bool IsFat32(std::uint8_t id)
{
    Core::TraceScope scope("IsFat32");
    static const std::uint8_t ids[] = {0x0B, 0x0C, 0x1B, 0x1C};
    return oneOf(id, ids);
}

bool IsFat(std::uint8_t id)
{
    Core::TraceScope scope("IsFat");
    if (id == 0x00 || id == 0xFF || imageAllPartitions())
        return false;
    return fatTable()[id - 1];
}

bool IsFatHidden(std::uint8_t id)
{
    Core::TraceScope scope("IsFatHidden");
    static const std::uint8_t ids[] = {0x11, 0x14, 0x16, 0x1B, 0x1C, 0x1E};
    return !imageAllPartitions() && oneOf(id, ids);
}

bool IsFatFormat(const ImagePartitionRecord& entry)
{
    Core::TraceScope scope("IsFatFormat");
    return (entry.gflags & CF_FAT32) != 0;
}

bool IsFat32Partition(const ImagePartitionRecord& entry)
{
    Core::TraceScope scope("IsFat32Partition");
    return IsFat32(entry.systemId) || (entry.gflags & CF_FAT32) == CF_FAT32;
}

bool IsFatButNotFat32(const ImagePartitionRecord& entry)
{
    Core::TraceScope scope("IsFatButNotFat32");
    return (IsFat(entry.systemId) || IsFatFormat(entry)) && !IsFat32Partition(entry);
}

bool IsFatDataPartition(const ImagePartitionRecord& entry)
{
    Core::TraceScope scope("IsFatDataPartition");
    return IsFat(entry.systemId) && !IsDiagnosticId(entry.systemId);
}

void copyPartitionText(const std::string& text, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void GetPartType(const ImagePartitionRecord& entry, char* buffer, std::size_t size)
{
    Core::TraceScope scope("GetPartType");
    const std::uint32_t id = typeTextOf(entry);
    std::string text = id == 0 ? std::string("BitLocker") : messageText(id);
    if (entry.extended)
        text += messageText(TXT_PARTITION_EXTD);
    copyPartitionText(text, buffer, size);
}

} // namespace Tovra
