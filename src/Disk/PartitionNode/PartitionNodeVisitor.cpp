#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include "Core/Assert.h"
#include "Core/Trace.h"
#include "Disk/PartitionNode/PartitionNodeDisk.h"
#include "Disk/PartitionNode/PartitionNodeFreeSpace.h"
#include "Disk/PartitionNode/PartitionNodeGeneric.h"

namespace Tovra::Disk {

namespace {

constexpr const char* kClassName = "PartitionNodeVisitor";

// The node as its base kind, through its kind's registration.
template <class Base, class Node>
Base& upcast(Node& node)
{
    Base& (*asBase)(Node&) = RegisteredNodeKind<Node, Base>::asBase;
    TOVRA_ASSERT(asBase != nullptr);
    return asBase(node);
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
    return handlePartitionNodeBiosPartitionPre(upcast<PartitionNodeBiosPartition>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosDiskPost(PartitionNodeBiosDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosDiskPost");
    handlePartitionNodeBiosPartitionPost(upcast<PartitionNodeBiosPartition>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionPre");
    return handlePartitionNodePre(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionPost(PartitionNodeBiosPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionPost");
    handlePartitionNodePost(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartition");
    handlePartitionNode(upcast<PartitionNode>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerPre(PartitionNodeBiosPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerPre");
    return handlePartitionNodePre(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerPost(PartitionNodeBiosPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerPost");
    handlePartitionNodePost(upcast<PartitionNode>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerAuxiliaryPre(PartitionNodeBiosPartitionContainerAuxiliary& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerAuxiliaryPre");
    return handlePartitionNodeBiosPartitionContainerPre(upcast<PartitionNodeBiosPartitionContainer>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerAuxiliaryPost(PartitionNodeBiosPartitionContainerAuxiliary& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerAuxiliaryPost");
    handlePartitionNodeBiosPartitionContainerPost(upcast<PartitionNodeBiosPartitionContainer>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerExtendedPre(PartitionNodeBiosPartitionContainerExtended& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerExtendedPre");
    return handlePartitionNodeBiosPartitionContainerPre(upcast<PartitionNodeBiosPartitionContainer>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerExtendedPost(PartitionNodeBiosPartitionContainerExtended& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerExtendedPost");
    handlePartitionNodeBiosPartitionContainerPost(upcast<PartitionNodeBiosPartitionContainer>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerMasterPre(PartitionNodeBiosPartitionContainerMaster& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerMasterPre");
    return handlePartitionNodeBiosPartitionContainerPre(upcast<PartitionNodeBiosPartitionContainer>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosPartitionContainerMasterPost(PartitionNodeBiosPartitionContainerMaster& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosPartitionContainerMasterPost");
    handlePartitionNodeBiosPartitionContainerPost(upcast<PartitionNodeBiosPartitionContainer>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBootRecord(PartitionNodeBootRecord& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBootRecord");
    handlePartitionNode(upcast<PartitionNode>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeBiosSuperdiskDiskPre(PartitionNodeBiosSuperdiskDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosSuperdiskDiskPre");
    return handlePartitionNodePre(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeBiosSuperdiskDiskPost(PartitionNodeBiosSuperdiskDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeBiosSuperdiskDiskPost");
    handlePartitionNodePost(upcast<PartitionNode>(node));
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
    handlePartitionNode(upcast<PartitionNode>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeDynamicDiskDataPre(PartitionNodeDynamicDiskData& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskDataPre");
    return handlePartitionNodePre(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskDataPost(PartitionNodeDynamicDiskData& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskDataPost");
    handlePartitionNodePost(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskDatabase(PartitionNodeDynamicDiskDatabase& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskDatabase");
    handlePartitionNode(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskHeader(PartitionNodeDynamicDiskHeader& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskHeader");
    handlePartitionNode(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeDynamicDiskPartition(PartitionNodeDynamicDiskPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeDynamicDiskPartition");
    handlePartitionNode(upcast<PartitionNode>(node));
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
    return handlePartitionNodePre(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeGptDiskPost(PartitionNodeGptDisk& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptDiskPost");
    handlePartitionNodePost(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeGptHeader(PartitionNodeGptHeader& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptHeader");
    handlePartitionNode(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeGptPartition(PartitionNodeGptPartition& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptPartition");
    handlePartitionNode(upcast<PartitionNode>(node));
}

bool PartitionNodeVisitor::handlePartitionNodeGptPartitionContainerPre(PartitionNodeGptPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptPartitionContainerPre");
    return handlePartitionNodePre(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeGptPartitionContainerPost(PartitionNodeGptPartitionContainer& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptPartitionContainerPost");
    handlePartitionNodePost(upcast<PartitionNode>(node));
}

void PartitionNodeVisitor::handlePartitionNodeGptRecord(PartitionNodeGptRecord& node)
{
    Core::TraceScope scope(kClassName, "handlePartitionNodeGptRecord");
    handlePartitionNode(upcast<PartitionNode>(node));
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
