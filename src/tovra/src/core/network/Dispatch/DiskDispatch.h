// Disk and system operations that run on this machine or, in a peer
// session, on the peer: the point lookups and the local halves.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Tovra {

class ClonePoint;
class CloneEngineCalls;

// With a point: that point when its device is the remote master (slave);
// without: the engine's current source, else destination, that is.
ClonePoint* IsRemoteMaster(ClonePoint* point = nullptr);
ClonePoint* IsRemoteSlave(ClonePoint* point = nullptr);
// The remote-master point whose peer link is connected.
ClonePoint* IsRemoteMasterConnected(ClonePoint* point = nullptr);
// Without a point: none when a master point exists, else the slave point.
ClonePoint* IsRemote(ClonePoint* point = nullptr);
ClonePoint* IsMulticastMaster(ClonePoint* point = nullptr);
ClonePoint* IsPeerMaster(ClonePoint* point = nullptr);
// Either point (the first one first) that is a peer master decides by its
// channel; else the setting "Tovra::isMulticastMode".
bool isMulticastMode(ClonePoint* point, ClonePoint* other);
// The given point, else the current source, else the destination, whose
// device is in multicast session mode 0 or 1.
ClonePoint* selectLocalDevicePoint(ClonePoint* point = nullptr);

bool CheckVersionNumber(ClonePoint* point);
bool Connect(const std::string& name, ClonePoint* point);
// The current directory with every "/" as "\"; false when it does not fit.
bool GetLocalCwd(char* buffer, std::size_t size);
bool GetCwd(char* buffer, std::size_t size);
bool GetLocalGeometryAndDiskType(std::uint8_t disk, bool force);
int GetTransferOption(ClonePoint* point);
std::string getConnectionDescription(ClonePoint* point);
// A device for the name (the caller owns it).
class deviceCommand;
deviceCommand* MakeDevice(const std::string& name, ClonePoint* point);
// A new device when the name is not the point's own.
void UpdateDevice(ClonePoint* point, const std::string& name);
// The TCP peer's 21-byte virtual boot partition record into buffer; false
// without one, or locally.
bool GetRemoteVirtualPartitionInfo(std::uint8_t* buffer);
void RebootSlave();
// Undoes a substitution of drive A:, on the peer when there is one.
void UnSubstA();
void UnSubstLocalA();
// announce: the status line says so while it runs.
void SetNativePartitionLayout(ClonePoint* point, bool announce = true);
// The file-access layer forgets the filesystems mounted on the partition
// starting at firstSector of the point's disk (announcing a format when
// writing), and releases it again after the partition was written.
void removeFilesystemsOnPartition(ClonePoint& point, std::uint64_t firstSector, bool writing);
void releaseFilesystem(ClonePoint& point, std::uint64_t firstSector);
// Which disk of the operation a disk-wide request is for.
inline constexpr int kSourceDisk = 0;
inline constexpr int kDestinationDisk = 1;
// The first sectors of the partitions the operation keeps as they are: on
// the destination, the boot disk's own boot partition that "-SVB" keeps
// (unless a virtual boot partition is in use).
void collectKeptBootPartitionStarts(const ImageDriveRecord& record, int mode, std::vector<std::uint64_t>& list);
// The same for every partition entry of the point's drive record but the
// kept ones.
void removeFilesystemsOnDisk(ClonePoint& point, int mode, bool writing);
void releaseFilesystemsOnDisk(ClonePoint& point, int mode);
void LocalSetNativePartitionLayout(std::uint8_t disk);
// A disk of this computer written by someone else: before, its partition
// nodes and containers are let go; after, they are read again from the
// disk as it now is.
void notifyLocalExternalFormat(std::uint8_t disk, bool before);
// The same for the point's disk: a disk of the peer hears it through the
// peer link (command 68), a disk of this computer as above.
void notifyExternalFormat(ClonePoint& point, bool before);
void prepareDiskForExternalFormat(ClonePoint& point);
// The disk's cache written back first, then its nodes read again.
void finishDiskExternalFormat(ClonePoint& point);

// 0 success, 1 failure. Sector 0 of the boot disk comes from, or goes to,
// the saved master-boot-record file when useMbrFile is set and one is used.
int ReadDiskSectors(void* context, ClonePoint* point, const ImageDriveRecord& record, std::uint64_t start,
                    void* buffer, std::uint64_t count, bool useMbrFile, bool noCache);
int WriteDiskSectors(void* context, ClonePoint* point, const ImageDriveRecord& record, std::uint64_t start,
                     const void* buffer, std::uint64_t count, bool reportWriteErrors, bool useMbrFile, bool noCache);

// The letter of the first bootable partition's volume, 'c' without one.
char getBootPartitionDriveLetter(ClonePoint* point);

} // namespace Tovra
