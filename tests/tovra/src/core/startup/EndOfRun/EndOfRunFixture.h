// A live service manager with the settings store and the message resources,
// the abort report in a temporary folder, clean run flags and screen state,
// and the program's abort server installed for the test.
#pragma once

#include "LogFilesSupport.h"

#include "Core/AbortServer.h"
#include "Corvane/CorvaneMgr.h"
#include "tovra/src/core/base/DebugLog.h"
#include "tovra/src/core/startup/EndOfRun/AbortLog.h"
#include "tovra/src/core/startup/EndOfRun/AbortServerTovra.h"
#include "tovra/src/core/startup/EndOfRun/EndOfRun.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/interface/screens/Questions.h"
#include "tovra/src/core/interface/screens/Requesters.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include <unistd.h>

namespace Tovra::Testing {

class EndOfRunFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetState();
        previousServer_ = Core::setAbortServer(nullptr);
        Core::setAbortServer(getAbortServerTovra());
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        settings_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(settings_, false));
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        settings_->setString("Tovra::AbortLogPath", abortFile());
    }

    void TearDown() override
    {
        manager_.reset();
        Core::setAbortServer(previousServer_);
        resetState();
    }

    Corvane::CorvaneMgr& manager() { return *manager_; }
    Utilities::ConfigurationServer& settings() { return *settings_; }
    std::string abortFile() const { return folder_.file("TOVRAERR.TXT"); }
    const TempFolder& folder() const { return folder_; }

    static void batchMode() { legacyRunFlags().batch = true; }
    static void openScreens()
    {
        static int window;
        legacyScreenState().screenWindow = &window;
        legacyScreenState().screensOpen = true;
    }

    // Inside a death test: what the child prints on the standard output goes
    // to the standard error, where the death test's pattern looks.
    static void consoleToStderr()
    {
        std::fflush(stdout);
        dup2(2, 1);
    }

private:
    static void resetState()
    {
        legacyRunFlags() = LegacyRunFlags{};
        legacyScreenState() = LegacyScreenState{};
        gErrorReportHooks() = defaultGErrorReportHooks();
        abortFileName().clear();
        currentException = nullptr;
        requesterAnswer() = kNoRequesterAnswer;
        setRequesterObserver(nullptr);
        resetDebugLog();
    }

    TempFolder folder_{"tovra-endofrun"};
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Utilities::ConfigurationServer* settings_ = nullptr;
    Core::AbortServer* previousServer_ = nullptr;
};

} // namespace Tovra::Testing
