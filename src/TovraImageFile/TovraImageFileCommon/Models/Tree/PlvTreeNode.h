// Nodes that own their children, the children collection, and the model that
// owns a root and tells its listeners about changes.
#pragma once

#include <string>
#include <vector>

class PlvTreeModel;
class PlvTreeNodeCollection;

class PlvTreeNode {
public:
    PlvTreeNode();
    PlvTreeNode(const PlvTreeNode&) = delete;
    PlvTreeNode& operator=(const PlvTreeNode&) = delete;
    // Destroys the subtree; does not detach the node from its parent.
    virtual ~PlvTreeNode();

    virtual const char* getName() = 0;
    virtual const char* getDisplayName();
    virtual const char* getDescription();
    // The parent's pathname and a backslash (unless it ends in one) before
    // the name; the name alone below an empty pathname or for a root.
    virtual std::string getPathname();
    virtual bool isSpecial();

    PlvTreeNode* getParent() const noexcept { return mpParent; }
    bool isRoot() const noexcept { return mpParent == nullptr; }
    // Created on the first call.
    PlvTreeNodeCollection& getChildren();
    // 0 while no collection exists; does not create one.
    int getChildCount() const;

    // The node at a backslash-separated path whose first component is this
    // node's name; null when there is none.
    PlvTreeNode* findNode(const std::string& pathname);
    int getDepth() const;
    PlvTreeNode* getRoot();
    // True for the node itself and its descendants.
    bool isAncestorOf(const PlvTreeNode* node) const;

    PlvTreeModel* getModel();
    void setModel(PlvTreeModel* model);

    void fireNodeChanged();
    void fireNodesChanged(const std::vector<PlvTreeNode*>& nodes);

private:
    friend class PlvTreeNodeCollection;

    PlvTreeNode* mpParent = nullptr;
    PlvTreeModel* mpModel = nullptr;
    PlvTreeNodeCollection* mpChildren = nullptr;
};

// The ordered children of one node; keeps every child's parent in step.
class PlvTreeNodeCollection {
public:
    explicit PlvTreeNodeCollection(PlvTreeNode& parent) : mParent(parent) {}
    PlvTreeNodeCollection(const PlvTreeNodeCollection&) = delete;
    PlvTreeNodeCollection& operator=(const PlvTreeNodeCollection&) = delete;
    // Destroys the children still held, in index order.
    virtual ~PlvTreeNodeCollection();

    void add(PlvTreeNode* node);
    void add(const std::vector<PlvTreeNode*>& nodes);
    // A negative index or one past the end appends.
    void insert(PlvTreeNode* node, int index);
    void insert(const std::vector<PlvTreeNode*>& nodes, int index);
    // Detaches without destroying; the caller owns the nodes afterwards.
    void remove(PlvTreeNode* node);
    void remove(const std::vector<PlvTreeNode*>& nodes);
    void removeAll();

    PlvTreeNode* get(int index) const;
    int indexOf(const PlvTreeNode* node) const;
    int size() const noexcept { return static_cast<int>(mChildren.size()); }

private:
    PlvTreeNode& mParent;
    std::vector<PlvTreeNode*> mChildren;
};
