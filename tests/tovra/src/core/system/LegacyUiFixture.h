// The services the legacy interface looks up (a timer, the keep-alive
// manager, the settings and the
// message texts), and the interface service with its screen on the offscreen
// display.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/TimerWin32.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/system/MessageQueue.h"
#include "tovra/src/core/system/System.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/KeepAlive/KeepAliveManager.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace Tovra::Testing {

class LegacyUiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        legacyRunFlags() = LegacyRunFlags{};
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Hal::TimerWin32(), false));
        ASSERT_TRUE(manager_->addObject(new Utilities::KeepAliveManager(*manager_), false));
        ASSERT_TRUE(manager_->addObject(new Utilities::ConfigurationServer(), false));
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        resetUiState();
    }
    void TearDown() override
    {
        if (ui_ != nullptr)
            ui_->closeScreens();
        ui_ = nullptr;
        closeMessageArea();
        resetUiState();
        manager_.reset();
        legacyRunFlags() = LegacyRunFlags{};
    }

    // The interface service with its screen, main window and status bar.
    void openScreens()
    {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ui_ = new OldTovraUI(manager_.get());
        ASSERT_TRUE(manager_->addObject(ui_, false));
        ASSERT_TRUE(ui_->openScreens());
    }

    Corvane::CorvaneMgr& manager() { return *manager_; }
    OldTovraUI& ui() { return *ui_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    OldTovraUI* ui_ = nullptr;
};

} // namespace Tovra::Testing
