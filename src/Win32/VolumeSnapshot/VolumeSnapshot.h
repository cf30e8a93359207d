// Point-in-time copies of one volume through the Volume Shadow Copy service.
#pragma once

#include "Platform/Types.h"
#include "Win32/VolumeSnapshot/VssApi.h"

#include <memory>
#include <string>
#include <vector>

namespace Tovra::VolumeSnapshot {

// One snapshot of one volume, taken by the constructor and released by the
// destructor. Valid exactly when its snapshot set exists.
class IVolumeSnapshot {
public:
    virtual ~IVolumeSnapshot() = default;
    // Exposes the snapshot under the first free drive letter ("X:" in drive).
    virtual bool exposeSnapshot(std::u16string& drive) = 0;
    virtual std::u16string getSnapshotDeviceName() { return deviceName_; }
    virtual bool isValid() { return !IsEqualGUID(snapshotSetId_, VSS_ID{}); }
    virtual std::u16string getErrorText() { return failureText_; }
    virtual std::int32_t getErrorCode() { return failureCode_; }

protected:
    VSS_ID snapshotSetId_{};
    VSS_ID snapshotId_{};
    std::u16string deviceName_;
    std::u16string volumeName_;
    IVssBackupComponents* backup_ = nullptr;
    HMODULE module_ = nullptr;
    std::u16string failureText_;
    std::int32_t failureCode_ = 0;
};

// The steps shared by the editions that reach VSS through the Windows Server
// 2003 interfaces; the creation entry point's ordinal sets them apart.
class VolumeSnapshotServer2003 : public IVolumeSnapshot {
public:
    ~VolumeSnapshotServer2003() override;
    bool exposeSnapshot(std::u16string& drive) override;

protected:
    VolumeSnapshotServer2003(const std::u16string& volumeName, HMODULE module, WORD ordinal);

private:
    bool initialiseBackup(WORD ordinal);
    std::u16string getVolumeGuidName() const;
    bool takeSnapshot();
    bool checkWriterStatus();
    bool releaseBackup();
    void freeProperties(VSS_SNAPSHOT_PROP& properties) const;
};

class VolumeSnapshot2k3 : public VolumeSnapshotServer2003 {
public:
    VolumeSnapshot2k3(const std::u16string& volumeName, HMODULE module);
};

class VolumeSnapshotXP64Above : public VolumeSnapshotServer2003 {
public:
    VolumeSnapshotXP64Above(const std::u16string& volumeName, HMODULE module);
};

class VolumeSnapshotLonghorn : public VolumeSnapshotServer2003 {
public:
    VolumeSnapshotLonghorn(const std::u16string& volumeName, HMODULE module);
};

// Starts the service, initialises COM, loads "vssapi.dll", and keeps every
// live snapshot until it is released or the library ends.
class VolumeSnapshotLibrary {
public:
    VolumeSnapshotLibrary();
    ~VolumeSnapshotLibrary();
    VolumeSnapshotLibrary(const VolumeSnapshotLibrary&) = delete;
    VolumeSnapshotLibrary& operator=(const VolumeSnapshotLibrary&) = delete;

    // type 1 (Windows Server 2003), 2 (XP 64-bit and later), 3 (Vista and
    // later); volumeName a path on the volume ("C:"). false with the last
    // failure text and code set when no snapshot could be made; false at
    // once when "vssapi.dll" is not there.
    bool createSnapshot(int type, const std::u16string& volumeName, IVolumeSnapshot*& snapshot);
    bool releaseSnapshot(IVolumeSnapshot* snapshot);

    const std::u16string& getLastErrorText() const noexcept { return lastErrorText_; }
    std::int32_t getLastErrorCode() const noexcept { return lastErrorCode_; }
    bool getStopServiceAtExit() const noexcept { return stopServiceAtExit_; }
    bool isLibraryLoaded() const noexcept { return module_ != nullptr; }

private:
    std::vector<std::unique_ptr<IVolumeSnapshot>> snapshots_;
    bool stopServiceAtExit_ = true;
    HMODULE module_ = nullptr;
    std::u16string lastErrorText_;
    std::int32_t lastErrorCode_ = 0;
};

// The process-wide library, made on the first call.
VolumeSnapshotLibrary& getVolumeSnapshotLibrary();

// Win32 error codes; the start and stop of the "VSS" service.
DWORD startVssService(bool& alreadyRunning);
DWORD stopVssService();

} // namespace Tovra::VolumeSnapshot
