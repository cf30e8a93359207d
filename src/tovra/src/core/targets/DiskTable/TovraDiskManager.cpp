#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"

#include "Core/Assert.h"
#include "Core/Exception.h"
#include "Core/Trace.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/Cache/CacheController.h"
#include "Disk/Cache/StandardCache.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/DiskMounter/DiskMounter.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/BlockDevice/BlockDeviceUnified.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"
#include "Disk/PartitionNode/Bios/MbrBootFile.h"
#include "Disk/Volume/BlockDeviceNtVolume.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeRole.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VirtualDisk/Factory/VirtualDiskFactory.h"
#include "Disk/VolumeContainer/VolumeContainer.h"
#include "Disk/VolumeContainer/VolumeContainerDynamicDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"
#include "Hal/AsyncDiskIo/CloneEngineServices.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/StringTable.h"
#include "tovra/src/core/base/AsyncDiskIo.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/run/Progress/CloneEngineCalls.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include "Startup/DiskLevelServices.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <vector>

namespace Tovra {

std::int32_t osBootDiskNumber = -1;
std::u16string mbrFilePath;

namespace {

constexpr const char* kTraceClass = "TovraDiskManager";

using Utilities::StringTableEntry;

const StringTableEntry kDiskTableMessages[] = {
    {"ERROR_DISK_UNPLUGGED", ERROR_DISK_UNPLUGGED, "Disk %d was in use by tovra and has been disconnected."},
};
const Utilities::StringTable kDiskTableMessageTable(kDiskTableMessages, std::size(kDiskTableMessages));

std::vector<TovraDiskRef>& table()
{
    static std::vector<TovraDiskRef> slots;
    return slots;
}

TovraDiskManager* gManager = nullptr;
Disk::DiskMounter* gMounter = nullptr;

struct PeerSlot {
    const Disk::DiskDrive* drive;
    int homeNumber;
};

// The peer disks by slot, with their number on the peer.
std::map<std::size_t, PeerSlot>& peerSlots()
{
    static std::map<std::size_t, PeerSlot> value;
    return value;
}

// The peer's number of the disk in the slot; null when it holds no peer disk.
const int* peerHomeNumber(std::size_t number)
{
    const auto found = peerSlots().find(number);
    if (found == peerSlots().end() || number >= table().size() || !table()[number] ||
        table()[number]->getDrive().get() != found->second.drive)
        return nullptr;
    return &found->second.homeNumber;
}

// The error callback of each drive, by drive.
std::map<Disk::DiskDrive*, std::unique_ptr<DiskErrorCallbackBinding>>& bindings()
{
    static std::map<Disk::DiskDrive*, std::unique_ptr<DiskErrorCallbackBinding>> value;
    return value;
}

bool settingBool(const char* key, bool defaultValue)
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store.getBool(key, defaultValue);
}

void putDisk(int number, const Disk::DiskDriveRef& drive)
{
    if (number < 0 || static_cast<std::size_t>(number) >= table().size())
        return; // a drive numbered beyond the table has no slot
    table()[static_cast<std::size_t>(number)] = std::make_shared<TovraDisk>(drive);
}

void bindErrorCallback(Disk::DiskDrive& drive)
{
    auto& binding = bindings()[&drive];
    if (!binding)
        binding = std::make_unique<DiskErrorCallbackBinding>("Disk " + std::to_string(drive.getUserInterfaceId() + 1));
    drive.setErrorCallback(binding.get());
}

void unbindErrorCallback(Disk::DiskDrive& drive)
{
    auto found = bindings().find(&drive);
    if (found == bindings().end())
        return;
    if (drive.getErrorCallback() == found->second.get())
        drive.setErrorCallback(nullptr);
    bindings().erase(found);
}

// The table's disks with their volumes in disk order, as the identifier
// conversions of the file-access layer see them.
std::vector<Filesystem::IdentifierDisk> identifierDisks()
{
    std::vector<Filesystem::IdentifierDisk> disks;
    Disk::VolumeContainerManager* containers = volumeContainerService();
    for (std::size_t n = 0; n < table().size(); ++n) {
        if (!table()[n])
            continue;
        const int number = static_cast<int>(n);
        const std::shared_ptr<Disk::PartitionNode> root = getDiskRootNode(number);
        if (!root || !root->getBlockDevice())
            continue;
        Filesystem::IdentifierDisk entry;
        entry.number = number;
        entry.disk = root->getBlockDevice();
        if (containers != nullptr)
            for (const Disk::VolumeContainerPtr& container : containers->findContainers(number))
                for (const Disk::PartitionNodePtr& node : container->getVolumes(number))
                    if (node && Disk::isVolumeRole(node->getRole()) && node->getBlockDevice())
                        entry.volumes.push_back(node);
        std::sort(entry.volumes.begin(), entry.volumes.end(), [](const auto& a, const auto& b) {
            return a->getBlockDevice()->getAbsoluteLba(0) < b->getBlockDevice()->getAbsoluteLba(0);
        });
        disks.push_back(std::move(entry));
    }
    return disks;
}

bool completeAllPendingWrites()
{
    bool allWritten = true;
    for (const TovraDiskRef& disk : table()) {
        if (!disk)
            continue;
        try {
            if (!disk->completePendingWrite())
                allWritten = false;
        } catch (...) {
            // The write-report flag turned the failure into an error; the
            // answer here is the failure.
            allWritten = false;
        }
    }
    return allWritten;
}

bool mayHaveUnsafeAsyncTransfers(std::uint8_t number)
{
    return !isAsyncIoSafeForDisk(number);
}

int destinationDriveNumber()
{
    CloneEngineCalls* engine = getCloneEngine(Corvane::CorvaneMgr::getStaticHandle());
    return engine != nullptr ? engine->getCurrentDestinationDrive() : 0;
}

} // namespace

