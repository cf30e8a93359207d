// A loop device over an image with an MBR of two partitions, whose
// partition devices are made through BLKPG (partx), removed again with it.
#pragma once

#include "DiskTestSupport.h"

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace DiskTest {

struct PartitionedLoop {
    static constexpr unsigned long kFirstStart = 2048;
    static constexpr unsigned long kFirstSize = 16384;
    static constexpr unsigned long kSecondStart = 18432;
    static constexpr unsigned long kSecondSize = 40960;

    // The image must hold at least 32 MiB. skipReason is set when no loop
    // device or no partition devices can be had.
    explicit PartitionedLoop(const std::string& image)
    {
        if (run("printf 'label: dos\\nstart=" + std::to_string(kFirstStart) + ", size=" +
                std::to_string(kFirstSize) + ", type=83\\nstart=" + std::to_string(kSecondStart) +
                ", size=" + std::to_string(kSecondSize) + ", type=83\\n' | sfdisk -q --no-reread '" + image +
                "'") != 0) {
            skipReason = "sfdisk cannot partition the image";
            return;
        }
        loop.emplace(image);
        if (loop->device.empty()) {
            skipReason = "no loop device can be attached";
            return;
        }
        // Partitions a detached loop device kept go first.
        run("partx -d '" + loop->device + "'");
        run("partx -a '" + loop->device + "'");
        for (int i = 0; i < 200 && !std::filesystem::exists(partition(2)); ++i)
            ::usleep(10000);
        if (!std::filesystem::exists(partition(2)))
            skipReason = "the partitions of the loop device do not appear";
    }
    ~PartitionedLoop()
    {
        if (loop && !loop->device.empty())
            run("partx -d '" + loop->device + "'");
    }
    PartitionedLoop(const PartitionedLoop&) = delete;
    PartitionedLoop& operator=(const PartitionedLoop&) = delete;

    const std::string& device() const { return loop->device; }
    std::string partition(int number) const { return loop->device + "p" + std::to_string(number); }

    std::optional<LoopDevice> loop;
    std::string skipReason;
};

} // namespace DiskTest
