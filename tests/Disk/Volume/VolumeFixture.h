// A service manager with an empty disk manager and a temporary folder for
// the image files of the volume tests.
#pragma once

#include "DiskFixture.h"
#include "Platform/Machine.h"
#include "VolumeMove/ListDiskManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace DiskTest {

class VolumeFixture : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        ASSERT_TRUE(mgr().addObject(new DiskTest::ListDiskManager(), false));
        char pattern[] = "/tmp/tovra-ntvolume-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        Tovra::Platform::Machine::reset();
        std::filesystem::remove_all(dir_);
        DiskFixture::TearDown();
    }

    std::string image(const std::string& name, std::uintmax_t bytes)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, bytes);
        return path;
    }

    static Tovra::Platform::Volume volume(char letter, const std::string& device, std::uint32_t guid,
                                          const std::string& directory = "")
    {
        Tovra::Platform::Volume v;
        v.letter = letter;
        v.device = device;
        v.guid.Data1 = guid;
        v.directory = directory;
        return v;
    }

    std::string dir_;
};

} // namespace DiskTest
