// A live service manager with the settings store, the message resources and
// the argument manager; clean switch state; a machine whose drives C: and X:
// are folders of a temporary folder.
#pragma once

#include "EngineErrorFixture.h"
#include "LogFilesSupport.h"

#include "tovra/src/core/operations/Switches/KxCrypt.h"
#include "tovra/src/core/operations/Switches/Locators.h"
#include "tovra/src/core/operations/Switches/Passes/SwitchPasses.h"

#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/run/RunState/TovraState.h"

#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Tovra::Testing {

class SwitchFixture : public EngineErrorFixture {
protected:
    void SetUp() override
    {
        EngineErrorFixture::SetUp();
        resetSwitchState();
        configuration_ = new Utilities::ConfigurationServer();
        ASSERT_TRUE(manager().addObject(configuration_, false));
        arguments_ = new TovraArgumentManager();
        ASSERT_TRUE(manager().addObject(arguments_, false));

        ASSERT_FALSE(temp_.path().empty());
        std::filesystem::create_directories(temp_.file("c"));
        std::filesystem::create_directories(temp_.file("x"));
        Platform::Machine machine;
        Platform::Volume c;
        c.letter = 'C';
        c.directory = temp_.file("c");
        c.guid.Data1 = 1;
        Platform::Volume x;
        x.letter = 'X';
        x.directory = temp_.file("x");
        x.guid.Data1 = 2;
        ASSERT_TRUE(machine.addVolume(c));
        ASSERT_TRUE(machine.addVolume(x));
        Platform::Machine::install(std::move(machine));
    }

    void TearDown() override
    {
        Platform::Machine::reset();
        resetSwitchState();
        EngineErrorFixture::TearDown();
    }

    static void resetSwitchState()
    {
        setSwitchPassRecord(0);
        setCurrentTransferOption(OPTION_NONE);
        setScriptFile("");
        setKxCryptFlag(false);
        setLocatorServices(nullptr);
        imageTimeStampRequest() = TimeStampRequest{};
    }

    Utilities::ConfigurationServer& configuration() { return *configuration_; }
    TovraArgumentManager& arguments() { return *arguments_; }
    // Host path of a file on drive C: or X:.
    std::string onC(const std::string& name) const { return temp_.file("c/" + name); }
    std::string onX(const std::string& name) const { return temp_.file("x/" + name); }

private:
    TempFolder temp_{"tovraswitch"};
    Utilities::ConfigurationServer* configuration_ = nullptr;
    TovraArgumentManager* arguments_ = nullptr;
};

// The GError that call throws; fails the test when it throws none.
inline GError caughtError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const GError& error) {
        return error;
    }
    ADD_FAILURE() << "no GError thrown";
    return GError(0, 0, "", true);
}

// ProcessSwitch over a writable copy of text.
inline void processText(const std::string& text, int lo, int hi, TransferOption option = OPTION_NONE)
{
    std::string copy = text;
    ProcessSwitch(copy.data(), lo, hi, option);
}

} // namespace Tovra::Testing
