#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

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
                         buildPartitionDescriptor(container, entry.newByteOffset)});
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

} // namespace Tovra::TvRegUpd
