// A machine whose drive T: is a temporary folder, for the host-file calls.
#pragma once

#include "Platform/Machine.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace Tovra::Platform::Testing {

class HostFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-hostfiles-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Machine machine;
        Volume volume;
        volume.letter = 'T';
        volume.directory = dir_;
        volume.guid.Data1 = 0x5151;
        ASSERT_TRUE(machine.addVolume(volume));
        addVolumes(machine);
        Machine::install(machine);
    }
    void TearDown() override
    {
        Machine::reset();
        const std::string command = "chmod -R u+w '" + dir_ + "' && rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    virtual void addVolumes(Machine&) {}

    void writeFile(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string readFile(const std::string& name)
    {
        return TestSupport::fileContent(dir_ + "/" + name);
    }
    bool exists(const std::string& name) { return ::access((dir_ + "/" + name).c_str(), F_OK) == 0; }

    std::string dir_;
};

} // namespace Tovra::Platform::Testing
