// The clone engine of a run without the interface: its status texts and
// the progress record reach the code below through its console forms until
// an interface made later takes them over.
#include "CloneEngineFixture.h"

#include "tovra/src/core/base/InterfaceCallback.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/interface/screens/ProgressState.h"
#include "tovra/src/core/run/Progress/StatisticalLog.h"
#include "tovra/src/core/startup/CloneEngine/ConsoleProgress.h"
#include "tovra/src/core/startup/CloneEngine/TovraClonerImpl.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"

#include <string>

namespace Tovra::Testing {
namespace {

class ConsoleProgressRun : public CloneEngineFixture {};

TEST_F(ConsoleProgressRun, TheStatusTextsAreConsoleLinesUntilTheInterfaceComes)
{
    struct Case {
        bool blind;
        std::string printed;
    } cases[] = {
        {false, "Creating image...\n"},
        // A blind run keeps the text for its percentage line.
        {true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blind);
        legacyRunFlags().blind = c.blind;
        TovraClonerImpl engine(manager(), nullptr);
        auto* console = dynamic_cast<ConsoleProgress*>(&getInterfaceCallback());
        ASSERT_NE(console, nullptr);
        testing::internal::CaptureStdout();
        getInterfaceCallback().showStatusMessage("Creating image...");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        if (c.blind) {
            EXPECT_EQ(console->sink().blindStatusText.rfind("Creating image...", 0), 0U);
        }
        // The abort report and the statistics line read the console's record.
        getInterfaceCallback().addWaitTime(3000);
        ASSERT_EQ(currentProgressRecord(), &console->sink().info);
        EXPECT_EQ(currentProgressRecord()->waitedSeconds, 3);
    }
    legacyRunFlags().blind = false;
    EXPECT_EQ(dynamic_cast<ConsoleProgress*>(&getInterfaceCallback()), nullptr) << "the engine took its forms away";
    EXPECT_EQ(currentProgressRecord(), nullptr);
}

TEST_F(ConsoleProgressRun, AnInterfaceMadeAfterTheEngineKeepsWhatItInstalled)
{
    TovraClonerImpl engine(manager(), nullptr);
    auto* ui = new OldTovraUI(&manager());
    ASSERT_TRUE(manager().addObject(ui, false));
    engine.attachInterface(*ui);
    EXPECT_EQ(engine.getInterface(), ui);
    EXPECT_EQ(dynamic_cast<ConsoleProgress*>(&getInterfaceCallback()), nullptr);
    EXPECT_TRUE(getInterfaceCallback().canPrompt()) << "the interface's own forms";
    EXPECT_EQ(currentProgressRecord(), &ui->progressState().info);
    ui->addWaitTime(2000);
    EXPECT_EQ(currentProgressRecord()->waitedSeconds, 2);
}

} // namespace
} // namespace Tovra::Testing
