// Cursors over a subtree. The caller takes the current node, calls next,
// and then works on the node it took.
#pragma once

#include <cstdint>
#include <deque>

class PlvTreeNode;

class PlvTreeNodeIterator {
public:
    explicit PlvTreeNodeIterator(PlvTreeNode* start) : mpCurrent(start) {}
    virtual ~PlvTreeNodeIterator() = default;

    virtual void next() = 0;
    // Null once the iteration is over.
    PlvTreeNode* current() const noexcept { return mpCurrent; }

protected:
    PlvTreeNode* mpCurrent;
};

// Pre-order over the start node's subtree, children in index order.
class PlvTreeNodeDepthFirstIterator : public PlvTreeNodeIterator {
public:
    explicit PlvTreeNodeDepthFirstIterator(PlvTreeNode* start) : PlvTreeNodeIterator(start) {}

    void next() override;
    virtual bool shouldDescend(PlvTreeNode* node);

private:
    void moveToFirstChild();
    void moveToParent();
    void moveToNextSibling();
    std::int32_t getTopOfStackValue() const;

    std::deque<std::int32_t> mIndices;
    PlvTreeNode* mpParent = nullptr;
};
