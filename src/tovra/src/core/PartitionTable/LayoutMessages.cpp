#include "tovra/src/core/PartitionTable/LayoutMessageIds.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

#define TOVRA_MESSAGE(id, text) {#id, id, text}

const StringTableEntry kLayoutMessages[] = {
    TOVRA_MESSAGE(ERROR_DEST_FAT_PARTITION_NOT_ACCESSABLE,
                  "Destination fat partition in non accessible portion of disk. Try moving partition"),
    TOVRA_MESSAGE(MSG_PARTITION_EXCEEDS_DISK_SIZE, "Warning: Space in partitions exceeds total disk size. \n"),
    TOVRA_MESSAGE(ERROR_MALLOC_FAILURE, "Malloc failure: %s"),
    TOVRA_MESSAGE(ERROR_INVALID_PARTITION_NB_FOR_SZE, "Invalid partition number for SZE\n"),
    TOVRA_MESSAGE(ERROR_SZE_ARG_TOO_LARGE, "SZE argument too large\n"),
    TOVRA_MESSAGE(ERROR_UNKNOWN_ARG_TYPE_FOR_SZE, "Unknown argument type for SZE\n"),
    TOVRA_MESSAGE(ERROR_PARTITION_HAS_SZE_PARAMETER, "Partition already has SZE parameter\n"),
    TOVRA_MESSAGE(ERROR_PARTITION_SET_TOO_SMALL_MIN_SIZE_MB, "Partition %d set too small. Minimum size is %ldMB"),
    TOVRA_MESSAGE(ERROR_PARTITION_SET_TOO_SMALL_MIN_SIZE, "Partition %d set too small. Minimum size is %d%%"),
    TOVRA_MESSAGE(ERROR_PARTITION_SET_TOO_BIG_MAX_SIZE_MB, "Partition %d set too big. Maximum size is %ldMB"),
    TOVRA_MESSAGE(ERROR_PARTITION_SER_TOO_BIG_MAX_SIZE, "Partition %d set too big. Maximum size is %d%%"),
    TOVRA_MESSAGE(ERROR_DEST_DRIVE_TOO_SMALL, "Destination drive too small"),
    TOVRA_MESSAGE(ERROR_DEST_DRIVE_TOO_SMALL_USE_IGNORE_SAFE_SIZE,
                  "Unable to restore image due to low disk space. Try the -FIS flag"),
    TOVRA_MESSAGE(ERROR_TOVRA_BOOT_PARTITION_NOT_FIRST_ON_DISK,
                  "The Tovra boot partition is not the first partition on the disk"),
    TOVRA_MESSAGE(TXT_PARTITION_UNPARTITIONED, "Unpartitioned"),
    TOVRA_MESSAGE(TXT_PARTITION_RAW, "Raw disk image"),
    TOVRA_MESSAGE(TXT_PARTITION_FAT12, "Fat12"),
    TOVRA_MESSAGE(TXT_PARTITION_SCO_XENIX, "SCO Xenix"),
    TOVRA_MESSAGE(TXT_PARTITION_FAT16, "Fat16"),
    TOVRA_MESSAGE(TXT_PARTITION_DOS_EXTENDED, "Dos Extended"),
    TOVRA_MESSAGE(TXT_PARTITION_NTFSHPFS, "NTFS/HPFS"),
    TOVRA_MESSAGE(TXT_PARTITION_NTFS, "NTFS"),
    TOVRA_MESSAGE(TXT_PARTITION_HPFS, "NTFS/HPFS"),
    TOVRA_MESSAGE(TXT_PARTITION_OS2_BOOT_MGR, "OS/2 Boot Mgr"),
    TOVRA_MESSAGE(TXT_PARTITION_FAT32, "Fat32"),
    TOVRA_MESSAGE(TXT_PARTITION_FAT12H, "Fat12 (H)"),
    TOVRA_MESSAGE(TXT_PARTITION_DIAGNOSTIC, "Diagnostic"),
    TOVRA_MESSAGE(TXT_PARTITION_FAT16H, "Fat16 (H)"),
    TOVRA_MESSAGE(TXT_PARTITION_NTFSHPFS_H, "NTFS/HPFS (H)"),
    TOVRA_MESSAGE(TXT_PARTITION_NTFSH, "NTFS (H)"),
    TOVRA_MESSAGE(TXT_PARTITION_HPFSH, "NTFS/HPFS (H)"),
    TOVRA_MESSAGE(TXT_PARTITION_FAT32H, "Fat32 (H)"),
    TOVRA_MESSAGE(TXT_PARTITION_SCO_UNIX, "SCO Unix"),
    TOVRA_MESSAGE(TXT_PARTITION_MSR, "MSR"),
    TOVRA_MESSAGE(TXT_PARTITION_LINUX_SWAP, "Linux swap"),
    TOVRA_MESSAGE(TXT_PARTITION_LINUX, "Linux"),
    TOVRA_MESSAGE(TXT_PARTITION_LINUX_EXTENDED, "Linux extended"),
    TOVRA_MESSAGE(TXT_PARTITION_NTFSHPFS_SET, "NTFS/HPFS (S)"),
    TOVRA_MESSAGE(TXT_PARTITION_NTFS_SET, "NTFS Set"),
    TOVRA_MESSAGE(TXT_PARTITION_LVM_STORAGE, "LVM Storage"),
    TOVRA_MESSAGE(TXT_PARTITION_HFS_PLUS, "Apple HFS+"),
    TOVRA_MESSAGE(TXT_PARTITION_EFI_SYSTEM, "EFI System"),
    TOVRA_MESSAGE(TXT_PARTITION_UNKNOWN, "Unknown"),
    TOVRA_MESSAGE(TXT_PARTITION_EXTD, " extd"),
};

#undef TOVRA_MESSAGE

} // namespace

const Utilities::StringTable kLayoutMessageTable(kLayoutMessages, std::size(kLayoutMessages));

void linkLayoutMessages() noexcept
{
    (void)&kLayoutMessageTable;
}

} // namespace Tovra
