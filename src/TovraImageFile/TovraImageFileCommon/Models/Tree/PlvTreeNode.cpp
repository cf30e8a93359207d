/*
 * Builds a tree in which a node owns its children through a collection that is made on demand. The
 * collection alone writes the parent pointers, and it does so together with its list, so that
 * climbing by parent and descending by index agree. Pathnames, depth, root and model are not
 * stored per node but found by climbing. After an insertion or removal the collection looks up the
 * model at the root and, if there is one, lets it tell the listeners.
 */
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNode.h"

#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"
#include "Core/Trace.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeModel.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char kClassName[] = "PlvTreeNode";

// Avoids a doubled separator: "C:\" with "dir" and "C:" with "dir" both give "C:\dir".
std::string joinPath(const std::string& parentPath, const std::string& name)
{
    if (parentPath.empty())
        return name;
    if (parentPath.back() == '\\')
        return parentPath + name;
    return parentPath + "\\" + name;
}

} // namespace

PlvTreeNode::PlvTreeNode() = default;

PlvTreeNode::~PlvTreeNode()
{
    // The collection deletes the children, whose destructors do the same one level down.
    delete mpChildren;
}

const char* PlvTreeNode::getDisplayName()
{
    return getName();
}

const char* PlvTreeNode::getDescription()
{
    return getDisplayName();
}

// Built anew on each call by recursing up to the root, so it stays right when a node or one of its
// ancestors is moved.
std::string PlvTreeNode::getPathname()
{
    if (mpParent == nullptr)
        return getName();
    return joinPath(mpParent->getPathname(), getName());
}

bool PlvTreeNode::isSpecial()
{
    return false;
}

PlvTreeNodeCollection& PlvTreeNode::getChildren()
{
    if (mpChildren == nullptr)
        mpChildren = new PlvTreeNodeCollection(*this);
    return *mpChildren;
}

int PlvTreeNode::getChildCount() const
{
    return mpChildren == nullptr ? 0 : mpChildren->size();
}

// Matches one path component per level, by exact comparison, and takes the first child in index
// order that fits. On a node named "C:", the path "C:\dir\file\" loses its last backslash, and the
// walk then looks for "dir" and, below it, "file".
PlvTreeNode* PlvTreeNode::findNode(const std::string& pathname)
{
    Tovra::Core::TraceScope scope(kClassName, "findNode");
    std::string stripped = pathname;
    while (!stripped.empty() && stripped.back() == '\\')
        stripped.pop_back();

    std::vector<std::string> components;
    if (!stripped.empty()) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t slash = stripped.find('\\', start);
            // For the last component slash is npos, and substr() limits the resulting huge count
            // to the rest of the string.
            components.push_back(stripped.substr(start, slash - start));
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
    }

    PlvTreeNode* pCurrentNode = nullptr;
    if (components.empty()) {
        // An empty path, or one of backslashes alone, can only mean a node with an empty name.
        pCurrentNode = getName()[0] == '\0' ? this : nullptr;
    } else if (components[0] == getName()) {
        pCurrentNode = this;
        for (std::size_t i = 1; i < components.size() && pCurrentNode != nullptr; ++i) {
            // "C:\\dir" splits into "C:", an empty component and "dir", so the walk stops at "C:",
            // whose pathname then differs from the one asked for.
            if (components[i].empty())
                break;
            PlvTreeNode* match = nullptr;
            for (int c = 0; c < pCurrentNode->getChildCount(); ++c) {
                PlvTreeNode* child = pCurrentNode->getChildren().get(c);
                if (components[i] == child->getName()) {
                    match = child;
                    break;
                }
            }
            // Becomes null when no child matched, which ends the walk.
            pCurrentNode = match;
        }
    }

    // A doubled backslash stops the walk short of the path: no node.
    const std::string normalisedPathname = mpParent ? joinPath(mpParent->getPathname(), stripped) : stripped;
    // getPathname() starts at the root but the argument starts at this node, hence the parent's
    // pathname in front of the value compared.
    if (pCurrentNode != nullptr && pCurrentNode->getPathname() != normalisedPathname)
        return nullptr;
    return pCurrentNode;
}

// Counts the ancestors: 0 for a root, 1 for its children.
int PlvTreeNode::getDepth() const
{
    int depth = 0;
    for (const PlvTreeNode* node = mpParent; node != nullptr; node = node->mpParent)
        ++depth;
    return depth;
}

PlvTreeNode* PlvTreeNode::getRoot()
{
    PlvTreeNode* node = this;
    while (node->mpParent != nullptr)
        node = node->mpParent;
    return node;
}

// Climbs from the given node, so the cost depends on its depth and not on the size of this
// subtree. Null gives false.
bool PlvTreeNode::isAncestorOf(const PlvTreeNode* node) const
{
    for (; node != nullptr; node = node->mpParent) {
        if (node == this)
            return true;
    }
    return false;
}

// Only the root's pointer counts, so attaching or detaching a subtree needs no update of the nodes
// inside it.
PlvTreeModel* PlvTreeNode::getModel()
{
    return getRoot()->mpModel;
}

