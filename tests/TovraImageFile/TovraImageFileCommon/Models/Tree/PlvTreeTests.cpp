#include "Core/Assert.h"
#include "TovraImageFile/TovraImageFileCommon/Models/AssertCatcher.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/ListenerIterator.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeModel.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNode.h"
#include "TovraImageFile/TovraImageFileCommon/Models/Tree/PlvTreeNodeIterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Named : public PlvTreeNode {
public:
    explicit Named(std::string name) : name_(std::move(name)) {}
    const char* getName() override { return name_.c_str(); }

private:
    std::string name_;
};

Named* child(PlvTreeNode& parent, const char* name)
{
    auto* node = new Named(name);
    parent.getChildren().add(node);
    return node;
}

std::string walk(PlvTreeNode* start)
{
    std::string order;
    PlvTreeNodeDepthFirstIterator it(start);
    while (PlvTreeNode* node = it.current()) {
        it.next();
        order += node->getName();
    }
    return order;
}

TEST(PlvTree, DepthFirstIsPreOrderAndStaysInsideTheSubtree)
{
    Named a("A");
    Named* b = child(a, "B");
    child(*b, "D");
    Named* e = child(*b, "E");
    child(a, "C");
    EXPECT_EQ(walk(&a), "ABDEC");
    EXPECT_EQ(walk(b), "BDE");
    EXPECT_EQ(walk(e), "E");
    EXPECT_EQ(walk(nullptr), "");
}

TEST(PlvTree, InsertPositionsAndRemovalIndices)
{
    Named root("R");
    child(root, "X");
    child(root, "Z");
    root.getChildren().insert(new Named("Y"), 1);
    root.getChildren().insert(new Named("T"), 99);
    root.getChildren().insert(new Named("U"), -1);
    EXPECT_EQ(walk(&root), "RXYZTU");

    struct Recorder : PlvTreeModelListener {
        void nodesInserted(PlvTreeModel&, PlvTreeNode&, const std::vector<PlvTreeNode*>&,
                           const std::vector<int>& i) override { inserted = i; }
        void nodesRemoved(PlvTreeModel&, PlvTreeNode&, const std::vector<PlvTreeNode*>&,
                          const std::vector<int>& i) override { removed = i; }
        void nodesChanged(PlvTreeModel&, const std::vector<PlvTreeNode*>& n) override { changed = n.size(); }
        void rootChanged(PlvTreeModel&, PlvTreeNode* r) override { root = r; ++roots; }
        std::vector<int> inserted, removed;
        std::size_t changed = 0;
        PlvTreeNode* root = nullptr;
        int roots = 0;
    } recorder;

    auto* top = new Named("top");
    PlvTreeModel model(nullptr);
    model.addListener(recorder);
    model.setRoot(top);
    EXPECT_EQ(recorder.root, top);
    PlvTreeNode* x = child(*top, "X");
    PlvTreeNode* y = child(*top, "Y");
    child(*top, "Z");
    EXPECT_EQ(recorder.inserted, (std::vector<int>{2}));
    top->getChildren().remove({x, y});
    EXPECT_EQ(recorder.removed, (std::vector<int>{0, 0}));
    EXPECT_EQ(x->getParent(), nullptr);
    delete x;
    delete y;
    top->getChildren().get(0)->fireNodeChanged();
    EXPECT_EQ(recorder.changed, 1u);

    model.setRoot(nullptr);
    EXPECT_EQ(recorder.root, nullptr);
    EXPECT_EQ(recorder.roots, 2);
    EXPECT_EQ(top->getModel(), nullptr);
    delete top;
    model.removeListener(recorder);
}

TEST(PlvTree, PreconditionsRaiseInternalFaults)
{
    ModelsTest::AssertCatcher catcher;
    Named root("R");
    Named* a = child(root, "a");
    EXPECT_THROW(root.getChildren().add(a), Tovra::Core::XAssert);
    EXPECT_EQ(catcher.expression, "pChild->getParent() == NULL");
    EXPECT_THROW(root.getChildren().add(nullptr), Tovra::Core::XAssert);
    Named other("other");
    EXPECT_THROW(other.getChildren().remove(a), Tovra::Core::XAssert);
    EXPECT_THROW(root.getChildren().get(1), Tovra::Core::XAssert);
    EXPECT_THROW(a->setModel(nullptr), Tovra::Core::XAssert);
    EXPECT_EQ(root.getChildren().indexOf(&other), -1);
}

TEST(PlvTree, FreshNodeHasNoCollection)
{
    Named lone("n");
    EXPECT_EQ(lone.getChildCount(), 0);
    EXPECT_EQ(walk(&lone), "n");
    EXPECT_TRUE(lone.isRoot());
    EXPECT_EQ(lone.getDepth(), 0);
}

TEST(PlvTree, PathnamesAndLookup)
{
    for (const char* rootName : {"C:", "C:\\"}) {
        Named root(rootName);
        Named* a = child(root, "a");
        EXPECT_EQ(a->getPathname(), "C:\\a");
    }
    Named empty("");
    Named* windows = child(empty, "Windows");
    Named* system32 = child(*windows, "System32");
    EXPECT_EQ(system32->getPathname(), "Windows\\System32");
    EXPECT_EQ(system32->getDepth(), 2);
    EXPECT_EQ(system32->getRoot(), &empty);
    EXPECT_TRUE(empty.isAncestorOf(system32));
    EXPECT_FALSE(system32->isAncestorOf(windows));
    EXPECT_FALSE(empty.isAncestorOf(nullptr));
    EXPECT_EQ(empty.findNode(""), &empty);

    Named root("Root");
    Named* a = child(root, "a");
    Named* b = child(*a, "b");
    EXPECT_EQ(root.findNode("Root\\a\\"), a);
    EXPECT_EQ(root.findNode("Root\\a\\b"), b);
    EXPECT_EQ(root.findNode("root\\a"), nullptr);
    EXPECT_EQ(root.findNode("Root\\x"), nullptr);
    EXPECT_EQ(root.findNode(""), nullptr);
    EXPECT_EQ(root.findNode("Root\\\\a"), nullptr);
    EXPECT_EQ(a->findNode("a\\b"), b);
}

TEST(PlvTree, ListenerIteratorSkipsListenersRemovedDuringDelivery)
{
    int one = 1, two = 2, three = 3, four = 4;
    std::vector<int*> live{&one, &two, &three};
    ListenerIterator<int> it(live);
    std::vector<int> seen;
    while (it.hasMore()) {
        int* l = it.next();
        seen.push_back(*l);
        if (*l == 1) {
            live.erase(live.begin() + 1);
            live.push_back(&four);
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

} // namespace
