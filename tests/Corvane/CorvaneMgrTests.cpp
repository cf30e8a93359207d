#include "CorvaneTestSupport.h"

#include "Core/AbortServer.h"
#include "Corvane/AtExitManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Filesystem/FileOperations/CorvaneService.h"
#include "DiskDoubles.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Filesystem/FileAccessManager/LfoFilesystemManager.h"
#include "Filesystem/Host/NativeRootDirectoryEnumerator.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeManager/VolumeManager.h"
#include "Utilities/AsyncIo/IdleTimeManager.h"
#include "Utilities/Services/PlatformSupportManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using Corvane::CorvaneMgr;
using Corvane::CorvaneObject;
using CorvaneTest::events;
using CorvaneTest::LoggingService;
using ::testing::ElementsAre;

namespace {

class Fruit : public LoggingService {
public:
    using LoggingService::LoggingService;
};

class Apple : public Fruit {
public:
    using Fruit::Fruit;
};

class Stone : public LoggingService {
public:
    using LoggingService::LoggingService;
};

// Looks up services by name from its destructor.
class LookingService : public LoggingService {
public:
    LookingService(std::string name, std::vector<std::string> lookFor)
        : LoggingService(std::move(name)), mLookFor(std::move(lookFor))
    {
    }
    ~LookingService() override
    {
        for (const std::string& name : mLookFor) {
            bool found = CorvaneMgr::getStaticHandle().getObjectByName(name) != nullptr;
            events().push_back("sees:" + name + "=" + (found ? "yes" : "no"));
        }
    }

private:
    std::vector<std::string> mLookFor;
};

// Test doubles of the services that have a cached getter.
template <class Base>
class Double : public Base {
public:
    explicit Double(const char* name) : mName(name) {}
    const char* getName() const override { return mName; }

private:
    const char* mName;
};

class RootEnumerator : public Tovra::Filesystem::NativeRootDirectoryEnumerator, public CorvaneObject {
public:
    const char* getName() const override { return "NativeRootDirectoryEnumerator"; }
};

class ServiceManagerTest : public ::testing::Test {
protected:
    ServiceManagerTest() { events().clear(); }

