#include "TvRegUpd/WindowsBootConfig.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskFormat/DiskFormatProperties.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "TvRegUpd/BcdDevice.h"
#include "Utilities/Properties/PropertyIdRegistry.h"

#include <algorithm>
#include <climits>

namespace Tovra::TvRegUpd {

namespace {

using Utilities::Property;
using Utilities::PropertySet;
using WindowsRegistry::NtRegistryHive;
using WindowsRegistry::NtRegistryHiveRef;
using WindowsRegistry::RegistryKey;
using WindowsRegistry::RegistryKeyRef;
using WindowsRegistry::RegistryValue;

constexpr const char* kClassName = "WindowsBootConfig";

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(WinBootCfg_OldProps),      TOVRA_REGISTER(WinBootCfg_RenameTxf),
    TOVRA_REGISTER(WinBootCfg_Partitions),    TOVRA_REGISTER(WinBootCfg_OldByteOffset),
    TOVRA_REGISTER(WinBootCfg_NewByteOffset), TOVRA_REGISTER(WinBootCfg_OldArcId),
    TOVRA_REGISTER(WinBootCfg_NewArcId),      TOVRA_REGISTER(WinBootCfg_Partition),
    TOVRA_REGISTER(WinBootCfg_ImageRestore),
};

#undef TOVRA_REGISTER

constexpr std::uint32_t kApplicationDevice = 0x11000001;
constexpr std::uint32_t kOsDevice = 0x21000001;
constexpr std::uint32_t kRamdiskDevice = 0x31000003;
constexpr std::uint32_t kApplicationPath = 0x12000002;
constexpr std::uint32_t kUefiOnlyObject = 0x101fffff;

std::u16string widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::u16string hexName(std::uint32_t value)
{
    static const char kDigits[] = "0123456789abcdef";
    std::u16string text;
    do {
        text.insert(text.begin(), static_cast<char16_t>(kDigits[value & 15]));
        value >>= 4;
    } while (value != 0);
    return text;
}

bool equalNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

struct LoaderPath {
    const char16_t* bios;
    const char16_t* uefi;
};

constexpr LoaderPath kLoaderPaths[] = {
    {u"\\Windows\\system32\\winload.exe", u"\\Windows\\system32\\winload.efi"},
    {u"\\Windows\\system32\\winresume.exe", u"\\Windows\\system32\\winresume.efi"},
    {u"\\Boot\\memtest.exe", u"\\EFI\\Microsoft\\Boot\\memtest.efi"},
    {u"\\bootmgr", u"\\EFI\\Microsoft\\Boot\\bootmgfw.efi"},
};

// The volume number of "<disk>.<volume>:...": the decimal text between the
// first "." and the first ":"; 0 when there is none.
std::size_t volumeNumber(const std::u16string& volumeId)
{
    const std::size_t dot = volumeId.find(u'.');
    const std::size_t colon = volumeId.find(u':');
    if (dot == std::u16string::npos || colon == std::u16string::npos || colon <= dot + 1)
        return 0;
    std::size_t n = 0;
    for (std::size_t i = dot + 1; i < colon; ++i) {
        if (volumeId[i] < u'0' || volumeId[i] > u'9' || n > 1000000)
            return 0;
        n = n * 10 + (volumeId[i] - u'0');
    }
    return n;
}

// Flushes every hive of the list and empties it.
void flushHives(std::vector<NtRegistryHiveRef>& list)
{
    std::vector<NtRegistryHiveRef> hives;
    hives.swap(list);
    for (const NtRegistryHiveRef& hive : hives)
        if (hive)
            hive->flush();
}

// The leading decimal number the way a wide stream reads an int; 0 when the
// text does not start with one.
std::int32_t readInt(const std::u16string& text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::uint64_t readUnsigned(const std::u16string& text)
{
    std::uint64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
    }
    return value;
}

Disk::VolumeList sortedVolumes(const Disk::VolumeContainer& container)
{
    Disk::VolumeList volumes = container.getVolumes(-1);
    std::stable_sort(volumes.begin(), volumes.end(), WindowsBootConfig::compareMbrOrder);
    return volumes;
}

std::uint64_t volumeByteOffset(const Disk::PartitionNodePtr& volume)
{
    const auto device = volume->getBlockDevice();
    const std::uint64_t blockBytes = device ? device->getBytesPerBlock() : 512;
    return blockBytes * static_cast<std::uint64_t>(Disk::getStartBlockPosition(volume).block);
}

} // namespace

