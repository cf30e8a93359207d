/*
 * Steps through a subtree without recursion, keeping in mIndices the child index taken at each
 * level below the start node. A step goes down if it can, and otherwise climbs out of finished
 * levels and moves to the next sibling.
 */
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"

#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNode.h"

void PlvTreeNodeDepthFirstIterator::next()
{
    if (mpCurrent == nullptr)
        return;
    if (mpCurrent->getChildCount() > 0 && shouldDescend(mpCurrent)) {
        moveToFirstChild();
        return;
    }
    // Climbs while the current node is its parent's last child. If S holds A and B, and A holds
    // A1, leaving A1 climbs to A and then moves on to B.
    while (mpParent != nullptr && mpParent->getChildCount() == getTopOfStackValue() + 1)
        moveToParent();
    if (mpParent != nullptr)
        moveToNextSibling();
    else
        mpCurrent = nullptr;
}

bool PlvTreeNodeDepthFirstIterator::shouldDescend(PlvTreeNode*)
{
    return true;
}

void PlvTreeNodeDepthFirstIterator::moveToFirstChild()
{
    mIndices.push_back(0);
    mpParent = mpCurrent;
    mpCurrent = mpCurrent->getChildren().get(0);
}

void PlvTreeNodeDepthFirstIterator::moveToParent()
{
    mIndices.pop_back();
    mpCurrent = mpParent;
    // An empty stack means the start node is reached; its real parent is ignored, which keeps the
    // walk inside the subtree.
    mpParent = mIndices.empty() ? nullptr : mpCurrent->getParent();
}

void PlvTreeNodeDepthFirstIterator::moveToNextSibling()
{
    TOVRA_REQUIRE(mpParent != NULL);
    TOVRA_REQUIRE(getTopOfStackValue() < mpParent->getChildCount() - 1);
    ++mIndices.back();
    mpCurrent = mpParent->getChildren().get(mIndices.back());
}

std::int32_t PlvTreeNodeDepthFirstIterator::getTopOfStackValue() const
{
    return mIndices.empty() ? 0 : mIndices.back();
}