    CorvaneTest::RecordingAbortServer abortServer;
    CorvaneMgr mgr{false};
};

TEST_F(ServiceManagerTest, RefusesNullAndTakenNames)
{
    EXPECT_FALSE(mgr.addObject(nullptr, false));

    auto* first = new LoggingService("Alpha");
    ASSERT_TRUE(mgr.addObject(first, false));

    auto second = std::make_unique<LoggingService>("Alpha");
    EXPECT_FALSE(mgr.addObject(second.get(), true));
    EXPECT_EQ(mgr.add<LoggingService>(second.get(), false), nullptr);
    EXPECT_EQ(mgr.getObjectByName("Alpha"), first);
    EXPECT_TRUE(events().empty()) << "a refused service must not be deleted";

    second.reset();
    mgr.shutdown();
    EXPECT_THAT(events(), ElementsAre("delete:Alpha", "shutdown:Alpha", "delete:Alpha"));
}

TEST_F(ServiceManagerTest, LookupByNameIsExactAndCaseSensitive)
{
    EXPECT_EQ(mgr.getObjectByName("Alpha"), nullptr) << "nothing registered";

    auto* alpha = new LoggingService("Alpha");
    ASSERT_TRUE(mgr.addObject(alpha, false));
    EXPECT_EQ(mgr.getObjectByName("Alpha"), alpha);
    EXPECT_EQ(mgr.getObjectByName(std::string("Alpha")), alpha);
    EXPECT_EQ(mgr.getObjectByName("alpha"), nullptr);
    EXPECT_EQ(mgr.getObjectByName("Alph"), nullptr);
    EXPECT_EQ(mgr.getObjectByName("Alpha "), nullptr);
}

TEST_F(ServiceManagerTest, RemoveObjectUnregistersWithoutDeleting)
{
    auto* old = new LoggingService("Timer");
    ASSERT_TRUE(mgr.addObject(old, true));

    LoggingService stranger("Stranger");
    EXPECT_FALSE(mgr.removeObject(&stranger));

    ASSERT_TRUE(mgr.removeObject(old));
    EXPECT_EQ(mgr.getObjectByName("Timer"), nullptr);
    EXPECT_FALSE(mgr.removeObject(old));
    delete old;

    // The name is free again for the replacement.
    auto* replacement = new LoggingService("Timer");
    EXPECT_TRUE(mgr.addObject(replacement, false));
    events().clear();
    mgr.criticalCleanup();
    EXPECT_TRUE(events().empty()) << "the removed service left the critical list";
    delete replacement; // not critical: survives the abort-path clean-up
}

TEST_F(ServiceManagerTest, LookupByClassTakesFirstNameInByteOrder)
{
    auto* beta = new Apple("beta");
    auto* alpha = new Apple("Alpha"); // "A" < "b" byte-wise
    auto* stone = new Stone("Aardvark");
    ASSERT_TRUE(mgr.addObject(beta, false));
    ASSERT_TRUE(mgr.addObject(stone, false));

    EXPECT_EQ(mgr.get<Apple>(), beta);
    // add<T> answers the first by name, not the one it has just registered.
    EXPECT_EQ(mgr.add<Apple>(alpha, false), alpha);
    auto* zulu = new Apple("Zulu");
    EXPECT_EQ(mgr.add<Apple>(zulu, false), alpha);

    EXPECT_EQ(mgr.get<Fruit>(), alpha) << "derived classes match";
    EXPECT_EQ(mgr.get<Stone>(), stone);
    EXPECT_EQ(mgr.get<CorvaneObject>(), stone);
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceManagerTest, MissingClassFailsAssertionWithFalse)
{
    ASSERT_TRUE(mgr.addObject(new Stone("Stone"), false));

    EXPECT_EQ(mgr.get<Apple>(), nullptr);
    EXPECT_EQ(mgr.getVolumeContainerManager(), nullptr);
    EXPECT_EQ(mgr.getNativeRootDirectoryEnumerator(), nullptr);

    ASSERT_EQ(abortServer.failures().size(), 3u);
    for (const auto& failure : abortServer.failures()) {
        EXPECT_EQ(failure.expression, "false");
        EXPECT_EQ(failure.file, "Corvane/Corvane");
        EXPECT_EQ(failure.line, 191);
        EXPECT_TRUE(failure.critical);
    }
}

TEST_F(ServiceManagerTest, LookupByClassFindsInterfaceOfSecondBase)
{
    auto* enumerator = new RootEnumerator;
    ASSERT_TRUE(mgr.addObject(enumerator, false));
    EXPECT_EQ(mgr.getNativeRootDirectoryEnumerator(),
              static_cast<Tovra::Filesystem::NativeRootDirectoryEnumerator*>(enumerator));
    EXPECT_TRUE(abortServer.failures().empty());
}

// One row per cached getter: registers a double of its class, then asks.
struct CachedGetterCase {
    const char* label;
    std::function<CorvaneObject*()> make;
    std::function<CorvaneObject*(CorvaneMgr&)> get;
};

// Over empty disk-level services that outlive every test.
Tovra::Disk::VolumeManager* makeVolumeManager()
{
    using namespace Tovra::Disk;
    static BlockDeviceManager devices({});
    static RootPartitionNodeManager roots(devices, true);
    static VolumeEventManager events;
    static VolumeContainerManager containers(roots, events);
    return new VolumeManager(events, containers, nullptr);
}

std::vector<CachedGetterCase> cachedGetterCases()
{
    using namespace Tovra;
    return {
        {"AtExitManager", [] { return new Core::AtExitManager(false); },
         [](CorvaneMgr& m) { return m.cachedAtExitManager(); }},
        {"IdleTimeManager", [] { return new Utilities::IdleTimeManager(CorvaneMgr::getStaticHandle()); },
         [](CorvaneMgr& m) { return m.cachedIdleTimeManager(); }},
        {"DiskManager", [] { return new Double<CorvaneTest::EmptyDiskManager>("DiskManager"); },
         [](CorvaneMgr& m) { return m.cachedDiskManager(); }},
        {"PlatformSupportManager",
         [] { return new Double<PlatformSupport::PlatformSupportManager>("PlatformSupportManager"); },
         [](CorvaneMgr& m) { return m.cachedPlatformSupportManager(); }},
        {"CorvaneService", [] { return new Corvane::CorvaneService(CorvaneMgr::getStaticHandle()); },
         [](CorvaneMgr& m) { return m.cachedCorvaneService(); }},
        {"LfoFilesystemManager",
         [] { return new Double<Filesystem::LfoFilesystemManager>("LfoFilesystemManager"); },
         [](CorvaneMgr& m) { return m.getLfoFilesystemManager(); }},
        {"VolumeManager", [] { return makeVolumeManager(); },
         [](CorvaneMgr& m) { return m.cachedVolumeManager(); }},
    };
}

TEST_F(ServiceManagerTest, CachedGettersLookUpOnceUntilRegistryCleared)
{
    for (const CachedGetterCase& c : cachedGetterCases()) {
        SCOPED_TRACE(c.label);
        CorvaneObject* service = c.make();
        ASSERT_TRUE(mgr.addObject(service, false));
        EXPECT_EQ(c.get(mgr), service);

        // Cached: still answered after the service is unregistered.
        ASSERT_TRUE(mgr.removeObject(service));
        EXPECT_EQ(c.get(mgr), service);
        ASSERT_TRUE(mgr.addObject(service, false));
    }

    // The orderly shutdown clears the registry and the cache.
    mgr.shutdown();
    for (const CachedGetterCase& c : cachedGetterCases()) {
        SCOPED_TRACE(c.label);
        CorvaneObject* fresh = c.make();
        ASSERT_TRUE(mgr.addObject(fresh, false));
        EXPECT_EQ(c.get(mgr), fresh);
    }
    EXPECT_TRUE(abortServer.failures().empty());
}

TEST_F(ServiceManagerTest, CachedGetterWithoutServiceAssertsEachTime)
{
    EXPECT_EQ(mgr.cachedDiskManager(), nullptr);
    EXPECT_EQ(mgr.cachedDiskManager(), nullptr);
    EXPECT_EQ(abortServer.failures().size(), 2u);

    auto* disks = new Double<CorvaneTest::EmptyDiskManager>("DiskManager");
    ASSERT_TRUE(mgr.addObject(disks, false));
    EXPECT_EQ(mgr.cachedDiskManager(), disks);
    EXPECT_EQ(abortServer.failures().size(), 2u);
}

TEST_F(ServiceManagerTest, LaterExitManagerReplacesCachedOne)
{
    class OtherExitManager : public Tovra::Core::AtExitManager {
    public:
        OtherExitManager() : AtExitManager(false) {}
        const char* getName() const override { return "OtherExitManager"; }
    };
    auto* first = new Tovra::Core::AtExitManager(false);
    auto* second = new OtherExitManager;
    ASSERT_TRUE(mgr.addObject(first, false));
    EXPECT_EQ(mgr.cachedAtExitManager(), first);
    ASSERT_TRUE(mgr.addObject(second, false));
    EXPECT_EQ(mgr.cachedAtExitManager(), second);
}

TEST_F(ServiceManagerTest, EveryInstanceIsAHandleOnTheLiveManager)
{
    auto* alpha = new LoggingService("Alpha");
    ASSERT_TRUE(CorvaneMgr::getStaticHandle().addObject(alpha, false));
    EXPECT_EQ(mgr.getObjectByName("Alpha"), alpha);

    {
        // Constructed while another manager is live: stays a handle, and
        // destroying it does not shut the live manager down.
        CorvaneMgr second(true);
        EXPECT_EQ(second.getObjectByName("Alpha"), alpha);
        ASSERT_TRUE(second.addObject(new LoggingService("Beta"), false));
    }
    EXPECT_TRUE(events().empty());
    EXPECT_NE(mgr.getObjectByName("Beta"), nullptr);
    EXPECT_FALSE(mgr.isCriticalExitManager());
}

TEST(ServiceManagerLifecycle, WithoutLiveManagerNothingRegisters)
{
    CorvaneTest::RecordingAbortServer abortServer;
    CorvaneMgr& handle = CorvaneMgr::getStaticHandle();
    LoggingService orphan("Orphan");
    EXPECT_FALSE(handle.addObject(&orphan, false));
    EXPECT_EQ(handle.getObjectByName("Orphan"), nullptr);
    EXPECT_EQ(handle.get<LoggingService>(), nullptr);
    EXPECT_EQ(abortServer.failures().size(), 1u);
    handle.criticalCleanup(); // nothing to act on
}

void recordLevelZero(CorvaneMgr& manager)
{
    events().push_back("level0");
    manager.addObject(new LoggingService("ConfigurationServer"), false);
}

void failLevelZero(CorvaneMgr& manager)
{
    manager.addObject(new LoggingService("Early"), false);
    throw std::runtime_error("level 0 failed");
}

TEST(ServiceManagerLifecycle, LevelZeroRunsOnlyForTheManagerThatBecomesLive)
{
    events().clear();
    CorvaneMgr::setLevelZeroSetup(&recordLevelZero);
    {
        CorvaneMgr live(false);
        CorvaneMgr handle(false);
        EXPECT_THAT(events(), ElementsAre("level0"));
        EXPECT_NE(handle.getObjectByName("ConfigurationServer"), nullptr);
        EXPECT_EQ(live.getLevel(), 0);
    }
    EXPECT_THAT(events(), ElementsAre("level0", "shutdown:ConfigurationServer", "delete:ConfigurationServer"));

    // A failing set-up leaves no live manager behind and nothing leaked.
    events().clear();
    CorvaneMgr::setLevelZeroSetup(&failLevelZero);
    EXPECT_THROW(CorvaneMgr failing(false), std::runtime_error);
    CorvaneMgr::setLevelZeroSetup(nullptr);
    EXPECT_THAT(events(), ElementsAre("shutdown:Early", "delete:Early"));
    CorvaneMgr next(false);
    EXPECT_TRUE(next.addObject(new LoggingService("Next"), false));
}

TEST_F(ServiceManagerTest, ShutdownDestroysLastRegisteredFirst)
{
    ASSERT_TRUE(mgr.addObject(new LookingService("A", {"A"}), false));
    ASSERT_TRUE(mgr.addObject(new LookingService("B", {"A", "B", "C"}), true));
    ASSERT_TRUE(mgr.addObject(new LookingService("C", {"A", "B", "C"}), false));

    mgr.shutdown();
    EXPECT_THAT(events(), ElementsAre("shutdown:C", "sees:A=yes", "sees:B=yes", "sees:C=no", "delete:C",
                                      "shutdown:B", "sees:A=yes", "sees:B=no", "sees:C=no", "delete:B",
                                      "shutdown:A", "sees:A=no", "delete:A"));
    EXPECT_EQ(mgr.getObjectByName("A"), nullptr);

    // A second shutdown and the abort-path clean-up then do nothing; a
    // service registered after the shutdown goes with the manager.
    events().clear();
    ASSERT_TRUE(mgr.addObject(new LoggingService("Late"), true));
    mgr.shutdown();
    mgr.criticalCleanup();
    CorvaneMgr::getStaticHandle().criticalCleanup();
    Tovra::Core::runCriticalCleanup();
    EXPECT_TRUE(events().empty());
    EXPECT_NE(mgr.getObjectByName("Late"), nullptr);
}

TEST(ServiceManagerLifecycle, DestructorDestroysServicesWithoutShutdownCall)
{
    events().clear();
    {
        CorvaneMgr live(false);
        live.addObject(new LoggingService("First"), false);
        live.addObject(new LoggingService("Second"), false);
    }
    EXPECT_THAT(events(), ElementsAre("shutdown:Second", "delete:Second", "shutdown:First", "delete:First"));
}

// Exit functions for the abort-path tests.
std::vector<std::string>& exitCalls()
{
    static std::vector<std::string> calls;
    return calls;
}
void normalExit() { exitCalls().push_back("normal"); }
void criticalExit() { exitCalls().push_back("critical"); }

// The abort paths (assertion, fault) reach the manager only through the
// static handle, via the abort server's clean-up hook. The clean-up must act
// on the live manager all the same.
struct AbortPathCase {
    const char* label;
    std::function<void(CorvaneMgr&)> cleanup;
};

TEST(ServiceManagerAbortPath, CriticalCleanupActsOnLiveManager)
{
    const std::vector<AbortPathCase> cases = {
        {"on the live manager", [](CorvaneMgr& live) { live.criticalCleanup(); }},
        {"on the static handle", [](CorvaneMgr&) { CorvaneMgr::getStaticHandle().criticalCleanup(); }},
        {"through the abort server's hook", [](CorvaneMgr&) { Tovra::Core::runCriticalCleanup(); }},
    };
    for (const AbortPathCase& c : cases) {
        SCOPED_TRACE(c.label);
        events().clear();
        exitCalls().clear();

        auto* exitManager = new Tovra::Core::AtExitManager(false);
        auto* keeper = new LoggingService("Keeper");
        {
            CorvaneMgr live(false);
            ASSERT_TRUE(live.addObject(new LoggingService("Early"), true));
            ASSERT_TRUE(live.addObject(exitManager, true));
            ASSERT_TRUE(live.addObject(keeper, false));
            ASSERT_TRUE(live.addObject(new LoggingService("Late"), true));
            exitManager->registerFunction(&normalExit);
            exitManager->registerCriticalFunction(&criticalExit);

            c.cleanup(live);

            // Critical services deleted last first, without onShutdown; the
            // exit manager only ran its critical functions.
            EXPECT_THAT(events(), ElementsAre("delete:Late", "delete:Early"));
            EXPECT_THAT(exitCalls(), ElementsAre("critical"));

            // The live manager is gone: nothing is found or registered, and
            // neither a shutdown nor the destructor touches the survivors.
            EXPECT_EQ(live.getObjectByName("Keeper"), nullptr);
            Double<CorvaneObject> probe("Probe");
            EXPECT_FALSE(live.addObject(&probe, false));
            live.shutdown();
            live.criticalCleanup();
        }
        EXPECT_THAT(events(), ElementsAre("delete:Late", "delete:Early"));
        EXPECT_EQ(Tovra::Core::getAtExitManager(), exitManager);

        // Survivors of the abort path stay the process's; release them here.
        events().clear();
        delete keeper;
        delete exitManager;
        EXPECT_THAT(events(), ElementsAre("delete:Keeper"));
        EXPECT_THAT(exitCalls(), ElementsAre("critical")) << "dropped functions must not run later";
    }
}

TEST(ServiceManagerAbortPath, ExitManagerNotCriticalIsLeftAlone)
{
    exitCalls().clear();
    auto* exitManager = new Tovra::Core::AtExitManager(false);
    {
        CorvaneMgr live(false);
        ASSERT_TRUE(live.addObject(exitManager, false));
        exitManager->registerCriticalFunction(&criticalExit);
        CorvaneMgr::getStaticHandle().criticalCleanup();
        EXPECT_TRUE(exitCalls().empty());
    }
    delete exitManager;
    EXPECT_THAT(exitCalls(), ElementsAre("critical"));
}

// A consumer that logs what it is told.
class RecordingConsumer : public CorvaneMgr::DiskConfigConsumer {
public:
    RecordingConsumer(CorvaneMgr& manager, std::string name)
        : DiskConfigConsumer(manager), mName(std::move(name))
    {
    }
    void diskConfigurationChanged(const CorvaneMgr::DiskDriveList& added,
                                  const CorvaneMgr::DiskDriveList& removed) override
    {
        events().push_back(mName + ":+" + std::to_string(added.size()) + "-" + std::to_string(removed.size()));
        lastAdded = added;
        lastRemoved = removed;
    }
    CorvaneMgr::DiskDriveList lastAdded;
    CorvaneMgr::DiskDriveList lastRemoved;

private:
    std::string mName;
};

TEST_F(ServiceManagerTest, DiskConfigConsumersHearArrivalsAndRemovals)
{
    auto first = std::make_unique<RecordingConsumer>(mgr, "first");
    RecordingConsumer second(CorvaneMgr::getStaticHandle(), "second");
    mgr.addDiskConfigConsumer(first.get()); // already listed: stays once

    const CorvaneMgr::DiskDriveList arrived = {CorvaneTest::makeDrive(0),
                                               CorvaneTest::makeDrive(0)};
    const CorvaneMgr::DiskDriveList left = {CorvaneTest::makeDrive(0)};
    mgr.notifyDiskConfigConsumers(arrived, left);
    EXPECT_THAT(events(), ElementsAre("first:+2-1", "second:+2-1"));
    EXPECT_EQ(second.lastAdded, arrived);
    EXPECT_EQ(second.lastRemoved, left);

    // Removing an unlisted consumer changes nothing; a destroyed consumer
    // leaves the list.
    events().clear();
    RecordingConsumer* firstConsumer = first.get();
    mgr.removeDiskConfigConsumer(firstConsumer);
    mgr.removeDiskConfigConsumer(firstConsumer);
    mgr.notifyDiskConfigConsumers({}, left);
    EXPECT_THAT(events(), ElementsAre("second:+0-1"));
    mgr.addDiskConfigConsumer(firstConsumer);
    first.reset();
    events().clear();
    mgr.notifyDiskConfigConsumers(arrived, {});
    EXPECT_THAT(events(), ElementsAre("second:+2-0"));
}

class SelfRemovingConsumer : public CorvaneMgr::DiskConfigConsumer {
public:
    using DiskConfigConsumer::DiskConfigConsumer;
    void diskConfigurationChanged(const CorvaneMgr::DiskDriveList&, const CorvaneMgr::DiskDriveList&) override
    {
        events().push_back("self");
        mManager.removeDiskConfigConsumer(this);
    }
};

TEST_F(ServiceManagerTest, ConsumerRemovingItselfDoesNotHideTheNext)
{
    SelfRemovingConsumer self(mgr);
    RecordingConsumer next(mgr, "next");
    mgr.notifyDiskConfigConsumers({}, {});
    mgr.notifyDiskConfigConsumers({}, {});
    EXPECT_THAT(events(), ElementsAre("self", "next:+0-0", "next:+0-0"));
}

} // namespace
