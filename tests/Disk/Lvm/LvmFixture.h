// Disk images with LVM2 volume groups: the disk layer's container manager as
// a service, lvm2 on loop devices, and the block pattern that places every
// byte.
#pragma once

#include "Corvane/CorvaneMgr.h"
#include "Disk/VolumeContainer/VolumeContainerManagerLvm.h"
#include "Disk/VolumeContainer/VolumeContainerManager.h"
#include "LvmTools.h"
#include "VolumeContainer/VolumeContainerFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace LvmTest {

namespace Disk = Tovra::Disk;

class LvmFixture : public VolumeTest::ContainerFixture {
protected:
    void TearDown() override
    {
        if (mContainers != nullptr) {
            Corvane::CorvaneMgr::getStaticHandle().removeObject(mContainers.get());
        }
        mLvm.reset();
        mContainers.reset();
    }

    // The service (for the disks' primary containers) and an LVM manager of the disks loaded so far.
    Disk::VolumeContainerManagerLvm& startManagers()
    {
        TearDown();
        mContainers = std::make_unique<Disk::VolumeContainerManager>(mRoots, events);
        Corvane::CorvaneMgr::getStaticHandle().addObject(mContainers.get(), false);
        mLvm = std::make_unique<Disk::VolumeContainerManagerLvm>(mRoots, events);
        return *mLvm;
    }

    static bool haveLvmTools() { return LvmTest::haveLvmTools(); }

    // Runs an lvm2 command that sees only the given devices.
    std::string lvm(const std::string& command, const std::vector<std::string>& devices, int* code = nullptr,
                    bool quiet = false)
    {
        return LvmTest::lvm(folder.path(), command, devices, code, quiet);
    }

    // Every 512-byte block of [first, end) of the image holds its own number.
    static void fillBlockNumbers(const std::filesystem::path& image, std::uint64_t first, std::uint64_t end)
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<std::uint64_t> block(64);
        for (std::uint64_t b = first; b < end; ++b) {
            std::fill(block.begin(), block.end(), b);
            file.seekp(static_cast<std::streamoff>(b * 512));
            file.write(reinterpret_cast<const char*>(block.data()), 512);
        }
    }

    std::unique_ptr<Disk::VolumeContainerManager> mContainers;
    std::unique_ptr<Disk::VolumeContainerManagerLvm> mLvm;
};

} // namespace LvmTest