WindowsBootConfig::WindowsBootConfig(int build)
{
    (void)build;
}

WindowsBootConfig::~WindowsBootConfig()
{
    try {
        flushSystemHives();
    } catch (...) {
    }
}

bool WindowsBootConfig::volumeMoved(const std::u16string&, const PropertySet&, const PropertySet&)
{
    // The moved volume's update runs with the update sequence, not here.
    return false;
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

DiskLocation WindowsBootConfig::currentLocation(Disk::VolumeContainer& container, std::uint64_t byteOffset)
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

bool WindowsBootConfig::parseArcName(const std::u16string& text, BootOption& option)
{
    Core::TraceScope trace(kClassName, "parseArcName");
    std::size_t position = 0;
    if (parseArcComponent(text, position, u"multi", option.controller)) {
        option.controllerKind = BootOption::kMulti;
    } else {
        position = 0;
        if (!parseArcComponent(text, position, u"scsi", option.controller))
            return false;
        option.controllerKind = BootOption::kScsi;
    }
    if (!parseArcComponent(text, position, u"disk", option.disk) ||
        !parseArcComponent(text, position, u"rdisk", option.rdisk) ||
        !parseArcComponent(text, position, u"partition", option.partition))
        return false;
    const std::size_t slash = text.find(u'\\', position);
    if (slash == std::u16string::npos)
        return false;
    option.path = text.substr(slash);
    return true;
}

bool WindowsBootConfig::parseArcComponent(const std::u16string& text, std::size_t& position,
                                          const std::u16string& keyword, std::int32_t& number)
{
    const std::size_t at = text.find(keyword, position);
    if (at == std::u16string::npos)
        return false;
    position = at + keyword.size();
    return parseNumber(text, position, number);
}

bool WindowsBootConfig::parseNumber(const std::u16string& text, std::size_t& position, std::int32_t& number)
{
    const std::size_t open = text.find(u'(', position);
    if (open == std::u16string::npos)
        return false;
    const std::size_t close = text.find(u')', open + 1);
    if (close == std::u16string::npos || close == open + 1)
        return false;
    number = readInt(text.substr(open + 1, close - open - 1));
    position = close + 1;
    return true;
}

bool WindowsBootConfig::compareMbrOrder(const Disk::PartitionNodePtr& a, const Disk::PartitionNodePtr& b)
{
    return readUnsigned(a->getVolumeId(Disk::VolumeIdKind::PartitionOrderId)) <
           readUnsigned(b->getVolumeId(Disk::VolumeIdKind::PartitionOrderId));
}

std::vector<std::int32_t> WindowsBootConfig::arcPartitionMapOf(bool biosContainer,
                                                               const std::vector<std::uint32_t>& types)
{
    std::vector<std::int32_t> primaries;
    std::vector<std::int32_t> logicals;
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (!biosContainer || types[i] == Disk::VolumePropertiesBios::kMasterBootRecord)
            primaries.push_back(static_cast<std::int32_t>(i));
        else if (types[i] == Disk::VolumePropertiesBios::kExtendedBootRecord)
            logicals.push_back(static_cast<std::int32_t>(i));
    }
    primaries.insert(primaries.end(), logicals.begin(), logicals.end());
    return primaries;
}

bool WindowsBootConfig::buildArcPartitionMap(const std::u16string& volumeId, std::vector<std::int32_t>& map)
{
    Core::TraceScope trace(kClassName, "buildArcPartitionMap");
    const Disk::VolumeContainerPtr container = getContainer(volumeId);
    if (!container)
        return false;
    const bool bios = container->getPartitionNodeFormat() == Disk::PartitionNodeFormat::BiosDisk;
    std::vector<std::uint32_t> types;
    for (const Disk::PartitionNodePtr& volume : sortedVolumes(*container))
        types.push_back(bios ? Disk::VolumePropertiesBios(container->createVolumePropertySet(volume)).getVolumeType()
                             : 0);
    map = arcPartitionMapOf(bios, types);
    return true;
}

