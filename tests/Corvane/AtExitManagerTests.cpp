#include "Corvane/AtExitManager.h"

#include "Corvane/CorvaneMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Tovra::Core::AtExitManager;
using Tovra::Core::getAtExitManager;
using Tovra::Core::hasAtExitManager;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

std::vector<std::string>& calls()
{
    static std::vector<std::string> log;
    return log;
}

void f1() { calls().push_back("f1"); }
void f2() { calls().push_back("f2"); }
void f3() { calls().push_back("f3"); }
void late() { calls().push_back("late"); }
void lateCritical() { calls().push_back("lateCritical"); }
void registersLate()
{
    calls().push_back("registersLate");
    getAtExitManager()->registerFunction(&late);
    getAtExitManager()->registerCriticalFunction(&lateCritical);
}

// f1 normal, f2 critical, f3 normal.
void registerThree(AtExitManager& manager)
{
    manager.registerFunction(&f1);
    manager.registerCriticalFunction(&f2);
    manager.registerFunction(&f3);
}

class ExitManagerTest : public ::testing::Test {
protected:
    ExitManagerTest() { calls().clear(); }
};

TEST_F(ExitManagerTest, RunAllCallsEveryFunctionLastFirstOnce)
{
    AtExitManager manager(false);
    registerThree(manager);
    manager.runAll();
    EXPECT_THAT(calls(), ElementsAre("f3", "f2", "f1"));
    manager.runAll();
    EXPECT_THAT(calls(), ElementsAre("f3", "f2", "f1"));
}

TEST_F(ExitManagerTest, CriticalCleanupCallsOnlyCriticalAndDropsTheRest)
{
    {
        AtExitManager manager(false);
        registerThree(manager);
        manager.criticalCleanup();
        EXPECT_THAT(calls(), ElementsAre("f2"));
    }
    EXPECT_THAT(calls(), ElementsAre("f2")) << "destruction finds the list empty";
}

struct DestructionCase {
    bool criticalOnly;
    std::vector<std::string> expected;
};

TEST_F(ExitManagerTest, DestructionRunsWhatTheFlagSays)
{
    const std::vector<DestructionCase> cases = {
        {false, {"f3", "f2", "f1"}},
        {true, {"f2"}},
    };
    for (const DestructionCase& c : cases) {
        SCOPED_TRACE(c.criticalOnly ? "criticalOnly" : "all");
        calls().clear();
        {
            AtExitManager manager(c.criticalOnly);
            registerThree(manager);
        }
        EXPECT_EQ(calls(), c.expected);
    }
}

TEST_F(ExitManagerTest, RegisteringAfterAPassRunsNextTime)
{
    AtExitManager manager(true);
    manager.registerFunction(&f1);
    manager.criticalCleanup();
    EXPECT_THAT(calls(), IsEmpty());
    manager.registerCriticalFunction(&f2);
    manager.registerFunction(&f3);
    manager.runAll();
    EXPECT_THAT(calls(), ElementsAre("f3", "f2"));
}

TEST_F(ExitManagerTest, FunctionRegisteredDuringPassRunsInSamePass)
{
    AtExitManager manager(false);
    manager.registerFunction(&f1);
    manager.registerCriticalFunction(&registersLate);
    manager.registerFunction(&f3);
    manager.runAll();
    EXPECT_THAT(calls(), ElementsAre("f3", "registersLate", "lateCritical", "late", "f1"));

    calls().clear();
    manager.registerFunction(&f1);
    manager.registerCriticalFunction(&registersLate);
    manager.criticalCleanup();
    EXPECT_THAT(calls(), ElementsAre("registersLate", "lateCritical"));
    manager.runAll();
    EXPECT_THAT(calls(), ElementsAre("registersLate", "lateCritical"));
}

TEST_F(ExitManagerTest, ProcessWideInstanceIsTheNewestLivingOne)
{
    ASSERT_EQ(getAtExitManager(), nullptr);
    EXPECT_FALSE(hasAtExitManager());
    {
        AtExitManager first(false);
        EXPECT_EQ(getAtExitManager(), &first);
        EXPECT_TRUE(hasAtExitManager());
        {
            AtExitManager second(false);
            EXPECT_EQ(getAtExitManager(), &second);
        }
        // Destroying the newest leaves none, though an older one lives.
        EXPECT_EQ(getAtExitManager(), nullptr);
        EXPECT_FALSE(hasAtExitManager());
    }
    {
        auto older = std::make_unique<AtExitManager>(false);
        AtExitManager newer(false);
        older.reset();
        EXPECT_EQ(getAtExitManager(), &newer) << "an older manager's end keeps the newest";
    }
    EXPECT_EQ(getAtExitManager(), nullptr);
}

TEST_F(ExitManagerTest, AsServiceRunsEverythingAtOrderlyShutdown)
{
    Corvane::CorvaneMgr manager(false);
    auto* exitManager = new AtExitManager(true);
    EXPECT_STREQ(exitManager->getName(), "AtExitManager");
    ASSERT_TRUE(manager.addObject(exitManager, false));
    EXPECT_EQ(manager.getObjectByName("AtExitManager"), exitManager);
    registerThree(*exitManager);
    manager.shutdown();
    EXPECT_THAT(calls(), ElementsAre("f3", "f2", "f1"));
    EXPECT_EQ(getAtExitManager(), nullptr);
}

} // namespace
