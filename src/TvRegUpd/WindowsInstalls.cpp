#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

namespace {

constexpr std::uint32_t kWindowsLoaderObject = 0x10200003;
constexpr std::uint32_t kBootManagerObject = 0x10100002;
constexpr std::uint32_t kLegacyLoaderObject = 0x10300006;
constexpr std::uint32_t kDescriptionElement = 0x12000004;
constexpr std::uint32_t kSystemRootElement = 0x22000002;
constexpr std::uint32_t kDefaultObjectElement = 0x23000003;
constexpr std::uint32_t kDisplayOrderElement = 0x24000001;
const std::u16string kBootManagerKey = u"{9dea862c-5cdd-4e70-acc1-f32b344d4795}";
const std::u16string kAlwaysDefault = u"{fa926493-6f1c-4193-a414-58f0b2456d1e}";

bool containsText(const std::u16string& text, const char16_t* part)
{
    return text.find(part) != std::u16string::npos;
}

// The ini sections of a stream read from its start; empty when it does not parse.
std::unique_ptr<Utilities::IniFile> readIni(const Filesystem::LfoStreamRef& stream)
{
    if (!stream)
        return nullptr;
    stream->setPos(0);
    auto ini = std::make_unique<Utilities::IniFile>(stream);
    if (!ini->load(1252))
        return nullptr;
    return ini;
}

bool iniValue(const Utilities::IniFile& ini, const char16_t* section, const char16_t* key, std::u16string& value)
{
    const std::shared_ptr<Utilities::Section> found = ini.getSection(section);
    std::u16string comment;
    return found && found->lookup(key, value, comment);
}

} // namespace

std::u16string WindowsBootConfig::volumeIdPrefix(const std::u16string& path)
{
    const std::size_t colon = path.find(u':');
    return colon == std::u16string::npos ? std::u16string() : path.substr(0, colon + 1);
}

std::u16string WindowsBootConfig::volumeOfPath(const std::u16string& path)
{
    return path.find(u':') == std::u16string::npos ? std::u16string() : path.substr(0, path.find(u'\\'));
}

bool WindowsBootConfig::enumWindowsInstalls(const std::u16string& diskPath, WindowsInstallList& list)
{
    Core::TraceScope trace(kClassName, "enumWindowsInstalls");
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    if (!container)
        return false;
    for (const Disk::PartitionNodePtr& volume : container->getVolumes(-1))
        if (volume)
            enumVolumeWindowsInstalls(volume->getVolumeId(Disk::VolumeIdKind::VolumeId), list);
    return true;
}

bool WindowsBootConfig::enumAllWindowsInstalls(WindowsInstallList& list)
{
    Core::TraceScope trace(kClassName, "enumAllWindowsInstalls");
    for (const Disk::VolumeContainerPtr& container : allContainers())
        if (container)
            for (const Disk::PartitionNodePtr& volume : container->getVolumes(-1))
                if (volume)
                    enumVolumeWindowsInstalls(volume->getVolumeId(Disk::VolumeIdKind::VolumeId), list);
    return true;
}

std::vector<BootOption> WindowsBootConfig::enumBootIniOptionsOfDisk(const std::u16string& diskPath)
{
    Core::TraceScope trace(kClassName, "enumBootIniOptionsOfDisk");
    const std::u16string path = buildBootIniPath(diskPath);
    const Filesystem::LfoStreamRef stream = path.empty() ? nullptr : openStream(path, true);
    return stream ? enumBootOptions(stream) : std::vector<BootOption>{};
}

WindowsRegistry::NtRegistryHiveRef WindowsBootConfig::openActiveBcdStore(const std::u16string& diskPath,
                                                                          bool writable)
{
    Core::TraceScope trace(kClassName, "openActiveBcdStore");
    const std::u16string active = findActiveVolumeId(diskPath);
    return active.empty() ? nullptr : openBcdStore(active, !writable);
}

