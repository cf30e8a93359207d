// Ids of the program's messages (table 0x1B) that the clone engine, its clone
// points, target devices, disk table, sector I/O and locking raise or show.
// Each text is registered beside the code that uses it.
#pragma once

#include <cstdint>

namespace Tovra {

// Clone points.
inline constexpr std::uint32_t ERROR_SINK_EXISTS = 0x1BFD01;
inline constexpr std::uint32_t ERROR_VOLUME_EXISTS = 0x1BFD02;
inline constexpr std::uint32_t ERROR_VOLUME_NOT_FOUND = 0x1BFD03;
inline constexpr std::uint32_t ERROR_UNKNOWN_VOLUME_TYPE = 0x1BFD04;
inline constexpr std::uint32_t ERROR_NO_IMAGE_TO_READ = 0x1BE180;
inline constexpr std::uint32_t ERROR_NO_IMAGE_TO_WRITE = 0x1BE181;
inline constexpr std::uint32_t ERROR_NO_IMAGE_TO_POSITION_IN = 0x1BE182;

// File preservation: the recovery filesystem and its use at start-up.
inline constexpr std::uint32_t ERROR_PRESERVED_FILES_NOT_REGISTERED = 0x1BE188;
inline constexpr std::uint32_t ERROR_CANNOT_CREATE_PRESERVATION_METADATA_FILE = 0x1BE189;
inline constexpr std::uint32_t ERROR_USER_CHOSE_NOT_TO_USE_RECOVERY_FILESYSTEM = 0x1BE18A;
inline constexpr std::uint32_t ERROR_RECOVER_SWITCH_WITHOUT_RECOVERY_FILESYSTEM = 0x1BE18B;

// The running system's volumes against the disks, checked at start-up.
inline constexpr std::uint32_t QUESTION_VOLUMES_OS_INCONSISTENCY = 0x1BE18D;
inline constexpr std::uint32_t ERROR_VOLUMES_OS_INCONSISTENCY = 0x1BE18E;

// The settings store the screens and widgets read (the text is registered
// beside the widget routines).
inline constexpr std::uint32_t ERROR_CONFIGURATION_MISSING = 0x1BE18C;
inline constexpr const char* kConfigurationMissing = "The configuration object is missing";

// Operation loop.
inline constexpr std::uint32_t ERROR_OPENING_STATS_NOT_DUMPED = 0x1BFD12;
inline constexpr std::uint32_t TXT_STATS_DUMP = 0x1BFD13;
inline constexpr std::uint32_t ERROR_LFO_INVALID_FILE_PATH = 0x1BFD14;
inline constexpr std::uint32_t ERROR_LFO_NO_ERROR = 0x1BFD15;
inline constexpr std::uint32_t ERROR_LFO_CANT_FIND_DRIVE_WITH_FINGERPRINT = 0x1BFD16;
inline constexpr std::uint32_t ERROR_LFO_INVALID_FINGERPRINT_FORMAT = 0x1BFD17;
inline constexpr std::uint32_t ERROR_LFO_INVALID_PARTITION_OFFSET_FORMAT = 0x1BFD18;
inline constexpr std::uint32_t ERROR_LFO_MISSING_FINGERPRINT_ID = 0x1BFD19;
inline constexpr std::uint32_t ERROR_LFO_INVALID_PARTITION_OFFSET = 0x1BFD1A;
inline constexpr std::uint32_t ERROR_LFO_UNABLE_TO_READ_DRIVE = 0x1BFD1B;
inline constexpr std::uint32_t ERROR_LFO_UNKNOWN_ERROR = 0x1BFD1C;
inline constexpr std::uint32_t MSG_DEST_PARTITION_SURFACE_SCAN = 0x1BFD1E;
inline constexpr std::uint32_t MSG_DISPLAY_ENTER_CHAR = 0x1BFD1F;

// Target devices.
inline constexpr std::uint32_t ERROR_UNRECOGNIZED_DEVICE_SPECIFICATION = 0x1BFD20;
inline constexpr std::uint32_t MSG_SUGGEST_FORCE_MOUNT = 0x1BFD21;

// Disk table, sector I/O and the disk error callback.
inline constexpr std::uint32_t ERROR_DISK_UNPLUGGED = 0x1B9D1B;
inline constexpr std::uint32_t MSG_BAD_BLOCKS_ENCOUNTERED_ON_READ = 0x1BFD30;
inline constexpr std::uint32_t QUESTION_BAD_BLOCKS_ENCOUNTERED_ON_READ = 0x1BFD31;
inline constexpr std::uint32_t ERROR_BAD_BLOCKS_ENCOUNTERED_ON_READ = 0x1BFD32;
inline constexpr std::uint32_t QUESTION_INGORE_SUBSEQUENT_BAD_BLOCKS = 0x1BFD33;
inline constexpr std::uint32_t ERROR_WRITE_SECTOR_FAILURE_EX = 0x1BFD34;
inline constexpr std::uint32_t ERROR_ASYNC_WRITE_FAILED = 0x1BFD35;

// Locking.
inline constexpr std::uint32_t ERROR_COULD_NOT_LOCK_DST_DISK = 0x1BFD40;
inline constexpr std::uint32_t QUESTION_FORCE_DST_LOCK = 0x1BFD41;
inline constexpr std::uint32_t QUESTION_FORCE_SRC_LOCK = 0x1BFD42;
inline constexpr std::uint32_t REQ_VOLUMELOCKER_TXT = 0x1BFD43;
inline constexpr std::uint32_t BUTTONS_FORCE_VOLUMESNAPSHOT_CANCEL = 0x1BFD44;
inline constexpr std::uint32_t ERROR_COULD_NOT_LOCK_SRC_VOLUME = 0x1BFD45;
inline constexpr std::uint32_t ERROR_COULD_NOT_LOCK_DST_VOLUME = 0x1BFD46;

// OS layout and dispatch.
inline constexpr std::uint32_t ERROR_DRIVE_LETTER_IN_USE = 0x1B02F1;
inline constexpr std::uint32_t MSG_CONFIGURING_OS_DISK_LAYOUT = 0x1BFD50;
inline constexpr std::uint32_t DLG_PROGRESS_TXT_LOCAL = 0x1BFD51;

} // namespace Tovra
