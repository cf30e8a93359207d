// Told about the changes of a tree model.
#pragma once

#include <vector>

class PlvTreeModel;
class PlvTreeNode;

class PlvTreeModelListener {
public:
    virtual ~PlvTreeModelListener() = default;
    // indices[i] is the child index of nodes[i].
    virtual void nodesInserted(PlvTreeModel& model, PlvTreeNode& parent, const std::vector<PlvTreeNode*>& nodes,
                               const std::vector<int>& indices) = 0;
    virtual void nodesRemoved(PlvTreeModel& model, PlvTreeNode& parent, const std::vector<PlvTreeNode*>& nodes,
                              const std::vector<int>& indices) = 0;
    virtual void nodesChanged(PlvTreeModel& model, const std::vector<PlvTreeNode*>& nodes) = 0;
    virtual void rootChanged(PlvTreeModel& model, PlvTreeNode* root) = 0;
};
