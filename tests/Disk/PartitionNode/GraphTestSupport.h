// The partition graph of an image file, and a compact text of a tree:
// format name, [start+count] of the node's extent, children in braces.
#pragma once

#include "Disk/BlockDevice/BlockDeviceManager.h"
#include "Disk/PartitionNode/PartitionNode.h"
#include "Disk/DiskFormat/RootPartitionNodeManager.h"
#include "DiskTestSupport.h"
#include "PartitionNode/ImageDisk.h"

#include <memory>
#include <string>

namespace GraphTest {

inline std::string treeText(const Disk::PartitionNode& node)
{
    std::string text = Disk::formatName(node.getFormat());
    text += "[" + std::to_string(node.getStart()) + "+" + std::to_string(node.getBlockCount()) + "]";
    if (node.isContainer()) {
        text += "{";
        for (std::uint64_t i = 0; i < node.getChildCount(); ++i) {
            text += (i > 0 ? " " : "") + treeText(*node.getChild(i));
        }
        text += "}";
    }
    return text;
}

// Settings, messages and a root manager without disks of its own.
class GraphFixture : public ::testing::Test {
protected:
    GraphFixture()
        : mDevices(Disk::BlockDeviceRefList{}), mRoots(mDevices, true)
    {
    }

    // The disk's root, loaded by the registered formats.
    Disk::PartitionNodePtr load(const Disk::BlockDeviceRef& disk) { return mRoots.getOrCreateRootNode(disk); }
    // A fresh load of the same image: a new drive (a fixed drive of the disk
    // manager, so that partitions can move) and graph.
    Disk::PartitionNodePtr reload(const std::filesystem::path& image, std::uint64_t bytesPerSector = 512)
    {
        const Disk::DiskDriveRef drive = imageDrive(image, bytesPerSector, mNextDriveId++);
        live.addFixedDrive(drive);
        return load(std::make_shared<Disk::BlockDeviceDisk>(Corvane::CorvaneMgr::getStaticHandle(), drive));
    }

    DiskTest::LiveSettings live;
    ImageFolder folder;
    std::int32_t mNextDriveId = 0;
    Disk::BlockDeviceManager mDevices;
    Disk::RootPartitionNodeManager mRoots;
};

} // namespace GraphTest
