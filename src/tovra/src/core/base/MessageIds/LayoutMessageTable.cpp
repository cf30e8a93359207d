#include "tovra/src/core/base/MessageIds/LayoutMessageIds.h"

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
    TOVRA_MESSAGE(ERROR_TOVRA_BOOT_PARTITION_NOT_PRESENT_OR_NOT_FIRST,
                  "The Tovra boot partition is not present or is not the first primary partition"),
    TOVRA_MESSAGE(ERROR_VPS_OVERLAPS_WITH_DESTINATION,
                  "Virtual Partition System Data overlaps with critical data in the destination partitions"),
    TOVRA_MESSAGE(ERROR_NEED_TO_RELOCATE_VP,
                  "Tovra can't continue the operation without relocating the Virtual Partition."),
    TOVRA_MESSAGE(QUESTION_MANUAL_RELOCATE_VP,
                  "Tovra needs to relocate the Virtual Partition to continue the operation.  Relocating the Virtual "
                  "Partition will cause the computer to reboot and the operation will need to be run again.  "
                  "Relocate the Virtual Partition?\nSelecting No will cause tovra to abort."),
    TOVRA_MESSAGE(QUESTION_MANUAL_RELOCATE_REMOTE_VP,
                  "Tovra needs to relocate the secondary's Virtual Partition to continue the operation.  Relocating "
                  "the Virtual Partition will cause the secondary to reboot and the operation will need to be run "
                  "again.  Relocate the Virtual Partition?\nSelecting No will cause tovra to abort."),
    TOVRA_MESSAGE(IO_MSG_RELOCATING_VP, "Relocating Tovra Partition, and Rebooting"),
    TOVRA_MESSAGE(IO_MSG_VP_TITLE, "Virtual Partition"),
    TOVRA_MESSAGE(MSG_TRIM_DESTINATION_DISK,
                  "Detected Solid State Disk with TRIM support, executing TRIM on unused sectors..."),
    TOVRA_MESSAGE(MSG_CONFIGURING_DESTINATION_DISK_LAYOUT, "Please wait, configuring destination disk layout..."),
    TOVRA_MESSAGE(MSG_FIXING_OS2_BOOT_MANAGER_PARTITION, "Fixing OS/2 Boot Manager Partition"),
    TOVRA_MESSAGE(ERROR_CANNOT_LOAD_OS2_BOOT_MGR_PASSED_1023,
                  "Cannot load OS2 Boot Manager passed 1023 Cylinder Boundary (normally 8Gb) \n"),
    TOVRA_MESSAGE(ERROR_WRITE_SECTOR_FAILURE, "Write sector failure, result = %d, drive = %d, sectors %s to %s"),
    TOVRA_MESSAGE(QUESTION_CONVERT_FAT32_TO_FAT_PROCEED, "Converting partition from Fat32 to Fat, proceed?"),
    TOVRA_MESSAGE(QUESTION_CONVERT_MORE_FAT32_TO_FAT_PROCEED, "Converting partitions from Fat32 to Fat, proceed?"),
    TOVRA_MESSAGE(QUESTION_CONVERT_FAT16_TO_NTFAT16,
                  "Converting partition to NT Fat16 (Fat16 greater than 2GB), this type of partition is only "
                  "accessible on NT based operating systems, proceed?"),
    TOVRA_MESSAGE(QUESTION_CONVERT_MORE_FAT16_TO_NTFAT16,
                  "Converting partitions to NT Fat16 (Fat16 greater than 2GB), this type of partition is only "
                  "accessible on NT based operating systems, proceed?"),
    TOVRA_MESSAGE(ERROR_PRIMARY_PARTITION_NOT_FOUND, "Primary partition not found"),
    TOVRA_MESSAGE(QUESTION_ACCEPT_NEW_LVM_NAME,
                  "The LVM volume group %s already has a logical volume called %s, Tovra will restore this volume as "
                  "%s.  OK?"),
    TOVRA_MESSAGE(ERROR_LVM_USER_ABORT,
                  "Limited support for cloning LVM volumes.\nOperation aborted at user request.\n"),
    TOVRA_MESSAGE(ERROR_LVM_VOLUME_INTO_PARTITION,
                  "Partition %d is a logical volume of the LVM volume group %s: it goes into a logical volume, or "
                  "into free space where its group is made again, not into a partition"),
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

} // namespace Tovra
