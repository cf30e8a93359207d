/*
 * Links a tree to its observers: the root holds a pointer back to the model, the nodes report
 * changes through it, and the model passes each report to the registered listeners. A notification
 * walks a snapshot of the list, so a listener may remove itself or others from inside its
 * callback. Listeners are plain pointers that are not owned, while the root is deleted with the
 * model.
 */
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeModel.h"

#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/ListenerIterator.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNode.h"

#include <algorithm>

// The root's own model pointer is not set here, so changes in the tree reach no listener until
// setRoot() or setModel() links it.
PlvTreeModel::PlvTreeModel(PlvTreeNode* root) : mpRoot(root) {}

PlvTreeModel::~PlvTreeModel()
{
    // Reported only: a destructor does not raise.
    TOVRA_ASSERT(mListeners.empty());
    delete mpRoot;
}

PlvTreeNode* PlvTreeModel::getRoot()
{
    return mpRoot;
}

void PlvTreeModel::setRoot(PlvTreeNode* node)
{
    // The old root is unlinked before the new one is linked, so passing the present root again
    // leaves it linked.
    if (mpRoot != nullptr)
        mpRoot->setModel(nullptr);
    mpRoot = node;
    if (node != nullptr)
        node->setModel(this);
    // Listeners are told last, when the new root is already in place.
    ListenerIterator<PlvTreeModelListener> it(mListeners);
    while (it.hasMore())
        it.next()->rootChanged(*this, node);
}

void PlvTreeModel::addListener(PlvTreeModelListener& listener)
{
    // A listener registered twice would be told of each change twice.
    TOVRA_REQUIRE(find(mListeners.begin(), mListeners.end(), &listener) == mListeners.end());
    mListeners.push_back(&listener);
}

void PlvTreeModel::removeListener(PlvTreeModelListener& listener)
{
    auto it = std::find(mListeners.begin(), mListeners.end(), &listener);
    TOVRA_REQUIRE(it != mListeners.end());
    mListeners.erase(it);
}

void PlvTreeModel::fireNodesInserted(PlvTreeNode& parent, const std::vector<PlvTreeNode*>& nodes,
                                     const std::vector<int>& indices)
{
    ListenerIterator<PlvTreeModelListener> it(mListeners);
    while (it.hasMore())
        it.next()->nodesInserted(*this, parent, nodes, indices);
}

void PlvTreeModel::fireNodesRemoved(PlvTreeNode& parent, const std::vector<PlvTreeNode*>& nodes,
                                    const std::vector<int>& indices)
{
    ListenerIterator<PlvTreeModelListener> it(mListeners);
    while (it.hasMore())
        it.next()->nodesRemoved(*this, parent, nodes, indices);
}

void PlvTreeModel::fireNodesChanged(const std::vector<PlvTreeNode*>& nodes)
{
    ListenerIterator<PlvTreeModelListener> it(mListeners);
    while (it.hasMore())
        it.next()->nodesChanged(*this, nodes);
}
