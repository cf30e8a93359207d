// Collects the records of the partition graph for its text dump: one
// record per node under a key, and the child keys of every parent.
#pragma once

#include "Disk/PartitionNode/PartitionNodeVisitor.h"

#include <cstdint>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Tovra::Disk {

// The names of the node enumerations; other values give "unknown" and the value.
std::string getPartitionNodeFormatName(std::int32_t value);
std::string getPartitionNodeRoleName(std::int32_t value);

class GraphCreatorVisitor : public PartitionNodeVisitor {
public:
    explicit GraphCreatorVisitor(std::ostream& stream);

    bool handlePartitionNodePre(PartitionNode& node) override;
    void handlePartitionNodePost(PartitionNode& node) override;
    void handlePartitionNode(PartitionNode& node) override;
    bool handlePartitionNodeBiosDiskPre(PartitionNodeBiosDisk& node) override;
    bool handlePartitionNodeBiosPartitionPre(PartitionNodeBiosPartition& node) override;
    bool handlePartitionNodeBiosPartitionContainerPre(PartitionNodeBiosPartitionContainer& node) override;
    bool handlePartitionNodeBiosPartitionContainerAuxiliaryPre(PartitionNodeBiosPartitionContainerAuxiliary& node) override;
    bool handlePartitionNodeBiosPartitionContainerExtendedPre(PartitionNodeBiosPartitionContainerExtended& node) override;
    bool handlePartitionNodeBiosPartitionContainerMasterPre(PartitionNodeBiosPartitionContainerMaster& node) override;
    bool handlePartitionNodeDiskPre(PartitionNodeDisk& node) override;
    bool handlePartitionNodeDynamicDiskDataPre(PartitionNodeDynamicDiskData& node) override;
    bool handlePartitionNodeGptDiskPre(PartitionNodeGptDisk& node) override;
    bool handlePartitionNodeGptPartitionContainerPre(PartitionNodeGptPartitionContainer& node) override;
    bool handlePartitionNodePartiesDiskPre(PartitionNode& node) override;
    bool handlePartitionNodePartiesPartitionContainerPre(PartitionNode& node) override;
    void handlePartitionNodeBiosPartition(PartitionNodeBiosPartition& node) override;
    void handlePartitionNodeBootRecord(PartitionNodeBootRecord& node) override;
    void handlePartitionNodeDynamicDiskComponent(PartitionNodeDynamicDiskComponent& node) override;
    void handlePartitionNodeDynamicDiskDatabase(PartitionNodeDynamicDiskDatabase& node) override;
    void handlePartitionNodeDynamicDiskHeader(PartitionNodeDynamicDiskHeader& node) override;
    void handlePartitionNodeDynamicDiskPartition(PartitionNodeDynamicDiskPartition& node) override;
    void handlePartitionNodeFreeSpace(PartitionNodeFreeSpace& node) override;
    void handlePartitionNodeGeneric(PartitionNodeGeneric& node) override;
    void handlePartitionNodeGptHeader(PartitionNodeGptHeader& node) override;
    void handlePartitionNodeGptPartition(PartitionNodeGptPartition& node) override;
    void handlePartitionNodeGptRecord(PartitionNodeGptRecord& node) override;
    void handlePartitionNodePartiesBeer(PartitionNode& node) override;
    void handlePartitionNodePartiesPartition(PartitionNode& node) override;

    // A fixed entry (one line, no newline) under the current parent; pushed when asked.
    void addFixedEntry(const std::string& key, const std::string& text, bool push);
    void pop();
    // Writes the collected records as the dump's node list.
    void writeNodes();

private:
    enum class Fields { None, BiosDisk, BiosPartition, GptDisk, GptPartition, FreeSpace };

    // The node's key: numbered in the order the dump first meets the node.
    std::string keyOf(const PartitionNode& node);
    void record(PartitionNode& node, const char* className, Fields fields);
    bool recordContainer(PartitionNode& node, const char* className, Fields fields);
    void addChildKey(const std::string& key);

    std::ostream& mStream;
    std::map<std::string, std::vector<std::string>> mChildren;
    std::map<std::string, std::string> mEntries;
    std::deque<std::string> mPath;
    std::map<const PartitionNode*, std::uint64_t> mKeys;
};

} // namespace Tovra::Disk
