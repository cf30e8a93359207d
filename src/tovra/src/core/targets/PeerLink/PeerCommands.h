// The peer link's command numbers and the fixed request records they carry.
#pragma once

#include <cstdint>

namespace Tovra::PeerCommand {

inline constexpr std::uint16_t kSlaveFinish = 0;
inline constexpr std::uint16_t kVersion = 8;
inline constexpr std::uint16_t kClose = 9;
inline constexpr std::uint16_t kFilelength = 10;
inline constexpr std::uint16_t kGrabBuffer = 11;
inline constexpr std::uint16_t kGetCwd = 13;
inline constexpr std::uint16_t kNumDrives = 14;
inline constexpr std::uint16_t kUnSubstA = 15;
inline constexpr std::uint16_t kFindFirst = 19;
inline constexpr std::uint16_t kGetFreeSpace = 21;
inline constexpr std::uint16_t kFindNext = 22;
inline constexpr std::uint16_t kLseek = 23;
inline constexpr std::uint16_t kRead = 24;
inline constexpr std::uint16_t kDoOpen = 26;
inline constexpr std::uint16_t kWrite = 27;
inline constexpr std::uint16_t kGetGeometryAndDiskType = 30;
inline constexpr std::uint16_t kSwitchReadModes = 33;
inline constexpr std::uint16_t kGetTransferOption = 34;
inline constexpr std::uint16_t kMakeDirectory = 37;
inline constexpr std::uint16_t kGreeting = 40;
inline constexpr std::uint16_t kEof = 41;
inline constexpr std::uint16_t kStartDriveEnumeration = 42;
inline constexpr std::uint16_t kGetNextDrive = 43;
inline constexpr std::uint16_t kMakeDevice = 44;
inline constexpr std::uint16_t kGetDriveInfo = 45;
inline constexpr std::uint16_t kRebootSlave = 46;
inline constexpr std::uint16_t kGetVirtualPartitionInfo = 47;
inline constexpr std::uint16_t kLockDisk = 48;
inline constexpr std::uint16_t kUnlockDisk = 49;
inline constexpr std::uint16_t kLockVolume = 50;
inline constexpr std::uint16_t kUnlockVolume = 51;
inline constexpr std::uint16_t kGetLastError = 52;
inline constexpr std::uint16_t kSetupForBulkAccess = 53;
inline constexpr std::uint16_t kRemoveFilesystems = 55;
inline constexpr std::uint16_t kReleaseFilesystem = 59;
inline constexpr std::uint16_t kGetFileInfo = 60;
inline constexpr std::uint16_t kReadSectors = 61;
inline constexpr std::uint16_t kWriteSectors = 62;
inline constexpr std::uint16_t kSetNativePartitionLayout = 66;
inline constexpr std::uint16_t kUpdateWindowsConfig = 67;
inline constexpr std::uint16_t kNotifyExternalFormat = 68;
inline constexpr std::uint16_t kGetEfiVar = 69;
inline constexpr std::uint16_t kSetEfiVar = 70;
inline constexpr std::uint16_t kLast = 70;

// Read (24) with this count starts a stream.
inline constexpr std::uint32_t kStartStream = 0xFFFFFFFFu;
inline constexpr std::uint32_t kStreamPiece = 65536;
// Bulk access (53) off.
inline constexpr std::uint32_t kBulkOff = 0xFFFFFFFFu;
// Paths, device and drive names: the slave's 512-byte buffers.
inline constexpr std::uint32_t kMaxPath = 512;
// The file name of DoOpen (26).
inline constexpr std::uint32_t kOpenName = 256;
// The sectors of 61 and 62 are the disk's own: their bytes are the count
// times its sector size (512 for a disk the slave has not got).
inline constexpr std::uint32_t kSectorSize = 512;
// The sector request of 61 and 62: u16 disk, u64 first, u64 count, u8 flag.
inline constexpr std::uint32_t kSectorRequest = 19;
// Largest transfer the slave takes in one command, in bytes: 65536 sectors
// of 512 bytes, 8192 of 4096.
inline constexpr std::uint32_t kMaxTransfer = 65536 * kSectorSize;
// 61 with a count of 0 answers 1; 2 says a write before it failed.
inline constexpr std::uint32_t kSyncClean = 1;
inline constexpr std::uint32_t kSyncWriteFailed = 2;
// Reply value of Lseek, Filelength and SlaveFinish when a write failed.
inline constexpr std::uint32_t kWriteFailed = 1;
// A firmware variable the slave reads (69) fits this buffer.
inline constexpr std::uint32_t kEfiVarBuffer = 1024;
// The replies of 67, 69 and 70: 1 done, 0 failed (with "SError" and, for a
// failure the firmware named, its code as "SCode").
inline constexpr std::uint32_t kReplyDone = 1;
inline constexpr std::uint32_t kReplyFailed = 0;

struct SectorRequest {
    std::uint16_t disk = 0;
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    std::uint8_t flag = 0;
};
void storeSectorRequest(std::uint8_t* bytes, const SectorRequest& request);
SectorRequest loadSectorRequest(const std::uint8_t* bytes);

} // namespace Tovra::PeerCommand