TovraDiskManager::TovraDiskManager(Corvane::CorvaneMgr& manager) : DiskConfigConsumer(manager)
{
    Core::TraceScope scope(kTraceClass, "TovraDiskManager");
    manager.addDiskConfigConsumer(this);
    if (gManager == nullptr) {
        gManager = this;
        table().assign(kDiskTableSize, nullptr);
    }
    gMounter = manager.get<Disk::DiskMounter>();
    TOVRA_ASSERT(gMounter != nullptr);
    asyncDiskIoHooks().completeOutstanding = &completeAllPendingWrites;
    asyncDiskIoHooks().destinationDriveNumber = &destinationDriveNumber;
    Hal::setOutstandingWriteCompletion(&completeAllPendingWrites);
    Hal::setUnsafeAsyncTransferQuery(&mayHaveUnsafeAsyncTransfers);
    getDrives();
    cacheAllDisks();
    if (gManager == this)
        Filesystem::identifierDiskSource() = &identifierDisks;
}

TovraDiskManager::~TovraDiskManager()
{
    Core::TraceScope scope(kTraceClass, "~TovraDiskManager");
    Disk::CacheController* caches = nullptr;
    if (mManager.getObjectByName("CacheController") != nullptr)
        caches = dynamic_cast<Disk::CacheController*>(mManager.getObjectByName("CacheController"));
    for (const TovraDiskRef& disk : table()) {
        if (!disk)
            continue;
        // Blocks a failing disk did not take stay unwritten: the write's
        // failure was the operation's error.
        if (caches != nullptr) {
            try {
                caches->removeCache(disk->getDrive().get());
            } catch (...) {
            }
        }
        unbindErrorCallback(*disk->getDrive());
    }
    freeDrives();
    if (gManager == this) {
        Filesystem::identifierDiskSource() = nullptr;
        asyncDiskIoHooks().completeOutstanding = nullptr;
        asyncDiskIoHooks().destinationDriveNumber = nullptr;
        Hal::setOutstandingWriteCompletion(nullptr);
        Hal::setUnsafeAsyncTransferQuery(nullptr);
        gManager = nullptr;
    }
    mManager.removeDiskConfigConsumer(this);
}

