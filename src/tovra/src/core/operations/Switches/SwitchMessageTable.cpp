#include "tovra/src/core/operations/Switches/SwitchTable.h"

#include "tovra/src/core/base/MessageIds/CloneMessages.h"
#include "tovra/src/core/base/MessageIds/DeviceSwitchMessages.h"
#include "tovra/src/core/base/MessageIds/GroupMessages.h"
#include "tovra/src/core/base/MessageIds/LayoutMessages.h"
#include "tovra/src/core/base/MessageIds/RunModeMessages.h"
#include "tovra/src/core/base/MessageIds/SwitchMessageIds.h"
#include "tovra/src/core/base/MessageIds/SwitchMessages.h"

#include "Utilities/StringTable.h"

#include <iterator>

namespace Tovra {

namespace {

using Utilities::StringTableEntry;

const StringTableEntry kSwitchMessages[] = {
    {"ERROR_TCPIP_SUPPORT_DISABLED", ERROR_TCPIP_SUPPORT_DISABLED, DeviceSwitchMessages::kTcpipSupportDisabled},
    {"ERROR_TCPIP_NOT_AVAILABLE", ERROR_TCPIP_NOT_AVAILABLE, DeviceSwitchMessages::kTcpipNotAvailable},
    {"ERROR_SWITCH_NOT_SUPPORTED", ERROR_SWITCH_NOT_SUPPORTED, DeviceSwitchMessages::kSwitchNotSupported},
    {"ERROR_MCAST_UNABLE_TO_START_LOG", ERROR_MCAST_UNABLE_TO_START_LOG, DeviceSwitchMessages::kUnableToStartLog},

    {"ERROR_UNKNOWN_KEYWORD", ERROR_UNKNOWN_KEYWORD, GroupMessages::kUnknownKeyword},
    {"ERROR_SOURCE_PARTITION_LT1", ERROR_SOURCE_PARTITION_LT1, GroupMessages::kSourcePartitionLt1},
    {"ERROR_EXPECTED_COLON_IN_SRC", ERROR_EXPECTED_COLON_IN_SRC, GroupMessages::kExpectedColonInSrc},
    {"ERROR_COMA_EXPECTED_AFTER_CRC32", ERROR_COMA_EXPECTED_AFTER_CRC32, GroupMessages::kComaExpectedAfterCrc32},
    {"ERROR_UNKNOWN_CRC32_MODE", ERROR_UNKNOWN_CRC32_MODE, GroupMessages::kUnknownCrc32Mode},
    {"ERROR_CRCFILE_PARTITION_LT1", ERROR_CRCFILE_PARTITION_LT1, GroupMessages::kCrcfilePartitionLt1},
    {"ERROR_COMA_EXPECTED_AFTER_CHKIMG", ERROR_COMA_EXPECTED_AFTER_CHKIMG, GroupMessages::kComaExpectedAfterChkimg},
    {"ERROR_COMA_EXPECTED_AFTER_CVTAREA", ERROR_COMA_EXPECTED_AFTER_CVTAREA, GroupMessages::kComaExpectedAfterCvtarea},
    {"ERROR_NUMBER_EXPECTED", ERROR_NUMBER_EXPECTED, GroupMessages::kNumberExpected},
    {"ERROR_CVTTYPE_EXPECTED", ERROR_CVTTYPE_EXPECTED, GroupMessages::kCvtTypeExpected},
    {"ERROR_CVTTYPE_EXPECTED_BUT_FOUND", ERROR_CVTTYPE_EXPECTED_BUT_FOUND, GroupMessages::kCvtTypeExpectedButFound},
    {"ERROR_UNKNOWN_INI_KEYWORD", ERROR_UNKNOWN_INI_KEYWORD, GroupMessages::kUnknownIniKeyword},

    {"ERROR_DUPLICATE_KEYWORD", ERROR_DUPLICATE_KEYWORD, SwitchMessages::kDuplicateKeyword},
    {"ERROR_EQUAL_EXPECTED_AFTER", ERROR_EQUAL_EXPECTED_AFTER, SwitchMessages::kEqualExpectedAfter},
    {"ERROR_COMA_OR_NULL_EXPECTED_AFTER", ERROR_COMA_OR_NULL_EXPECTED_AFTER, SwitchMessages::kComaOrNullExpectedAfter},
    {"ERROR_KEYWORD_TOO_LONG", ERROR_KEYWORD_TOO_LONG, SwitchMessages::kKeywordTooLong},
    {"ERROR_VALUE_TOO_LONG", ERROR_VALUE_TOO_LONG, SwitchMessages::kValueTooLong},
    {"ERROR_SWITCH_TOO_LONG", ERROR_SWITCH_TOO_LONG, SwitchMessages::kSwitchTooLong},
    {"ERROR_SCRIPT_LINE_TOO_LONG", ERROR_SCRIPT_LINE_TOO_LONG, SwitchMessages::kScriptLineTooLong},

    {"ERROR_SWITCH_USAGE_ASSIGN_FORMAT", ERROR_SWITCH_USAGE_ASSIGN_FORMAT, LayoutMessages::kAssignFormat},
    {"ERROR_ONLY_SPECIFY_ONE_OF_FDSP_FDSU_AND_FDSZ", ERROR_ONLY_SPECIFY_ONE_OF_FDSP_FDSU_AND_FDSZ,
     LayoutMessages::kOnlyOneDiskSignatureSwitch},

    {"ERROR_SKIP_NAME_LENGTH_256_OR_LESS", ERROR_SKIP_NAME_LENGTH_256_OR_LESS, RunModeMessages::kSkipNameTooLong},
    {"ERROR_DIFFERENT_VERSION_REQUIRED", ERROR_DIFFERENT_VERSION_REQUIRED, RunModeMessages::kDifferentVersionRequired},
    {"ERROR_CANNOT_WRITE_ERROR_CODE_FILE", ERROR_CANNOT_WRITE_ERROR_CODE_FILE,
     RunModeMessages::kCannotWriteErrorCodeFile},

    {"ERROR_COMA_EXPECTED_AFTER_CLONE", ERROR_COMA_EXPECTED_AFTER_CLONE, CloneMessages::kComaExpectedAfterClone},
    {"ERROR_PARTITION_NB_EXPECTED", ERROR_PARTITION_NB_EXPECTED, CloneMessages::kPartitionNbExpected},
    {"ERROR_RF_NOT_VALID_AS_DESTINATION", ERROR_RF_NOT_VALID_AS_DESTINATION, CloneMessages::kRfNotValidAsDestination},
    {"ERROR_RF_WITHOUT_RECOVERY_FILESYSTEM", ERROR_RF_WITHOUT_RECOVERY_FILESYSTEM,
     CloneMessages::kRfWithoutRecoveryFilesystem},
    {"ERROR_NO_IMAGE_IN_RECOVERY_FILESYSTEM", ERROR_NO_IMAGE_IN_RECOVERY_FILESYSTEM,
     CloneMessages::kNoImageInRecoveryFilesystem},
    {"ERROR_NO_PACKET_DRIVER_CANT_MCAST", ERROR_NO_PACKET_DRIVER_CANT_MCAST, CloneMessages::kNoPacketDriverCantMcast},
    {"ERROR_DISK_TO_DISK_DISABLED", ERROR_DISK_TO_DISK_DISABLED, CloneMessages::kDiskToDiskDisabled},
    {"ERROR_DISK_TO_FILE_DISABLED", ERROR_DISK_TO_FILE_DISABLED, CloneMessages::kDiskToFileDisabled},
    {"ERROR_FILE_TO_DISK_DISABLED", ERROR_FILE_TO_DISK_DISABLED, CloneMessages::kFileToDiskDisabled},
    {"ERROR_MCAST_SERVER_CLIENT_MODES", ERROR_MCAST_SERVER_CLIENT_MODES, CloneMessages::kMcastServerClientModes},
    {"ERROR_CLONE_SRC_UNKNOWN", ERROR_CLONE_SRC_UNKNOWN, CloneMessages::kCloneSrcUnknown},
    {"ERROR_CLONE_DST_UNKNOWN", ERROR_CLONE_DST_UNKNOWN, CloneMessages::kCloneDstUnknown},
    {"ERROR_UNKONWN_CLONE_MODE", ERROR_UNKONWN_CLONE_MODE, CloneMessages::kUnknownCloneMode},
    {"ERROR_NO_SOURCE_PARTITION_SPECIFIED", ERROR_NO_SOURCE_PARTITION_SPECIFIED,
     CloneMessages::kNoSourcePartitionSpecified},
    {"ERROR_EXPECTED_COLON_IN_DST", ERROR_EXPECTED_COLON_IN_DST, CloneMessages::kExpectedColonInDst},
    {"ERROR_TARGET_PARTITION_LT1", ERROR_TARGET_PARTITION_LT1, CloneMessages::kTargetPartitionLt1},
    {"ERROR_SWITCH_USAGE_MC_CLONE_SWITCHES_DIFFER", ERROR_SWITCH_USAGE_MC_CLONE_SWITCHES_DIFFER,
     CloneMessages::kMcCloneSwitchesDiffer},
    {"ERROR_TOO_MANY_SOURCE_PARTITIONS", ERROR_TOO_MANY_SOURCE_PARTITIONS, CloneMessages::kTooManySourcePartitions},
    {"ERROR_CD_NOT_SUPPORTED_IN_PEER_TO_PEER", ERROR_CD_NOT_SUPPORTED_IN_PEER_TO_PEER,
     CloneMessages::kCdNotSupportedInPeerToPeer},
    {"ERROR_TAPE_NOT_SUPPORTED_IN_PEER_TO_PEER", ERROR_TAPE_NOT_SUPPORTED_IN_PEER_TO_PEER,
     CloneMessages::kTapeNotSupportedInPeerToPeer},
    {"ERROR_PIPE_NOT_SUPPORTED_IN_PEER_TO_PEER", ERROR_PIPE_NOT_SUPPORTED_IN_PEER_TO_PEER,
     CloneMessages::kPipeNotSupportedInPeerToPeer},
    {"ERROR_IR_INCOMPATIBLE_WITH_PARTITION_OPERATIONS", ERROR_IR_INCOMPATIBLE_WITH_PARTITION_OPERATIONS,
     CloneMessages::kIrIncompatibleWithPartitionOperations},
    {"ERROR_BLIND_NEEDS_CLONE_SWITCH", ERROR_BLIND_NEEDS_CLONE_SWITCH, CloneMessages::kBlindNeedsCloneSwitch},
    {"ERROR_BATCH_NEEDS_CLONE_SWITCH", ERROR_BATCH_NEEDS_CLONE_SWITCH, CloneMessages::kBatchNeedsCloneSwitch},

    {"ERROR_IMGDESC_ALREADY_SPECIFIED", ERROR_IMGDESC_ALREADY_SPECIFIED, CloneMessages::kImgdescAlreadySpecified},
    {"ERROR_IMGDESC_SPECIFIED_IN_WRONG_CONTEXT", ERROR_IMGDESC_SPECIFIED_IN_WRONG_CONTEXT,
     CloneMessages::kImgdescSpecifiedInWrongContext},
    {"ERROR_IMGDESC_EXCEEDS_MAX_CHARS", ERROR_IMGDESC_EXCEEDS_MAX_CHARS, CloneMessages::kImgdescExceedsMaxChars},
    {"ERROR_CANNOT_READ_IMGDESC_FILE", ERROR_CANNOT_READ_IMGDESC_FILE, CloneMessages::kCannotReadImgdescFile},

    {"ERROR_SWITCH_USAGE_TCPM", ERROR_SWITCH_USAGE_TCPM, DeviceSwitchMessages::kUsageTcpm.text},
    {"ERROR_SWITCH_USAGE_MC_SESSION", ERROR_SWITCH_USAGE_MC_SESSION, DeviceSwitchMessages::kUsageMcSession.text},
    {"ERROR_SWITCH_USAGE_DATA_TRANSFER_METHOD", ERROR_SWITCH_USAGE_DATA_TRANSFER_METHOD, DeviceSwitchMessages::kUsageTransferMethod.text},
    {"ERROR_SWITCH_USAGE_SCOPE", ERROR_SWITCH_USAGE_SCOPE, DeviceSwitchMessages::kUsageScope.text},
    {"ERROR_SWITCH_USAGE_TIMEOUT", ERROR_SWITCH_USAGE_TIMEOUT, DeviceSwitchMessages::kUsageTimeout.text},
    {"ERROR_SWITCH_USAGE_E_S_W_I_A_FILENAME", ERROR_SWITCH_USAGE_E_S_W_I_A_FILENAME, DeviceSwitchMessages::kUsageLogFile.text},
    {"ERROR_SWITCH_USAGE_IP", ERROR_SWITCH_USAGE_IP, DeviceSwitchMessages::kUsageIp.text},
    {"ERROR_SWITCH_USAGE_SESSION", ERROR_SWITCH_USAGE_SESSION, DeviceSwitchMessages::kUsageSession.text},
    {"ERROR_SWITCH_USAGE_BOUND_IP", ERROR_SWITCH_USAGE_BOUND_IP, DeviceSwitchMessages::kUsageBoundIp.text},
    {"ERROR_SWITCH_USAGE_CLIENTS", ERROR_SWITCH_USAGE_CLIENTS, DeviceSwitchMessages::kUsageClients.text},
    {"ERROR_SWITCH_USAGE_THRESHOLD", ERROR_SWITCH_USAGE_THRESHOLD, DeviceSwitchMessages::kUsageThreshold.text},
    {"ERROR_SWITCH_USAGE_CONNECT", ERROR_SWITCH_USAGE_CONNECT, DeviceSwitchMessages::kUsageConnect.text},
    {"ERROR_SWITCH_USAGE_DISCONNECT", ERROR_SWITCH_USAGE_DISCONNECT, DeviceSwitchMessages::kUsageDisconnect.text},
    {"ERROR_SWITCH_USAGE_READ", ERROR_SWITCH_USAGE_READ, DeviceSwitchMessages::kUsageRead.text},
    {"ERROR_SWITCH_USAGE_SPEED", ERROR_SWITCH_USAGE_SPEED, DeviceSwitchMessages::kUsageSpeed.text},
    {"ERROR_SWITCH_USAGE_BUFFERSIZE", ERROR_SWITCH_USAGE_BUFFERSIZE, DeviceSwitchMessages::kUsageBufferSize.text},
    {"ERROR_SWITCH_USAGE_DELAY", ERROR_SWITCH_USAGE_DELAY, DeviceSwitchMessages::kUsageDelay.text},
    {"ERROR_SWITCH_USAGE_BOOTCD", ERROR_SWITCH_USAGE_BOOTCD, DeviceSwitchMessages::kUsageBootCd.text},
    {"ERROR_SWITCH_USAGE_SPEED_1_TO_F", ERROR_SWITCH_USAGE_SPEED_1_TO_F, DeviceSwitchMessages::kUsageTapeSpeed.text},
    {"ERROR_SWITCH_USAGE_BUFFER", ERROR_SWITCH_USAGE_BUFFER, DeviceSwitchMessages::kUsageTapeBlock.text},
    {"ERROR_SWITCH_USAGE_FREQUENCY", ERROR_SWITCH_USAGE_FREQUENCY, DeviceSwitchMessages::kUsageFrequency.text},
    {"ERROR_SWITCH_USAGE_DISK_LIST", ERROR_SWITCH_USAGE_DISK_LIST, RunModeMessages::kUsageDiskList.text},
    {"ERROR_SWITCH_USAGE_SKIPNAME", ERROR_SWITCH_USAGE_SKIPNAME, RunModeMessages::kUsageSkipName.text},
    {"ERROR_SWITCH_USAGE_VAR", ERROR_SWITCH_USAGE_VAR, RunModeMessages::kUsageVar.text},
    {"ERROR_SWITCH_USAGE_LOG", ERROR_SWITCH_USAGE_LOG, RunModeMessages::kUsageLog.text},
    {"ERROR_SWITCH_USAGE_MINIMUM_VERSION", ERROR_SWITCH_USAGE_MINIMUM_VERSION, RunModeMessages::kUsageMinimumVersion.text},
    {"ERROR_SWITCH_USAGE_OUT_OF_RANGE", ERROR_SWITCH_USAGE_OUT_OF_RANGE, CloneMessages::kUsageOutOfRange.text},
    {"ERROR_SWITCH_USAGE_IMGDESC", ERROR_SWITCH_USAGE_IMGDESC, CloneMessages::kUsageImgdesc.text},
    {"ERROR_SWITCH_USAGE_IMGDESCFILE", ERROR_SWITCH_USAGE_IMGDESCFILE, CloneMessages::kUsageImgdescFile.text},
    {"ERROR_SWITCH_USAGE_FILENAME_IN_BRACKETS", ERROR_SWITCH_USAGE_FILENAME_IN_BRACKETS, CloneMessages::kUsageFilenameInBrackets.text},
    {"ERROR_SWITCH_USAGE_LEVEL_1_TO_9", ERROR_SWITCH_USAGE_LEVEL_1_TO_9, CloneMessages::kUsageLevel1To9.text},
    {"ERROR_SWITCH_USAGE_PASSWORD", ERROR_SWITCH_USAGE_PASSWORD, CloneMessages::kUsagePassword.text},
    {"ERROR_INVALID_PARAMETER_FOR_SZE", ERROR_INVALID_PARAMETER_FOR_SZE, LayoutMessages::kUsageSze.text},
    {"ERROR_INVALID_PARAMETER_FOR_TYPE", ERROR_INVALID_PARAMETER_FOR_TYPE, LayoutMessages::kUsageType.text},
    {"ERROR_SWITCH_USAGE_REPLACE", ERROR_SWITCH_USAGE_REPLACE, LayoutMessages::kUsageReplace.text},
    {"ERROR_SWITCH_USAGE_NAME", ERROR_SWITCH_USAGE_NAME, SwitchMessages::kUsageName.text},
    {"ERROR_SWITCH_USAGE_FILENAME", ERROR_SWITCH_USAGE_FILENAME, SwitchMessages::kUsageFilename.text},
    {"ERROR_SWITCH_USAGE_MCYL", ERROR_SWITCH_USAGE_MCYL, SwitchMessages::kUsageMcyl.text},
    {"ERROR_SWITCH_USAGE_DISK_LIMIT", ERROR_SWITCH_USAGE_DISK_LIMIT, SwitchMessages::kUsageDiskLimit.text},
    {"ERROR_SWITCH_USAGE_BOOT_DRIVE", ERROR_SWITCH_USAGE_BOOT_DRIVE, SwitchMessages::kUsageBootDrive.text},
    {"ERROR_SWITCH_USAGE_DISABLE_DRIVE", ERROR_SWITCH_USAGE_DISABLE_DRIVE, SwitchMessages::kUsageDisableDrive.text},
    {"ERROR_SWITCH_USAGE_VMDK_SIZE", ERROR_SWITCH_USAGE_VMDK_SIZE, SwitchMessages::kUsageVmdkSize.text},
    {"ERROR_SWITCH_USAGE_VMDK_TYPE", ERROR_SWITCH_USAGE_VMDK_TYPE, SwitchMessages::kUsageVmdkType.text},
    {"ERROR_SWITCH_USAGE_VMDK_ADAPTER", ERROR_SWITCH_USAGE_VMDK_ADAPTER, SwitchMessages::kUsageVmdkAdapter.text},
    {"ERROR_SWITCH_USAGE_VMDK_HW_VERSION", ERROR_SWITCH_USAGE_VMDK_HW_VERSION, SwitchMessages::kUsageVmdkVersion.text},
    {"ERROR_SWITCH_USAGE_VHD_TYPE", ERROR_SWITCH_USAGE_VHD_TYPE, SwitchMessages::kUsageVhdType.text},
    {"ERROR_SWITCH_USAGE_VHD_SIZE", ERROR_SWITCH_USAGE_VHD_SIZE, SwitchMessages::kUsageVhdSize.text},

    {"ERROR_READING_FILE", ERROR_READING_FILE, GroupMessages::kErrorReadingFile},
    {"MSG_UNABLE_TO_OPEN_INI_FILE_ACCESS_DENIED", MSG_UNABLE_TO_OPEN_INI_FILE_ACCESS_DENIED, GroupMessages::kUnableToOpenIniFile},
    {"ERROR_SAVING_INI", ERROR_SAVING_INI, GroupMessages::kErrorSavingIni},
    {"MSG_ERROR_WRITING_SETTINGS_TO_INI_FILE", MSG_ERROR_WRITING_SETTINGS_TO_INI_FILE, GroupMessages::kErrorWritingSettings},
    {"MSG_CURRENT_SETTINGS_SUCCESSFULLY_SAVED", MSG_CURRENT_SETTINGS_SUCCESSFULLY_SAVED, GroupMessages::kSettingsSaved},
    {"REQ_SAVING_INI_TITLE", REQ_SAVING_INI_TITLE, GroupMessages::kSavingIniTitle},
    {"ERROR_SWITCH_DI", ERROR_SWITCH_DI, RunModeMessages::kDiSwitch},
    {"MSG_CMD_LINE_VERSION_INFO_CDR", MSG_CMD_LINE_VERSION_INFO_CDR, RunModeMessages::kVersionInfoCdr},
    {"MSG_CMD_LINE_VERSION_INFO_NOCDR", MSG_CMD_LINE_VERSION_INFO_NOCDR, RunModeMessages::kVersionInfoNoCdr},
};

const Utilities::StringTable kSwitchMessageTable(kSwitchMessages, std::size(kSwitchMessages));

} // namespace

void useSwitchMessages()
{
    (void)&kSwitchMessageTable;
}

} // namespace Tovra
