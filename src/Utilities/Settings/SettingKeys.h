// The keys of the settings store: each key's text (kept exactly, stored
// settings and images hold it), the type of its value and the value a reader
// gets while it is unset. Every get and set of these goes through its key.
#pragma once

#include "Utilities/Settings/SettingKey.h"

#include <cstdint>
#include <string>

// X(type, name, key text, default)
// clang-format off
#define TOVRA_SETTING_KEYS(X) \
    X(bool,          kCorvaneCheckCRC,                 "Corvane::checkCRC",                      false) \
    X(bool,          kNoWrite,                         "Corvane::noWrite",                       false) \
    X(int,           kFatCacheBlockSize,               "FATCache:BlockSize",                     0) \
    X(int,           kFatCacheBlocks,                  "FATCache:Blocks",                        0) \
    X(bool,          kFatCacheMinimiseIo,              "FATCache:MinimiseIo",                    false) \
    X(std::string,   kAbortLogPath,                    "Tovra::AbortLogPath",                    "") \
    X(bool,          kAbortWriteLogToFloppy,           "Tovra::AbortWriteLogToFloppy",           false) \
    X(bool,          kAddBadTest,                      "Tovra::AddBadTest",                      false) \
    X(bool,          kBadClusterIdentify,              "Tovra::BadClusterIdentify",              false) \
    X(bool,          kCalculateAlignment,              "Tovra::CalculateAlignment",              true) \
    X(std::string,   kCdBootFile,                      "Tovra::CdBootFile",                      "") \
    X(int,           kCreateBiosBootSystem,            "Tovra::CreateBiosBootSystem",            -1) \
    X(int,           kCreateEFISystem,                 "Tovra::CreateEFISystem",                 -1) \
    X(int,           kCreateMSReserved,                "Tovra::CreateMSReserved",                -1) \
    X(int,           kDefaultCDDriveNo,                "Tovra::DefaultCDDriveNo",                0) \
    X(bool,          kDoNotRestoreMSR,                 "Tovra::DoNotRestoreMSR",                 false) \
    X(int,           kDoubleBufferSize,                "Tovra::DoubleBufferSize",                4) \
    X(std::string,   kDriveList,                       "Tovra::DriveList",                       "") \
    X(std::uint64_t, kDriveSize,                       "Tovra::DriveSize",                       0) \
    X(std::string,   kDumpFile,                        "Tovra::DumpFile",                        "") \
    X(std::string,   kDumpLogFile,                     "Tovra::DumpLogFile",                     "TVRASTAT.TXT") \
    X(std::string,   kExePath,                         "Tovra::ExePath",                         "") \
    X(bool,          kFlagBadBlockCheck,               "Tovra::FlagBadBlockCheck",               false) \
    X(bool,          kFlagBootCd,                      "Tovra::FlagBootCd",                      false) \
    X(bool,          kFlagCRC32Pass,                   "Tovra::FlagCRC32Pass",                   false) \
    X(bool,          kFlagCloneInProgressIndicator,    "Tovra::FlagCloneInProgressIndicator",    false) \
    X(bool,          kFlagDisk,                        "Tovra::FlagDisk",                        true) \
    X(bool,          kFlagDump,                        "Tovra::FlagDump",                        true) \
    X(int,           kFlagExplode,                     "Tovra::FlagExplode",                     0) \
    X(bool,          kFlagForceFatID,                  "Tovra::FlagForceFatID",                  false) \
    X(bool,          kFlagForensic,                    "Tovra::FlagForensic",                    false) \
    X(bool,          kFlagGenCRC32File,                "Tovra::FlagGenCRC32File",                false) \
    X(bool,          kFlagIgnoreSafeSize,              "Tovra::FlagIgnoreSafeSize",              false) \
    X(bool,          kFlagImageAll,                    "Tovra::FlagImageAll",                    false) \
    X(bool,          kFlagImageBoot,                   "Tovra::FlagImageBoot",                   false) \
    X(bool,          kFlagImageDesc,                   "Tovra::FlagImageDesc",                   false) \
    X(bool,          kFlagImageLVM,                    "Tovra::FlagImageLVM",                    false) \
    X(bool,          kFlagImageRaw,                    "Tovra::FlagImageRaw",                    false) \
    X(bool,          kFlagImageSmartRaw,               "Tovra::FlagImageSmartRaw",               false) \
    X(int,           kFlagImplode,                     "Tovra::FlagImplode",                     0) \
    X(bool,          kFlagLoad,                        "Tovra::FlagLoad",                        true) \
    X(int,           kFlagMBR,                         "Tovra::FlagMBR",                         'F') \
    X(bool,          kFlagMetaDataOnly,                "Tovra::FlagMetaDataOnly",                false) \
    X(bool,          kFlagNoFileRequest,               "Tovra::FlagNoFileRequest",               false) \
    X(bool,          kFlagNoFingerPrint,               "Tovra::FlagNoFingerPrint",               false) \
    X(bool,          kFlagNoGrub,                      "Tovra::FlagNoGrub",                      false) \
    X(bool,          kFlagNoLilo,                      "Tovra::FlagNoLilo",                      false) \
    X(bool,          kFlagPeer,                        "Tovra::FlagPeer",                        true) \
    X(bool,          kFlagQuiet,                       "Tovra::FlagQuiet",                       false) \
    X(bool,          kFlagRunFromTvwrap,               "Tovra::FlagRunFromTvwrap",               false) \
    X(bool,          kFlagSourceImageOnRemovableMedia, "Tovra::FlagSourceImageOnRemovableMedia", false) \
    X(bool,          kFlagSpanning,                    "Tovra::FlagSpanning",                    false) \
    X(bool,          kFlagTovraOnCd,                   "Tovra::FlagTovraOnCd",                   false) \
    X(bool,          kFlagVfyCRC32File,                "Tovra::FlagVfyCRC32File",                false) \
    X(bool,          kFlagWrite,                       "Tovra::FlagWrite",                       true) \
    X(bool,          kForceDiskSignaturePreserve,      "Tovra::ForceDiskSignaturePreserve",      false) \
    X(bool,          kForceDiskSignatureUpdate,        "Tovra::ForceDiskSignatureUpdate",        false) \
    X(bool,          kForceDiskSignatureZero,          "Tovra::ForceDiskSignatureZero",          false) \
    X(bool,          kForceNoGptCrcCheck,              "Tovra::ForceNoGptCrcCheck",              false) \
    X(bool,          kHaveUserDefinedSplit,            "Tovra::HaveUserDefinedSplit",            false) \
    X(std::string,   kImageFileDescription,            "Tovra::ImageFileDescription",            "") \
    X(std::uint64_t, kImageTimeStamp,                  "Tovra::ImageTimeStamp",                  0) \
    X(bool,          kNoNativeBuffering,               "Tovra::NoNativeBuffering",               false) \
    X(int,           kOsBootDriveExternalId,           "Tovra::OsBootDrive::ExternalId",         -1) \
    X(std::string,   kPeerGreeting,                    "Tovra::PeerGreeting",                    "") \
    X(bool,          kProfile,                         "Tovra::Profile",                         false) \
    X(int,           kRemoteCommandOption,             "Tovra::RemoteCommandOption",             0) \
    X(bool,          kRunFromConsole,                  "Tovra::RunFromConsole",                  false) \
    X(std::string,   kSessionName,                     "Tovra::SessionName",                     "") \
    X(std::string,   kSkipFile,                        "Tovra::SkipFile",                        "") \
    X(std::uint64_t, kSpanSplit,                       "Tovra::SpanSplit",                       0x76C00000) \
    X(unsigned int,  kTapeDefaultWait,                 "Tovra::Tape::DefaultWait",               10) \
    X(unsigned int,  kTapeInquiryWait,                 "Tovra::Tape::InquiryWait",               30) \
    X(unsigned int,  kTapeLoadUnloadWait,              "Tovra::Tape::LoadUnloadWait",            180) \
    X(unsigned int,  kTapeReadWriteWait,               "Tovra::Tape::ReadWriteWait",             40) \
    X(unsigned int,  kTapeRewindWait,                  "Tovra::Tape::RewindWait",                180) \
    X(unsigned int,  kTapeTestUnitReadyWait,           "Tovra::Tape::TestUnitReadyWait",         30) \
    X(std::int64_t,  kTargetAlignment,                 "Tovra::TargetAlignment",                 0) \
    X(int,           kTargetDiskFormat,                "Tovra::TargetDiskFormat",                1) \
    X(int,           kTransferOption,                  "Tovra::TransferOption",                  0) \
    X(bool,          kTrimSectors,                     "Tovra::TrimSectors",                     true) \
    X(std::uint64_t, kUserDefinedSplit,                "Tovra::UserDefinedSplit",                0) \
    X(bool,          kCheckCRC,                        "Tovra::checkCRC",                        false) \
    X(bool,          kCompact,                         "Tovra::compact",                         false) \
    X(bool,          kCreateDestinationDirectory,      "Tovra::createDestinationDirectory",      false) \
    X(int,           kDiscoveryTimeout,                "Tovra::discoveryTimeout",                0) \
    X(bool,          kEnableAsyncWrite,                "Tovra::enableAsyncWrite",                false) \
    X(bool,          kExtendLvmAcrossDisks,            "Tovra::extendLvmAcrossDisks",            false) \
    X(bool,          kFlagIgnoreVIRIRIZUZ,             "Tovra::flagIgnoreVIRIRIZUZ",             false) \
    X(bool,          kFlagReboot,                      "Tovra::flagReboot",                      false) \
    X(bool,          kForceProportionalResize,         "Tovra::forceProportionalResize",         false) \
    X(bool,          kFullCheck,                       "Tovra::fullCheck",                       false) \
    X(bool,          kGetAddPartition,                 "Tovra::getAddPartition",                 false) \
    X(bool,          kHaveResizeMb,                    "Tovra::haveResizeMb",                    false) \
    X(bool,          kIgnoreLvm,                       "Tovra::ignoreLvm",                       false) \
    X(bool,          kIsAutoName,                      "Tovra::isAutoName",                      true) \
    X(bool,          kIsCRCDirty,                      "Tovra::isCRCDirty",                      false) \
    X(bool,          kIsCompatibleExtensions,          "Tovra::isCompatibleExtensions",          false) \
    X(bool,          kIsMulticastMode,                 "Tovra::isMulticastMode",                 false) \
    X(bool,          kLimitSwap,                       "Tovra::limitSwap",                       false) \
    X(bool,          kMaster,                          "Tovra::master",                          false) \
    X(bool,          kMp,                              "Tovra::mp",                              false) \
    X(std::string,   kMpBoundIP,                       "Tovra::mpBoundIP",                       "0.0.0.0:0") \
    X(int,           kMpClients,                       "Tovra::mpClients",                       -1) \
    X(unsigned int,  kMpConnect,                       "Tovra::mpConnect",                       1) \
    X(int,           kMpDisconnect,                    "Tovra::mpDisconnect",                    1) \
    X(std::string,   kMpIp,                            "Tovra::mpIp",                            "224.2.0.3:402") \
    X(unsigned int,  kMpRead,                          "Tovra::mpRead",                          10) \
    X(std::string,   kMpSecret,                        "Tovra::mpSecret",                        "") \
    X(std::string,   kMpSession,                       "Tovra::mpSession",                       "tovra") \
    X(unsigned int,  kMpSpeed,                         "Tovra::mpSpeed",                         0) \
    X(unsigned int,  kMpThreshold,                     "Tovra::mpThreshold",                     1) \
    X(bool,          kNoOsLayout,                      "Tovra::noOsLayout",                      false) \
    X(bool,          kNtfsContiguous,                  "Tovra::ntfsContiguous",                  false) \
    X(std::uint64_t, kOnlineResizeMb,                  "Tovra::onlineResizeMb",                  0) \
    X(bool,          kPreOsLayout,                     "Tovra::preOsLayout",                     false) \
    X(int,           kPreserveDestVol,                 "Preserve.DestVol",                       0) \
    X(std::string,   kPreserveImage,                   "Preserve.Image",                         "") \
    X(std::string,   kPreserveRecoveredImage,          "Preserve.RecoveredImage",                "") \
    X(bool,          kPreserveVistaRP,                 "Tovra::preserveVistaRP",                 false) \
    X(bool,          kReadDumpHeader,                  "Tovra::readDumpHeader",                  true) \
    X(bool,          kSameRBlks,                       "Tovra::sameRBlks",                       false) \
    X(bool,          kSeekok,                          "Tovra::seekok",                          true) \
    X(bool,          kShow,                            "Tovra::show",                            true) \
    X(std::uint64_t, kStartAvailMemory,                "Tovra::startAvailMemory",                0) \
    X(bool,          kSummary,                         "Tovra::summary",                         false) \
    X(bool,          kTouchSuper,                      "Tovra::touchSuper",                      false) \
    X(bool,          kUpdateHelp,                      "Tovra::updateHelp",                      false) \
    X(bool,          kUpdateRmGuid,                    "Tovra::updateRmGuid",                    true) \
    X(bool,          kWriteBootTrack,                  "Tovra::writeBootTrack",                  true) \
    X(bool,          kPreferOs,                        "LfoFilesystemManager::PreferOS",         false) \
    X(bool,          kStartHttp,                       "LfoFilesystemManager::StartHttp",        true) \
    X(bool,          kBootConfigDisable,               "BootConfig::disable",                   false) \
    X(bool,          kBootConfigDisableSystemConversion, "BootConfig::DisableSystemConversion", false) \
    X(bool,          kOsDrivesValid,                   "OsDrives::valid",                       false) \
    X(bool,          kCacheDstDisk,                    "StandardCache::cacheDstDisk",            true) \
    X(bool,          kCacheSrcDisk,                    "StandardCache::cacheSrcDisk",            true) \
    X(bool,          kCacheAllDisks,                   "StandardCache::cacheAllDisks",           true) \
    X(int,           kCacheFlushSize,                  "StandardCache::CacheFlushSize",          0) \
    X(bool,          kNtfsListSystemFiles,             "Ntfs::listSystemFiles",                 false) \
    X(bool,          kUefiDisable,                     "Uefi::disable",                         false) \
    X(bool,          kUefiFixEFIBoot,                  "Uefi::fixEFIBoot",                      false) \
    X(bool,          kUefiPathRetarget,                "Uefi::pathRetarget",                    true) \
    X(bool,          kExt4ConvertToExtents,            "ext4::cnvtToExtents",                   false) \
    X(bool,          kForceExtendedPartitionSizeToMax, "force_extended_partition_size_to_max",  false) \
    X(bool,          kForcePvSizeToMax,                "force_pv_size_to_max",                  false)
