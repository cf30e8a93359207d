// A temporary folder as drive T:, disk image files as physical drives, and a
// live service manager with a timer whose tick the test moves.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Hal/Timer/Timer.h"
#include "Platform/Machine.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Win32Test {

class SteppingTimer : public Tovra::Hal::Timer {
public:
    // Every reading moves the clock on by one millisecond.
    std::uint32_t now() override { return now_++; }
    std::uint32_t ticksPerMillisecond() override { return 1; }
    std::uint32_t granularity() override { return 1; }
    std::uint32_t difference(std::uint32_t later, std::uint32_t earlier) override { return later - earlier; }

private:
    std::uint32_t now_ = 0;
};

class MachineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tovra-win32-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        manager_ = std::make_unique<Corvane::CorvaneMgr>(false);
        ASSERT_TRUE(manager_->addObject(new SteppingTimer, false));
        image_ = dir_ + "/disk.img";
        writeFile("disk.img", std::string(64 * 1024, '\0'));
        Tovra::Platform::Volume volume;
        volume.letter = 'T';
        volume.directory = dir_;
        volume.guid.Data1 = 0x5678;
        ASSERT_TRUE(machine_.addVolume(volume));
        ASSERT_TRUE(machine_.addPhysicalDrive(0, image_));
        Tovra::Platform::Machine::install(machine_);
    }
    void TearDown() override
    {
        manager_.reset();
        Tovra::Platform::Machine::reset();
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    }

    void writeFile(const std::string& name, const std::string& text)
    {
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    std::string readFile(const std::string& name)
    {
        return TestSupport::fileContent(dir_ + "/" + name);
    }

    Corvane::CorvaneMgr& manager() { return *manager_; }

    std::string dir_;
    std::string image_;
    Tovra::Platform::Machine machine_;
    std::unique_ptr<Corvane::CorvaneMgr> manager_;
};

} // namespace Win32Test
