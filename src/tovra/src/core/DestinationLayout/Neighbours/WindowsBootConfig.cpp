#include "tovra/src/core/DestinationLayout/Neighbours/WindowsBootConfig.h"

#include "Utilities/Properties/PropertyIdRegistry.h"

namespace Tovra {

namespace {

using Utilities::Property;
using Utilities::PropertySet;

#define TOVRA_REGISTER(name) Utilities::registerPropertyIdName(#name, name)

[[maybe_unused]] const std::uint32_t kRegisteredIds[] = {
    TOVRA_REGISTER(WinBootCfg_OldProps),      TOVRA_REGISTER(WinBootCfg_RenameTxf),
    TOVRA_REGISTER(WinBootCfg_Partitions),    TOVRA_REGISTER(WinBootCfg_OldByteOffset),
    TOVRA_REGISTER(WinBootCfg_NewByteOffset), TOVRA_REGISTER(WinBootCfg_OldArcId),
    TOVRA_REGISTER(WinBootCfg_NewArcId),      TOVRA_REGISTER(WinBootCfg_Partition),
    TOVRA_REGISTER(WinBootCfg_ImageRestore),
};

#undef TOVRA_REGISTER

void addPartitionInfo(PropertySet& set, const std::vector<WindowsPartitionMap>& map)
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

} // namespace

WindowsBootConfig::WindowsBootConfig(int build)
{
    (void)build;
}

PropertySet WindowsBootConfig::buildUpdateDiskConfig(const PropertySet& diskProperties, bool renameTxf,
                                                     const std::vector<WindowsPartitionMap>& map) const
{
    PropertySet set;
    set.set(Property(WinBootCfg_OldProps, diskProperties));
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

PropertySet WindowsBootConfig::buildUpdatePartitionConfig(std::uint32_t partition, const PropertySet& diskProperties,
                                                          bool renameTxf, bool imageRestore,
                                                          const std::vector<WindowsPartitionMap>& map) const
{
    PropertySet set;
    set.set(Property(WinBootCfg_Partition, partition));
    set.set(Property(WinBootCfg_OldProps, diskProperties));
    set.set(Property(WinBootCfg_RenameTxf, renameTxf));
    set.set(Property(WinBootCfg_ImageRestore, imageRestore));
    addPartitionInfo(set, map);
    return set;
}

std::vector<WindowsPartitionMap> WindowsBootConfig::getPartitionInfo(const PropertySet& set)
{
    std::vector<WindowsPartitionMap> map;
    if (!set.contains(WinBootCfg_Partitions))
        return map;
    const Property& list = set[WinBootCfg_Partitions];
    for (std::size_t i = 0; i < list.getCount(); ++i) {
        const PropertySet element = list.getPropertySet(i);
        WindowsPartitionMap entry;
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

} // namespace Tovra