std::ostream& TovraDiskManager::diagnostic(std::ostream& out)
{
    DiskErrorDetails(out);
    DumpDiskDetails(out);
    return out;
}

void TovraDiskManager::getDrives()
{
    Core::TraceScope scope(kTraceClass, "getDrives");
    Disk::DiskManager* disks = mManager.cachedDiskManager();
    if (disks == nullptr)
        return;
    const std::uint32_t count = disks->getFixedDriveCount();
    if (const Disk::DiskDriveRef boot = Disk::getOsBootDrive(); boot && osBootDiskNumber == -1)
        osBootDiskNumber = boot->getUserInterfaceId();
    auto* blockDisks = dynamic_cast<Disk::BlockDeviceDiskManager*>(mManager.getObjectByName("BlockDeviceDiskManager"));
    for (std::uint32_t i = 0; i < count; ++i) {
        Disk::DiskDriveRef drive = disks->getFixedDrive(i);
        if (!drive)
            continue;
        const std::int32_t id = drive->getUserInterfaceId();
        putDisk(id, drive);
        if (!mbrFilePath.empty() || (osBootDiskNumber != -1 && osBootDiskNumber != id) || blockDisks == nullptr)
            continue;
        // Without a boot drive, the first disk with a boot-code file is it.
        if (const Disk::BlockDeviceRef device = blockDisks->getBlockDeviceDisk(drive))
            mbrFilePath = Disk::getMbrFilePath(*device, false);
        if (osBootDiskNumber == -1 && !mbrFilePath.empty())
            osBootDiskNumber = id;
    }
}

void TovraDiskManager::freeDrives()
{
    for (TovraDiskRef& disk : table())
        disk.reset();
}

void TovraDiskManager::diskConfigurationChanged(const Corvane::CorvaneMgr::DiskDriveList& added,
                                                const Corvane::CorvaneMgr::DiskDriveList& removed)
{
    Core::TraceScope scope(kTraceClass, "diskConfigurationChanged");
    for (const Disk::DiskDriveRef& drive : added) {
        const int number = drive->getUserInterfaceId();
        if (number >= 0 && static_cast<std::size_t>(number) < table().size() && !table()[number]) {
            putDisk(number, drive);
            cacheAllDisks();
        }
    }
    TovraState* state = getTovraState(mManager);
    for (const Disk::DiskDriveRef& drive : removed) {
        const int number = drive->getUserInterfaceId();
        if (number < 0 || static_cast<std::size_t>(number) >= table().size() || !table()[number])
            continue;
        if (state != nullptr && state->disksInUse().count(number) != 0)
            raiseSystemError(static_cast<int>(ERROR_DISK_UNPLUGGED), number + 1);
        // The volume containers that would name the disk's filesystems are
        // not here: nothing is mounted on the disk by this program.
        unbindErrorCallback(*table()[number]->getDrive());
        table()[number].reset();
    }
}

void initialiseDiskSubSystem(Corvane::CorvaneMgr& manager)
{
    Core::TraceScope scope("initialiseDiskSubSystem");
    if (manager.getObjectByName("TovraDiskManager") != nullptr)
        return;
    auto* diskManager = new TovraDiskManager(manager);
    if (!manager.addObject(diskManager, false))
        delete diskManager;
}

void cacheAllDisks()
{
    Core::TraceScope scope("cacheAllDisks");
    for (const TovraDiskRef& disk : table()) {
        if (!disk)
            continue;
        if (settingBool("StandardCache::cacheAllDisks", true)) {
            if (Disk::CacheController* caches = Disk::getCacheController())
                caches->setCache(disk->getDrive().get(), 2, -1);
        }
        bindErrorCallback(*disk->getDrive());
    }
}

bool isDiskTableSized()
{
    return !table().empty();
}

TovraDisk* getTovraDiskEntry(int number)
{
    if (number < 0 || static_cast<std::size_t>(number) >= table().size())
        return nullptr;
    return table()[static_cast<std::size_t>(number)].get();
}

