#include "Disk/GraphDump/PartitionGraphDump.h"

#include "Core/Trace.h"
#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Disk/GraphDump/GraphCreatorVisitor.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"

namespace Tovra::Disk {

namespace {

std::string fixedText(const std::string& key)
{
    return "\"id\":\"" + key + "\",\"class\":\"" + key + "\"";
}

} // namespace

void dumpPartitionGraph(std::ostream& stream, const std::vector<PartitionNodePtr>& roots,
                        const std::vector<VolumeContainerPtr>& containers, const VolumeList& volumes)
{
    Core::TraceScope scope("dumpPartitionGraph");
    GraphCreatorVisitor visitor(stream);
    stream << "\n*** PartitionNodeDump BEGIN ***\n";
    visitor.addFixedEntry("root", fixedText("root"), true);
    visitor.addFixedEntry("rootPartitions", fixedText("rootPartitions"), true);
    for (const PartitionNodePtr& root : roots) {
        if (root != nullptr) {
            root->accept(visitor);
        }
    }
    visitor.pop();
    visitor.addFixedEntry("volumeContainers", fixedText("volumeContainers"), true);
    for (std::size_t i = 0; i < containers.size(); ++i) {
        const std::string key = "volumeContainer" + std::to_string(i);
        const std::string text = "\"id\":\"" + key + "\",\n\"format\":\""
                                 + getPartitionNodeFormatName(static_cast<std::int32_t>(containers[i]->getPartitionNodeFormat()))
                                 + "\",\n\"class\":\"volumeContainer\"\n";
        visitor.addFixedEntry(key, text, true);
        for (const PartitionNodePtr& volume : containers[i]->getVolumes(-1)) {
            volume->accept(visitor);
        }
        visitor.pop();
    }
    visitor.pop();
    visitor.addFixedEntry("volumes", fixedText("volumes"), true);
    for (const PartitionNodePtr& volume : volumes) {
        if (volume != nullptr) {
            volume->accept(visitor);
        }
    }
    visitor.pop();
    visitor.pop();
    visitor.writeNodes();
    stream << "*** PartitionNodeDump END ***\n\n";
}

void dumpPartitionGraph(std::ostream& stream)
{
    Corvane::CorvaneMgr& manager = Corvane::CorvaneMgr::getStaticHandle();
    if (manager.getLevel() < 4) {
        return;
    }
    // By name: a missing service must not fail an assertion inside the abort report.
    auto* roots = dynamic_cast<RootPartitionNodeManager*>(manager.getObjectByName("RootPartitionNodeManager"));
    auto* containers = dynamic_cast<VolumeContainerManager*>(manager.getObjectByName("VolumeContainerManager"));
    auto* volumes = dynamic_cast<VolumeManager*>(manager.getObjectByName("VolumeManager"));
    if (roots == nullptr || containers == nullptr || volumes == nullptr) {
        return;
    }
    VolumeList volumeList;
    for (std::size_t i = 0; i < volumes->getVolumeCount(); ++i) {
        volumeList.push_back(volumes->getVolume(i));
    }
    dumpPartitionGraph(stream, roots->getRootNodes(), containers->getVolumeContainers(), volumeList);
}

} // namespace Tovra::Disk
