#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

namespace {

// A hive file that does not open as a hive is left as it is; why is
// noted once in unopened.
bool mountHives(WindowsBootConfig& config, std::vector<NtRegistryHiveRef>& list, std::vector<std::u16string>& paths,
                std::vector<std::string>& unopened, const std::u16string& diskPath, std::int32_t arcPartitionId,
                bool readOnly, const char16_t* hiveFile)
{
    std::u16string filter;
    if (arcPartitionId > 0 && !WindowsBootConfig::arcPartitionIdToVolumeId(diskPath, arcPartitionId, filter))
        return false;
    WindowsInstallList installs;
    config.enumWindowsInstalls(diskPath, installs);
    list.clear();
    paths.clear();
    const std::u16string diskPrefix = diskPath.substr(0, diskPath.find(u':'));
    std::vector<std::u16string> seen;
    for (const WindowsInstall& install : installs) {
        const std::u16string hivePath = install.path + hiveFile;
        const std::u16string volume = WindowsBootConfig::volumeOfPath(hivePath);
        if (volume.substr(0, volume.find(u':')) != diskPrefix || (!filter.empty() && volume != filter))
            continue;
        if (std::find(seen.begin(), seen.end(), install.path) != seen.end())
            continue;
        seen.push_back(install.path);
        Filesystem::LfoStreamRef stream = config.openStream(hivePath, readOnly);
        if (!stream)
            continue;
        NtRegistryHiveRef hive = NtRegistryHive::make(stream, hivePath, readOnly, false);
        if (!hive) {
            const char* why = WindowsRegistry::NtRegistryFile::refusal(stream, readOnly);
            const std::string note =
                ExtLib::ucs2ToNarrow(hivePath) + ": " + (why != nullptr ? why : "its hive version is not supported");
            if (std::find(unopened.begin(), unopened.end(), note) == unopened.end())
                unopened.push_back(note);
            continue;
        }
        list.push_back(std::move(hive));
        paths.push_back(hivePath);
    }
    return true;
}

} // namespace

bool WindowsBootConfig::mountSystemHives(const std::u16string& diskPath, std::int32_t arcPartitionId, bool readOnly)
{
    Core::TraceScope trace(kClassName, "mountSystemHives");
    return mountHives(*this, systemHives_, systemHivePaths_, unopenedHives_, diskPath, arcPartitionId, readOnly,
                      u"\\system32\\config\\system");
}

bool WindowsBootConfig::mountSoftwareHives(const std::u16string& diskPath, std::int32_t arcPartitionId, bool readOnly)
{
    Core::TraceScope trace(kClassName, "mountSoftwareHives");
    return mountHives(*this, softwareHives_, softwareHivePaths_, unopenedHives_, diskPath, arcPartitionId, readOnly,
                      u"\\system32\\config\\SOFTWARE");
}

bool WindowsBootConfig::update(const std::u16string& diskPath, const PropertySet& set)
{
    Core::TraceScope trace(kClassName, "update");
    log_.clear();
    unopenedHives_.clear();
    failure_.clear();
    const bool done = updateSteps(diskPath, set);
    // The rest is updated; a hive that did not open leaves the update undone.
    for (const std::string& note : unopenedHives_) {
        log_.push_back("hive left as it was: " + note);
        if (failure_.empty())
            failure_ = "the hive " + note + "; it was left as it was";
    }
    return done;
}

bool WindowsBootConfig::updateSteps(const std::u16string& diskPath, const PropertySet& set)
{
    if (settingOr(Utilities::Keys::kBootConfigDisable))
        return true;
    const bool renameTxf = set.contains(WinBootCfg_RenameTxf) && set[WinBootCfg_RenameTxf].getBool();
    if (!set.contains(WinBootCfg_OldProps)) {
        if (renameTxf)
            renameTxNtfsRm(diskPath, -1);
        return true;
    }
    const PropertySet oldProps = set[WinBootCfg_OldProps].getPropertySet();
    const std::vector<PartitionInfo> map = getPartitionInfo(set);
    if (set.contains(WinBootCfg_Partition)) {
        const bool imageRestore = set.contains(WinBootCfg_ImageRestore) && set[WinBootCfg_ImageRestore].getBool();
        return updatePartition(diskPath, set[WinBootCfg_Partition].getUInt32(), oldProps, renameTxf, imageRestore, map);
    }
    return updateDisk(diskPath, oldProps, renameTxf, map);
}

