#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include "Core/Trace.h"

#include "Disk/PartitionNode/Bios/PartitionNodeBiosDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerAuxiliary.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerExtended.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosPartitionContainerMaster.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBiosSuperdiskDisk.h"
#include "Disk/PartitionNode/Bios/PartitionNodeBootRecord.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptDisk.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptMetadata.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartition.h"
#include "Disk/PartitionNode/Gpt/PartitionNodeGptPartitionContainer.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeVisitor";

template <class Node>
PartitionNode& asPartitionNode(Node& node)
{
    return RegisteredNodeKind<Node>::asPartitionNode(node);
}

} // namespace

PartitionNodeVisitor::PartitionNodeVisitor()
{
    Core::TraceScope scope(kClassName, "ctor");
}

PartitionNodeVisitor::~PartitionNodeVisitor()
{
    Core::TraceScope scope(kClassName, "dtor");
}

bool PartitionNodeVisitor::handlePartitionNodePre(PartitionNode& )
{
    return true;
}

void PartitionNodeVisitor::handlePartitionNodePost(PartitionNode& )
{
}

void PartitionNodeVisitor::handlePartitionNode(PartitionNode& )
{
}

bool PartitionNodeVisitor::handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosDiskPre");
    return handlePartitionNodeBiosPartitionPre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosDiskPost(PartitionNodeBiosDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosDiskPost");
    handlePartitionNodeBiosPartitionPost(node);
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionPost(PartitionNodeBiosPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionPost");
    handlePartitionNodePost(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartition");
    handlePartitionNode(node);
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerPre(PartitionNodeBiosPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerPost(PartitionNodeBiosPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerPost");
    handlePartitionNodePost(node);
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerAuxiliaryPre(PartitionNodeBiosPartitionContainerAuxiliary& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerAuxiliaryPre");
    return handlePartitionNodeBiosPartitionContainerPre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerAuxiliaryPost(PartitionNodeBiosPartitionContainerAuxiliary& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerAuxiliaryPost");
    handlePartitionNodeBiosPartitionContainerPost(node);
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerExtendedPre(PartitionNodeBiosPartitionContainerExtended& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerExtendedPre");
    return handlePartitionNodeBiosPartitionContainerPre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerExtendedPost(PartitionNodeBiosPartitionContainerExtended& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerExtendedPost");
    handlePartitionNodeBiosPartitionContainerPost(node);
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerMasterPre(PartitionNodeBiosPartitionContainerMaster& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerMasterPre");
    return handlePartitionNodeBiosPartitionContainerPre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerMasterPost(PartitionNodeBiosPartitionContainerMaster& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerMasterPost");
    handlePartitionNodeBiosPartitionContainerPost(node);
}

void PartitionNodeVisitor::handlePartitionNodeBootRecord(PartitionNodeBootRecord& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBootRecord");
    handlePartitionNode(node);
}

bool PartitionNodeVisitor::handlePartitionNodeBiosSuperdiskDiskPre(PartitionNodeBiosSuperdiskDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosSuperdiskDiskPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodeBiosSuperdiskDiskPost(PartitionNodeBiosSuperdiskDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosSuperdiskDiskPost");
    handlePartitionNodePost(node);
}

bool PartitionNodeVisitor::handlePartitionNodeDiskPre(PartitionNodeDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDiskPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodeDiskPost(PartitionNodeDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDiskPost");
    handlePartitionNodePost(node);
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskComponent(PartitionNodeDynamicDiskComponent& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskComponent");
    handlePartitionNode(asPartitionNode(node));
}

bool PartitionNodeVisitor::handlePartitionNodeDynamicDiskDataPre(PartitionNodeDynamicDiskData& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskDataPre");
    return handlePartitionNodePre(asPartitionNode(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskDataPost(PartitionNodeDynamicDiskData& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskDataPost");
    handlePartitionNodePost(asPartitionNode(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskDatabase(PartitionNodeDynamicDiskDatabase& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskDatabase");
    handlePartitionNode(asPartitionNode(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskHeader(PartitionNodeDynamicDiskHeader& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskHeader");
    handlePartitionNode(asPartitionNode(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskPartition(PartitionNodeDynamicDiskPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskPartition");
    handlePartitionNode(asPartitionNode(node));
}

void PartitionNodeVisitor::handlePartitionNodeFreeSpace(PartitionNodeFreeSpace& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeFreeSpace");
    handlePartitionNode(node);
}

void PartitionNodeVisitor::handlePartitionNodeGeneric(PartitionNodeGeneric& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGeneric");
    handlePartitionNode(node);
}

bool PartitionNodeVisitor::handlePartitionNodeGptDiskPre(PartitionNodeGptDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptDiskPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodeGptDiskPost(PartitionNodeGptDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptDiskPost");
    handlePartitionNodePost(node);
}

void PartitionNodeVisitor::handlePartitionNodeGptHeader(PartitionNodeGptHeader& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptHeader");
    handlePartitionNode(node);
}

void PartitionNodeVisitor::handlePartitionNodeGptPartition(PartitionNodeGptPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptPartition");
    handlePartitionNode(node);
}

bool PartitionNodeVisitor::handlePartitionNodeGptPartitionContainerPre(PartitionNodeGptPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptPartitionContainerPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodeGptPartitionContainerPost(PartitionNodeGptPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptPartitionContainerPost");
    handlePartitionNodePost(node);
}

void PartitionNodeVisitor::handlePartitionNodeGptRecord(PartitionNodeGptRecord& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptRecord");
    handlePartitionNode(node);
}

bool PartitionNodeVisitor::handlePartitionNodePartiesDiskPre(PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodePartiesDiskPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodePartiesDiskPost(PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodePartiesDiskPost");
    handlePartitionNodePost(node);
}

void PartitionNodeVisitor::handlePartitionNodePartiesBeer(PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodePartiesBeer");
    handlePartitionNode(node);
}

void PartitionNodeVisitor::handlePartitionNodePartiesPartition(PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodePartiesPartition");
    handlePartitionNode(node);
}

bool PartitionNodeVisitor::handlePartitionNodePartiesPartitionContainerPre(PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodePartiesPartitionContainerPre");
    return handlePartitionNodePre(node);
}

void PartitionNodeVisitor::handlePartitionNodePartiesPartitionContainerPost(PartitionNode& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodePartiesPartitionContainerPost");
    handlePartitionNodePost(node);
}

} // namespace Tovra::Disk
