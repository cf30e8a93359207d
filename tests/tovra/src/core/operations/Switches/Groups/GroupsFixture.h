// A live service manager with the settings store and the message resources,
// and clean engine state for the switch groups.
#pragma once

#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/run/RunOptions/CvtareaSetup.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <Poco/Util/MapConfiguration.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace Tovra::Testing {

// Drive C: of the machine is a fresh temporary folder named after the
// running test, for as long as the object lives.
class TemporaryDriveC {
public:
    explicit TemporaryDriveC(const std::string& tag)
        : folder_(std::filesystem::temp_directory_path() /
                  ("tovra-" + tag + "-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        Platform::Machine machine;
        Platform::Volume c;
        c.letter = 'C';
        c.directory = folder_.string();
        machine.addVolume(c);
        Platform::Machine::install(machine);
    }
    ~TemporaryDriveC()
    {
        Platform::Machine::reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    TemporaryDriveC(const TemporaryDriveC&) = delete;
    TemporaryDriveC& operator=(const TemporaryDriveC&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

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
        PwdSetPassword(nullptr, 0);
        legacyRunFlags() = LegacyRunFlags{};
        setCurrentTransferOption(OPTION_NONE);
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
    static void run(std::string text) { ProcessSwitch(text.data(), 0, 20, OPTION_NONE); }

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
