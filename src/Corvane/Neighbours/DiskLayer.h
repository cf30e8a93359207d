// Level-2 services of the disk layer and the drive access back-ends
// (stand-ins: their own components are not here yet).
#pragma once

#include "Corvane/CorvaneObject.h"
#include "Corvane/Neighbours/DiskManager.h"

#include <map>
#include <memory>
#include <vector>

namespace Corvane {
class CorvaneMgr;
}

namespace Tovra::Disk {

// The PCI bus scan through its kernel driver.
class PciServer : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "PciServer"; }
};

// The PCI-scan driver cannot be used on this platform: always null.
PciServer* createPciServer();

class PciConfigurationServer : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "PciConfigurationServer"; }
};

class AspiServer : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "AspiServer"; }
};

class AspiServerWin32 : public AspiServer {};

class CacheController : public Corvane::CorvaneObject {
public:
    explicit CacheController(Corvane::CorvaneMgr&) {}
    const char* getName() const override { return "CacheController"; }
};

class CdDriveManager : public Corvane::CorvaneObject {
public:
    const char* getName() const override { return "CdDriveManager"; }
};

// A device that carries the I/O requests of one disk.
class BlockDevice {
public:
    explicit BlockDevice(DiskDriveRef drive) : mDrive(std::move(drive)) {}
    virtual ~BlockDevice() = default;

    const DiskDriveRef& getDrive() const noexcept { return mDrive; }

private:
    DiskDriveRef mDrive;
};

using BlockDeviceRef = std::shared_ptr<BlockDevice>;
using BlockDeviceRefList = std::vector<BlockDeviceRef>;

class BlockDeviceDiskManager : public Corvane::CorvaneObject {
public:
    explicit BlockDeviceDiskManager(Corvane::CorvaneMgr&) {}
    const char* getName() const override { return "BlockDeviceDiskManager"; }

    // The drive's block device, made on first use.
    BlockDeviceRef getBlockDeviceDisk(const DiskDriveRef& drive);

private:
    std::map<DiskDrive*, BlockDeviceRef> mDevices;
};

class BlockDeviceManager : public Corvane::CorvaneObject {
public:
    explicit BlockDeviceManager(BlockDeviceRefList devices) : mDevices(std::move(devices)) {}
    const char* getName() const override { return "BlockDeviceManager"; }

    const BlockDeviceRefList& getBlockDevices() const noexcept { return mDevices; }

private:
    BlockDeviceRefList mDevices;
};

// The native block-device manager: one per process, made on first request.
class BlockDeviceNtVolumeManager {
public:
    // Throws XRuntimeGeneric "Unsupported windows version." on a Windows
    // that is not NT-family.
    static BlockDeviceNtVolumeManager& getInstance();

private:
    BlockDeviceNtVolumeManager() = default;
};

} // namespace Tovra::Disk
