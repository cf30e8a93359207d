// Texts of the messages of the CLONE parser, the clone-argument checks and
// the operation and image content switches. They are raised with their text
// and their id (SwitchMessageIds.h).
#pragma once

#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchUsageText.h"

namespace Tovra::CloneMessages {

// The CLONE text.
inline constexpr const char* kComaExpectedAfterClone = "Expecting ',' after CLONE keyword\n"; // ERROR_COMA_EXPECTED_AFTER_CLONE
inline constexpr const char* kPartitionNbExpected = "Partition number expected after SZE"; // ERROR_PARTITION_NB_EXPECTED
inline constexpr const char* kRfNotValidAsDestination =
    "'PF' may only be used as a source, not as a destination.";                            // ERROR_RF_NOT_VALID_AS_DESTINATION
inline constexpr const char* kRfWithoutRecoveryFilesystem =
    "'PF' used without a detectable File Preservation Metadata File - use -PFILE=<directory_path> to "
    "specify an alternate File Preservation Metadata File location.";                      // ERROR_RF_WITHOUT_RECOVERY_FILESYSTEM
inline constexpr const char* kNoImageInRecoveryFilesystem =
    "No image was found in the File Preservation Metadata File.";                          // ERROR_NO_IMAGE_IN_RECOVERY_FILESYSTEM
inline constexpr const char* kNoPacketDriverCantMcast =
    "No Packet Driver Found - TovraCasting not available";                                 // ERROR_NO_PACKET_DRIVER_CANT_MCAST
inline constexpr const char* kDiskToDiskDisabled = "Disk to Disk option disabled";          // ERROR_DISK_TO_DISK_DISABLED
inline constexpr const char* kDiskToFileDisabled = "Disk to File option disabled";          // ERROR_DISK_TO_FILE_DISABLED
inline constexpr const char* kFileToDiskDisabled = "File to disk option disabled";          // ERROR_FILE_TO_DISK_DISABLED
inline constexpr const char* kMcastServerClientModes =
    "The TovraCast server is set to %s/%s mode, but this client was started with mode=%s"; // ERROR_MCAST_SERVER_CLIENT_MODES
inline constexpr const char* kCloneSrcUnknown = "Clone SRC unknown\n";                      // ERROR_CLONE_SRC_UNKNOWN
inline constexpr const char* kCloneDstUnknown = "Clone DST unknown\n";                      // ERROR_CLONE_DST_UNKNOWN
inline constexpr const char* kUnknownCloneMode = "Unknown clone mode";                      // ERROR_UNKONWN_CLONE_MODE
inline constexpr const char* kNoSourcePartitionSpecified =
    "No source partition was specified from image";                                        // ERROR_NO_SOURCE_PARTITION_SPECIFIED
inline constexpr const char* kExpectedColonInDst = "Expected ':' in DST";                   // ERROR_EXPECTED_COLON_IN_DST
inline constexpr const char* kTargetPartitionLt1 = "Invalid target partition specified";   // ERROR_TARGET_PARTITION_LT1
inline constexpr const char* kMcCloneSwitchesDiffer =
    "Client and server clone switches are out of sync.\nclient = %s\nserver = %s"; // ERROR_SWITCH_USAGE_MC_CLONE_SWITCHES_DIFFER
inline constexpr const char* kTooManySourcePartitions = "Too many source partitions (at most %u)\n";

// The clone-argument checks.
inline constexpr const char* kCdNotSupportedInPeerToPeer =
    "@CD is not supported for peer-to-peer operations.";                                   // ERROR_CD_NOT_SUPPORTED_IN_PEER_TO_PEER
inline constexpr const char* kTapeNotSupportedInPeerToPeer =
    "@MT is not supported for peer-to-peer operations.";                                   // ERROR_TAPE_NOT_SUPPORTED_IN_PEER_TO_PEER
inline constexpr const char* kPipeNotSupportedInPeerToPeer =
    "@pipe is not supported for peer-to-peer operations.";                                 // ERROR_PIPE_NOT_SUPPORTED_IN_PEER_TO_PEER
inline constexpr const char* kIrIncompatibleWithPartitionOperations =
    "-IR cannot be used on partition operations";                                          // ERROR_IR_INCOMPATIBLE_WITH_PARTITION_OPERATIONS
inline constexpr const char* kBlindNeedsCloneSwitch =
    "-BLIND can only be used in conjunction with -clone, -crc, -chkimg or a similar command."; // ERROR_BLIND_NEEDS_CLONE_SWITCH
inline constexpr const char* kBatchNeedsCloneSwitch =
    "-BATCH can only be used in conjunction with -clone, -crc, -chkimg or a similar command."; // ERROR_BATCH_NEEDS_CLONE_SWITCH
inline constexpr const char* kNoCdrAvailable =
    "CD/DVD writing functionality is currently unavailable. Please see the Plavenor Tovra\nReference Guide "
    "to enable it.";                                                                       // DLG_NOCDRAVAILABLE_TXT

// Usage texts of the operation and image content switches.
inline constexpr SwitchUsageText kUsageOutOfRange{ERROR_SWITCH_USAGE_OUT_OF_RANGE, "=value (between 1 and 8,796,093,022,207 MB)"};
inline constexpr SwitchUsageText kUsageImgdesc{ERROR_SWITCH_USAGE_IMGDESC, "=description"};
inline constexpr SwitchUsageText kUsageImgdescFile{ERROR_SWITCH_USAGE_IMGDESCFILE, "=filename"};
inline constexpr SwitchUsageText kUsageFilenameInBrackets{ERROR_SWITCH_USAGE_FILENAME_IN_BRACKETS, "[=filename]"};
inline constexpr SwitchUsageText kUsageLevel1To9{ERROR_SWITCH_USAGE_LEVEL_1_TO_9, "level (level must be 1 - 9)"};
inline constexpr SwitchUsageText kUsagePassword{ERROR_SWITCH_USAGE_PASSWORD, "(=password(10 characters maximum))"};

// The image description.
inline constexpr const char* kImgdescAlreadySpecified =
    "Image description has been specified more than once";                                 // ERROR_IMGDESC_ALREADY_SPECIFIED
inline constexpr const char* kImgdescSpecifiedInWrongContext =
    "Image description can only be specified with -CLONE switch when mode=create(dump) or "
    "mode=pcreate(pdump)";                                                                 // ERROR_IMGDESC_SPECIFIED_IN_WRONG_CONTEXT
inline constexpr const char* kImgdescExceedsMaxChars = "Image description cannot exceed %d characters"; // ERROR_IMGDESC_EXCEEDS_MAX_CHARS
inline constexpr const char* kCannotReadImgdescFile =
    "Cannot read image description file %s. Please check that the file name is correctly specified"; // ERROR_CANNOT_READ_IMGDESC_FILE

} // namespace Tovra::CloneMessages
