#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

namespace {

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(WinBootCfg_OldProps),      TOVRA_REGISTER(WinBootCfg_RenameTxf),
    TOVRA_REGISTER(WinBootCfg_Partitions),    TOVRA_REGISTER(WinBootCfg_OldByteOffset),
    TOVRA_REGISTER(WinBootCfg_NewByteOffset), TOVRA_REGISTER(WinBootCfg_OldArcId),
    TOVRA_REGISTER(WinBootCfg_NewArcId),      TOVRA_REGISTER(WinBootCfg_Partition),
    TOVRA_REGISTER(WinBootCfg_ImageRestore),
};

#undef TOVRA_REGISTER

} // namespace

WindowsBootConfig::WindowsBootConfig(int build)
{
    (void)build;
}

// Hives still held here belong to a step that did not finish: they go
// unwritten.
WindowsBootConfig::~WindowsBootConfig() = default;

void WindowsBootConfig::logSystemHives()
{
    for (std::size_t i = 0; i < systemHives_.size() && i < systemHivePaths_.size(); ++i)
        if (systemHives_[i])
            log_.push_back("SYSTEM hive updated: " + ExtLib::ucs2ToNarrow(systemHivePaths_[i]));
}

void WindowsBootConfig::dropHives()
{
    systemHives_.clear();
    softwareHives_.clear();
}

PropertySet WindowsBootConfig::buildUpdateDiskConfig(const PropertySet& oldDiskProps, bool renameTxf,
                                                     const std::vector<PartitionInfo>& map) const
{
    PropertySet set;
    set.set(Property(WinBootCfg_OldProps, oldDiskProps));
    set.set(Property(WinBootCfg_RenameTxf, renameTxf));
    addPartitionInfo(set, map);
    return set;
}

PropertySet WindowsBootConfig::buildUpdateDiskConfig(bool renameTxf) const
{
    PropertySet set;
    set.set(Property(WinBootCfg_RenameTxf, renameTxf));
    return set;
}

PropertySet WindowsBootConfig::buildUpdatePartitionConfig(std::uint32_t destinationIndex,
                                                          const PropertySet& oldDiskProps, bool renameTxf,
                                                          bool imageRestore,
                                                          const std::vector<PartitionInfo>& map) const
{
    PropertySet set;
    set.set(Property(WinBootCfg_Partition, destinationIndex));
    set.set(Property(WinBootCfg_OldProps, oldDiskProps));
    set.set(Property(WinBootCfg_RenameTxf, renameTxf));
    set.set(Property(WinBootCfg_ImageRestore, imageRestore));
    addPartitionInfo(set, map);
    return set;
}

void WindowsBootConfig::addPartitionInfo(PropertySet& set, const std::vector<PartitionInfo>& map)
{
    Property list(WinBootCfg_Partitions, Utilities::PropertyCount<PropertySet>{static_cast<std::uint32_t>(map.size())});
    for (std::size_t i = 0; i < map.size(); ++i) {
        PropertySet element;
        element.set(Property(WinBootCfg_OldByteOffset, map[i].oldByteOffset));
        element.set(Property(WinBootCfg_NewByteOffset, map[i].newByteOffset));
        element.set(Property(WinBootCfg_OldArcId, static_cast<std::uint32_t>(map[i].oldArcId)));
        element.set(Property(WinBootCfg_NewArcId, static_cast<std::uint32_t>(map[i].newArcId)));
        element.set(Property(WinBootCfg_OldProps, map[i].oldProps));
        list.setPropertySet(element, i);
    }
    set.set(list);
}

