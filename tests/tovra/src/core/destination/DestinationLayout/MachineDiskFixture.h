// One disk image as physical drive 0 of a machine description, with the
// engine's disk table and the disk and filesystem services over it.
#pragma once

#include "TestSupport/FileContent.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"

#include "Corvane/CorvaneMgr.h"
#include "Platform/Machine.h"
#include "Startup/ServiceLevels.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace Tovra::Testing {

inline std::string runTool(const std::string& command, int* code = nullptr)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char chunk[512];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            out.append(chunk, n);
        const int status = ::pclose(pipe);
        if (code != nullptr)
            *code = WEXITSTATUS(status);
    }
    return out;
}

inline std::string contentOf(const std::filesystem::path& file)
{
    return TestSupport::fileContent(file);
}

class MachineDiskFixture : public ::testing::Test {
protected:
    // Writes the image's contents before the machine starts.
    virtual void prepareImage() {}

    void SetUp() override
    {
        // A parameterised test's name holds a '/': one folder, removed whole.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');
        folder_ = std::filesystem::temp_directory_path() /
                  ("tovra-disk-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::create_directories(folder_);
        image_ = folder_ / "disk.img";
        {
            std::ofstream out(image_, std::ios::binary);
            out.seekp((64 << 20) - 1);
            out.put('\0');
        }
        prepareImage();
        std::ofstream(folder_ / "machine.txt") << "disk 0 disk.img\n" << machineExtra_;
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        Corvane::installServiceLevels();
        manager_.emplace(false);
        Corvane::initDiskLevel(*manager_, *manager_);
        Corvane::initFilesystemLevel(*manager_);
        initialiseDiskSubSystem(*manager_);
        source_.emplace();
        destination_.emplace();
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.drive = 0;
        to.heads = 255;
        to.sectorsPerTrack = 63;
        to.bytesPerSector = 512;
        to.totalSectors = (64 << 20) / 512;
    }

    void TearDown() override
    {
        resetLayoutState();
        source_.reset();
        destination_.reset();
        if (manager_) {
            manager_->shutdown();
            manager_.reset();
        }
        Platform::Machine::reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Writes what the disk's cache holds to the image, for the tools to read.
    static void flushDisk() { getTovraDisk(0, true)->flushCache(0, -1); }

    std::string machineExtra_;
    std::filesystem::path folder_;
    std::filesystem::path image_;
    std::optional<Corvane::CorvaneMgr> manager_;
    std::optional<ClonePoint> source_;
    std::optional<ClonePoint> destination_;
};

} // namespace Tovra::Testing