bool WindowsBootConfig::updateDisk(const std::u16string& diskPath, const PropertySet& oldDiskProps, bool renameTxf,
                                   const std::vector<PartitionInfo>& map)
{
    Core::TraceScope trace(kClassName, "updateDisk");
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    if (!container)
        return false;
    patchRecoveryConsole(diskPath, -1);
    if (renameTxf)
        renameTxNtfsRm(diskPath, -1);
    // The stores' loader paths change only when the system is converted.
    const int conversion = effectiveConversionKind(*container, oldDiskProps);
    if (!mountSystemHives(diskPath, -1, false))
        return false;
    bool found = false;
    if (!mountSoftwareHives(diskPath, -1, false) || !updateBcdStores(diskPath, oldDiskProps, map, conversion, found)) {
        dropHives();
        return false;
    }
    // The loaders' devices named the old disk until the walk: the
    // installations are found again on the rewritten stores, so a disk copy
    // whose source still holds the old signature updates its own hives.
    if (found) {
        flushSoftwareHives();
        if (!mountSystemHives(diskPath, -1, false))
            return false;
    }
    updateMountedDevices(diskPath, oldDiskProps, map);
    logSystemHives();
    flushSystemHives();
    flushSoftwareHives();
    releaseFilesystems();
    if (auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager())
        manager->flushFilesystems();
    convertSystem(*container, oldDiskProps);
    return true;
}

bool WindowsBootConfig::updatePartition(const std::u16string& diskPath, std::uint32_t destinationIndex,
                                        const PropertySet& oldDiskProps, bool renameTxf, bool imageRestore,
                                        const std::vector<PartitionInfo>& map)
{
    Core::TraceScope trace(kClassName, "updatePartition");
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    std::int32_t arc = -1;
    if (!container || !volumeIndexToArcPartitionId(diskPath, static_cast<std::int32_t>(destinationIndex), arc))
        return false;
    patchRecoveryConsole(diskPath, arc);
    if (renameTxf)
        renameTxNtfsRm(diskPath, arc);
    std::u16string volumeId;
    if (!arcPartitionIdToVolumeId(diskPath, arc, volumeId))
        return false;
    NtRegistryHiveRef store = openBcdStore(volumeId, true);
    const bool holdsStore = static_cast<bool>(store);
    store.reset();

    Disk::VolumeContainerPtr reference;
    if (imageRestore) {
        bool available = false;
        reference = findContainerByDiskId(readExistingDiskId(oldDiskProps, available));
    } else {
        reference = container;
    }
    bool otherAtOldOffset = false;
    if (reference && !map.empty()) {
        for (const Disk::PartitionNodePtr& volume : reference->getVolumes(-1))
            if (volume && volumeByteOffset(volume) == map.front().oldByteOffset &&
                volume->getVolumeId(Disk::VolumeIdKind::VolumeId) != volumeId)
                otherAtOldOffset = true;
    }
    if (otherAtOldOffset) {
        if (holdsStore) {
            store = openBcdStore(volumeId, false);
            const Disk::PartitionNodePtr volume = findVolume(volumeId);
            const std::uint64_t offset = volume ? volumeByteOffset(volume) : 0;
            // The reference disk only tells whether the old place is still
            // taken: the partition now lies on the destination disk.
            if (!store || !updateBcdObjects(*container, *store, oldDiskProps, map, offset, 0)) {
                failure_ = "the BCD store on " + ExtLib::ucs2ToNarrow(volumeId) + " holds no objects";
                return false;
            }
            closeBcdStore(store);
            log_.push_back("BCD store updated: " + ExtLib::ucs2ToNarrow(volumeId));
        }
    } else {
        bool found = false;
        if (!updateBcdStores(diskPath, oldDiskProps, map, 0, found))
            return false;
    }
    if (!mountSystemHives(diskPath, arc, false))
        return false;
    const bool result = updateMountedDevices(diskPath, oldDiskProps, map);
    logSystemHives();
    flushSystemHives();
    return result;
}

bool WindowsBootConfig::volumeMoved(const std::u16string& containerId, const PropertySet& oldSet,
                                    const PropertySet& newSet)
{
    Core::TraceScope trace(kClassName, "volumeMoved");
    const Disk::VolumeContainerPtr container = getContainer(containerId);
    if (!container || container->getVolumes(-1).empty())
        return false;
    if (dynamic_cast<Disk::VolumeContainerDisk*>(container.get()) == nullptr)
        return true;
    PartitionInfo entry;
    entry.oldByteOffset = Disk::VolumeProperties(oldSet).getStart();
    entry.newByteOffset = Disk::VolumeProperties(newSet).getStart();
    const std::vector<PartitionInfo> map{entry};
    const PropertySet diskProps = container->createContainerPropertySet();
    for (const Disk::VolumeContainerPtr& each : allContainers()) {
        if (!each)
            continue;
        const std::u16string id = each->getVolumeContainerId();
        bool found = false;
        if (updateBcdStores(id, diskProps, map, 0, found) && mountSystemHives(id, -1, false)) {
            updateMountedDevices(id, diskProps, map);
            flushSystemHives();
        }
    }
    return true;
}

void WindowsBootConfig::fixUefiBootOfDisk(std::int32_t diskIndex)
{
    Core::TraceScope trace(kClassName, "fixUefiBootOfDisk");
    Efi::Uefi uefi;
    // The destination reports no drive letter of its system partition.
    const char letter = 'c';
    uefi.copyBootFiles(letter, diskIndex);
    uefi.fixEFIBoot(u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi", letter, diskIndex);
}

} // namespace Tovra::TvRegUpd