std::vector<PartitionInfo> WindowsBootConfig::getPartitionInfo(const PropertySet& set)
{
    std::vector<PartitionInfo> map;
    if (!set.contains(WinBootCfg_Partitions))
        return map;
    const Property& list = set[WinBootCfg_Partitions];
    for (std::size_t i = 0; i < list.getCount(); ++i) {
        const PropertySet element = list.getPropertySet(i);
        PartitionInfo entry;
        if (element.contains(WinBootCfg_OldByteOffset))
            entry.oldByteOffset = element[WinBootCfg_OldByteOffset].getUInt64();
        if (element.contains(WinBootCfg_NewByteOffset))
            entry.newByteOffset = element[WinBootCfg_NewByteOffset].getUInt64();
        if (element.contains(WinBootCfg_OldArcId))
            entry.oldArcId = static_cast<std::int32_t>(element[WinBootCfg_OldArcId].getUInt32());
        if (element.contains(WinBootCfg_NewArcId))
            entry.newArcId = static_cast<std::int32_t>(element[WinBootCfg_NewArcId].getUInt32());
        if (element.contains(WinBootCfg_OldProps))
            entry.oldProps = element[WinBootCfg_OldProps].getPropertySet();
        map.push_back(entry);
    }
    return map;
}

NtRegistryHiveRef WindowsBootConfig::openBcdStore(const std::u16string& volumeId, bool readOnly)
{
    Core::TraceScope trace(kClassName, "openBcdStore");
    if (volumeId.empty())
        return {};
    static const char16_t* const kStores[] = {u"\\boot\\bcd", u"\\Boot\\BCD", u"\\EFI\\Microsoft\\Boot\\BCD"};
    for (const char16_t* store : kStores) {
        const std::u16string path = volumeId + store;
        Filesystem::LfoStreamRef stream = openStream(path, readOnly);
        if (stream)
            return NtRegistryHive::make(stream, path, readOnly, false);
    }
    return {};
}

void WindowsBootConfig::closeBcdStore(NtRegistryHiveRef& store)
{
    if (!store)
        return;
    store->flush();
    store.reset();
}

Filesystem::LfoFilesystemRef WindowsBootConfig::mountfs(const std::u16string& path, std::u16string& innerPath)
{
    Core::TraceScope trace(kClassName, "mountfs");
    auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
    if (manager == nullptr)
        return {};
    Filesystem::LfoFilesystemRef filesystem = manager->makeFromPath(path, Filesystem::lfoForce, innerPath);
    if (!filesystem)
        return {};
    const std::u16string volume =
        innerPath.size() <= path.size() ? path.substr(0, path.size() - innerPath.size()) : path;
    for (const MountedFilesystem& known : mounted_) {
        if (known.filesystem == filesystem || known.volume == volume)
            return filesystem;
    }
    mounted_.push_back({filesystem, volume});
    return filesystem;
}

Filesystem::LfoStreamRef WindowsBootConfig::openStream(const std::u16string& path, bool readOnly)
{
    std::u16string inner;
    Filesystem::LfoFilesystemRef filesystem = mountfs(path, inner);
    if (!filesystem)
        return {};
    const int mode = readOnly ? Filesystem::lfoReadOpenExisting : Filesystem::lfoReadWriteOpenExisting;
    return filesystem->openFileIfFound(Filesystem::splitPath(inner), mode, Filesystem::StreamId(),
                                       Filesystem::lfoShareAutomatic, 0);
}

void WindowsBootConfig::releaseFilesystems()
{
    Core::TraceScope trace(kClassName, "releaseFilesystems");
    std::vector<MountedFilesystem> mounted;
    mounted.swap(mounted_);
    auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
    for (MountedFilesystem& entry : mounted) {
        entry.filesystem.reset();
        if (manager != nullptr)
            manager->releaseFilesystemByPath(entry.volume);
    }
}

Disk::VolumeContainerPtr WindowsBootConfig::getContainer(const std::u16string& volumeId)
{
    auto* containers = Corvane::CorvaneMgr::getStaticHandle().getVolumeContainerManager();
    return containers != nullptr ? containers->findVolumeContainer(volumeId) : nullptr;
}

std::u16string WindowsBootConfig::getContainerId(std::int32_t disk)
{
    return widen(std::to_string(disk + 1)) + u":";
}

std::uint32_t WindowsBootConfig::readExistingDiskId(const Disk::VolumeContainer& container)
{
    bool available = false;
    return readExistingDiskId(const_cast<Disk::VolumeContainer&>(container).createContainerPropertySet(), available);
}

std::uint32_t WindowsBootConfig::readExistingDiskId(const std::u16string& diskPath)
{
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    return container ? readExistingDiskId(*container) : 0;
}

