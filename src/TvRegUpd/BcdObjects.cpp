#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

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
                         buildPartitionDescriptor(container, entry.newByteOffset)});
    return updateBcdObjects(store, moves, buildPartitionDescriptor(container, storeOffset), conversionKind);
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
    RegistryKeyRef element = openKeyPath(objectKey, elementKeyPath(elementType), true);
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