bool WindowsBootConfig::arcPartitionIdToVolumeId(const std::u16string& volumeId, std::int32_t arcId,
                                                 std::u16string& result)
{
    Core::TraceScope trace(kClassName, "arcPartitionIdToVolumeId");
    std::vector<std::int32_t> map;
    if (arcId <= 0 || !buildArcPartitionMap(volumeId, map) || map.size() < static_cast<std::size_t>(arcId))
        return false;
    const Disk::VolumeContainerPtr container = getContainer(volumeId);
    if (!container)
        return false;
    const Disk::VolumeList volumes = sortedVolumes(*container);
    const std::int32_t index = map[static_cast<std::size_t>(arcId - 1)];
    if (index < 0 || static_cast<std::size_t>(index) >= volumes.size())
        return false;
    result = volumes[static_cast<std::size_t>(index)]->getVolumeId(Disk::VolumeIdKind::VolumeId);
    return true;
}

bool WindowsBootConfig::volumeIndexToArcPartitionId(const std::u16string& volumeId, std::int32_t index,
                                                    std::int32_t& arcId)
{
    std::vector<std::int32_t> map;
    if (!buildArcPartitionMap(volumeId, map))
        return false;
    for (std::size_t i = 0; i < map.size(); ++i) {
        if (map[i] == index) {
            arcId = static_cast<std::int32_t>(i + 1);
            return true;
        }
    }
    return false;
}

bool WindowsBootConfig::volumeIdToArcPartitionId(const std::u16string& volumeId, std::int32_t& arcId)
{
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager();
    const Disk::PartitionNodePtr volume = volumes != nullptr ? volumes->getVolume(volumeId) : nullptr;
    if (!volume)
        return false;
    const std::u16string id = volume->getVolumeId(Disk::VolumeIdKind::ArcId);
    if (id.empty())
        return false;
    arcId = readInt(id);
    return true;
}

bool WindowsBootConfig::bootOptionToLfoPath(const std::u16string& volumePrefix, const BootOption& option,
                                            std::u16string& path)
{
    std::u16string volume;
    if (!arcPartitionIdToVolumeId(volumePrefix, option.partition, volume))
        return false;
    path = volume + option.path;
    return true;
}

bool WindowsBootConfig::updateBcdStores(const std::u16string& diskPath, const PropertySet& oldDiskProps,
                                        const std::vector<PartitionInfo>& map, int conversionKind, bool& found)
{
    Core::TraceScope trace(kClassName, "updateBcdStores");
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    if (!container)
        return false;
    auto* filesystems = dynamic_cast<Filesystem::FilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemManager"));
    for (const Disk::PartitionNodePtr& volume : container->getVolumes(-1)) {
        if (!volume || filesystems == nullptr)
            continue;
        const Filesystem::FilesystemInfoRef info = filesystems->getFilesystemInfo(volume);
        const auto family = info ? Filesystem::getFormatTypeFamily(info->formatType) : Filesystem::fsfUnknown;
        if (family != Filesystem::fsfFat && family != Filesystem::fsfNtfs)
            continue;
        const std::u16string volumeId = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
        NtRegistryHiveRef store = openBcdStore(volumeId, false);
        if (!store || isMiniSetupPending(volumeId))
            continue;
        if (!updateBcdObjects(*container, *store, oldDiskProps, map, volumeByteOffset(volume), conversionKind))
            return false;
        closeBcdStore(store);
        found = true;
    }
    return true;
}

bool WindowsBootConfig::updateBcdObjects(Disk::VolumeContainer& container, NtRegistryHive& store,
                                         const PropertySet& oldDiskProps, const std::vector<PartitionInfo>& map,
                                         std::uint64_t storeOffset, int conversionKind)
{
    std::vector<LocationMove> moves;
    for (const PartitionInfo& entry : map)
        moves.push_back({DiskLocation::fromProperties(oldDiskProps, entry.oldByteOffset, &entry.oldProps),
                         currentLocation(container, entry.newByteOffset)});
    return updateBcdObjects(store, moves, currentLocation(container, storeOffset), conversionKind);
}

