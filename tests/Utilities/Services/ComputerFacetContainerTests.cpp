/*
 * Checks the order of shutdowns and the lifetime of the facets a container holds. The helper
 * classes append a line to a shared log when they are shut down or destroyed, so a test can
 * compare the whole sequence of events. Objects join the container's shutdown manager and are shut
 * down, last joined first, before the container releases its facets. The log is held by reference
 * and so must be declared before the objects that write to it.
 */
#include "Utilities/Services/ComputerFacetContainer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Tovra::Utilities::ComputerFacet;
using Tovra::Utilities::ComputerFacetContainer;
using Tovra::Utilities::OrderedShutdownManager;

namespace {

using Log = std::vector<std::string>;

class Recorder : public OrderedShutdownManager::ManagedObject {
public:
    Recorder(std::string name, Log& log, OrderedShutdownManager* manager = nullptr)
        : name_(std::move(name)), log_(log), manager_(manager)
    {
    }
    void shutdown() override
    {
        // The size is read while this object's shutdown runs, which shows whether the manager
        // still counts it.
        log_.push_back("shutdown " + name_ + (manager_ ? " left=" + std::to_string(manager_->size()) : ""));
        if (late_ != nullptr && manager_ != nullptr) {
            // This changes the manager's list while the manager is working through it. Clearing
            // late_ afterwards keeps the object from being added twice.
            manager_->add(*late_);
            late_ = nullptr;
        }
    }
    // Joins the manager from within this object's shutdown.
    void joinDuringShutdown(Recorder& late) { late_ = &late; }

private:
    std::string name_;
    Log& log_;
    OrderedShutdownManager* manager_;
    Recorder* late_ = nullptr;
};

// These empty types serve as template arguments, to make two facet classes that differ.
struct Disks {};
struct Volumes {};

class LoggingFacet : public ComputerFacet<Disks> {
public:
    LoggingFacet(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    // This line appears when the last shared pointer goes, so its place in the log dates the
    // release.
    ~LoggingFacet() override { log_.push_back("release " + name_); }
    void shutdown() override { log_.push_back("facet shutdown " + name_); }
    Disks* getComponent() override { return nullptr; }

private:
    std::string name_;
    Log& log_;
};

TEST(OrderedShutdownManagerTest, LastJoinedIsShutDownFirst)
{
    Log log;
    auto manager = std::make_unique<OrderedShutdownManager>();
    Recorder a("A", log, manager.get());
    Recorder b("B", log, manager.get());
    Recorder c("C", log, manager.get());
    Recorder late("late", log, manager.get());
    manager->add(a);
    manager->add(b);
    manager->add(c);
    // C runs with A and B left, and B runs with A left and then adds late. That one also sees A
    // left, and A comes last with none.
    b.joinDuringShutdown(late);
    EXPECT_EQ(manager->size(), 3u);
    // The manager is destroyed by hand while the recorders are alive. They were declared after it,
    // so at the end of the scope they would go first, and the log must be complete before the
    // comparison.
    manager.reset();
    // Each object has left the list when its shutdown runs; one that joins
    // during the shutdown is shut down next.
    EXPECT_EQ(log, (Log{"shutdown C left=2", "shutdown B left=1", "shutdown late left=1", "shutdown A left=0"}));
}

TEST(ComputerFacetContainerTest, ShutdownRunsBeforeTheFacetsAreReleased)
{
    Log log;
    Recorder a("A", log), b("B", log), c("C", log);
    {
        ComputerFacetContainer container;
        // The container holds the sole reference to this facet, so destroying the container also
        // releases it.
        container.addFacet(std::make_shared<LoggingFacet>("disks", log), 1);
        container.getShutdownManager()->add(a);
        container.getShutdownManager()->add(b);
        container.getShutdownManager()->add(c);
    }
    // Facets are released, not shut down, by the container.
    EXPECT_EQ(log, (Log{"shutdown C", "shutdown B", "shutdown A", "release disks"}));
}

TEST(ComputerFacetContainerTest, FacetsByKind)
{
    Log log;
    ComputerFacetContainer container;
    auto first = std::make_shared<LoggingFacet>("first", log);
    // A weak pointer watches the facet without keeping it alive.
    std::weak_ptr<LoggingFacet> firstWatch = first;
    EXPECT_EQ(first->getShutdownManager(), nullptr);

    container.addFacet(first, 7);
    EXPECT_EQ(first->getShutdownManager(), container.getShutdownManager());
    EXPECT_EQ(container.getFacet(7), first);
    // Dropping the test's own reference leaves the container as sole owner; otherwise replacing
    // the facet would not destroy it.
    first.reset();

    // A second facet of the kind replaces and releases the first.
    auto second = std::make_shared<LoggingFacet>("second", log);
    container.addFacet(second, 7);
    EXPECT_TRUE(firstWatch.expired());
    EXPECT_EQ(log, Log{"release first"});
    EXPECT_EQ(container.getFacet(7), second);

    EXPECT_EQ(container.getFacet(8), nullptr);
    EXPECT_EQ(container.getFacetAs<LoggingFacet>(7), second);
    // Kind 7 is occupied, but by a Disks facet, so asking for a Volumes facet gives null and not a
    // pointer of the wrong type.
    EXPECT_EQ(container.getFacetAs<ComputerFacet<Volumes>>(7), nullptr) << "a facet of another class";

    container.addFacet(nullptr, 7);
    EXPECT_EQ(container.getFacet(7), second) << "a null facet is ignored";
}

TEST(ComputerFacetContainerTest, KindNumbersPerComponentClass)
{
    // Being local to this test, these classes cannot have been given a number elsewhere, so the
    // two calls below receive neighbouring ones.
    struct First {};
    struct Second {};
    const std::uint32_t first = ComputerFacet<First>::kind();
    const std::uint32_t second = ComputerFacet<Second>::kind();
    EXPECT_GE(first, 1u);
    EXPECT_EQ(second, first + 1) << "numbers are handed out in order of first use";
    EXPECT_EQ(ComputerFacet<First>::kind(), first);

    Log log;
    ComputerFacetContainer container;
    EXPECT_EQ(Tovra::Utilities::findComputerFacet<Disks>(container), nullptr);
    auto facet = std::make_shared<LoggingFacet>("disks", log);
    container.addFacet(facet, ComputerFacet<Disks>::kind());
    EXPECT_EQ(Tovra::Utilities::findComputerFacet<Disks>(container), facet);
    EXPECT_EQ(Tovra::Utilities::findComputerFacet<Volumes>(container), nullptr);
}

TEST(ComputerFacetContainerTest, FacetOutlivingTheContainerSeesNoManager)
{
    Log log;
    auto facet = std::make_shared<LoggingFacet>("kept", log);
    {
        ComputerFacetContainer container;
        container.addFacet(facet, 1);
        ASSERT_NE(facet->getShutdownManager(), nullptr);
    }
    // The test's reference kept the facet alive, so the container must have cleared the facet's
    // manager pointer on its way out; it would dangle otherwise.
    EXPECT_EQ(facet->getShutdownManager(), nullptr);
    EXPECT_TRUE(log.empty());
}

} // namespace