Disk::DiskDriveRef getTovraDisk(int number, bool raiseWhenAbsent)
{
    if (number < 0 || static_cast<std::size_t>(number) >= table().size())
        return {};
    const TovraDiskRef& disk = table()[static_cast<std::size_t>(number)];
    if (!disk) {
        if (raiseWhenAbsent)
            raiseSystemError(static_cast<int>(ERROR_DISK_UNPLUGGED), number + 1);
        return {};
    }
    return disk->getDrive();
}

Disk::DiskDriveRef getTovraDiskByPosition(int position)
{
    int seen = 0;
    for (const TovraDiskRef& disk : table())
        if (disk && seen++ == position)
            return disk->getDrive();
    return {};
}

int getTovraDiskCount()
{
    return static_cast<int>(std::count_if(table().begin(), table().end(), [](const TovraDiskRef& d) { return d != nullptr; }));
}

int getHighestTovraDiskNumber()
{
    for (int i = static_cast<int>(table().size()) - 1; i > 0; --i)
        if (table()[static_cast<std::size_t>(i)])
            return i;
    return 0;
}

bool findFreeDiskNumber(int from, int& number)
{
    for (int i = std::max(from, 0); i < static_cast<int>(table().size()); ++i) {
        if (!table()[static_cast<std::size_t>(i)]) {
            number = i;
            return true;
        }
    }
    return false;
}

int getTovraDiskHomeNumber(int number)
{
    const Disk::DiskDriveRef drive = getTovraDisk(number, true);
    if (const int* home = peerHomeNumber(static_cast<std::size_t>(number)))
        return *home;
    return drive->getUserInterfaceId();
}

Disk::DiskDriveRef getOsVolumesDisk()
{
    const Disk::DiskDriveRef drive = getTovraDisk(kOsVolumesDiskNumber, false);
    return dynamic_cast<Disk::DiskDriveOsVolumes*>(drive.get()) != nullptr ? drive : Disk::DiskDriveRef{};
}

bool removeOsVolumesDisk()
{
    Core::TraceScope scope("removeOsVolumesDisk");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* caches = dynamic_cast<Disk::CacheController*>(manager.getObjectByName("CacheController"));
    for (TovraDiskRef& slot : table()) {
        if (!slot || dynamic_cast<Disk::DiskDriveOsVolumes*>(slot->getDrive().get()) == nullptr)
            continue;
        const Disk::DiskDriveRef drive = slot->getDrive();
        unbindErrorCallback(*drive);
        slot.reset();
        if (caches != nullptr)
            caches->removeCache(drive.get());
        if (gMounter != nullptr)
            gMounter->dismount(drive, true);
    }
    return true;
}

bool addOsVolumesDisk()
{
    Core::TraceScope scope("addOsVolumesDisk");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    Utilities::ConfigurationRef store;
    manager.getConfiguration(store);
    if (store.getBool("OsDrive::Disable", false) || store.getInt("DiskManager::driveCount", -1) == 0)
        return false;
    if (static_cast<std::size_t>(kOsVolumesDiskNumber) >= table().size() || table()[kOsVolumesDiskNumber] ||
        gMounter == nullptr)
        return false;
    std::int64_t bytesPerSector = 512;
    if (Disk::DiskManager* disks = manager.cachedDiskManager()) {
        for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
            const Disk::DiskDriveRef drive = disks->getFixedDrive(i);
            if (!drive)
                continue;
            bytesPerSector = drive->getBytesPerSector();
            if (bytesPerSector == 4096)
                break;
        }
    }
    // A disk that cannot be made or mounted leaves the slot empty, unreported.
    std::shared_ptr<Disk::DiskDriveOsVolumes> drive;
    try {
        drive = std::make_shared<Disk::DiskDriveOsVolumes>(manager, kOsVolumesDiskNumber, "OS Volumes", bytesPerSector);
        if (!drive->isValid() || !gMounter->mount(drive, false, 0, nullptr))
            return false;
    } catch (const Core::XRuntime&) {
        return false;
    }
    putDisk(kOsVolumesDiskNumber, drive);
    bindErrorCallback(*drive);
    // Each volume found on the disk reaches its system volume through one
    // device.
    if (auto* volumes = dynamic_cast<Disk::VolumeManager*>(manager.getObjectByName("VolumeManager"))) {
        for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i) {
            const Disk::PartitionNodePtr& volume = volumes->getVolume(i);
            const Disk::BlockDeviceRef device = volume ? volume->getBlockDevice() : nullptr;
            if (!device || device->getDiskDrive() != drive.get() ||
                dynamic_cast<Disk::BlockDeviceUnified*>(device.get()) != nullptr)
                continue;
            const auto found = drive->findVolume(device->getAbsoluteLba(0));
            if (found && found->first && found->first->getBlockDevice())
                volume->setBlockDevice(
                    std::make_shared<Disk::BlockDeviceUnified>(manager, found->first->getBlockDevice(), device));
        }
    }
    return true;
}

