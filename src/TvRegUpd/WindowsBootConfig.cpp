#include "TvRegUpd/WindowsBootConfig.h"

#include "Core/ByteOrder.h"
#include "Core/Exception.h"
#include "Core/ExtLib/Ucs2.h"
#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Corvane/CorvaneService.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/DiskFormat/DiskFormatProperties.h"
#include "Disk/OsBootDrive/OsBootDrive.h"
#include "Disk/PartitionNode/Bios/BiosBootRecord.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/VolumeContainer/VolumeContainerDisk.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeProperties/VolumePropertiesBios.h"
#include "Disk/VolumeProperties/VolumePropertiesGpt.h"
#include "Efi/EfiDevicePath.h"
#include "Efi/EfiEnvironmentVariables.h"
#include "Efi/EfiLoadOption.h"
#include "Efi/Uefi.h"
#include "Filesystem/Fat/FatBpb.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Format/FilesystemFormatType.h"
#include "Filesystem/Format/FilesystemInfo.h"
#include "Filesystem/Formatter/FilesystemFormatter.h"
#include "Filesystem/Ini/IniFile.h"
#include "Filesystem/Lfo/LfoOpenModes.h"
#include "Filesystem/Manager/FilesystemManager.h"
#include "Filesystem/Path/PathComponents.h"
#include "TvRegUpd/BcdDevice.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Properties/PropertyIdRegistry.h"
#include "Utilities/Settings/SettingKeys.h"
#include "WindowsRegistry/NtRegistryFile.h"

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
        // A store whose walk fails is dropped unwritten.
        if (!updateBcdObjects(*container, *store, oldDiskProps, map, volumeByteOffset(volume), conversionKind)) {
            failure_ = "the BCD store on " + ExtLib::ucs2ToNarrow(volumeId) + " holds no objects";
            return false;
        }
        closeBcdStore(store);
        log_.push_back("BCD store updated: " + ExtLib::ucs2ToNarrow(volumeId));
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

// Installations.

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

Filesystem::FilesystemManager* filesystemManager()
{
    return dynamic_cast<Filesystem::FilesystemManager*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemManager"));
}

// fsfFat, fsfNtfs or another family; fsfUnknown without a filesystem.
int volumeFormatFamily(const Disk::PartitionNodePtr& volume)
{
    Filesystem::FilesystemManager* filesystems = filesystemManager();
    if (!volume || filesystems == nullptr)
        return Filesystem::fsfUnknown;
    const Filesystem::FilesystemInfoRef info = filesystems->getFilesystemInfo(volume);
    return info ? Filesystem::getFormatTypeFamily(info->formatType) : Filesystem::fsfUnknown;
}

Disk::PartitionNodePtr findVolume(const std::u16string& volumeId)
{
    auto* volumes = Corvane::CorvaneMgr::getStaticHandle().cachedVolumeManager();
    return volumes != nullptr ? volumes->getVolume(volumeId) : nullptr;
}

Disk::VolumeContainerList allContainers()
{
    auto* containers = Corvane::CorvaneMgr::getStaticHandle().getVolumeContainerManager();
    return containers != nullptr ? containers->getVolumeContainers() : Disk::VolumeContainerList{};
}

bool containsText(const std::u16string& text, const char16_t* part)
{
    return text.find(part) != std::u16string::npos;
}

Utilities::ConfigurationRef configuration()
{
    Utilities::ConfigurationRef store;
    Corvane::CorvaneMgr::getStaticHandle().getConfiguration(store);
    return store;
}

