// A live service manager with the settings store and the message resources,
// and clean engine state for the switch groups.
#pragma once

#include "tovra/src/core/Switches/Groups/CvtareaSetup.h"
#include "tovra/src/core/Switches/Groups/EngineState.h"
#include "tovra/src/core/Switches/SwitchTable.h"

#include "tovra/src/core/GError.h"
#include "tovra/src/core/LegacyRunFlags.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <Poco/Util/MapConfiguration.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace Tovra::Testing {

class GroupsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetEngineState();
        hooks_ = gErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        server_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(server_, false));
    }

    void TearDown() override
    {
        manager_.reset();
        gErrorReportHooks() = hooks_;
        resetEngineState();
    }

    static void resetEngineState()
    {
        cloneArguments() = CloneArguments{};
        engineRunFlags() = EngineRunFlags{};
        cvtareaSetup().reset(false);
        clearImagePassword();
        legacyRunFlags() = LegacyRunFlags{};
        setCurrentTransferOption(0);
    }

    Utilities::ConfigurationServer& settings() { return *server_; }
    bool hasSetting(const std::string& key) { return server_->getConfiguration().has(key); }
    void clearSettings()
    {
        auto* map = dynamic_cast<Poco::Util::MapConfiguration*>(server_->getConfiguration().get());
        ASSERT_NE(map, nullptr);
        map->clear();
    }

    // Runs one switch text with every pass open.
    static void run(std::string text) { ProcessSwitch(text.data(), 0, 20, 0); }

    // The usage error a switch text raises; fails the test when none.
    static GError usageErrorOf(const std::string& text)
    {
        try {
            run(text);
        } catch (const GError& error) {
            EXPECT_EQ(error.getType(), GError::Usage) << text;
            return error;
        }
        ADD_FAILURE() << "no error from " << text;
        return GError(0, 0, "", true);
    }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Utilities::ConfigurationServer* server_ = nullptr;
    GErrorReportHooks hooks_{};
};

} // namespace Tovra::Testing
