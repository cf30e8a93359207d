// A machine whose firmware folder is a temporary folder, with the settings
// store the variable access reads.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Efi/EfiEnvironmentVariables.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace EfiTest {

class FirmwareMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-efi-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        services_ = std::make_unique<Corvane::CorvaneMgr>(false);
        settings_ = new Tovra::Utilities::ConfigurationServer();
        services_->addObject(settings_, false);
        installMachine(true);
    }
    void TearDown() override
    {
        Tovra::Efi::EfiEnvironmentVariables::destroy();
        Tovra::Platform::Machine::reset();
        services_.reset();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    void installMachine(bool withFirmware)
    {
        Tovra::Platform::Machine machine;
        if (withFirmware)
            machine.setFirmwareVariables(dir_);
        Tovra::Platform::Machine::install(machine);
    }
    std::string efibootmgr(const std::string& options = "-v")
    {
        std::string out;
        FILE* pipe = ::popen(("EFIVARFS_PATH='" + dir_ + "/' efibootmgr " + options + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return out;
        char chunk[512];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            out.append(chunk, n);
        ::pclose(pipe);
        return out;
    }
    static bool haveEfibootmgr() { return std::system("command -v efibootmgr >/dev/null 2>&1") == 0; }

    std::string dir_;
    std::unique_ptr<Corvane::CorvaneMgr> services_;
    Tovra::Utilities::ConfigurationServer* settings_ = nullptr;
};

} // namespace EfiTest
