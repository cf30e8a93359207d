// Optical drives over image files in a temporary folder for the CD
// library's tests, with short retry pauses; drive 0's disc can be a double
// the test gives faults.
#pragma once

#include "OpticalMedia/CdLibrary/CdLibraryState.h"
#include "OpticalMedia/CdrLib.h"
#include "OpticalMedia/Mmc/MmcCommands.h"

#include "Platform/HostFileTestSupport.h"
#include "Platform/OpticalDisc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Tovra::Mmc {

using Platform::OpticalDisc;
using Platform::OpticalDiscFaults;
using Platform::OpticalMedium;

// Resets the library between tests: no drive open, no count, no history.
inline void resetLibrary()
{
    CDRLIB_CloseDrive();
    CDRLIB_CloseLog();
    cdLibraryState().driveCount = 0;
    cdLibraryState().history.clear();
}

// Optical drives on image files in a temporary folder, with short retry
// pauses; drive 0's disc is a double the test can give faults.
class MmcTest : public Platform::Testing::HostFolderTest {
protected:
    void SetUp() override
    {
        HostFolderTest::SetUp();
        saved_ = retryLimits();
        retryLimits() = RetryLimits{{8, 1, 5000}, {8, 1, 5000}, {8, 1, 5000}};
        resetLibrary();
    }
    void TearDown() override
    {
        resetLibrary();
        retryLimits() = saved_;
        for (const std::string& path : doubles_)
            Platform::installDiskDeviceDouble(path, nullptr);
        HostFolderTest::TearDown();
    }
    void addVolumes(Platform::Machine& machine) override
    {
        for (const auto& [number, medium] : drives_) {
            const std::string path = dir_ + "/disc" + std::to_string(number) + ".iso";
            std::ofstream(path, std::ios::app).flush();
            machine.addOpticalDrive(number, path, medium);
        }
    }
    // Installs the machine again with these drives.
    void useDrives(std::vector<std::pair<DWORD, OpticalMedium>> drives)
    {
        drives_ = std::move(drives);
        Platform::Machine machine;
        Platform::Volume volume;
        volume.letter = 'T';
        volume.directory = dir_;
        machine.addVolume(volume);
        addVolumes(machine);
        Platform::Machine::install(machine);
    }
    std::shared_ptr<OpticalDisc> recorder(OpticalMedium medium, const OpticalDiscFaults& faults = {})
    {
        useDrives({{0, medium}});
        const std::string path = dir_ + "/disc0.iso";
        auto disc = std::make_shared<OpticalDisc>(path, medium);
        disc->setFaults(faults);
        Platform::installDiskDeviceDouble(path, disc);
        doubles_.push_back(path);
        return disc;
    }

    RetryLimits saved_;
    std::vector<std::pair<DWORD, OpticalMedium>> drives_;
    std::vector<std::string> doubles_;
};

}