std::uint32_t WindowsBootConfig::readExistingDiskId(const PropertySet& diskProps, bool& available)
{
    const Disk::DiskFormatPropertiesBios bios(diskProps);
    available = bios.isNtIdAvailable();
    return available ? bios.getWindowsNtId() : 0;
}

bool WindowsBootConfig::readGptUuid(const Disk::VolumeContainer& container, Utilities::UUID& guid)
{
    return readGptUuid(const_cast<Disk::VolumeContainer&>(container).createContainerPropertySet(), guid);
}

bool WindowsBootConfig::readGptUuid(const PropertySet& diskProps, Utilities::UUID& guid)
{
    const Disk::DiskFormatPropertiesGpt gpt(diskProps);
    if (!gpt.isGptUuidAvailable())
        return false;
    guid = gpt.getGptUuid();
    return true;
}

DiskLocation WindowsBootConfig::buildPartitionDescriptor(Disk::VolumeContainer& container, std::uint64_t byteOffset)
{
    const PropertySet diskProps = container.createContainerPropertySet();
    for (const Disk::PartitionNodePtr& volume : container.getVolumes(-1)) {
        if (volume && volumeByteOffset(volume) == byteOffset) {
            const PropertySet volumeProps = container.createVolumePropertySet(volume);
            return DiskLocation::fromProperties(diskProps, byteOffset, &volumeProps);
        }
    }
    return DiskLocation::fromProperties(diskProps, byteOffset, nullptr);
}

void WindowsBootConfig::flushSystemHives()
{
    flushHives(systemHives_);
}

void WindowsBootConfig::flushSoftwareHives()
{
    flushHives(softwareHives_);
}

void WindowsBootConfig::flushAllHives()
{
    flushSystemHives();
    flushSoftwareHives();
}

bool WindowsBootConfig::isMiniSetupPending(const std::u16string& volumeId) const
{
    Core::TraceScope trace(kClassName, "isMiniSetupPending");
    const std::size_t n = volumeNumber(volumeId);
    if (n == 0 || systemHives_.size() < n || softwareHives_.size() < n)
        return false;
    const NtRegistryHiveRef& software = softwareHives_[n - 1];
    const NtRegistryHiveRef& system = systemHives_[n - 1];
    if (!software || !system)
        return false;
    RegistryKeyRef key = software->getRootKey();
    for (const char16_t* name : {u"Microsoft", u"Windows NT", u"CurrentVersion"}) {
        key = key ? key->getChildKey(name, true) : nullptr;
    }
    RegistryValue version;
    if (!key || !key->getValue(u"CurrentVersion", version))
        return false;
    const std::u16string text = version.getUcs2String();
    if (text.substr(0, text.find(u'.')) != u"5")
        return false;
    RegistryKeyRef setup = system->getRootKey()->getChildKey(u"Setup", true);
    RegistryValue cmdLine;
    RegistryValue inProgress;
    if (!setup || !setup->getValue(u"CmdLine", cmdLine) || !setup->getValue(u"SystemSetupInProgress", inProgress))
        return false;
    std::vector<std::u16string> list;
    if (cmdLine.getType() == WindowsRegistry::RDT_MULTI_SZ)
        list = cmdLine.getMultiUcs2String();
    else if (cmdLine.getType() == WindowsRegistry::RDT_SZ)
        list.push_back(cmdLine.getUcs2String());
    if (list.empty() || list.front() != u"setup.exe -newsetup -mini")
        return false;
    return inProgress.getDword() == 1;
}

void WindowsBootConfig::deleteKeyTree(RegistryKey& parent, const std::u16string& child)
{
    RegistryKeyRef key = parent.getChildKey(child, false);
    if (!key)
        return;
    while (key->getValueCount() != 0) {
        RegistryValue value;
        std::u16string name;
        if (!key->getValueByIndex(0, value, name))
            break;
        key->deleteValue(name);
    }
    while (key->getChildKeyCount() != 0) {
        std::u16string name;
        if (!key->getChildKeyByIndex(0, true, name))
            break;
        deleteKeyTree(*key, name);
    }
    key.reset();
    parent.deleteChildKey(child);
}

} // namespace Tovra::TvRegUpd
