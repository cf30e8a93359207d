// One LVM2 logical volume read from its section of the group's metadata: a
// block device over the physical volumes (one window, spanned segments,
// striped stripes) with a partition node on it, and the ranges it holds.
#pragma once

#include "Disk/Lvm/LvmConfig.h"
#include "Disk/PartitionNode/PartitionNode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Tovra::Disk {

class BlockDevice;
class VolumeContainerLvm;

class LvmLogicalVolume {
public:
    struct Stripe {
        std::string pvId;
        std::uint64_t start = 0;
        std::uint64_t length = 0;
        std::string pvVolumeId;
    };

    // Reads the section; a volume that cannot be read has no node.
    LvmLogicalVolume(VolumeContainerLvm& group, const LvmConfig::Node& section);
    LvmLogicalVolume(const LvmLogicalVolume&) = default;
    LvmLogicalVolume& operator=(const LvmLogicalVolume&) = default;
    ~LvmLogicalVolume();

    // Takes the section out of config and gives the ranges back; false
    // when config has no section of the name.
    bool remove(LvmConfig& config);
    // Gives the ranges of the stripes read back to their physical volumes.
    void releaseStripes();

    const PartitionNodePtr& getNode() const noexcept { return mNode; }
    const std::vector<std::string>& getPvIds() const noexcept { return mPvIds; }
    const std::string& getName() const noexcept { return mName; }
    const std::vector<Stripe>& getStripes() const noexcept { return mStripes; }

private:
    PartitionNodePtr loadVolume(const LvmConfig::Node& section);
    std::shared_ptr<BlockDevice> loadSegments(const LvmConfig::Node& section);
    std::shared_ptr<BlockDevice> loadSegment(const LvmConfig::Node& segment);
    std::shared_ptr<BlockDevice> loadStripes(const LvmConfig::Node& segment);
    std::shared_ptr<BlockDevice> loadStripe(const std::string& pvName, std::uint64_t firstExtent,
                                            std::uint64_t extentCount);

    VolumeContainerLvm* mGroup;
    PartitionNodePtr mNode;
    std::vector<std::string> mPvIds;
    std::string mName;
    std::vector<Stripe> mStripes;
};

// An entry's number (0 when absent or not a number) and text ("" when absent).
std::uint64_t lvmNumber(const LvmConfig::Node& node, const std::string& key);
std::string lvmText(const LvmConfig::Node& node, const std::string& key);

} // namespace Tovra::Disk
