// Every node of a loaded graph asked what it answers.
#pragma once

#include "Disk/PartitionNode/Walk/PartitionTableChecks.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/PartitionNode/PartitionNodeVisitor.h"

namespace TovraFuzz {

class AskEveryNode : public Tovra::Disk::PartitionNodeVisitor {
public:
    bool handlePartitionNodePre(Tovra::Disk::PartitionNode& node) override
    {
        ask(node);
        return true;
    }
    void handlePartitionNode(Tovra::Disk::PartitionNode& node) override { ask(node); }

private:
    static void ask(Tovra::Disk::PartitionNode& node)
    {
        (void)node.getRole();
        (void)node.getFormat();
        (void)node.getDescription();
        (void)node.getUniqueId();
        (void)node.getName();
        (void)node.isHidden();
        (void)node.isActive();
        (void)node.getBlockCount();
    }
};

inline void walkGraph(Tovra::Disk::PartitionNode& root)
{
    AskEveryNode visitor;
    root.accept(visitor);
    (void)Tovra::Disk::collectPartitionLoadErrors(root);
}

} // namespace TovraFuzz
