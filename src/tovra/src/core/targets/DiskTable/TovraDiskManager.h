// The application disk table: every disk by a small number, kept in step
// with the disk configuration, and the lookups of the older engine.
#pragma once

#include "Core/CorvaneObject.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/Drive/DiskDrive.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/targets/DiskTable/DiskGlobals.h"
#include "tovra/src/core/targets/DiskTable/TovraDisk.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Tovra {

namespace Disk {
class PartitionNode;
class VolumeContainerManager;
class XVirtualDiskError;
}

inline constexpr std::size_t kDiskTableSize = 256;
inline constexpr int kOsVolumesDiskNumber = 79;

extern std::int32_t osBootDiskNumber;
extern std::u16string mbrFilePath;

class TovraDiskManager : public Corvane::CorvaneMgr::DiskConfigConsumer, public Corvane::CorvaneObject {
public:
    explicit TovraDiskManager(Corvane::CorvaneMgr& manager);
    ~TovraDiskManager() override;

    const char* getName() const override { return "TovraDiskManager"; }
    // The abort report's disk sections: the held disk error, the disk dump.
    std::ostream& diagnostic(std::ostream& out) override;

    void diskConfigurationChanged(const Corvane::CorvaneMgr::DiskDriveList& added,
                                  const Corvane::CorvaneMgr::DiskDriveList& removed) override;
    void getDrives();
    void freeDrives();
};

// Creates and registers the manager once the disk-level services stand.
void initialiseDiskSubSystem(Corvane::CorvaneMgr& manager);
// A whole-disk cache in front of every disk and the error callback on each.
void cacheAllDisks();

// The drive of the slot; empty for a number beyond the table, and for an
// empty slot unless raiseWhenAbsent (then ERROR_DISK_UNPLUGGED).
Disk::DiskDriveRef getTovraDisk(int number, bool raiseWhenAbsent);
// False until the first manager has sized the table.
bool isDiskTableSized();
TovraDisk* getTovraDiskEntry(int number);
Disk::DiskDriveRef getTovraDiskByPosition(int position);
int getTovraDiskCount();
int getHighestTovraDiskNumber();
bool findFreeDiskNumber(int from, int& number);
int getTovraDiskHomeNumber(int number);
// The drive of slot 79 when it is the OS-volumes disk, else empty.
Disk::DiskDriveRef getOsVolumesDisk();
// Takes every OS-volumes disk out of the table: cache, mount and slot.
bool removeOsVolumesDisk();
// Builds "OS Volumes" of the system's volumes into slot 79, mounted, each of
// its volumes on a device unified with the system volume; false when the
// settings forbid it, the slot is taken or it cannot be made or mounted.
bool addOsVolumesDisk();

// A volume of the OS-volumes disk, in the volume containers' order (the
// partition numbers from 1): the root path of the system volume it shows
// ("D:\"; empty for one without a drive letter).
struct OsVolumesDiskVolume {
    std::u16string rootPath;
    bool present = false;
};
std::vector<OsVolumesDiskVolume> getOsVolumesDiskVolumes();
// True when the record's disk is a disk of the peer.
bool isRemoteDrive(const ImageDriveRecord& record);
// Puts a peer's disk into the free slot, mounted and cached like a local
// one, homeNumber its number on the peer; false (the slot left empty) when
// it cannot be mounted.
bool addPeerDisk(int number, int homeNumber, const Disk::DiskDriveRef& drive);
// Empties the slot of a disk that is no peer disk after all.
void dropPeerDisk(int number);
// Takes every peer disk out of the table again.
void removeRemoteDisks();
bool isOsBootDisk(const ImageDriveRecord& record);
bool isAsyncIoSafeForDisk(int number);
// Opens (or, with create, creates with sectors sectors) the VHD or VMDK
// file, or opens the Rvm image file, as a virtual disk: mounted, added to the disk manager and to the slot
// of its number (from 50). False, with the table unchanged, when it cannot
// be opened; error then holds the disk layer's fault when given.
bool addVirtualDisk(const std::string& path, bool create, std::uint64_t sectors, int& number,
                    std::shared_ptr<Disk::XVirtualDiskError>* error = nullptr);
// The virtual disk of the number leaves the engine and its slot; true also
// when there is none.
bool removeVirtualDisk(int number);

// The slot's geometry record (the slot must be occupied).
DriveGeometryRecord& getTovraDiskGeometry(int number);
bool LocalGetGeometry(std::uint8_t number, bool force);
bool LocalFindDiskType(int number);
// The geometry and first sector of the slot into the drive record.
bool GetDriveParameters(ImageDriveRecord& record, int number, bool flag);
// The root partition node of the disk with the number, or null.
std::shared_ptr<Disk::PartitionNode> getDiskRootNode(int number);

// The volume-container service of the running program, or null.
Disk::VolumeContainerManager* volumeContainerService();

// Abort-report sections: the held disk error (once), the disk manager's
// dump with the live enabler count.
int getAsyncDiskIoEnablerCount();
void DiskErrorDetails(std::ostream& report);
void DumpDiskDetails(std::ostream& report);

} // namespace Tovra
