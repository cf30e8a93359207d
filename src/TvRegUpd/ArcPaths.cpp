#include "TvRegUpd/WindowsBootConfig.h"

#include "TvRegUpd/BootConfigCommon.h"

namespace Tovra::TvRegUpd {

using namespace BootConfig;

constexpr const char* kClassName = "WindowsBootConfig";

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

} // namespace Tovra::TvRegUpd