std::vector<OsVolumesDiskVolume> getOsVolumesDiskVolumes()
{
    std::vector<OsVolumesDiskVolume> list;
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (!getOsVolumesDisk() || containers == nullptr)
        return list;
    for (const Disk::VolumeContainerPtr& container : containers->findContainers(kOsVolumesDiskNumber)) {
        for (const Disk::PartitionNodePtr& node : container->getVolumes(kOsVolumesDiskNumber)) {
            OsVolumesDiskVolume entry;
            const Disk::BlockDeviceRef device = node ? node->getBlockDevice() : nullptr;
            entry.present = device != nullptr;
            if (const auto* unified = dynamic_cast<const Disk::BlockDeviceUnified*>(device.get()))
                if (const auto* system = dynamic_cast<const Disk::BlockDeviceNtVolume*>(unified->getOsDevice().get()))
                    entry.rootPath = system->getMountName();
            list.push_back(std::move(entry));
        }
    }
    return list;
}

bool isRemoteDrive(const ImageDriveRecord& record)
{
    return peerHomeNumber(record.drive) != nullptr;
}

bool addPeerDisk(int number, int homeNumber, const Disk::DiskDriveRef& drive)
{
    Core::TraceScope scope("addPeerDisk");
    if (number < 0 || static_cast<std::size_t>(number) >= table().size() || table()[number])
        return false;
    putDisk(number, drive);
    peerSlots()[static_cast<std::size_t>(number)] = PeerSlot{drive.get(), homeNumber};
    return true;
}

void dropPeerDisk(int number)
{
    if (number >= 0 && static_cast<std::size_t>(number) < table().size()) {
        table()[static_cast<std::size_t>(number)].reset();
        peerSlots().erase(static_cast<std::size_t>(number));
    }
}

void removeRemoteDisks()
{
    Core::TraceScope scope("removeRemoteDisks");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* mounter = dynamic_cast<Disk::DiskMounter*>(manager.getObjectByName("DiskMounter"));
    auto* disks = dynamic_cast<Disk::DiskManager*>(manager.getObjectByName("DiskManager"));
    for (std::size_t number = 0; number < table().size(); ++number) {
        std::shared_ptr<TovraDisk>& slot = table()[number];
        if (peerHomeNumber(number) == nullptr)
            continue;
        const Disk::DiskDriveRef drive = slot->getDrive();
        unbindErrorCallback(*drive);
        slot.reset();
        if (mounter != nullptr)
            mounter->dismount(drive, true);
        if (disks != nullptr)
            disks->removeDrive(drive);
    }
    peerSlots().clear();
}

bool isOsBootDisk(const ImageDriveRecord& record)
{
    return record.drive == osBootDiskNumber;
}

bool isAsyncIoSafeForDisk(int number)
{
    if (table().empty())
        return true;
    TovraDisk* disk = getTovraDiskEntry(number);
    return disk == nullptr || disk->isAsyncIoSafe();
}

