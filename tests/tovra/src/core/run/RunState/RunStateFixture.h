// A live service manager with the settings store, the message resources and
// the run state; clean run flags; an abort server that records.
#pragma once

#include "Core/AbortServer.h"
#include "Core/Assert.h"
#include "Corvane/CorvaneMgr.h"
#include "Utilities/ConfigurationServer.h"
#include "Utilities/Resources/ResourceManager.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/LegacyRunFlags.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace RunStateTest {

// Records failed assertions instead of ending the process.
class RecordingAbortServer : public Tovra::Core::AbortServer {
public:
    RecordingAbortServer() : previous_(Tovra::Core::setAbortServer(this)) {}
    ~RecordingAbortServer() override { Tovra::Core::setAbortServer(previous_); }

    bool abortGeneralException(const Tovra::Core::GeneralException& e, bool) override
    {
        const auto* failure = dynamic_cast<const Tovra::Core::XAssert*>(&e);
        expressions.push_back(failure != nullptr ? failure->getExpression() : "?");
        return true;
    }
    std::ostream& getOutputStream() override { return out_; }

    std::vector<std::string> expressions;

private:
    Tovra::Core::AbortServer* previous_;
    std::ostringstream out_;
};

class RunStateFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Tovra::legacyRunFlags() = Tovra::LegacyRunFlags{};
        // The errors raised here are not written to the warnings file.
        Tovra::gErrorReportHooks() = Tovra::defaultGErrorReportHooks();
        Tovra::gErrorReportHooks().appendToWarnings = nullptr;
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        settings_ = new Tovra::Utilities::ConfigurationServer();
        ASSERT_TRUE(manager_->addObject(settings_, false));
        ASSERT_TRUE(manager_->addObject(new Tovra::Utilities::ResourceManager(), false));
        state_ = new Tovra::TovraState();
        ASSERT_TRUE(manager_->addObject(state_, false));
    }
    void TearDown() override
    {
        manager_.reset();
        Tovra::legacyRunFlags() = Tovra::LegacyRunFlags{};
        Tovra::gErrorReportHooks() = Tovra::defaultGErrorReportHooks();
    }

    Corvane::CorvaneMgr& manager() { return *manager_; }
    Tovra::Utilities::ConfigurationServer& settings() { return *settings_; }
    Tovra::TovraState& state() { return *state_; }

private:
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
    Tovra::Utilities::ConfigurationServer* settings_ = nullptr;
    Tovra::TovraState* state_ = nullptr;
};

} // namespace RunStateTest
