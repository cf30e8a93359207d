#include "Startup/ServiceLevels.h"

#include "Core/ExtLib/FileError.h"
#include "Core/LogManager.h"
#include "Corvane/AtExitManager.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/MemoryDisk/MemoryDiskCreation.h"
#include "Disk/Optical/CdDriveManager.h"
#include "Disk/OsBootDrive/OsBootMbrFile.h"
#include "Disk/Scsi/AspiServerWin32.h"
#include "Disk/VirtualDisk/Factory/VirtualDiskFactory.h"
#include "Filesystem/Defrag/FilesystemDefragController.h"
#include "Filesystem/Events/FilesystemEventManager.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManagerImp.h"
#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "ComplexStream/ComplexStreamProtocolChainBuilder.h"
#include "Filesystem/Host/Win32RootDirectoryEnumerator.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Mounter/FilesystemMounter.h"
#include "Filesystem/TypeBuilder/FilesystemTypeManager.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Hal/LargeMemory/LargeMemoryAllocation.h"
#include "Hal/Timer/TimerWin32.h"
#include "Hal/Version/Version.h"
#include "Startup/Computer/CurrentComputerFacetContainer.h"
#include "Startup/Disk/DiskConfigurationServer.h"
#include "Startup/DiskLevelServices.h"
#include "Startup/PnPEventHandler.h"
#include "Utilities/AsyncIo/IdleTimeManager.h"
#include "Utilities/CommandLine/CorvaneErrorId.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Utilities/Resources/ResourceManager.h"
#include "Utilities/Services/ApplicationPathServer.h"
#include "Utilities/Services/Locale.h"
#include "Utilities/Services/PlatformSupportManager.h"
#include "Win32/ModuleInformation.h"

namespace Tovra::Utilities {

Win32DigitalSignatureManipulator::Win32DigitalSignatureManipulator() = default;
Win32DigitalSignatureManipulator::~Win32DigitalSignatureManipulator() = default;

const char* Win32DigitalSignatureManipulator::getName() const
{
    return "Win32DigitalSignatureManipulator";
}

} // namespace Tovra::Utilities

namespace Corvane {

namespace {

namespace Disk = Tovra::Disk;
namespace Filesystem = Tovra::Filesystem;
namespace Hal = Tovra::Hal;
namespace Utilities = Tovra::Utilities;

// Registers a service found later by class T. A refused object (null or a
// taken name) stays ours and goes; the set-up goes on with the next one.
template <class T>
T* registerService(CorvaneMgr& manager, T* service, bool critical = false)
{
    if (service == nullptr) {
        return nullptr;
    }
    if (!manager.addObject(service, critical)) {
        delete service;
        return nullptr;
    }
    return manager.get<T>();
}

// The disks of the disk manager, each as its block device.
Disk::BlockDeviceRefList diskBlockDevices(CorvaneMgr& manager)
{
    Disk::BlockDeviceRefList devices;
    Disk::DiskManager* disks = manager.cachedDiskManager();
    auto* blockDisks = manager.get<Disk::BlockDeviceDiskManager>();
    if (disks == nullptr || blockDisks == nullptr) {
        return devices;
    }
    for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
        devices.push_back(blockDisks->getBlockDeviceDisk(disks->getFixedDrive(i)));
    }
    return devices;
}

} // namespace

void installServiceLevels() noexcept
{
    CorvaneMgr::setLevelZeroSetup(&registerLevelZeroServices);
}

void registerLevelZeroServices(CorvaneMgr& manager)
{
    const bool criticalExitManager = manager.isCriticalExitManager();
    registerService(manager, new Utilities::ConfigurationServer(manager));
    registerService(manager, new Tovra::Core::AtExitManager(criticalExitManager), criticalExitManager);
    registerService(manager, new Tovra::ExtLib::GlobalLocaleSetup());
    registerService(manager, new Utilities::Locale(manager));
    registerService(manager, new Tovra::Win32::ModuleInformation(manager));
    registerService(manager, new Tovra::Core::LogManager());
    registerService(manager, new Hal::ConvMemoryPool());
    registerService(manager, new Utilities::ApplicationPathServer(manager));
    registerService(manager, new CorvaneService(manager));
    registerService(manager, new Utilities::CorvaneErrorId(), true);
    registerService(manager, new Utilities::ResourceManager());
    registerService(manager, new Utilities::Win32DigitalSignatureManipulator());
    registerService(manager, Tovra::PlatformSupport::PlatformSupportManager::create());
}

void initBasicLevel(CorvaneMgr& manager, CorvaneMgr& handle)
{
    if (manager.getLevel() >= kBasicLevel) {
        return;
    }
    registerService(handle, new Hal::ManagedLargeMemoryAllocationFactory(handle));
    registerService(handle, new Hal::LargeMemoryAllocationFactory(handle));
    registerService(handle, new Utilities::IdleTimeManager(handle));
    registerService<Hal::Timer>(handle, new Hal::TimerWin32());
    registerService(handle, new Utilities::KeepAliveManager(handle));
    if (Utilities::ResourceManager* resources = manager.cachedResourceManager()) {
        resources->loadCatalog();
    }
    manager.setLevel(kBasicLevel);
}

