// Owns the root of a tree and tells registered listeners about its changes.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeModelListener.h"

#include <vector>

class PlvTreeNode;

class PlvTreeModel {
public:
    // Takes the root (may be null) without making it the model's tree.
    explicit PlvTreeModel(PlvTreeNode* root);
    PlvTreeModel(const PlvTreeModel&) = delete;
    PlvTreeModel& operator=(const PlvTreeModel&) = delete;
    // Every listener must have been removed.
    virtual ~PlvTreeModel();

    virtual PlvTreeNode* getRoot();
    // Releases the old root to the caller and tells the listeners.
    virtual void setRoot(PlvTreeNode* node);

    void addListener(PlvTreeModelListener& listener);
    void removeListener(PlvTreeModelListener& listener);

    void fireNodesInserted(PlvTreeNode& parent, const std::vector<PlvTreeNode*>& nodes,
                           const std::vector<int>& indices);
    void fireNodesRemoved(PlvTreeNode& parent, const std::vector<PlvTreeNode*>& nodes,
                          const std::vector<int>& indices);
    void fireNodesChanged(const std::vector<PlvTreeNode*>& nodes);

private:
    PlvTreeNode* mpRoot;
    std::vector<PlvTreeModelListener*> mListeners;
};
