#include "RunStateFixture.h"

#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using RunStateTest::RecordingAbortServer;
using RunStateTest::RunStateFixture;
using namespace Tovra;

using TovraStateTest = RunStateFixture;

TEST_F(TovraStateTest, ExitRequestStaysAndTakesTheLastCode)
{
    EXPECT_FALSE(state().isExitRequested());
    EXPECT_EQ(state().getExitCode(), 0);

    Exit(3);
    EXPECT_TRUE(state().isExitRequested());
    EXPECT_EQ(state().getExitCode(), 3);

    // Two requests in one pass: the run ends with the second code.
    Exit(7);
    EXPECT_EQ(state().getExitCode(), 7);
    Exit(0);
    EXPECT_TRUE(state().isExitRequested());
    EXPECT_EQ(state().getExitCode(), 0);
}

TEST_F(TovraStateTest, ServicesAreFoundUnderTheirNames)
{
    EXPECT_STREQ(state().getName(), "TovraState");
    EXPECT_EQ(getTovraState(manager()), &state());
    EXPECT_EQ(getTovraState(Corvane::CorvaneMgr::getStaticHandle()), &state());

    auto* arguments = new TovraArgumentManager();
    ASSERT_TRUE(manager().addObject(arguments, false));
    EXPECT_STREQ(arguments->getName(), "TovraArgumentManager");
    EXPECT_EQ(manager().getObjectByName("TovraArgumentManager"), arguments);

    ASSERT_TRUE(manager().removeObject(&state()));
    EXPECT_EQ(getTovraState(manager()), nullptr);
    delete &state();
}

TEST_F(TovraStateTest, ExitWithoutRunStateFailsAnAssertion)
{
    RecordingAbortServer abortServer;
    ASSERT_TRUE(manager().removeObject(&state()));
    delete &state();
    Exit(5);
    EXPECT_EQ(abortServer.expressions, std::vector<std::string>{"state != nullptr"});
}

TEST_F(TovraStateTest, DisksInUseIsAnOrderedSet)
{
    EXPECT_TRUE(state().disksInUse().empty());
    for (int disk : {4, 0, 4, 2}) {
        state().disksInUse().insert(disk);
    }
    EXPECT_EQ(std::vector<int>(state().disksInUse().begin(), state().disksInUse().end()),
              (std::vector<int>{0, 2, 4}));
}

TEST(TovraArgumentManagerTest, KeepsSwitchesAndArgumentsApartInOrder)
{
    TovraArgumentManager arguments;
    EXPECT_TRUE(arguments.getSwitches().empty());
    EXPECT_TRUE(arguments.getArguments().empty());

    const std::vector<std::string> switches{"-clone", "-BATCH", "-clone"};
    const std::vector<std::string> applied{"-LOGV", "-VMDKSIZE=10"};
    arguments.setSwitches(switches);
    arguments.setArguments(applied);
    EXPECT_EQ(arguments.getSwitches(), switches);
    EXPECT_EQ(arguments.getArguments(), applied);
}

// Process-wide doubles: the getters keep what they found for the whole
// process, so these outlive every manager and are unregistered, not deleted.
class CloneEngineDouble : public TovraClonerImpl {
public:
    CloneEngineDouble() : TovraClonerImpl(Corvane::CorvaneMgr::getStaticHandle(), nullptr) {}
    void resetClonePoints(bool abort) override { resets.push_back(abort); }
    std::vector<bool> resets;
};

class InterfaceDouble : public OldTovraUI {
public:
    void showStatusMessage(const char*) override {}
};

TEST_F(TovraStateTest, CloneEngineAndInterfaceAreLookedUpUntilFoundThenKept)
{
    static CloneEngineDouble& engine = *new CloneEngineDouble();
    static InterfaceDouble& ui = *new InterfaceDouble();

    // Before registration: null, and Finish has nothing to reset.
    EXPECT_EQ(getTovraClonerImpl(manager()), nullptr);
    EXPECT_EQ(getOldTovraUI(manager()), nullptr);
    Finish();

    ASSERT_TRUE(manager().addObject(&engine, false));
    ASSERT_TRUE(manager().addObject(&ui, false));
    EXPECT_EQ(getTovraClonerImpl(manager()), &engine);
    EXPECT_EQ(getOldTovraUI(manager()), &ui);

    Finish();
    EXPECT_EQ(engine.resets, std::vector<bool>{false});

    ASSERT_TRUE(manager().removeObject(&engine));
    ASSERT_TRUE(manager().removeObject(&ui));
    EXPECT_EQ(getTovraClonerImpl(manager()), &engine);
    EXPECT_EQ(getOldTovraUI(manager()), &ui);
}

TEST(AsciiToLongTest, ReadsNumbersWithThousandsSeparators)
{
    struct Case {
        const char* text;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"  1,234,567]", 1234567},
        {"1,234,567", 1234567}, // ends with the text
        {"42 17", 42},
        {"12]34", 12},
        {"\t5", 5},
        {"7", 7},
        {"2,147,483,647", INT32_MAX},
        {"", 0},
        {"   ", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(AsciiToLong(c.text), c.expected);
    }
}

} // namespace
