#include "Disk/VolumeContainer/VolumeContainerManagerSchemes.h"

#include "Core/Trace.h"
#include "Disk/DiskFormat/DiskFormat.h"
#include "Disk/PartitionNode/DiskFormatProperties.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VolumeContainer/VolumeContainerBios.h"
#include "Disk/VolumeContainer/VolumeContainerBiosSuperdisk.h"
#include "Disk/VolumeContainer/VolumeContainerGpt.h"

namespace Tovra::Disk {

using Utilities::PropertySet;

VolumeContainerManagerBios::VolumeContainerManagerBios(RootPartitionNodeManager& nodes, VolumeEventManager& events)
    : VolumeContainerManagerDisk(static_cast<std::int32_t>(PartitionNodeFormat::BiosDisk), events), mNodes(&nodes)
{
    Core::TraceScope scope("VolumeContainerManagerBios", "ctor");
    loadAllDisks(nodes);
}

VolumeContainerPtr VolumeContainerManagerBios::createVolumeContainer(VolumeEventManager& events,
                                                                     const PartitionNodePtr& node)
{
    Core::TraceScope scope("VolumeContainerManagerBios", "createVolumeContainer");
    return std::make_shared<VolumeContainerBios>(events, node);
}

VolumeContainerPtr VolumeContainerManagerBios::create(const PartitionNodePtr& target, const PropertySet& description)
{
    PropertySet copy = description;
    DiskFormatPropertiesBios bios(copy);
    if (bios.is9xIdPreserved() || bios.isNtIdPreserved()) {
        std::uint32_t id9x = 0;
        std::uint32_t idNt = 0;
        for (std::uint64_t i = 0; target != nullptr && i < target->getChildCount(); ++i) {
            const PartitionNodePtr child = target->getChild(i);
            if (!acceptsNode(*child)) {
                continue;
            }
            DiskFormatRegistry& registry = getDiskFormatRegistry();
            for (std::size_t f = 0; f < registry.size(); ++f) {
                if (registry.get(f)->getNodeFormat() == PartitionNodeFormat::BiosDisk) {
                    PropertySet current;
                    registry.get(f)->createDiskPropertySet(current, child);
                    const DiskFormatPropertiesBios ids(current);
                    id9x = ids.getWindows9xId();
                    idNt = ids.getWindowsNtId();
                    break;
                }
            }
            break;
        }
        if (bios.is9xIdPreserved()) {
            bios.unpreserve9xId();
            bios.setWindows9xId(id9x);
        }
        if (bios.isNtIdPreserved()) {
            bios.unpreserveNtId();
            bios.setWindowsNtId(idNt);
        }
        bios.write(copy);
    }
    return formatAndFind(*mNodes, target, copy);
}

VolumeContainerManagerBiosSuperdisk::VolumeContainerManagerBiosSuperdisk(RootPartitionNodeManager& nodes,
                                                                         VolumeEventManager& events)
    : VolumeContainerManagerDisk(static_cast<std::int32_t>(PartitionNodeFormat::BiosSuperdisk), events), mNodes(&nodes)
{
    Core::TraceScope scope("VolumeContainerManagerBiosSuperdisk", "ctor");
    loadAllDisks(nodes);
}

VolumeContainerPtr VolumeContainerManagerBiosSuperdisk::createVolumeContainer(VolumeEventManager& events,
                                                                              const PartitionNodePtr& node)
{
    Core::TraceScope scope("VolumeContainerManagerBiosSuperdisk", "createVolumeContainer");
    return std::make_shared<VolumeContainerBiosSuperdisk>(events, node);
}

VolumeContainerPtr VolumeContainerManagerBiosSuperdisk::create(const PartitionNodePtr& target,
                                                               const PropertySet& description)
{
    return formatAndFind(*mNodes, target, description);
}

VolumeContainerManagerGpt::VolumeContainerManagerGpt(RootPartitionNodeManager& nodes, VolumeEventManager& events)
    : VolumeContainerManagerDisk(static_cast<std::int32_t>(PartitionNodeFormat::GptDisk), events), mNodes(&nodes)
{
    Core::TraceScope scope("VolumeContainerManagerGpt", "ctor");
    loadAllDisks(nodes);
}

VolumeContainerPtr VolumeContainerManagerGpt::createVolumeContainer(VolumeEventManager& events,
                                                                    const PartitionNodePtr& node)
{
    Core::TraceScope scope("VolumeContainerManagerGpt", "createVolumeContainer");
    return std::make_shared<VolumeContainerGpt>(events, node);
}

VolumeContainerPtr VolumeContainerManagerGpt::create(const PartitionNodePtr& target, const PropertySet& description)
{
    return formatAndFind(*mNodes, target, description);
}

} // namespace Tovra::Disk
