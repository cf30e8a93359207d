// The application disk table: every disk by a small number, kept in step
// with the disk configuration, and the lookups of the older engine.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Corvane/CorvaneObject.h"
#include "Disk/Drive/DiskDrive.h"
#include "TovraImageFile/TovraImageFileCommon/DriveData/ImageDriveRecord.h"
#include "tovra/src/core/DiskTable/DiskGlobals.h"
#include "tovra/src/core/DiskTable/TovraDisk.h"

#include <cstdint>
#include <string>

namespace Tovra {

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
Disk::DiskDriveRef getOsVolumesDisk();
bool isRemoteDrive(const ImageDriveRecord& record);
bool isOsBootDisk(const ImageDriveRecord& record);
bool isAsyncIoSafeForDisk(int number);
// Image files this build cannot open as virtual disks: false, table unchanged.
bool addVirtualDisk(const std::string& path, int& number);
bool removeVirtualDisk(int number);

// The slot's geometry record (the slot must be occupied).
DriveGeometryRecord& getTovraDiskGeometry(int number);
bool LocalGetGeometry(std::uint8_t number, bool force);
bool LocalFindDiskType(int number);
// The geometry and first sector of the slot into the drive record.
bool GetDriveParameters(ImageDriveRecord& record, int number, bool flag);

} // namespace Tovra
