// A live service manager with the settings store, the message resources and
// the conventional-memory pool; clean run flags, no image password, no
// header state; warnings not written.
#pragma once

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/format/ImageCodec/ImagePassword.h"
#include "tovra/src/core/format/ImageLayout/ImageHeaderState.h"
#include "tovra/src/core/base/LegacyRunFlags.h"

#include "Corvane/CorvaneMgr.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace Tovra::Testing {

class ImageFileFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        hooks_ = gErrorReportHooks();
        gErrorReportHooks().appendToWarnings = nullptr;
        legacyRunFlags() = LegacyRunFlags{};
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new Utilities::ResourceManager(), false));
        ASSERT_TRUE(manager_->addObject(new Utilities::ConfigurationServer(), false));
        ASSERT_TRUE(manager_->addObject(new Hal::ConvMemoryPool(), false));
        PwdSetPassword(nullptr, 0);
        resetImageHeaderState();
    }
    void TearDown() override
    {
        resetImageHeaderState();
        PwdSetPassword(nullptr, 0);
        manager_.reset();
        gErrorReportHooks() = hooks_;
        legacyRunFlags() = LegacyRunFlags{};
    }

private:
    GErrorReportHooks hooks_{};
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

} // namespace Tovra::Testing
