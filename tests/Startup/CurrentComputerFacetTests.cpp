#include "Corvane/CorvaneTestSupport.h"

#include "Startup/Computer/CurrentComputerFacetContainer.h"
#include "Startup/DiskLevelServices.h"

#include <gtest/gtest.h>

#include <set>

using Corvane::CorvaneMgr;
using Tovra::Computer::CurrentComputerFacetContainer;
using Tovra::Computer::getComputerService;
namespace Disk = Tovra::Disk;
namespace Utilities = Tovra::Utilities;

namespace {

class CurrentComputerFacetTest : public ::testing::Test {
protected:
    CurrentComputerFacetTest()
    {
        mgr.addObject(devices, false);
        mgr.addObject(nodes, false);
        mgr.addObject(events, false);
        mgr.addObject(containers, false);
        mgr.addObject(native, false);
        mgr.addObject(volumes, false);
    }

    CorvaneTest::RecordingAbortServer abortServer;
    CorvaneMgr mgr{false};
    Disk::BlockDeviceManager* devices = new Disk::BlockDeviceManager({});
    Disk::RootPartitionNodeManager* nodes = new Disk::RootPartitionNodeManager(*devices, true);
    Disk::VolumeEventManager* events = new Disk::VolumeEventManager;
    Disk::VolumeContainerManager* containers = new Disk::VolumeContainerManager(*nodes, *events);
    Disk::NativeVolumeManager* native = new Disk::NativeVolumeManager(Disk::BlockDeviceNtVolumeManager::getInstance());
    Disk::VolumeManager* volumes = new Disk::VolumeManager(*events, *containers, nullptr);
};

TEST_F(CurrentComputerFacetTest, EachFacetHandsOutTheRegisteredManager)
{
    CurrentComputerFacetContainer computer;
    EXPECT_STREQ(computer.getName(), "CurrentComputerFacetContainer");
    const auto container = computer.getFacetContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(getComputerService<Disk::BlockDeviceManager>(container), devices);
    EXPECT_EQ(getComputerService<Disk::RootPartitionNodeManager>(container), nodes);
    EXPECT_EQ(getComputerService<Disk::VolumeEventManager>(container), events);
    EXPECT_EQ(getComputerService<Disk::VolumeContainerManager>(container), containers);
    EXPECT_EQ(getComputerService<Disk::NativeVolumeManager>(container), native);
    EXPECT_EQ(getComputerService<Disk::VolumeManager>(container), volumes);
    EXPECT_EQ(mgr.get<Disk::VolumeManager>(), volumes);
    // Other classes have no facet; nothing asserts for them.
    EXPECT_EQ(getComputerService<Disk::DiskMounter>(container), nullptr);
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(CurrentComputerFacetTest, FacetKindsAreStableAndDistinct)
{
    CurrentComputerFacetContainer computer;
    const std::set<std::uint32_t> kinds = {
        Utilities::ComputerFacet<Disk::BlockDeviceManager>::kind(),
        Utilities::ComputerFacet<Disk::RootPartitionNodeManager>::kind(),
        Utilities::ComputerFacet<Disk::VolumeEventManager>::kind(),
        Utilities::ComputerFacet<Disk::VolumeContainerManager>::kind(),
        Utilities::ComputerFacet<Disk::NativeVolumeManager>::kind(),
        Utilities::ComputerFacet<Disk::VolumeManager>::kind(),
    };
    EXPECT_EQ(kinds.size(), 6u);
    EXPECT_EQ(kinds.count(0), 0u);
    EXPECT_EQ(Utilities::ComputerFacet<Disk::VolumeManager>::kind(),
              Utilities::ComputerFacet<Disk::VolumeManager>::kind());
}

TEST_F(CurrentComputerFacetTest, RebuildingGivesANewContainer)
{
    CurrentComputerFacetContainer computer;
    const auto first = computer.getFacetContainer();
    computer.createCurrentComputerFacets();
    const auto second = computer.getFacetContainer();
    EXPECT_NE(first, second);
    // The caller's reference keeps the old container and its facets.
    EXPECT_EQ(getComputerService<Disk::VolumeManager>(first), volumes);
    EXPECT_EQ(getComputerService<Disk::VolumeManager>(second), volumes);
}

TEST_F(CurrentComputerFacetTest, EmptyReferenceAndMissingManager)
{
    EXPECT_EQ(getComputerService<Disk::VolumeManager>(nullptr), nullptr);

    CurrentComputerFacetContainer computer;
    ASSERT_TRUE(mgr.removeObject(volumes));
    delete volumes;
    volumes = nullptr;
    // The facet asks the service manager, which asserts.
    EXPECT_EQ(getComputerService<Disk::VolumeManager>(computer.getFacetContainer()), nullptr);
    ASSERT_EQ(abortServer.failures().size(), 1u);
    EXPECT_EQ(abortServer.failures()[0].expression, "false");
}

} // namespace