bool WindowsBootConfig::isSystemReservedVolume(const Disk::PartitionNodePtr& volume)
{
    Core::TraceScope trace(kClassName, "isSystemReservedVolume");
    Filesystem::FilesystemManager* filesystems = filesystemManager();
    return volume && filesystems != nullptr && volumeFormatFamily(volume) == Filesystem::fsfNtfs &&
           filesystems->getVolumeName(volume) == u"System Reserved";
}

bool WindowsBootConfig::isNtfsBcdVolume(const Disk::PartitionNodePtr& volume)
{
    Core::TraceScope trace(kClassName, "isNtfsBcdVolume");
    return volume && volumeFormatFamily(volume) == Filesystem::fsfNtfs &&
           openStream(volume->getVolumeId(Disk::VolumeIdKind::VolumeId) + u"\\Boot\\BCD", true);
}

Disk::VolumeContainerPtr WindowsBootConfig::findContainerByDiskId(std::uint32_t diskId)
{
    Core::TraceScope trace(kClassName, "findContainerByDiskId");
    for (const Disk::VolumeContainerPtr& container : allContainers())
        if (container && readExistingDiskId(*container) == diskId)
            return container;
    return nullptr;
}

Disk::VolumeContainerPtr WindowsBootConfig::findContainerByDiskIdText(std::uint32_t diskId)
{
    Core::TraceScope trace(kClassName, "findContainerByDiskIdText");
    for (const Disk::VolumeContainerPtr& container : allContainers())
        if (container && readExistingDiskId(container->getVolumeContainerId()) == diskId)
            return container;
    return nullptr;
}

std::u16string WindowsBootConfig::containerIdOfDiskId(std::uint32_t diskId)
{
    Core::TraceScope trace(kClassName, "containerIdOfDiskId");
    const Disk::VolumeContainerPtr container = findContainerByDiskId(diskId);
    return container ? container->getVolumeContainerId() : std::u16string();
}

std::uint64_t WindowsBootConfig::oldByteOffsetOfVolume(const std::u16string& volumeId,
                                                       const std::vector<PartitionInfo>& map)
{
    Core::TraceScope trace(kClassName, "oldByteOffsetOfVolume");
    const Disk::PartitionNodePtr volume = findVolume(volumeId);
    if (!volume)
        return 0;
    const std::uint64_t offset = volumeByteOffset(volume);
    for (const PartitionInfo& entry : map)
        if (entry.newByteOffset == offset)
            return entry.oldByteOffset;
    return offset;
}

RegistryKeyRef WindowsBootConfig::openKeyPath(RegistryKey& key, const std::u16string& path, bool readOnly)
{
    Core::TraceScope trace(kClassName, "openKeyPath");
    RegistryKeyRef current;
    RegistryKey* at = &key;
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = path.find(u'\\', start);
        const std::u16string part = path.substr(start, cut == std::u16string::npos ? cut : cut - start);
        const bool last = cut == std::u16string::npos;
        if (!part.empty() || last) {
            current = at->getChildKey(part, readOnly);
            if (!current)
                return nullptr;
            at = current.get();
        }
        if (last)
            return current;
        start = cut + 1;
    }
}

std::u16string WindowsBootConfig::elementKeyPath(std::uint32_t elementId)
{
    return u"Elements\\" + hexName(elementId);
}