template <class T>
T settingOr(const Utilities::SettingKey<T>& key)
{
    Utilities::ConfigurationRef store = configuration();
    return store ? store.get(key) : key.defaultValue();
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

// Boot files.

namespace {

constexpr std::size_t kTopsLength = 100;

bool isVolumeBootSector(const std::vector<std::uint8_t>& sector)
{
    return sector.size() >= 512 && Disk::isBootSector(sector.data()) && !Disk::isPartitionTableSector(sector.data());
}

bool hasOemName(const std::vector<std::uint8_t>& sector, const char* name)
{
    return std::equal(name, name + 8, sector.begin() + 3);
}

// The volumes of the disk, or the one of the ARC number.
Disk::VolumeList chosenVolumes(const std::u16string& diskPath, std::int32_t arcPartitionId)
{
    if (arcPartitionId < 1) {
        const Disk::VolumeContainerPtr container = WindowsBootConfig::getContainer(diskPath);
        return container ? container->getVolumes(-1) : Disk::VolumeList{};
    }
    std::u16string volumeId;
    if (!WindowsBootConfig::arcPartitionIdToVolumeId(diskPath, arcPartitionId, volumeId))
        return {};
    const Disk::PartitionNodePtr volume = findVolume(volumeId);
    return volume ? Disk::VolumeList{volume} : Disk::VolumeList{};
}

std::uint64_t readAll(Filesystem::LfoStream& stream, std::uint8_t* buffer, std::uint64_t count)
{
    std::uint64_t done = 0;
    while (done < count) {
        const std::uint64_t got = stream.read(buffer + done, count - done);
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace

bool WindowsBootConfig::mergeRecoveryConsoleSector(std::vector<std::uint8_t>& volume,
                                                   const std::vector<std::uint8_t>& file)
{
    if (!isVolumeBootSector(volume) || !isVolumeBootSector(file))
        return false;
    std::size_t from = 0;
    std::size_t to = 0;
    if (hasOemName(volume, "NTFS    ") && hasOemName(file, "NTFS    ")) {
        from = 0x54;
        to = 0x200;
    } else if (Filesystem::FatBpb(volume.data()).isFat(0, true) && Filesystem::FatBpb(file.data()).isFat(0, true)) {
        from = Filesystem::FatBpb(file.data()).getDataClusterCount() < 0xFFF5 ? 0x3E : 0x5A;
        to = 0x1FE;
    } else {
        return false;
    }
    std::copy(file.begin() + static_cast<std::ptrdiff_t>(from), file.begin() + static_cast<std::ptrdiff_t>(to),
              volume.begin() + static_cast<std::ptrdiff_t>(from));
    return true;
}

void WindowsBootConfig::patchRecoveryConsole(const std::u16string& diskPath, std::int32_t arcPartitionId)
{
    Core::TraceScope trace(kClassName, "patchRecoveryConsole");
    for (const Disk::PartitionNodePtr& volume : chosenVolumes(diskPath, arcPartitionId)) {
        const int family = volumeFormatFamily(volume);
        if (family != Filesystem::fsfFat && family != Filesystem::fsfNtfs)
            continue;
        const std::u16string path = volume->getVolumeId(Disk::VolumeIdKind::VolumeId) + u"\\CMDCONS\\BOOTSECT.DAT";
        const Filesystem::LfoStreamRef stream = openStream(path, false);
        const auto device = volume->getBlockDevice();
        if (!stream || !device)
            continue;
        const std::size_t n = static_cast<std::size_t>(device->getBytesPerBlock());
        std::vector<std::uint8_t> sector(std::max<std::size_t>(n, 512), 0);
        std::vector<std::uint8_t> file(sector.size(), 0);
        // The volume's own device: its boot sector is block 0.
        if (!device->read(0, 1, sector.data()))
            continue;
        stream->setPos(0);
        readAll(*stream, file.data(), n);
        if (!mergeRecoveryConsoleSector(sector, file)) {
            log_.push_back("recovery console boot sector of another kind left as it is: " + ExtLib::ucs2ToNarrow(path));
            continue;
        }
        stream->setPos(0);
        stream->write(sector.data(), n);
    }
}

void WindowsBootConfig::renameTxNtfsRm(const std::u16string& diskPath, std::int32_t arcPartitionId)
{
    Core::TraceScope trace(kClassName, "renameTxNtfsRm");
    for (const Disk::PartitionNodePtr& volume : chosenVolumes(diskPath, arcPartitionId)) {
        if (volumeFormatFamily(volume) != Filesystem::fsfNtfs)
            continue;
        const Filesystem::LfoStreamRef stream = openStream(
            volume->getVolumeId(Disk::VolumeIdKind::VolumeId) + u"\\$Extend\\$RmMetadata\\$TxfLog\\$Tops", false);
        if (!stream)
            continue;
        std::uint8_t bytes[kTopsLength] = {};
        stream->setPos(0);
        if (readAll(*stream, bytes, kTopsLength) != kTopsLength)
            continue;
        Core::storeLittleEndian32(bytes + 24, Core::loadLittleEndian32(bytes + 24) | 2);
        stream->setPos(0);
        stream->write(bytes, kTopsLength);
    }
}

// Mounted devices.

std::vector<std::uint8_t> WindowsBootConfig::encodeMountedDevice(const DiskLocation& location)
{
    std::vector<std::uint8_t> data;
    if (location.style == DiskLocation::kMbr) {
        data.resize(12);
        Core::storeLittleEndian32(data.data(), static_cast<std::uint32_t>(location.diskSignature));
        Core::storeLittleEndian64(data.data() + 4, location.byteOffset);
        return data;
    }
    static const char kPrefix[] = "DMIO:ID:";
    data.assign(kPrefix, kPrefix + 8);
    data.resize(24);
    const Utilities::UUID& guid = location.partitionGuid;
    Core::storeLittleEndian32(data.data() + 8, guid.Data1);
    Core::storeLittleEndian16(data.data() + 12, guid.Data2);
    Core::storeLittleEndian16(data.data() + 14, guid.Data3);
    std::copy(guid.Data4, guid.Data4 + 8, data.begin() + 16);
    return data;
}

bool WindowsBootConfig::updateMountedDevices(RegistryKey& mountedDevices, const std::vector<LocationMove>& moves)
{
    // Each value moves once, from its old place: a value rewritten here is
    // not compared with later entries, whose old place it may now name.
    std::vector<std::u16string> moved;
    for (const LocationMove& move : moves) {
        const std::vector<std::uint8_t> oldData = encodeMountedDevice(move.from);
        const std::vector<std::uint8_t> newData = encodeMountedDevice(move.to);
        for (std::uint64_t i = 0; i < mountedDevices.getValueCount(); ++i) {
            RegistryValue value;
            std::u16string name;
            if (!mountedDevices.getValueByIndex(i, value, name) || value.getType() != WindowsRegistry::RDT_BINARY ||
                value.getSize() != oldData.size() || !std::equal(oldData.begin(), oldData.end(), value.getData()) ||
                std::find(moved.begin(), moved.end(), name) != moved.end())
                continue;
            RegistryValue rewritten = RegistryValue::makeBinary(newData.data(), newData.size());
            mountedDevices.setValue(name, rewritten);
            moved.push_back(name);
        }
    }
    return !moved.empty();
}

bool WindowsBootConfig::updateMountedDevices(Disk::VolumeContainer& container, NtRegistryHive& hive,
                                             const PropertySet& oldDiskProps, const std::vector<PartitionInfo>& map)
{
    Core::TraceScope trace(kClassName, "updateMountedDevices");
    RegistryKeyRef mountedDevices = hive.getRootKey()->getChildKey(u"MountedDevices", false);
    if (!mountedDevices || map.empty())
        return false;
    std::vector<LocationMove> moves;
    for (const PartitionInfo& entry : map)
        moves.push_back({DiskLocation::fromProperties(oldDiskProps, entry.oldByteOffset, &entry.oldProps),
                         currentLocation(container, entry.newByteOffset)});
    return updateMountedDevices(*mountedDevices, moves);
}

bool WindowsBootConfig::updateMountedDevices(const std::u16string& diskPath, const PropertySet& oldDiskProps,
                                             const std::vector<PartitionInfo>& map)
{
    const Disk::VolumeContainerPtr container = getContainer(diskPath);
    if (!container)
        return false;
    bool changed = false;
    for (const NtRegistryHiveRef& hive : systemHives_)
        if (hive && updateMountedDevices(*container, *hive, oldDiskProps, map))
            changed = true;
    return changed;
}

// The update.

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
        const std::uint32_t signature = readExistingDiskId(oldDiskProps, available);
        for (const Disk::VolumeContainerPtr& candidate : allContainers())
            if (candidate && readExistingDiskId(*candidate) == signature) {
                reference = candidate;
                break;
            }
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

// BIOS/UEFI conversion.

int WindowsBootConfig::getConversionKind(Disk::VolumeContainer& container, const PropertySet& sourceDiskProps)
{
    const Disk::DiskFormatProperties format(sourceDiskProps);
    const auto destination = static_cast<std::int32_t>(container.getPartitionNodeFormat());
    if (!format.isPartitionNodeFormatAvailable() || format.getPartitionNodeFormat() == destination ||
        settingOr(Utilities::Keys::kBootConfigDisableSystemConversion))
        return kConversionNone;
    if (container.getPartitionNodeFormat() == Disk::PartitionNodeFormat::BiosDisk)
        return kConversionUefiToBios;
    if (container.getPartitionNodeFormat() == Disk::PartitionNodeFormat::GptDisk)
        return kConversionBiosToUefi;
    return kConversionNone;
}

int WindowsBootConfig::effectiveConversionKind(Disk::VolumeContainer& container, const PropertySet& sourceDiskProps)
{
    const int kind = getConversionKind(container, sourceDiskProps);
    if (kind == kConversionNone)
        return kind;
    // The direction follows the machine the program runs on.
    const bool firmware = Efi::EfiEnvironmentVariables::getInstance().isUefiFirmware();
    return (kind == kConversionBiosToUefi) == firmware ? kind : kConversionNone;
}

namespace {

constexpr std::uint8_t kEfiSystemId = 0xEF;
constexpr std::int32_t kRoleEfiSystem = 4;
constexpr std::int32_t kRoleData = 2;
const char* const kSourceFile = "src/TvRegUpd/WindowsBootConfig";

[[noreturn]] void raiseConversion(int line, const std::string& text)
{
    throw Core::XRuntimeGeneric(Core::SourceLocation(kSourceFile, line), std::make_shared<Core::ErrorString>(text));
}

Corvane::CorvaneService& fileService()
{
    Corvane::CorvaneService* service = Corvane::CorvaneMgr::getStaticHandle().cachedCorvaneService();
    if (service == nullptr)
        raiseConversion(361, "no file service");
    return *service;
}

void throwOnStatus(int status, int line, const std::u16string& path)
{
    if (status != 0)
        raiseConversion(line, "file operation " + std::to_string(status) + " on " + ExtLib::ucs2ToNarrow(path));
}

// One file or directory of a volume, kept while the volume is formatted.
struct KeptEntry {
    std::u16string path; // from the root, "\"-separated
    bool directory = false;
    std::vector<std::uint8_t> bytes;
};

void keepTree(Filesystem::LfoFilesystem& filesystem, const std::u16string& directory, std::vector<KeptEntry>& kept)
{
    Filesystem::LfoDirectoryEntryRef entry = filesystem.findDirectoryEntry(Filesystem::splitPath(directory));
    Filesystem::LfoDirectoryIteratorRef children = entry ? entry->getIterator(u"*") : nullptr;
    if (!children)
        return;
    std::vector<Filesystem::LfoDirectoryEntryRef> entries;
    for (; !children->atEnd(); children->positionAtNext())
        if (Filesystem::LfoDirectoryEntryRef child = children->get())
            entries.push_back(child);
    for (const Filesystem::LfoDirectoryEntryRef& child : entries) {
        const std::u16string name = child->getName();
        if (name == u"." || name == u"..")
            continue;
        KeptEntry item;
        item.path = directory + u"\\" + name;
        item.directory = child->isDirectory();
        if (!item.directory) {
            Filesystem::LfoStreamRef stream =
                filesystem.openFile(Filesystem::splitPath(item.path), Filesystem::lfoReadOpenExisting,
                                    Filesystem::StreamId(), Filesystem::lfoShareAutomatic, 0);
            item.bytes.resize(static_cast<std::size_t>(stream->getLength()));
            if (readAll(*stream, item.bytes.data(), item.bytes.size()) != item.bytes.size())
                raiseConversion(377, "cannot keep " + ExtLib::ucs2ToNarrow(item.path));
        }
        // The walk below grows kept: its path is no reference into it.
        const std::u16string below = item.directory ? item.path : std::u16string();
        kept.push_back(std::move(item));
        if (!below.empty())
            keepTree(filesystem, below, kept);
    }
}

} // namespace

std::vector<std::uint8_t> WindowsBootConfig::readWholeFile(const std::u16string& path, bool& found)
{
    std::vector<std::uint8_t> bytes;
    Filesystem::LfoStreamRef stream = openStream(path, true);
    found = static_cast<bool>(stream);
    if (!stream)
        return bytes;
    bytes.resize(static_cast<std::size_t>(stream->getLength()));
    stream->setPos(0);
    found = readAll(*stream, bytes.data(), bytes.size()) == bytes.size();
    return bytes;
}

void WindowsBootConfig::writeWholeFile(const std::u16string& path, const std::vector<std::uint8_t>& bytes)
{
    Corvane::CorvaneService::StreamRef stream;
    throwOnStatus(fileService().openFileByPath(path, Filesystem::lfoReadWriteTruncateOrCreate, stream), 329, path);
    if (static_cast<std::size_t>(stream->write(bytes.data(), static_cast<std::int64_t>(bytes.size()))) != bytes.size())
        raiseConversion(329, "short write on " + ExtLib::ucs2ToNarrow(path));
    stream->setLength();
}

void WindowsBootConfig::formatVolume(const Disk::PartitionNodePtr& volume, int type, const std::u16string& label,
                                     std::int32_t role, int line)
{
    releaseFilesystems();
    auto* formatter = dynamic_cast<Filesystem::FilesystemFormatter*>(
        Corvane::CorvaneMgr::getStaticHandle().getObjectByName("FilesystemFormatter"));
    if (formatter == nullptr)
        raiseConversion(line, "no filesystem formatter");
    Filesystem::FilesystemStatus status;
    if (!formatter->format(status, volume, true, role, static_cast<Filesystem::FilesystemFormatType>(type), label, 0,
                           nullptr, 0, 0))
        throw Core::XRuntimeGeneric(
            Core::SourceLocation(kSourceFile, line),
            std::make_shared<Core::ErrorString>(std::string("format failed: ") +
                                                Filesystem::FilesystemStatus::codeText(status.code())));
}

void WindowsBootConfig::convertSystem(Disk::VolumeContainer& container, const PropertySet& sourceDiskProps)
{
    Core::TraceScope trace(kClassName, "convertSystem");
    const int kind = effectiveConversionKind(container, sourceDiskProps);
    if (kind == kConversionNone)
        return;
    WindowsInstallList installs;
    enumWindowsInstalls(container.getVolumeContainerId(), installs);
    if (installs.empty())
        return;
    // The boot files come from the installation that starts by default.
    const auto chosen =
        std::find_if(installs.begin(), installs.end(), [](const WindowsInstall& install) { return install.isDefault; });
    const std::u16string windowsPath = chosen != installs.end() ? chosen->path : installs.front().path;
    releaseFilesystems();
    if (kind == kConversionBiosToUefi)
        convertToUefi(container, windowsPath);
    else
        convertToBios(container, windowsPath);
    auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager();
    if (manager != nullptr) {
        manager->flushFilesystems();
        manager->releaseFilesystemByPath(volumeOfPath(windowsPath));
    }
}

void WindowsBootConfig::convertToBios(Disk::VolumeContainer& container, const std::u16string& windowsPath)
{
    Core::TraceScope trace(kClassName, "convertToBios");
    PropertySet wanted;
    Disk::VolumePropertiesBios bios(wanted);
    bios.setSystemId(kEfiSystemId);
    bios.write(wanted);
    const Disk::PartitionNodePtr volume = container.findVolume(wanted);
    if (!volume)
        return;
    const std::u16string id = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    bool found = false;
    const std::vector<std::uint8_t> store = readWholeFile(id + u"\\EFI\\Microsoft\\Boot\\BCD", found);
    const std::u16string pcat = windowsPath + u"\\Boot\\PCAT";
    if (!found || !openStream(pcat + u"\\bootmgr", true))
        return;
    releaseFilesystems();
    formatVolume(volume, Filesystem::fsfNtfsWindowsVista, u"System Reserved", kRoleData, 3857);
    volume->doActivate();
    Corvane::CorvaneService& files = fileService();
    const std::u16string root = id + u"\\";
    throwOnStatus(files.copyFiles(pcat + u"\\bootmgr", root + u"bootmgr", 32, nullptr, 0), 377, pcat);
    throwOnStatus(files.createDirectory(root + u"Boot", 0), 384, root + u"Boot");
    throwOnStatus(files.copyFiles(pcat + u"\\*", root + u"Boot", 8, nullptr, 0), 377, pcat);
    throwOnStatus(files.deleteFile(root + u"Boot\\bootmgr"), 391, root + u"Boot\\bootmgr");
    writeWholeFile(root + u"Boot\\BCD", store);
    for (const std::u16string& name : {root + u"bootmgr", root + u"Boot"}) {
        Corvane::CorvaneService::EntryRef entry;
        throwOnStatus(files.findEntry(name, entry), 361, name);
        entry->setHidden(true);
        entry->setSystem(true);
        entry->setWritable(false);
    }
    if (auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager())
        manager->releaseFilesystemByPath(id);
}

void WindowsBootConfig::convertToUefi(Disk::VolumeContainer& container, const std::u16string& windowsPath)
{
    Core::TraceScope trace(kClassName, "convertToUefi");
    const bool newSystemPartition = settingOr(Utilities::Keys::kCreateEFISystem) == 1;
    Disk::PartitionNodePtr bcdVolume;
    Disk::PartitionNodePtr target;
    Filesystem::FilesystemManager* filesystems = filesystemManager();
    for (const Disk::PartitionNodePtr& volume : container.getVolumes(-1)) {
        if (!volume)
            continue;
        const bool ntfs = volumeFormatFamily(volume) == Filesystem::fsfNtfs;
        const std::u16string id = volume->getVolumeId(Disk::VolumeIdKind::VolumeId);
        if (newSystemPartition) {
            if (!bcdVolume && ntfs && openStream(id + u"\\Boot\\BCD", true))
                bcdVolume = volume;
            if (!target &&
                Disk::VolumeProperties(container.createVolumePropertySet(volume)).getRole() == kRoleEfiSystem)
                target = volume;
        } else if (!bcdVolume && ntfs && filesystems != nullptr &&
                   filesystems->getVolumeName(volume) == u"System Reserved") {
            bcdVolume = volume;
            target = volume;
        }
    }
    if (!bcdVolume || !target)
        return;
    const std::u16string bcdId = bcdVolume->getVolumeId(Disk::VolumeIdKind::VolumeId);
    const std::u16string targetId = target->getVolumeId(Disk::VolumeIdKind::VolumeId);
    bool found = false;
    const std::vector<std::uint8_t> store = readWholeFile(bcdId + u"\\Boot\\BCD", found);
    if (!found || !openStream(windowsPath + u"\\Boot\\EFI\\bootmgfw.efi", true))
        return;
    // Formatting the system partition in place keeps every file it held but
    // the store, which moves: left in place it would be the one later
    // updates find first.
    std::vector<KeptEntry> kept;
    if (target == bcdVolume) {
        std::u16string inner;
        if (Filesystem::LfoFilesystemRef filesystem = mountfs(targetId + u"\\", inner))
            keepTree(*filesystem, u"", kept);
        std::erase_if(kept,
                      [](const KeptEntry& item) { return !item.directory && equalNoCase(item.path, u"\\Boot\\BCD"); });
    }
    releaseFilesystems();
    formatVolume(target, Filesystem::fsfFat32, u"EFIFAT32", kRoleEfiSystem, 3774);
    Corvane::CorvaneService& files = fileService();
    const std::u16string root = targetId + u"\\";
    for (const KeptEntry& item : kept) {
        if (item.directory)
            throwOnStatus(files.createDirectory(targetId + item.path, 0), 384, item.path);
        else
            writeWholeFile(targetId + item.path, item.bytes);
    }
    throwOnStatus(files.createDirectory(root + u"EFI\\Microsoft\\Boot", 0), 384, root + u"EFI\\Microsoft\\Boot");
    throwOnStatus(files.createDirectory(root + u"BOOT", 0), 384, root + u"BOOT");
    writeWholeFile(root + u"EFI\\Microsoft\\Boot\\BCD", store);
    if (auto* manager = Corvane::CorvaneMgr::getStaticHandle().getLfoFilesystemManager()) {
        manager->releaseFilesystemByPath(bcdId);
        if (target != bcdVolume)
            manager->releaseFilesystemByPath(targetId);
    }
}

} // namespace Tovra::TvRegUpd
