// A live service manager with a settings store and a class log.
#pragma once

#include "Core/LogManager.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace DiskTest {

class DiskFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        settings_ = new Tovra::Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(settings_, false));
        auto* log = new Tovra::Core::LogManager();
        ASSERT_TRUE(manager_->addObject(log, false));
        log->addClassLog("DiskDriveNormal", &log_, false);
        log->addClassLog("Device", &log_, false);
    }

    void TearDown() override { manager_.reset(); }

    Corvane::CorvaneMgr& mgr() { return *manager_; }
    Tovra::Utilities::ConfigurationServer& settings() { return *settings_; }
    std::string logged() const { return log_.str(); }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Tovra::Utilities::ConfigurationServer* settings_ = nullptr;
    std::ostringstream log_;
};

} // namespace DiskTest