void PlvTreeNode::setModel(PlvTreeModel* model)
{
    // getModel() would not look at a pointer set on an inner node.
    TOVRA_REQUIRE(isRoot());
    mpModel = model;
}

void PlvTreeNode::fireNodeChanged()
{
    fireNodesChanged({this});
}

void PlvTreeNode::fireNodesChanged(const std::vector<PlvTreeNode*>& nodes)
{
    // Without a model at the root the change goes unreported.
    if (PlvTreeModel* model = getModel())
        model->fireNodesChanged(nodes);
}

// --- PlvTreeNodeCollection ------------------------------------------------------

PlvTreeNodeCollection::~PlvTreeNodeCollection()
{
    for (PlvTreeNode* child : mChildren)
        delete child;
}

void PlvTreeNodeCollection::add(PlvTreeNode* node)
{
    insert(std::vector<PlvTreeNode*>{node}, -1);
}

void PlvTreeNodeCollection::add(const std::vector<PlvTreeNode*>& nodes)
{
    insert(nodes, -1);
}

void PlvTreeNodeCollection::insert(PlvTreeNode* node, int index)
{
    insert(std::vector<PlvTreeNode*>{node}, index);
}

void PlvTreeNodeCollection::insert(const std::vector<PlvTreeNode*>& nodes, int index)
{
    Tovra::Core::TraceScope scope("PlvTreeNodeCollection", "insert");
    if (nodes.empty())
        return;
    // All nodes are checked before the first is changed, so a refused list leaves the tree as it
    // was. A node must have left its old parent, or two collections would both own and delete it.
    for (PlvTreeNode* pChild : nodes) {
        TOVRA_REQUIRE(pChild != NULL);
        TOVRA_REQUIRE(pChild->getParent() == NULL);
    }
    for (PlvTreeNode* pChild : nodes)
        pChild->mpParent = &mParent;
    // Resolved to a real position here because the listeners receive it below.
    if (index < 0 || index >= size())
        index = size();
    mChildren.insert(mChildren.begin() + index, nodes.begin(), nodes.end());

    if (PlvTreeModel* model = mParent.getModel()) {
        std::vector<int> indices;
        // Two nodes inserted at index 1 are reported as 1 and 2, and the child that was at 1 is
        // now at 3.
        for (std::size_t i = 0; i < nodes.size(); ++i)
            indices.push_back(index + static_cast<int>(i));
        model->fireNodesInserted(mParent, nodes, indices);
    }
}

void PlvTreeNodeCollection::remove(PlvTreeNode* node)
{
    remove(std::vector<PlvTreeNode*>{node});
}

void PlvTreeNodeCollection::remove(const std::vector<PlvTreeNode*>& nodes)
{
    Tovra::Core::TraceScope scope("PlvTreeNodeCollection", "remove");
    if (nodes.empty())
        return;
    std::vector<int> indices;
    for (PlvTreeNode* pChild : nodes) {
        TOVRA_REQUIRE(pChild != NULL);
        TOVRA_REQUIRE(pChild->getParent() == &mParent);
        auto it = std::find(mChildren.begin(), mChildren.end(), pChild);
        TOVRA_REQUIRE(it != mChildren.end());
        pChild->mpParent = nullptr;
        // Taken just before the erase, so nodes removed earlier in this call no longer count:
        // removing A and B from A, B, C reports 0 and 0.
        indices.push_back(static_cast<int>(it - mChildren.begin()));
        mChildren.erase(it);
    }
    // The model is looked up from the parent, since the removed nodes are now roots of their own
    // and do not lead to it.
    if (PlvTreeModel* model = mParent.getModel())
        model->fireNodesRemoved(mParent, nodes, indices);
}

void PlvTreeNodeCollection::removeAll()
{
    std::vector<PlvTreeNode*> removedNodes;
    // The collection is emptied before anything is reported, so listeners already find it without
    // children.
    removedNodes.swap(mChildren);
    std::vector<int> indices;
    for (std::size_t i = 0; i < removedNodes.size(); ++i) {
        TOVRA_REQUIRE(removedNodes[i] != NULL);
        removedNodes[i]->mpParent = nullptr;
        // These are the positions held before the call: three children are reported as 0, 1 and 2.
        indices.push_back(static_cast<int>(i));
    }
    // Reported even if there were no children, with both lists empty.
    if (PlvTreeModel* model = mParent.getModel())
        model->fireNodesRemoved(mParent, removedNodes, indices);
}

PlvTreeNode* PlvTreeNodeCollection::get(int index) const
{
    TOVRA_REQUIRE(index >= 0 && index < (int)mChildren.size() && mChildren[index] != NULL);
    return mChildren[index];
}

// Compares addresses, and gives -1 for a node that is not a direct child.
int PlvTreeNodeCollection::indexOf(const PlvTreeNode* node) const
{
    for (std::size_t i = 0; i < mChildren.size(); ++i) {
        if (mChildren[i] == node)
            return static_cast<int>(i);
    }
    return -1;
}