// clang-format on

namespace Tovra::Utilities::Keys {

#define TOVRA_DECLARE_SETTING_KEY(type, id, text, value) inline constexpr SettingKey<type> id{text, value};
TOVRA_SETTING_KEYS(TOVRA_DECLARE_SETTING_KEY)
#undef TOVRA_DECLARE_SETTING_KEY

// The restored partitions' settings, by zero-based partition index: the size
// code ("Fixed", "Variable", a number, a percentage), the partition type and
// the drive letter ('*' the next free one, '-' none).
inline constexpr const char* kVolumes = "Tovra::Volumes";
inline constexpr SettingKeyGroup<std::string> kVolumeSize{kVolumes, "Size", ""};
inline constexpr SettingKeyGroup<std::string> kVolumeType{kVolumes, "Type", ""};
inline constexpr SettingKeyGroup<int> kVolumeLetter{kVolumes, "Letter", '*'};

// The files kept across a restore, by zero-based entry: the path whole (a
// path may hold "."), whether it must exist, and where it is recreated.
inline constexpr const char* kPreserveFiles = "Preserve.Files";
inline constexpr SettingKeyGroup<std::string> kPreserveFilePath{kPreserveFiles, "Path", ""};
inline constexpr SettingKeyGroup<bool> kPreserveFileMustExist{kPreserveFiles, "MustExist", false};
inline constexpr SettingKeyGroup<std::string> kPreserveFileRestorePath{kPreserveFiles, "RestorePath", ""};

// Calls visit(key) for every key of the table, in its order.
template <class Visit>
void forEachSettingKey(Visit&& visit)
{
#define TOVRA_VISIT_SETTING_KEY(type, id, text, value) visit(id);
    TOVRA_SETTING_KEYS(TOVRA_VISIT_SETTING_KEY)
#undef TOVRA_VISIT_SETTING_KEY
}

} // namespace Tovra::Utilities::Keys
