// Ids of the switch messages raised with their own text (the texts are in
// SwitchMessages.h, GroupMessages.h, CloneMessages.h, LayoutMessages.h,
// RunModeMessages.h and DeviceSwitchMessages.h); their records are
// registered beside the switch table, those of the locators and the
// credential hand-over beside them.
#pragma once

#include <cstdint>

namespace Tovra {

// Peer-to-peer and TovraCast session switches.
inline constexpr std::uint32_t ERROR_TCPIP_SUPPORT_DISABLED = 0x1BE101;
inline constexpr std::uint32_t ERROR_TCPIP_NOT_AVAILABLE = 0x1BE102;
inline constexpr std::uint32_t ERROR_SWITCH_NOT_SUPPORTED = 0x1BE103;
inline constexpr std::uint32_t ERROR_MCAST_UNABLE_TO_START_LOG = 0x1BE104;

// The CRC32, CHKIMG and CVTAREA parsers and the settings file.
inline constexpr std::uint32_t ERROR_UNKNOWN_KEYWORD = 0x1BE110;
inline constexpr std::uint32_t ERROR_SOURCE_PARTITION_LT1 = 0x1BE111;
inline constexpr std::uint32_t ERROR_EXPECTED_COLON_IN_SRC = 0x1BE112;
inline constexpr std::uint32_t ERROR_COMA_EXPECTED_AFTER_CRC32 = 0x1BE113;
inline constexpr std::uint32_t ERROR_UNKNOWN_CRC32_MODE = 0x1BE114;
inline constexpr std::uint32_t ERROR_CRCFILE_PARTITION_LT1 = 0x1BE115;
inline constexpr std::uint32_t ERROR_COMA_EXPECTED_AFTER_CHKIMG = 0x1BE116;
inline constexpr std::uint32_t ERROR_COMA_EXPECTED_AFTER_CVTAREA = 0x1BE118;
inline constexpr std::uint32_t ERROR_NUMBER_EXPECTED = 0x1BE119;
inline constexpr std::uint32_t ERROR_CVTTYPE_EXPECTED = 0x1BE11A;
inline constexpr std::uint32_t ERROR_CVTTYPE_EXPECTED_BUT_FOUND = 0x1BE11B;
inline constexpr std::uint32_t ERROR_UNKNOWN_INI_KEYWORD = 0x1BE11C;

// The keyword reader, switch processing and scripts.
inline constexpr std::uint32_t ERROR_DUPLICATE_KEYWORD = 0x1BE120;
inline constexpr std::uint32_t ERROR_EQUAL_EXPECTED_AFTER = 0x1BE121;
inline constexpr std::uint32_t ERROR_COMA_OR_NULL_EXPECTED_AFTER = 0x1BE122;
inline constexpr std::uint32_t ERROR_KEYWORD_TOO_LONG = 0x1BE123;
inline constexpr std::uint32_t ERROR_VALUE_TOO_LONG = 0x1BE124;
inline constexpr std::uint32_t ERROR_SWITCH_TOO_LONG = 0x1BE125;
inline constexpr std::uint32_t ERROR_SCRIPT_LINE_TOO_LONG = 0x1BE126;

// Destination layout and restore fix-up switches.
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_ASSIGN_FORMAT = 0x1BE130;
inline constexpr std::uint32_t ERROR_ONLY_SPECIFY_ONE_OF_FDSP_FDSU_AND_FDSZ = 0x1BE131;

// Run-mode and immediate-action switches.
inline constexpr std::uint32_t ERROR_SKIP_NAME_LENGTH_256_OR_LESS = 0x1BE138;
inline constexpr std::uint32_t ERROR_DIFFERENT_VERSION_REQUIRED = 0x1BE139;
inline constexpr std::uint32_t ERROR_CANNOT_WRITE_ERROR_CODE_FILE = 0x1BE13A;

// The CLONE text and the clone-argument checks.
inline constexpr std::uint32_t ERROR_COMA_EXPECTED_AFTER_CLONE = 0x1BE140;
inline constexpr std::uint32_t ERROR_PARTITION_NB_EXPECTED = 0x1BE141;
inline constexpr std::uint32_t ERROR_RF_NOT_VALID_AS_DESTINATION = 0x1BE142;
inline constexpr std::uint32_t ERROR_RF_WITHOUT_RECOVERY_FILESYSTEM = 0x1BE143;
inline constexpr std::uint32_t ERROR_NO_IMAGE_IN_RECOVERY_FILESYSTEM = 0x1BE144;
inline constexpr std::uint32_t ERROR_NO_PACKET_DRIVER_CANT_MCAST = 0x1BE145;
inline constexpr std::uint32_t ERROR_DISK_TO_DISK_DISABLED = 0x1BE146;
inline constexpr std::uint32_t ERROR_DISK_TO_FILE_DISABLED = 0x1BE147;
inline constexpr std::uint32_t ERROR_FILE_TO_DISK_DISABLED = 0x1BE148;
inline constexpr std::uint32_t ERROR_MCAST_SERVER_CLIENT_MODES = 0x1BE149;
inline constexpr std::uint32_t ERROR_CLONE_SRC_UNKNOWN = 0x1BE14A;
inline constexpr std::uint32_t ERROR_CLONE_DST_UNKNOWN = 0x1BE14B;
inline constexpr std::uint32_t ERROR_UNKONWN_CLONE_MODE = 0x1BE14C;
inline constexpr std::uint32_t ERROR_NO_SOURCE_PARTITION_SPECIFIED = 0x1BE14D;
inline constexpr std::uint32_t ERROR_EXPECTED_COLON_IN_DST = 0x1BE14E;
inline constexpr std::uint32_t ERROR_TARGET_PARTITION_LT1 = 0x1BE14F;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_MC_CLONE_SWITCHES_DIFFER = 0x1BE150;
inline constexpr std::uint32_t ERROR_TOO_MANY_SOURCE_PARTITIONS = 0x1BE151;
inline constexpr std::uint32_t ERROR_CD_NOT_SUPPORTED_IN_PEER_TO_PEER = 0x1BE152;
inline constexpr std::uint32_t ERROR_TAPE_NOT_SUPPORTED_IN_PEER_TO_PEER = 0x1BE153;
inline constexpr std::uint32_t ERROR_PIPE_NOT_SUPPORTED_IN_PEER_TO_PEER = 0x1BE154;
inline constexpr std::uint32_t ERROR_IR_INCOMPATIBLE_WITH_PARTITION_OPERATIONS = 0x1BE155;
inline constexpr std::uint32_t ERROR_BLIND_NEEDS_CLONE_SWITCH = 0x1BE156;
inline constexpr std::uint32_t ERROR_BATCH_NEEDS_CLONE_SWITCH = 0x1BE157;

// The image description.
inline constexpr std::uint32_t ERROR_IMGDESC_ALREADY_SPECIFIED = 0x1BE160;
inline constexpr std::uint32_t ERROR_IMGDESC_SPECIFIED_IN_WRONG_CONTEXT = 0x1BE161;
inline constexpr std::uint32_t ERROR_IMGDESC_EXCEEDS_MAX_CHARS = 0x1BE162;
inline constexpr std::uint32_t ERROR_CANNOT_READ_IMGDESC_FILE = 0x1BE163;

// Locators and the credential hand-over.
inline constexpr std::uint32_t ERROR_COULD_NOT_MATCH_VOLUME = 0x1BE170;
inline constexpr std::uint32_t ERROR_FIND_ID_MULTIPLE_FILE_MATCHES = 0x1BE171;
inline constexpr std::uint32_t ERROR_FIND_ID_NO_FILE_FOUND = 0x1BE172;
inline constexpr std::uint32_t ERROR_FIND_INVALID_TIMESTAMP_SPECIFIED = 0x1BE173;
inline constexpr std::uint32_t ERROR_CODE_FILE_NOT_FOUND = 0x1BE174;
inline constexpr std::uint32_t ERROR_HANDED_OVER_PASSWORD_TOO_LONG = 0x1BE175;
inline constexpr std::uint32_t REQ_INSERT_REMOVABLE_MEDIA = 0x1BE176;
inline constexpr std::uint32_t REQ_INSERT_REMOVABLE_MEDIA_TITLE = 0x1BE177;

// Usage texts: what goes behind "Switch usage error, usage: -NAME"
// (SwitchUsageText.h).
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_FILENAME = 0x1BE210;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_MCYL = 0x1BE211;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_DISK_LIMIT = 0x1BE212;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_BOOT_DRIVE = 0x1BE213;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_DISABLE_DRIVE = 0x1BE214;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VMDK_SIZE = 0x1BE215;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VMDK_TYPE = 0x1BE216;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VMDK_ADAPTER = 0x1BE217;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VMDK_HW_VERSION = 0x1BE218;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VHD_TYPE = 0x1BE219;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VHD_SIZE = 0x1BE21A;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_TCPM = 0x1BE21B;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_MC_SESSION = 0x1BE21C;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_DATA_TRANSFER_METHOD = 0x1BE21D;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_SCOPE = 0x1BE21E;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_TIMEOUT = 0x1BE21F;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_E_S_W_I_A_FILENAME = 0x1BE220;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_IP = 0x1BE221;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_SESSION = 0x1BE222;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_BOUND_IP = 0x1BE223;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_CLIENTS = 0x1BE224;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_THRESHOLD = 0x1BE225;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_CONNECT = 0x1BE226;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_DISCONNECT = 0x1BE227;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_READ = 0x1BE228;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_SPEED = 0x1BE229;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_BUFFERSIZE = 0x1BE22A;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_DELAY = 0x1BE22B;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_BOOTCD = 0x1BE22C;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_SPEED_1_TO_F = 0x1BE22D;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_BUFFER = 0x1BE22E;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_FREQUENCY = 0x1BE22F;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_DISK_LIST = 0x1BE230;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_SKIPNAME = 0x1BE231;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_VAR = 0x1BE232;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_LOG = 0x1BE233;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_MINIMUM_VERSION = 0x1BE234;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_OUT_OF_RANGE = 0x1BE235;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_IMGDESC = 0x1BE236;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_IMGDESCFILE = 0x1BE237;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_FILENAME_IN_BRACKETS = 0x1BE238;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_LEVEL_1_TO_9 = 0x1BE239;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_PASSWORD = 0x1BE23A;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_REPLACE = 0x1BE23B;
inline constexpr std::uint32_t ERROR_SWITCH_USAGE_NAME = 0x1BE23C;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER_FOR_SZE = 0x1BE23D;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER_FOR_TYPE = 0x1BE23E;

// The settings file.
inline constexpr std::uint32_t ERROR_READING_FILE = 0x1BE260;
inline constexpr std::uint32_t MSG_UNABLE_TO_OPEN_INI_FILE_ACCESS_DENIED = 0x1BE261;
inline constexpr std::uint32_t ERROR_SAVING_INI = 0x1BE262;
inline constexpr std::uint32_t MSG_ERROR_WRITING_SETTINGS_TO_INI_FILE = 0x1BE263;
inline constexpr std::uint32_t MSG_CURRENT_SETTINGS_SUCCESSFULLY_SAVED = 0x1BE264;
inline constexpr std::uint32_t REQ_SAVING_INI_TITLE = 0x1BE265;

// Immediate-action switches.
inline constexpr std::uint32_t ERROR_SWITCH_DI = 0x1BE266;
inline constexpr std::uint32_t MSG_CMD_LINE_VERSION_INFO_CDR = 0x1BE267;
inline constexpr std::uint32_t MSG_CMD_LINE_VERSION_INFO_NOCDR = 0x1BE268;

} // namespace Tovra