bool addVirtualDisk(const std::string& path, bool create, std::uint64_t sectors, int& number,
                    Disk::XVirtualDiskErrorRef* error)
{
    Core::TraceScope scope("addVirtualDisk");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* disks = dynamic_cast<Disk::DiskManager*>(manager.getObjectByName("DiskManager"));
    auto* mounter = dynamic_cast<Disk::DiskMounter*>(manager.getObjectByName("DiskMounter"));
    if (disks == nullptr || mounter == nullptr)
        return false;
    std::unique_ptr<Disk::VirtualDisk> disk;
    Utilities::ConfigurationRef store;
    manager.getConfiguration(store);
    const Disk::XVirtualDiskErrorRef failure =
        create ? Disk::createVirtualDisk(path, sectors, Disk::readVirtualDiskCreateSettings(store), disk)
               : Disk::openImageFileDisk(path, 0, disk);
    if (failure || !disk) {
        if (error != nullptr)
            *error = failure;
        return false;
    }
    std::int32_t largest = 49;
    for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
        const Disk::DiskDriveRef drive = disks->getFixedDrive(i);
        if (dynamic_cast<Disk::DiskDriveVirtual*>(drive.get()) != nullptr)
            largest = std::max(largest, drive->getUserInterfaceId());
    }
    auto drive = std::make_shared<Disk::DiskDriveVirtual>(std::move(disk), largest + 1, std::nullopt, std::nullopt);
    if (static_cast<std::size_t>(drive->getUserInterfaceId()) >= table().size() ||
        !mounter->mount(drive, false, 0, nullptr))
        return false;
    disks->addDrive(drive);
    if (!table()[static_cast<std::size_t>(drive->getUserInterfaceId())]) {
        putDisk(drive->getUserInterfaceId(), drive);
        cacheAllDisks();
    }
    number = drive->getUserInterfaceId();
    return true;
}

bool removeVirtualDisk(int number)
{
    Core::TraceScope scope("removeVirtualDisk");
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    auto* disks = dynamic_cast<Disk::DiskManager*>(manager.getObjectByName("DiskManager"));
    if (disks == nullptr)
        return true;
    for (std::uint32_t i = 0; i < disks->getFixedDriveCount(); ++i) {
        const Disk::DiskDriveRef drive = disks->getFixedDrive(i);
        if (dynamic_cast<Disk::DiskDriveVirtual*>(drive.get()) == nullptr || drive->getUserInterfaceId() != number)
            continue;
        if (number >= 0 && static_cast<std::size_t>(number) < table().size() && table()[number]) {
            if (auto* caches = dynamic_cast<Disk::CacheController*>(manager.getObjectByName("CacheController")))
                caches->flushAll();
            unbindErrorCallback(*table()[number]->getDrive());
            table()[number].reset();
        }
        if (auto* mounter = dynamic_cast<Disk::DiskMounter*>(manager.getObjectByName("DiskMounter")))
            mounter->dismount(drive, true);
        disks->removeDrive(drive);
        break;
    }
    return true;
}

DriveGeometryRecord& getTovraDiskGeometry(int number)
{
    return getTovraDiskEntry(number)->geometry();
}

bool LocalGetGeometry(std::uint8_t number, bool force)
{
    TovraDisk* disk = getTovraDiskEntry(number);
    return disk != nullptr && disk->getDriveGeometry(force);
}

bool LocalFindDiskType(int number)
{
    TovraDisk* disk = getTovraDiskEntry(number);
    if (disk == nullptr)
        return false;
    // A peer's disk: its record holds the peer's answer.
    if (peerHomeNumber(static_cast<std::size_t>(number)) != nullptr)
        return disk->geometry().diskType() == 1;
    Disk::VolumeContainerManager* containers = volumeContainerService();
    if (containers == nullptr)
        return false;
    for (const Disk::VolumeContainerPtr& container : containers->findContainers(number)) {
        // A disk of a dynamic disk group.
        if (dynamic_cast<const Disk::VolumeContainerDynamicDisk*>(container.get()) != nullptr) {
            disk->geometry().setDiskType(1);
            return true;
        }
    }
    return false;
}

