// A walk over a partition graph: one handler per node class and step, each
// falling back by default to a more general one, in the end to the three
// generic handlers. A pre handler answers whether to visit the children.
#pragma once

namespace Tovra::Disk {

class PartitionNode;
class PartitionNodeBiosDisk;
class PartitionNodeBiosPartition;
class PartitionNodeBiosPartitionContainer;
class PartitionNodeBiosPartitionContainerAuxiliary;
class PartitionNodeBiosPartitionContainerExtended;
class PartitionNodeBiosPartitionContainerMaster;
class PartitionNodeBiosSuperdiskDisk;
class PartitionNodeBootRecord;
class PartitionNodeDisk;
class PartitionNodeDynamicDiskComponent;
class PartitionNodeDynamicDiskData;
class PartitionNodeDynamicDiskDatabase;
class PartitionNodeDynamicDiskHeader;
class PartitionNodeDynamicDiskPartition;
class PartitionNodeFreeSpace;
class PartitionNodeGeneric;
class PartitionNodeGptDisk;
class PartitionNodeGptHeader;
class PartitionNodeGptPartition;
class PartitionNodeGptPartitionContainer;
class PartitionNodeGptRecord;

// A node kind defined in a folder above this one (a format's, the dynamic
// disk's) is registered by its own file: how one of its nodes is a node of
// the kind its handlers fall back to, which only the file that knows both
// classes can say. A node of the kind exists only once that file has run.
template <class Node, class Base = PartitionNode>
struct RegisteredNodeKind {
    static inline Base& (*asBase)(Node& node) = nullptr;
};

template <class Node, class Base = PartitionNode>
bool registerNodeKind()
{
    RegisteredNodeKind<Node, Base>::asBase = [](Node& node) -> Base& { return node; };
    return true;
}

class PartitionNodeVisitor {
public:
    PartitionNodeVisitor();
    PartitionNodeVisitor(const PartitionNodeVisitor&) = default;
    PartitionNodeVisitor& operator=(const PartitionNodeVisitor&) = default;
    virtual ~PartitionNodeVisitor();

    virtual bool handlePartitionNodePre(PartitionNode& node);
    virtual void handlePartitionNodePost(PartitionNode& node);
    virtual void handlePartitionNode(PartitionNode& node);
    virtual bool handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& node);
    virtual void handlePartitionNodeBiosDiskPost(PartitionNodeBiosDisk& node);
    virtual bool handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& node);
    virtual void handlePartitionNodeBiosPartitionPost(PartitionNodeBiosPartition& node);
    virtual void handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& node);
    virtual bool handlePartitionNodeBiosPartitionContainerPre(PartitionNodeBiosPartitionContainer& node);
    virtual void handlePartitionNodeBiosPartitionContainerPost(PartitionNodeBiosPartitionContainer& node);
    virtual bool handlePartitionNodeBiosPartitionContainerAuxiliaryPre(PartitionNodeBiosPartitionContainerAuxiliary& node);
    virtual void handlePartitionNodeBiosPartitionContainerAuxiliaryPost(PartitionNodeBiosPartitionContainerAuxiliary& node);
    virtual bool handlePartitionNodeBiosPartitionContainerExtendedPre(PartitionNodeBiosPartitionContainerExtended& node);
    virtual void handlePartitionNodeBiosPartitionContainerExtendedPost(PartitionNodeBiosPartitionContainerExtended& node);
    virtual bool handlePartitionNodeBiosPartitionContainerMasterPre(PartitionNodeBiosPartitionContainerMaster& node);
    virtual void handlePartitionNodeBiosPartitionContainerMasterPost(PartitionNodeBiosPartitionContainerMaster& node);
    virtual void handlePartitionNodeBootRecord(PartitionNodeBootRecord& node);
    virtual bool handlePartitionNodeBiosSuperdiskDiskPre(PartitionNodeBiosSuperdiskDisk& node);
    virtual void handlePartitionNodeBiosSuperdiskDiskPost(PartitionNodeBiosSuperdiskDisk& node);
    virtual bool handlePartitionNodeDiskPre(PartitionNodeDisk& node);
    virtual void handlePartitionNodeDiskPost(PartitionNodeDisk& node);
    virtual void handlePartitionNodeDynamicDiskComponent(PartitionNodeDynamicDiskComponent& node);
    virtual bool handlePartitionNodeDynamicDiskDataPre(PartitionNodeDynamicDiskData& node);
    virtual void handlePartitionNodeDynamicDiskDataPost(PartitionNodeDynamicDiskData& node);
    virtual void handlePartitionNodeDynamicDiskDatabase(PartitionNodeDynamicDiskDatabase& node);
    virtual void handlePartitionNodeDynamicDiskHeader(PartitionNodeDynamicDiskHeader& node);
    virtual void handlePartitionNodeDynamicDiskPartition(PartitionNodeDynamicDiskPartition& node);
    virtual void handlePartitionNodeFreeSpace(PartitionNodeFreeSpace& node);
    virtual void handlePartitionNodeGeneric(PartitionNodeGeneric& node);
    virtual bool handlePartitionNodeGptDiskPre(PartitionNodeGptDisk& node);
    virtual void handlePartitionNodeGptDiskPost(PartitionNodeGptDisk& node);
    virtual void handlePartitionNodeGptHeader(PartitionNodeGptHeader& node);
    virtual void handlePartitionNodeGptPartition(PartitionNodeGptPartition& node);
    virtual bool handlePartitionNodeGptPartitionContainerPre(PartitionNodeGptPartitionContainer& node);
    virtual void handlePartitionNodeGptPartitionContainerPost(PartitionNodeGptPartitionContainer& node);
    virtual void handlePartitionNodeGptRecord(PartitionNodeGptRecord& node);
    virtual bool handlePartitionNodePartiesDiskPre(PartitionNode& node);
    virtual void handlePartitionNodePartiesDiskPost(PartitionNode& node);
    // The PARTIES handlers belong to the interface; no node class calls them.
    virtual void handlePartitionNodePartiesBeer(PartitionNode& node);
    virtual void handlePartitionNodePartiesPartition(PartitionNode& node);
    virtual bool handlePartitionNodePartiesPartitionContainerPre(PartitionNode& node);
    virtual void handlePartitionNodePartiesPartitionContainerPost(PartitionNode& node);
};

} // namespace Tovra::Disk
