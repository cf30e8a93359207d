// A live service manager with the message resources, and clean run flags.
#pragma once

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/interface/OperationSetups/OldTovraUI.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

#include "Corvane/CorvaneMgr.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tovra::Testing {

// Holds state shared by the whole process at its defaults around each test. A fatal failure in
// SetUp makes GoogleTest skip the test body, so a test can rely on the resource manager being
// registered.
class EngineErrorFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        legacyRunFlags() = LegacyRunFlags{};
        legacyScreenState() = LegacyScreenState{};
        gErrorReportHooks() = defaultGErrorReportHooks();
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
    }

    void TearDown() override
    {
        // The manager goes before the flags and hooks are reset, so its destructor still runs
        // under the test's own settings.
        manager_.reset();
        legacyRunFlags() = LegacyRunFlags{};
        legacyScreenState() = LegacyScreenState{};
        gErrorReportHooks() = defaultGErrorReportHooks();
    }

    // Valid only between SetUp and TearDown; outside them the pointer is null.
    Corvane::CorvaneMgr& manager() { return *manager_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

} // namespace Tovra::Testing