bool WindowsBootConfig::updateBcdObjects(NtRegistryHive& store, const std::vector<LocationMove>& moves,
                                         const DiskLocation& storeLocation, int conversionKind)
{
    Core::TraceScope trace(kClassName, "updateBcdObjects");
    RegistryKeyRef objects = store.getRootKey()->getChildKey(u"Objects", false);
    if (!objects)
        return false;
    std::vector<std::u16string> removed;
    for (std::uint64_t i = 0; i < objects->getChildKeyCount(); ++i) {
        std::u16string objectName;
        RegistryKeyRef object = objects->getChildKeyByIndex(i, false, objectName);
        if (!object)
            continue;
        RegistryKeyRef elements = object->getChildKey(u"Elements", false);
        if (elements) {
            for (std::uint32_t type : {kApplicationDevice, kOsDevice, kRamdiskDevice}) {
                RegistryKeyRef element = elements->getChildKey(hexName(type), false);
                if (element)
                    updateBcdDeviceElement(*element, type, moves, storeLocation);
            }
            RegistryKeyRef path = elements->getChildKey(hexName(kApplicationPath), false);
            if (path)
                convertBcdApplicationPath(*path, conversionKind);
        }
        std::uint32_t type = 0;
        if (conversionKind == kConversionUefiToBios && readBcdObjectType(*object, type) && type == kUefiOnlyObject)
            removed.push_back(objectName);
    }
    for (const std::u16string& name : removed)
        deleteKeyTree(*objects, name);
    return true;
}

bool WindowsBootConfig::updateBcdDeviceElement(RegistryKey& elementKey, std::uint32_t elementType,
                                               const std::vector<LocationMove>& moves,
                                               const DiskLocation& storeLocation)
{
    RegistryValue value;
    if (!elementKey.getValue(u"Element", value) || value.getType() != WindowsRegistry::RDT_BINARY)
        return false;
    BcdDevice device(elementType, value.getData(), static_cast<std::size_t>(value.getSize()));
    if (!device.isValid())
        return false;
    bool changed = moves.empty();
    for (const LocationMove& move : moves)
        if (device.retarget(move.from, move.to))
            changed = true;
    if (device.retarget(DiskLocation{}, storeLocation))
        changed = true;
    if (!changed || !device.write(value.getBuffer(), static_cast<std::size_t>(value.getSize())))
        return false;
    value.set(value.getSize(), WindowsRegistry::RDT_BINARY, true);
    elementKey.setValue(u"Element", value);
    return true;
}

void WindowsBootConfig::convertBcdApplicationPath(RegistryKey& elementKey, int conversionKind)
{
    if (conversionKind != kConversionBiosToUefi && conversionKind != kConversionUefiToBios)
        return;
    RegistryValue value;
    if (!elementKey.getValue(u"Element", value) || value.getType() != WindowsRegistry::RDT_SZ)
        return;
    const std::u16string path = value.getUcs2String();
    for (const LoaderPath& pair : kLoaderPaths) {
        const char16_t* match = conversionKind == kConversionBiosToUefi ? pair.bios : pair.uefi;
        const char16_t* replacement = conversionKind == kConversionBiosToUefi ? pair.uefi : pair.bios;
        if (equalNoCase(path, match)) {
            RegistryValue converted = RegistryValue::makeUcs2String(replacement);
            elementKey.setValue(u"Element", converted);
            return;
        }
    }
}

bool WindowsBootConfig::readBcdElement(RegistryKey& objectKey, std::uint32_t elementType, RegistryValue& value)
{
    RegistryKeyRef elements = objectKey.getChildKey(u"Elements", true);
    RegistryKeyRef element = elements ? elements->getChildKey(hexName(elementType), true) : nullptr;
    return element && element->getValue(u"Element", value);
}

bool WindowsBootConfig::readBcdObjectType(RegistryKey& objectKey, std::uint32_t& type)
{
    RegistryKeyRef description = objectKey.getChildKey(u"Description", true);
    RegistryValue value;
    if (!description || !description->getValue(u"Type", value) ||
        value.getType() != WindowsRegistry::RDT_DWORD_LITTLE_ENDIAN)
        return false;
    type = value.getDword();
    return true;
}

} // namespace Tovra::TvRegUpd
