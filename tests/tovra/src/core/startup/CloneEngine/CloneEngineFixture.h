// A live service manager with the settings store and the message resources
// for the clone engine, its points and devices.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tovra::Testing {

class CloneEngineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        legacyRunFlags() = LegacyRunFlags{};
        gErrorReportHooks() = defaultGErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        settings_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(settings_, false));
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        ASSERT_TRUE(manager_->addObject(new TovraState(), false));
    }
    void TearDown() override { manager_.reset(); }

    Corvane::CorvaneMgr& manager() { return *manager_; }
    Utilities::ConfigurationServer& settings() { return *settings_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Utilities::ConfigurationServer* settings_ = nullptr;
};

// The id of the GError that call raises, 0 when it raises none.
template <class Call>
int raisedId(Call call)
{
    try {
        call();
    } catch (const GError& error) {
        return error.getId();
    }
    return 0;
}

} // namespace Tovra::Testing
