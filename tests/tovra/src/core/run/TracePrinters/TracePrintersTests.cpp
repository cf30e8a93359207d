#include "tovra/src/core/run/TracePrinters/TracePrinters.h"

#include "../../system/LegacyUiFixture.h"
#include "EngineErrorFixture.h"
#include "Gui/Components/Screen.h"
#include "Gui/Device/GraphicsDevice.h"
#include "LogFilesSupport.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

#include <gtest/gtest.h>

namespace Tovra {
namespace {

class TracePrintersTest : public Testing::EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        previousFolder_ = getLogFilesFolder();
        setLogFilesFolder(folder_.path());
        resetDebugLog();
    }
    void TearDown() override
    {
        resetDebugLog();
        setLogFilesFolder(previousFolder_);
        EngineErrorFixture::TearDown();
    }

    // Enters "main" and "C::m" and leaves both, on a stack of its own.
    static void runNestedScopes(Core::TraceStack& stack)
    {
        stack.push(nullptr, "main");
        stack.push("C", "m");
        stack.pop();
        stack.pop();
    }

    Testing::TempFolder folder_;
    std::string previousFolder_;
};

TEST_F(TracePrintersTest, LogTraceWritesTheIndentedCallTree)
{
    legacyRunFlags().debug[5].given = true;
    Core::TraceStack stack("test");
    {
        LogTrace printer(stack);
        runNestedScopes(stack);
    }
    stack.push("Quiet", "afterwards");
    stack.pop();
    resetDebugLog();
    EXPECT_EQ(Testing::readFile(folder_.file("tovralog.txt")), ">main\n >C::m\n <C::m\n<main\n");
}

TEST_F(TracePrintersTest, LogTraceWritesNothingWithoutTheDebugLog)
{
    Core::TraceStack stack("test");
    LogTrace printer(stack);
    runNestedScopes(stack);
    resetDebugLog();
    EXPECT_FALSE(Testing::fileExists(folder_.file("tovralog.txt")));
}

struct RoutineCase {
    const char* name;
    bool mute;
    bool blind;
    bool window;
    const char* console;
};

class CurrentRoutineTest : public TracePrintersTest, public ::testing::WithParamInterface<RoutineCase> {};

TEST_P(CurrentRoutineTest, ShowsTheInnermostRoutine)
{
    const RoutineCase& c = GetParam();
    legacyRunFlags().debug[8].given = c.mute;
    legacyRunFlags().blind = c.blind;
    int window = 0;
    if (c.window)
        legacyScreenState().screenWindow = &window;

    Core::TraceStack stack("test");
    TraceCurrentRoutine keeper(stack);
    ::testing::internal::CaptureStdout();
    stack.push(nullptr, "main");
    stack.push("C", "m");
    stack.pop();
    stack.pop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.console);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, CurrentRoutineTest,
    ::testing::Values(RoutineCase{"console", false, false, false, "main\nC::m\nmain\n\n"},
                      RoutineCase{"muted", true, false, false, ""}, RoutineCase{"blind", false, true, false, ""},
                      RoutineCase{"window", false, false, true, ""}, RoutineCase{"blindWindow", false, true, true, ""}),
    [](const ::testing::TestParamInfo<RoutineCase>& info) { return std::string(info.param.name); });

TEST_F(TracePrintersTest, StatusTextIsCutAtItsBuffer)
{
    const std::string longText(5000, 'x');
    ::testing::internal::CaptureStdout();
    printStatusText("%s", longText.c_str());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kStatusTextBufferSize - 1, 'x') + "\n");
}

// With the interface's window open the routine goes to the window title and,
// unless the run is blind, to the console as well.
class RoutineInTheWindow : public Testing::LegacyUiFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(RoutineInTheWindow, TitleAndConsole)
{
    const bool blind = GetParam();
    openScreens();
    legacyRunFlags().blind = blind;
    ASSERT_NE(legacyScreenState().screenWindow, nullptr);
    const auto title = [] {
        const std::u16string text = Gui::Screen::instance()->device()->getTitle();
        return std::string(text.begin(), text.end());
    };

    Core::TraceStack stack("test");
    TraceCurrentRoutine keeper(stack);
    ::testing::internal::CaptureStdout();
    stack.push(nullptr, "main");
    stack.push("C", "m");
    const std::string inner = title();
    stack.pop();
    stack.pop();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), blind ? "" : "main\nC::m\nmain\n\n");
    ASSERT_NE(inner.find('['), std::string::npos);
    EXPECT_EQ(inner.substr(inner.find('[')), "[C::m]");
    EXPECT_EQ(title().substr(title().find('[')), "[]");
}

INSTANTIATE_TEST_SUITE_P(Blind, RoutineInTheWindow, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "blind" : "console"; });

} // namespace
} // namespace Tovra