namespace {
std::uint32_t gOptionFlags = 0;
}

std::uint32_t getServiceOptionFlags() noexcept
{
    return gOptionFlags;
}

void setServiceOptionFlags(std::uint32_t flags) noexcept
{
    gOptionFlags = flags;
}

void initDiskLevel(CorvaneMgr& manager, CorvaneMgr& handle)
{
    if (manager.getLevel() < kBasicLevel) {
        initBasicLevel(manager, CorvaneMgr::live() != nullptr ? *CorvaneMgr::live() : handle);
    }
    if (manager.getLevel() >= kDiskLevel) {
        return;
    }
    registerService(handle, new Disk::DiskConfigurationServer());
    registerService(handle, Disk::PciServer::make());
    registerService(handle, new Disk::PciConfigurationServer());
    if ((getServiceOptionFlags() & kUsbServerOption) != 0) {
        registerService(handle, new Disk::UsbServerWin32());
    }
    registerService<Disk::AspiServer>(handle, new Disk::AspiServerWin32());
    registerService(handle, new Disk::CacheController(handle));
    if (Hal::isWindowsNTLike()) {
        registerService<Disk::DiskManager>(handle, new Disk::DiskManagerNt());
    }
    registerService(handle, new Disk::CdDriveManager());
    registerService(handle, new Disk::BlockDeviceDiskManager(handle));
    registerService(handle, new Disk::BlockDeviceManager(diskBlockDevices(handle)));
    registerService(handle, new Disk::VolumeEventManager());
    registerService(handle, new Disk::NativeVolumeManager(Disk::BlockDeviceNtVolumeManager::getInstance()));
    Disk::installOsBootMbrFileLookup();
    if (auto* devices = manager.get<Disk::BlockDeviceManager>()) {
        registerService(handle, new Disk::RootPartitionNodeManager(*devices, true));
    }
    auto* events = manager.get<Disk::VolumeEventManager>();
    auto* nodes = manager.get<Disk::RootPartitionNodeManager>();
    if (nodes != nullptr && events != nullptr) {
        registerService(handle, new Disk::VolumeContainerManager(*nodes, *events));
    }
    auto* containers = manager.get<Disk::VolumeContainerManager>();
    auto* native = manager.get<Disk::NativeVolumeManager>();
    if (events != nullptr && containers != nullptr) {
        registerService(handle, new Disk::VolumeManager(*events, *containers, native));
    }
    registerService(handle, new Disk::DiskMounter());
    Disk::createMemoryDisks();
    registerService(handle, new PnPEventHandler(handle));
    Disk::addVirtualDisksFromSettings(handle);
    if (auto* switches = manager.get<Utilities::CorvaneErrorId>()) {
        switches->addDiskLevelSwitches();
    }
    manager.setLevel(kDiskLevel);
}

void initFilesystemLevel(CorvaneMgr& manager)
{
    CorvaneMgr& handle = CorvaneMgr::live() != nullptr ? *CorvaneMgr::live() : CorvaneMgr::getStaticHandle();
    if (manager.getLevel() < kDiskLevel) {
        initDiskLevel(manager, handle);
    }
    if (manager.getLevel() >= kFilesystemLevel) {
        return;
    }
    registerService(handle, new Filesystem::FilesystemTypeManager());
    registerService(handle, new Filesystem::FilesystemEventManager());
    registerService(handle, new Filesystem::FilesystemMounter());
    registerService(handle, new Filesystem::FilesystemManager());
    registerService(handle, new Filesystem::FilesystemFormatter());
    registerService(handle, new Filesystem::FilesystemDefragController());
    if (auto* switches = manager.get<Utilities::CorvaneErrorId>()) {
        switches->addFilesystemLevelSwitches();
    }
    manager.setLevel(kFilesystemLevel);
}

void initFullLevel(CorvaneMgr& manager)
{
    if (manager.getLevel() < kFilesystemLevel) {
        initFilesystemLevel(manager);
    }
    if (manager.getLevel() >= kFullLevel) {
        return;
    }
    CorvaneMgr& handle = CorvaneMgr::live() != nullptr ? *CorvaneMgr::live() : CorvaneMgr::getStaticHandle();
    registerService(handle, new Tovra::Computer::CurrentComputerFacetContainer());
    registerService(handle, new Tovra::ComplexStream::ComplexStreamProtocolChainBuilder());
    auto* roots = dynamic_cast<Filesystem::Win32RootDirectoryEnumerator*>(
        handle.getObjectByName("NativeRootDirectoryEnumerator"));
    if (roots == nullptr) {
        auto* made = new Filesystem::Win32RootDirectoryEnumerator();
        if (handle.addObject(made, false))
            roots = made;
        else
            delete made;
    }
    registerService<Filesystem::LfoFilesystemManager>(handle, new Filesystem::LfoFilesystemManagerImp(roots), true);
    if (auto* switches = manager.get<Utilities::CorvaneErrorId>()) {
        switches->addFullLevelSwitches();
    }
    manager.setLevel(kFullLevel);
}

} // namespace Corvane