bool GetDriveParameters(ImageDriveRecord& record, int number, bool)
{
    Core::TraceScope scope("GetDriveParameters");
    TovraDisk* disk = getTovraDiskEntry(number);
    const DriveGeometryRecord& geometry = disk->geometry();
    record.drive = static_cast<std::uint8_t>(number);
    record.flags = 0;
    const std::uint64_t cylinders = geometry.entry1Field(DriveGeometryRecord::kCylinders);
    record.cylinders = static_cast<std::uint16_t>(std::min<std::uint64_t>(cylinders, 65535));
    record.heads = static_cast<std::uint8_t>(geometry.entry1Field(DriveGeometryRecord::kHeads));
    record.sectorsPerTrack = static_cast<std::uint8_t>(geometry.entry1Field(DriveGeometryRecord::kSectorsPerTrack));
    record.totalSectors = static_cast<std::int64_t>(geometry.entryField(DriveGeometryRecord::kTotalSectors));
    record.diskFormat = kDiskFormatReset;
    record.bytesPerSector = static_cast<std::uint32_t>(disk->getDrive()->getBytesPerBlock());
    std::vector<std::uint8_t> sector(static_cast<std::size_t>(disk->getDrive()->getBytesPerBlock()));
    disk->getDrive()->read(0, 1, sector.data());
    std::fill(record.mbr.begin(), record.mbr.end(), 0);
    std::copy_n(sector.begin(), std::min(sector.size(), record.mbr.size()), record.mbr.begin());
    return true;
}

std::shared_ptr<Disk::PartitionNode> getDiskRootNode(int number)
{
    auto* nodes = dynamic_cast<Disk::RootPartitionNodeManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("RootPartitionNodeManager"));
    if (nodes == nullptr)
        return nullptr;
    // The node the disk mounter made for the slot's drive.
    auto* blockDisks = dynamic_cast<Disk::BlockDeviceDiskManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("BlockDeviceDiskManager"));
    if (const Disk::DiskDriveRef drive = getTovraDisk(number, false); drive && blockDisks != nullptr)
        if (const auto device = blockDisks->getBlockDeviceDisk(drive))
            if (Disk::PartitionNodePtr root = nodes->getRootNode(device))
                return root;
    for (const Disk::PartitionNodePtr& root : nodes->getRootNodes()) {
        const auto device = root ? root->getBlockDevice() : nullptr;
        const Disk::DiskDriveDescriptor* drive = device ? device->getDiskDrive() : nullptr;
        if (drive != nullptr && drive->getUserInterfaceId() == number)
            return root;
    }
    return nullptr;
}

Disk::VolumeContainerManager* volumeContainerService()
{
    return dynamic_cast<Disk::VolumeContainerManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("VolumeContainerManager"));
}

int getAsyncDiskIoEnablerCount()
{
    return Hal::AsyncDiskIoEnabler::activeCount();
}

void DiskErrorDetails(std::ostream& report)
{
    Core::TraceScope scope("DiskErrorDetails");
    std::shared_ptr<Core::GenericError>& error = lastDiskError();
    if (!error)
        return;
    std::ostringstream text;
    Core::writeGenericError(text, error);
    report << "Disk Error Details\n\n" << text.str() << "\n";
    error.reset();
}

void DumpDiskDetails(std::ostream& report)
{
    Core::TraceScope scope("DumpDiskDetails");
    auto* disks = dynamic_cast<Disk::DiskManager*>(Corvane::CorvaneMgr::getStaticHandle().getObjectByName("DiskManager"));
    if (disks == nullptr)
        return;
    std::ostringstream text;
    disks->diagnostic(text);
    report << text.str() << "AsyncIo : " << getAsyncDiskIoEnablerCount() << "\n";
}

} // namespace Tovra