std::uint32_t WindowsBootConfig::parseHexNumber(const std::u16string& text)
{
    std::uint32_t value = 0;
    for (char16_t c : text) {
        const int digit = c >= u'0' && c <= u'9' ? c - u'0'
                          : c >= u'a' && c <= u'f' ? c - u'a' + 10
                          : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                                   : -1;
        if (digit < 0)
            break;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

bool WindowsBootConfig::enumVolumeWindowsInstalls(const std::u16string& volumeId, WindowsInstallList& list)
{
    Core::TraceScope trace(kClassName, "enumVolumeWindowsInstalls");
    const Disk::PartitionNodePtr volume = findVolume(volumeId);
    if (!volume)
        return false;
    const int family = volumeFormatFamily(volume);
    if (family != Filesystem::fsfFat && family != Filesystem::fsfNtfs)
        return false;
    NtRegistryHiveRef store = openBcdStore(volumeId, true);
    if (store)
        enumBcdWindowsInstalls(*store, volumeId, list);
    store.reset();
    enumBootIniWindowsInstalls(volumeId + u"\\boot.ini", list);
    readMsdosSysInstalls(volumeId + u"\\msdos.sys", list);
    return true;
}

void WindowsBootConfig::enumBcdWindowsInstalls(NtRegistryHive& store, const std::u16string& storeVolumeId,
                                               WindowsInstallList& list)
{
    Core::TraceScope trace(kClassName, "enumBcdWindowsInstalls");
    RegistryKeyRef objects = store.getRootKey()->getChildKey(u"Objects", true);
    if (!objects)
        return;
    std::u16string defaultObject;
    std::vector<std::u16string> displayOrder;
    findBootManagerDefault(*objects, defaultObject, displayOrder);
    for (std::uint64_t i = 0; i < objects->getChildKeyCount(); ++i) {
        std::u16string name;
        RegistryKeyRef object = objects->getChildKeyByIndex(i, true, name);
        std::uint32_t type = 0;
        if (!object || !readBcdObjectType(*object, type) || type != kWindowsLoaderObject)
            continue;
        RegistryValue description;
        RegistryValue systemRoot;
        RegistryValue device;
        std::u16string descriptionText;
        if (readBcdElement(*object, kDescriptionElement, description) &&
            description.getType() == WindowsRegistry::RDT_SZ)
            descriptionText = description.getUcs2String();
        if (!readBcdElement(*object, kSystemRootElement, systemRoot) ||
            systemRoot.getType() != WindowsRegistry::RDT_SZ || !readBcdElement(*object, kOsDevice, device) ||
            device.getType() != WindowsRegistry::RDT_BINARY)
            continue;
        const BcdDevice parsed(kOsDevice, device.getData(), static_cast<std::size_t>(device.getSize()));
        if (!parsed.isValid())
            continue;
        const std::u16string volumeId = bcdDeviceToVolumeId(parsed, object.get(), storeVolumeId);
        if (volumeId.empty())
            continue;
        addWindowsInstall(list, defaultObject, volumeId, systemRoot.getUcs2String(), descriptionText, name);
    }
    const bool anyDefault =
        std::any_of(list.begin(), list.end(), [](const WindowsInstall& install) { return install.isDefault; });
    if (anyDefault || displayOrder.empty())
        return;
    for (WindowsInstall& install : list) {
        if (install.identifier == displayOrder.front()) {
            install.isDefault = true;
            return;
        }
    }
}

void WindowsBootConfig::findBootManagerDefault(RegistryKey& objects, std::u16string& defaultObject,
                                               std::vector<std::u16string>& displayOrder)
{
    defaultObject.clear();
    displayOrder.clear();
    RegistryKeyRef manager = objects.getChildKey(kBootManagerKey, true);
    std::uint32_t type = 0;
    if (!manager || !readBcdObjectType(*manager, type) || type != kBootManagerObject)
        return;
    RegistryValue value;
    if (readBcdElement(*manager, kDefaultObjectElement, value) && value.getType() == WindowsRegistry::RDT_SZ) {
        defaultObject = value.getUcs2String();
        return;
    }
    if (readBcdElement(*manager, kDisplayOrderElement, value) && value.getType() == WindowsRegistry::RDT_MULTI_SZ)
        displayOrder = value.getMultiUcs2String();
}

void WindowsBootConfig::addWindowsInstall(WindowsInstallList& list, const std::u16string& defaultObject,
                                          const std::u16string& volumeId, const std::u16string& systemRoot,
                                          const std::u16string& description, const std::u16string& identifier)
{
    WindowsInstall install;
    install.path = volumeId + systemRoot;
    install.description = description;
    install.identifier = identifier;
    install.isDefault = identifier == kAlwaysDefault || (!defaultObject.empty() && defaultObject == identifier);
    for (const WindowsInstall& known : list)
        if (known.sameAs(install))
            return;
    list.push_back(install);
}

std::u16string WindowsBootConfig::bcdDeviceToVolumeId(const BcdDevice& device, RegistryKey* objectKey,
                                                     const std::u16string& storeVolumeId)
{
    DevicePath* path = device.device();
    if (path == nullptr || path->asFile() != nullptr)
        return {};
    if (DevicePathLocate* locate = path->asLocate()) {
        if (locate->device() != nullptr)
            return {};
        if (locate->hasText())
            return findVolumeHoldingPath(locate->text());
        RegistryValue element;
        if (objectKey == nullptr || !readBcdElement(*objectKey, locate->elementType(), element) ||
            element.getType() != WindowsRegistry::RDT_SZ)
            return {};
        return findVolumeHoldingPath(element.getUcs2String());
    }
    if (path->asBootPartition() != nullptr)
        return storeVolumeId;
    if (DevicePathPartition* partition = path->asPartition())
        return partitionDescriptorToVolumeId(partition->location(), storeVolumeId);
    return {};
}

std::u16string WindowsBootConfig::findVolumeHoldingPath(const std::u16string& path)
{
    Core::TraceScope trace(kClassName, "findVolumeHoldingPath");
    if (path.empty())
        return {};
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager();
    if (volumes == nullptr)
        return {};
    const std::u16string relative = path.front() == u'\\' ? path : u"\\" + path;
    for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i) {
        const Disk::PartitionNodePtr& volume = volumes->getVolume(i);
        const std::u16string id = volume ? volume->getVolumeId(Disk::VolumeIdKind::VolumeId) : std::u16string();
        if (id.empty())
            continue;
        std::u16string inner;
        Filesystem::LfoFilesystemRef filesystem;
        try {
            filesystem = mountfs(id + relative, inner);
        } catch (const Core::GeneralException&) {
            // A volume that cannot be mounted does not hold the path.
            continue;
        }
        if (filesystem && filesystem->findDirectoryEntry(Filesystem::splitPath(inner)))
            return id;
    }
    return {};
}

// An MBR location names its disk by signature: in a disk copy both disks
// hold a partition at the same offset, so the signature is matched first;
// of two disks with one signature (-FDSP) the store's own is searched first.
std::u16string WindowsBootConfig::partitionDescriptorToVolumeId(const DiskLocation& location,
                                                                const std::u16string& nearVolumeId)
{
    Core::TraceScope trace(kClassName, "partitionDescriptorToVolumeId");
    Disk::VolumeContainerList containers = allContainers();
    const std::u16string nearDisk = nearVolumeId.substr(0, nearVolumeId.find(u':') + 1);
    std::stable_partition(containers.begin(), containers.end(), [&](const Disk::VolumeContainerPtr& container) {
        return container && !nearDisk.empty() && container->getVolumeContainerId() == nearDisk;
    });
    if (location.style == DiskLocation::kMbr) {
        std::uint64_t wanted = location.byteOffset;
        if (settingOr(Utilities::Keys::kCreateEFISystem) == 1)
            wanted += 238044160;
        for (const Disk::VolumeContainerPtr& container : containers) {
            if (!container || readExistingDiskId(*container) != location.diskSignature)
                continue;
            for (const Disk::PartitionNodePtr& volume : container->getVolumes(-1))
                if (volume && volumeByteOffset(volume) == wanted)
                    return volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
        }
        return {};
    }
    if (location.style != DiskLocation::kGpt)
        return {};
    for (const Disk::VolumeContainerPtr& container : containers) {
        Utilities::UUID diskGuid{};
        if (!container || !readGptUuid(*container, diskGuid) || !Utilities::uuidEqual(diskGuid, location.diskGuid))
            continue;
        for (const Disk::PartitionNodePtr& volume : container->getVolumes(-1)) {
            if (!volume)
                continue;
            const Disk::VolumePropertiesGpt gpt(container->createVolumePropertySet(volume));
            if (gpt.isIdAvailable() && Utilities::uuidEqual(gpt.getId(), location.partitionGuid))
                return volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
        }
    }
    return {};
}

bool WindowsBootConfig::enumBootIniWindowsInstalls(const std::u16string& path, WindowsInstallList& list)
{
    Core::TraceScope trace(kClassName, "enumBootIniWindowsInstalls");
    const std::u16string prefix = volumeIdPrefix(path);
    if (prefix.empty())
        return false;
    const Filesystem::LfoStreamRef stream = openStream(path, true);
    if (!stream)
        return false;
    for (const BootOption& option : enumBootOptions(stream)) {
        std::u16string installPath;
        if (bootOptionToLfoPath(prefix, option, installPath))
            list.push_back({option.isDefault, installPath, option.description, {}});
    }
    return true;
}

std::vector<BootOption> WindowsBootConfig::enumBootOptions(const Filesystem::LfoStreamRef& stream)
{
    std::vector<BootOption> options;
    const std::unique_ptr<Utilities::IniFile> ini = readIni(stream);
    if (!ini)
        return options;
    for (const std::shared_ptr<Utilities::Section>& section : ini->getSections()) {
        for (const std::shared_ptr<Utilities::Line>& line : section->getLines()) {
            BootOption option;
            if (line->getValue().empty() || !parseArcName(line->getValue(), option))
                continue;
            option.description = line->getData();
            options.push_back(option);
        }
    }
    std::u16string text;
    BootOption option;
    if (iniValue(*ini, u"boot loader", u"default", text) && parseArcName(text, option)) {
        option.description = u"default";
        option.isDefault = true;
        options.push_back(option);
    }
    return options;
}

bool WindowsBootConfig::readMsdosSysInstalls(const std::u16string& path, WindowsInstallList& list)
{
    Core::TraceScope trace(kClassName, "readMsdosSysInstalls");
    const std::u16string volume = volumeOfPath(path);
    if (volume.empty())
        return false;
    const Filesystem::LfoStreamRef stream = openStream(path, true);
    if (!stream)
        return false;
    const std::size_t before = list.size();
    analyseMsdosSys(volume, stream, list);
    return list.size() != before;
}

void WindowsBootConfig::analyseMsdosSys(const std::u16string& volumeText, const Filesystem::LfoStreamRef& stream,
                                        WindowsInstallList& list)
{
    const std::unique_ptr<Utilities::IniFile> ini = readIni(stream);
    std::u16string windowsDirectory;
    std::u16string version;
    if (!ini || !iniValue(*ini, u"Paths", u"WinDir", windowsDirectory) ||
        !iniValue(*ini, u"Options", u"WinVer", version) || windowsDirectory.empty())
        return;
    WindowsInstall install;
    install.description = u"Microsoft Windows ";
    if (containsText(version, u"1998"))
        install.description += u"98";
    else if (containsText(version, u"1995"))
        install.description += u"95";
    const std::size_t colon = windowsDirectory.find(u':');
    // "C:\WINDOWS" on volume "2:1" is "2:1\WINDOWS".
    install.path = colon == std::u16string::npos ? windowsDirectory : volumeText + windowsDirectory.substr(colon + 1);
    list.push_back(install);
}

namespace {

// The position id of the volume, else its drive letter, else its volume id.
std::u16string activeVolumeName(const Disk::VolumeProperties& props, const Disk::PartitionNodePtr& volume)
{
    if (props.isPositionIdAvailable())
        return props.getPositionId();
    if (props.isVolumeDriveLetterAvailable())
        return props.getVolumeDriveLetter();
    return volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
}

bool isFatOrNtfsFormat(std::uint32_t format)
{
    return Disk::formatMatches(format, static_cast<std::uint32_t>(Disk::PartitionNodeFormat::Fat)) ||
           format == static_cast<std::uint32_t>(Disk::PartitionNodeFormat::Ntfs);
}

bool isWindowsSystemId(std::uint8_t id)
{
    static constexpr std::uint8_t kIds[] = {0x04, 0x06, 0x07, 0x0B, 0x0C, 0x0E, 0x42, 0x81, 0x83};
    return std::find(std::begin(kIds), std::end(kIds), id) != std::end(kIds);
}

} // namespace

bool WindowsBootConfig::isVirirIzuzVolume(Disk::VolumeContainer& container, const PropertySet& volumeProps)
{
    Filesystem::FilesystemManager* filesystems = filesystemManager();
    const Disk::PartitionNodePtr volume = container.findVolume(volumeProps);
    return volume && filesystems != nullptr && filesystems->getVolumeName(volume) == u"-VIRIRIZUZ-";
}

std::u16string WindowsBootConfig::findActiveVolumeId(const std::u16string& diskPath)
{
    Core::TraceScope trace(kClassName, "findActiveVolumeId");
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    if (!container)
        return {};
    const Disk::VolumeList volumes = container->getVolumes(-1);
    bool ownBootPartition = false;
    for (const Disk::PartitionNodePtr& volume : volumes) {
        if (!volume)
            continue;
        const PropertySet set = container->createVolumePropertySet(volume);
        const Disk::VolumeProperties props(set);
        if (!props.isActiveAvailable() || !props.isActive())
            continue;
        if (isVirirIzuzVolume(*container, set)) {
            ownBootPartition = true;
            continue;
        }
        return activeVolumeName(props, volume);
    }
    if (!ownBootPartition)
        return {};
    // The product's own boot partition was the active one: the first
    // primary FAT or NTFS partition of Windows by slot.
    std::u16string bySlot[4];
    for (const Disk::PartitionNodePtr& volume : volumes) {
        if (!volume)
            continue;
        const PropertySet set = container->createVolumePropertySet(volume);
        const Disk::VolumeProperties props(set);
        const Disk::VolumePropertiesBios bios(set);
        if (bios.getVolumeType() != Disk::VolumePropertiesBios::kMasterBootRecord || !bios.isSlotNumberAvailable() ||
            bios.getSlotNumber() >= 4 || !props.isFormatAvailable() || !isFatOrNtfsFormat(props.getFormat()) ||
            (props.isHiddenAvailable() && props.isHidden()) || isVirirIzuzVolume(*container, set) ||
            !bios.isSystemIdAvailable() || !isWindowsSystemId(bios.getSystemId()))
            continue;
        bySlot[bios.getSlotNumber()] = activeVolumeName(props, volume);
    }
    for (const std::u16string& id : bySlot)
        if (!id.empty())
            return id;
    return {};
}

bool WindowsBootConfig::findBcdDefaultInstall(const std::u16string& volumeId, WindowsInstall& install,
                                              NtRegistryHiveRef& store)
{
    store.reset();
    if (volumeId.empty())
        return false;
    store = openBcdStore(volumeId, true);
    if (!store)
        return false;
    WindowsInstallList list;
    enumBcdWindowsInstalls(*store, volumeId, list);
    for (const WindowsInstall& found : list) {
        if (found.isDefault) {
            install = found;
            return true;
        }
    }
    return false;
}

bool WindowsBootConfig::findBcdDefaultInstall(const std::u16string& volumeId, WindowsInstall& install)
{
    NtRegistryHiveRef store;
    return findBcdDefaultInstall(volumeId, install, store);
}

bool WindowsBootConfig::findActiveWindowsInstall(const std::u16string& diskPath, WindowsInstall& install)
{
    Core::TraceScope trace(kClassName, "findActiveWindowsInstall");
    const std::u16string active = findActiveVolumeId(diskPath);
    NtRegistryHiveRef store;
    if (findBcdDefaultInstall(active, install, store))
        return true;
    const std::u16string firmwareVolume = findUefiBootVolumeId();
    if (!firmwareVolume.empty()) {
        const Disk::PartitionNodePtr volume = findVolume(firmwareVolume);
        const Disk::VolumeContainerPtr container = getContainer(diskPath);
        if (volume && container &&
            volume->getVolumeId(Disk::VolumeIdKind::ContainerId) == container->getVolumeContainerId() &&
            findBcdDefaultInstall(firmwareVolume, install))
            return true;
    }
    for (const std::u16string& path : enumBootIniPaths(diskPath, active, store.get())) {
        WindowsInstallList list;
        enumBootIniWindowsInstalls(path, list);
        for (const WindowsInstall& found : list) {
            if (found.isDefault) {
                install = found;
                return true;
            }
        }
    }
    WindowsInstallList list;
    if (!active.empty() && readMsdosSysInstalls(active + u"\\msdos.sys", list)) {
        install = list.front();
        install.isDefault = true;
        return true;
    }
    return false;
}

std::u16string WindowsBootConfig::buildBootIniPath(const std::u16string& diskPath)
{
    const std::u16string active = findActiveVolumeId(diskPath);
    return active.empty() ? std::u16string() : active + u"\\boot.ini";
}

std::vector<std::u16string> WindowsBootConfig::enumBootIniPaths(const std::u16string& diskPath,
                                                                const std::u16string& activeVolumeId,
                                                                NtRegistryHive* store)
{
    Core::TraceScope trace(kClassName, "enumBootIniPaths");
    std::vector<std::u16string> paths;
    const std::u16string own = buildBootIniPath(diskPath);
    if (!own.empty())
        paths.push_back(own);
    RegistryKeyRef objects = store != nullptr ? store->getRootKey()->getChildKey(u"Objects", true) : nullptr;
    if (!objects)
        return paths;
    for (std::uint64_t i = 0; i < objects->getChildKeyCount(); ++i) {
        std::u16string name;
        RegistryKeyRef object = objects->getChildKeyByIndex(i, true, name);
        std::uint32_t type = 0;
        RegistryValue device;
        if (!object || !readBcdObjectType(*object, type) || type != kLegacyLoaderObject ||
            !readBcdElement(*object, kApplicationDevice, device) || device.getType() != WindowsRegistry::RDT_BINARY)
            continue;
        const BcdDevice parsed(kApplicationDevice, device.getData(), static_cast<std::size_t>(device.getSize()));
        if (!parsed.isValid())
            continue;
        const std::u16string volumeId = bcdDeviceToVolumeId(parsed, object.get(), activeVolumeId);
        if (!volumeId.empty())
            paths.push_back(volumeId + u"\\boot.ini");
    }
    return paths;
}

std::u16string WindowsBootConfig::findUefiBootVolumeId()
{
    Core::TraceScope trace(kClassName, "findUefiBootVolumeId");
    Efi::EfiEnvironmentVariables& variables = Efi::EfiEnvironmentVariables::getInstance();
    if (!variables.isUefiFirmware())
        return {};
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager();
    if (volumes == nullptr)
        return {};
    std::vector<std::uint8_t> order(1024);
    const std::uint32_t orderBytes =
        variables.get(u"BootOrder", Efi::kEfiGlobalVariableGuid, order.data(), order.size());
    for (std::uint32_t at = 0; at + 2 <= orderBytes && at + 2 <= order.size(); at += 2) {
        std::vector<std::uint8_t> bytes(1024);
        const std::uint32_t count =
            variables.get(Efi::generateBootOrderVariableName(Core::loadLittleEndian16(order.data() + at)),
                          Efi::kEfiGlobalVariableGuid, bytes.data(), bytes.size());
        const Efi::EfiLoadOption option(bytes.data(), std::min<std::size_t>(count, bytes.size()));
        if (!option.isValid() || !option.devicePath())
            continue;
        for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i) {
            const Disk::PartitionNodePtr& volume = volumes->getVolume(i);
            if (!volume)
                continue;
            const Efi::EfiDevicePath path(volume, u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi");
            if (path.isValid() && path == *option.devicePath())
                return volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
        }
    }
    return {};
}

bool WindowsBootConfig::findBootWindowsInstall(WindowsInstall& install)
{
    Core::TraceScope trace(kClassName, "findBootWindowsInstall");
    const std::u16string firmwareVolume = findUefiBootVolumeId();
    if (!firmwareVolume.empty() && findBcdDefaultInstall(firmwareVolume, install))
        return true;
    const Disk::DiskDriveRef boot = Disk::getOsBootDrive();
    return boot && findActiveWindowsInstall(getContainerId(boot->getUserInterfaceId()), install);
}

} // namespace Tovra::TvRegUpd
