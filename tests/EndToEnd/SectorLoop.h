// A loop device over a disk image file with that sector size: the table
// tools read a disk of 4096-byte sectors only through one.
#pragma once

#include "ImagingRun.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace Tovra::Testing {

// Detached when it goes; its device is empty when none can be had.
class SectorLoop {
public:
    // With bytes, only those bytes of the file from offset.
    SectorLoop(const std::filesystem::path& image, std::uint64_t sector, std::uint64_t offset = 0,
               std::uint64_t bytes = 0)
    {
        std::vector<std::string> command{"losetup", "-f", "--show", "--sector-size", std::to_string(sector)};
        if (bytes != 0)
            command.insert(command.end(),
                           {"--offset", std::to_string(offset), "--sizelimit", std::to_string(bytes)});
        command.push_back(image.string());
        const ProgramResult attach = runTool(command);
        if (attach.exitCode == 0)
            device_ = attach.output.substr(0, attach.output.find('\n'));
    }
    ~SectorLoop()
    {
        if (!device_.empty())
            runTool({"losetup", "-d", device_});
    }
    SectorLoop(const SectorLoop&) = delete;
    SectorLoop& operator=(const SectorLoop&) = delete;
    const std::string& device() const { return device_; }

private:
    std::string device_;
};

// Whether a loop device of 4096-byte sectors can be had here (probed over
// a file of the folder, which goes).
inline bool largeSectorLoopAvailable(const ProgramFolder& folder)
{
    const std::filesystem::path probe = folder.makeImage("probe.img", 1 << 20);
    const bool available = !SectorLoop(probe, 4096).device().empty();
    std::filesystem::remove(probe);
    return available;
}

// A table tool's output on a disk image of that sector size (through a
// loop device unless 512).
inline std::string tableToolOn(std::vector<std::string> command, const std::filesystem::path& disk,
                               std::uint64_t sector, const std::string& input = {})
{
    std::unique_ptr<SectorLoop> loop;
    if (sector != kSector)
        loop = std::make_unique<SectorLoop>(disk, sector);
    command.push_back(loop ? loop->device() : disk.string());
    return runTool(command, input).output;
}

// Partitions the loop device with the sfdisk script and makes its partition
// devices through partx; false, with the reason, when none can be had.
inline bool partitionLoop(const std::string& device, const std::string& table, int count, std::string& reason)
{
    if (runTool({"sfdisk", "-q", "--no-reread", device}, table).exitCode != 0) {
        reason = "sfdisk cannot partition the loop device";
        return false;
    }
    runTool({"partx", "-d", device});
    runTool({"partx", "-a", device});
    const std::string last = device + "p" + std::to_string(count);
    for (int i = 0; i < 500 && !std::filesystem::exists(last); ++i)
        ::usleep(10000);
    if (!std::filesystem::exists(last)) {
        reason = "the partitions of the loop device do not appear";
        return false;
    }
    return true;
}

} // namespace Tovra::Testing
