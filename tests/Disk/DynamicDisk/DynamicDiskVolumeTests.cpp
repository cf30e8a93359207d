// Two dynamic disks written by the fixture: one container for their group,
// its five volumes read as block devices with the bytes placed on the
// disks, the same layout as ldmtool reads it, and a hostile database that
// is refused while the disk keeps its reserved nodes and its bytes.
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/CompoundDevice/BlockDeviceRaid5.h"
#include "Disk/DynamicDisk/DynamicDiskDatabase.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskComponent.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskPartition.h"
#include "Disk/DynamicDisk/PartitionNodeDynamicDiskVolume.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/BlockRangeCallback.h"
#include "Disk/PartitionNode/NodeHelpers.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/ReservedPartition/DynamicDiskNodes.h"
#include "Disk/VolumeContainer/VolumeContainerManagerDynamicDisk.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeEvents/VolumeEventManager.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Utilities/Resources/XDisplayableError.h"
#include "DiskTestDoubles.h"
#include "PartitionNode/GraphTestSupport.h"
#include "ReservedPartition/DynamicDiskImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace Tovra::Disk {
namespace {

using GraphTest::treeText;

// Each volume gets its own pattern seed, 100 to 104, so a read that strays into another volume's
// sectors shows up as a difference.
std::vector<std::vector<std::uint8_t>> volumeBytes()
{
    std::vector<std::vector<std::uint8_t>> volumes;
    for (std::uint32_t v = 0; v < 5; ++v) {
        volumes.push_back(DiskTest::pattern(LdmPair::kVolumeSectors * 512, 100 + v));
    }
    return volumes;
}

// Gives what the command writes to its standard output; error output is thrown away. If no pipe
// can be opened the text is empty and code keeps the caller's value, so callers should set it
// beforehand.
std::string run(const std::string& command, int* code = nullptr)
{
    std::string out;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            out.append(chunk, n);
        }
        // pclose waits for the command to end, so its exit status is known only from here on.
        const int status = pclose(pipe);
        if (code != nullptr) {
            *code = WEXITSTATUS(status);
        }
    }
    return out;
}

class DynamicDiskVolumeTest : public GraphTest::GraphFixture {
protected:
    void SetUp() override
    {
        images[0] = folder.image("disk1.img", 1 << 20);
        images[1] = folder.image("disk2.img", 1 << 20);
    }

    // Both disks loaded afresh, then the manager over their roots.
    std::unique_ptr<VolumeContainerManagerDynamicDisk> loadBoth()
    {
        // The roots of an earlier load are taken out first, or the root list would hold old and
        // new nodes for the same images. On the first call both are still null.
        for (const PartitionNodePtr& root : roots) {
            if (root != nullptr) {
                mRoots.removeRootNode(root->getBlockDevice());
            }
        }
        roots[0] = reload(images[0]);
        roots[1] = reload(images[1]);
        // The manager is made last because it groups the disks from the roots that are in the
        // list.
        return std::make_unique<VolumeContainerManagerDynamicDisk>(mRoots, events);
    }

    // The whole file as bytes, for showing that loading and reading an image does not write to it.
    static std::string contents(const std::filesystem::path& image)
    {
        std::ifstream in(image, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path images[2];
    PartitionNodePtr roots[2];
    // Handed to each manager. As a member of the fixture it outlives the managers, which are
    // locals of the tests.
    VolumeEventManager events;
};

TEST_F(DynamicDiskVolumeTest, FiveVolumesOfOneGroupReadAsTheirBytes)
{
    const auto volumes = volumeBytes();
    // The images must be written before loadBoth, since the nodes are built from what is on the
    // disks at that time.
    LdmPair::write(images, volumes);
    const auto manager = loadBoth();
    const VolumeContainerList containers = manager->getVolumeContainers();
    ASSERT_EQ(containers.size(), 1u);
    const VolumeContainerPtr& container = containers.front();
    EXPECT_EQ(container->getVolumeContainerId(), u"D1:");
    EXPECT_EQ(container->getPartitionNodeFormat(), PartitionNodeFormat::DynamicDiskData);
    EXPECT_EQ(container->getExtents().size(), 2u);
    EXPECT_EQ(container->getDisks().size(), 2u);

    // The data node of each disk holds its partitions, free space between.
    const std::string tree = treeText(*roots[1]);
    // Places count from the start of the data node. The partitions fill 4096 + 4096 + 8192 + 4096
    // = 20480 blocks, and the free rest of 108481 brings the sum to the node's 128961.
    EXPECT_NE(tree.find("DynamicDiskData[62+128961]{Unknown[0+4096] Unknown[4096+4096] Unknown[8192+8192] "
                        "Unknown[16384+4096] Unformatted[20480+108481]}"),
              std::string::npos)
        << tree;

    // The header and the database area are metadata; the data area is not.
    struct Reached : BlockRangeCallback {
        void blocksReached(BlockDevice&, std::uint64_t start, std::uint64_t count) override
        {
            // Ranges are kept in the order of the calls, so the comparison below also checks that
            // the header comes before the database.
            ranges.emplace_back(start, count);
        }
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    } reached;
    const PartitionNodePtr reserved = roots[0]->getChild(0)->getChild(1);
    // All children are asked, the data node too. It must add no range, because its blocks are the
    // users' bytes.
    for (std::uint64_t i = 0; i < reserved->getChildCount(); ++i) {
        reserved->getChild(i)->callbackOnMetaDataBlocks(reached);
    }
    EXPECT_EQ(reached.ranges,
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{6, 1}, {LdmPair::kDatabaseStart, 2048}}));

    // -1 asks for the volumes of the whole group; 0 and up asks for those with a piece on that
    // disk. A number without a disk gives an empty list.
    const VolumeList all = container->getVolumes(-1);
    ASSERT_EQ(all.size(), 5u);
    // Layout names are padded to eight characters, which keeps the group name in one column of the
    // description.
    const char* const layouts[] = {"Simple  ", "Spanned ", "Striped ", "Mirror  ", "Raid    "};
    for (std::size_t v = 0; v < all.size(); ++v) {
        const auto volume = std::dynamic_pointer_cast<PartitionNodeDynamicDiskVolume>(all[v]);
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->getRecord()->getName(), LdmPair::kVolumeNames[v]);
        // The container's id is followed by the volume's place counted from 1, so the five are
        // D1:1 to D1:5.
        EXPECT_EQ(volume->getVolumeId(VolumeIdKind::VolumeId), u"D1:" + std::u16string(1, char16_t(u'1' + v)));
        EXPECT_NE(volume->getDescription().find(std::string(layouts[v]) + " WinDg0"), std::string::npos)
            << volume->getDescription();
        const std::shared_ptr<BlockDevice> device = volume->getBlockDevice();
        ASSERT_EQ(device->getBlockCount(), LdmPair::kVolumeSectors) << v;
        std::vector<std::uint8_t> read(volumes[v].size());
        // The whole volume is read in one call, so the request crosses the borders between
        // partitions and between stripes.
        device->read(0, LdmPair::kVolumeSectors, read.data());
        EXPECT_TRUE(read == volumes[v]) << LdmPair::kVolumeNames[v];
    }
    EXPECT_NE(all[0]->getDescription().find(" E: Simple  "), std::string::npos) << all[0]->getDescription();
    EXPECT_EQ(all[0]->getRole(), PartitionNodeRole::Volume);
    EXPECT_EQ(all[0]->getFormat(), PartitionNodeFormat::Fat16);
    // Disk 0 holds a piece of each volume, disk 1 of all but the simple one.
    EXPECT_EQ(container->getVolumes(0).size(), 5u);
    EXPECT_EQ(container->getVolumes(1).size(), 4u);
    EXPECT_TRUE(container->getVolumes(7).empty());
    // The spanned volume has one piece on each disk, hence two extents.
    EXPECT_EQ(VolumeProperties(container->createVolumePropertySet(all[1])).numberOfExtents(), 2u);

    // Read only: nothing is made, changed or deleted.
    for (const auto& refused : std::vector<std::function<void()>>{
             [&] { container->createVolume({}); }, [&] { container->delectVolume({}); },
             [&] { container->findPartitionNode({}, nullptr); }}) {
        // The message id is checked and not just the type of the exception, so a displayable error
        // with another cause does not pass as the refusal.
        try {
            refused();
            ADD_FAILURE() << "not refused";
        } catch (const Utilities::XDisplayableError& e) {
            EXPECT_EQ(e.getMessageId(), FEATURE_NOT_IMPLEMENTED);
        }
    }
    // The manager refuses in another way than the container: it returns null and does not throw.
    EXPECT_EQ(manager->create(roots[0], {}), nullptr);
}

TEST_F(DynamicDiskVolumeTest, LdmtoolReadsTheSameLayout)
{
    // The shell prints a path only if the tool is found, so empty output means there is nothing to
    // compare with and the test is skipped.
    if (run("command -v ldmtool").empty()) {
        GTEST_SKIP() << "ldmtool is not installed";
    }
    LdmPair::write(images, volumeBytes());
    const std::string disks = " -d '" + images[0].string() + "' -d '" + images[1].string() + "' ";
    // -1 stays in place if the command could not be started, and the check for 0 then fails.
    int code = -1;
    EXPECT_NE(run("ldmtool" + disks + "scan", &code).find(LdmPair::kGroupGuid), std::string::npos);
    EXPECT_EQ(code, 0);
    // The tool's own words for the layouts, in the order of the fixture's volumes. They differ
    // from the names used in our descriptions.
    const char* const types[] = {"simple", "spanned", "striped", "mirrored", "RAID5"};
    const std::string show = "ldmtool" + disks + "show ";
    for (int v = 0; v < 5; ++v) {
        const std::string json =
            run(show + "volume " + LdmPair::kGroupGuid + " " + LdmPair::kVolumeNames[v], &code);
        EXPECT_EQ(code, 0) << json;
        EXPECT_NE(json.find(std::string("\"type\" : \"") + types[v] + "\""), std::string::npos) << json;
        // Each volume has 8192 usable sectors whatever its layout: the mirror's second copy and
        // the RAID-5 parity are not counted.
        EXPECT_NE(json.find("\"size\" : 8192"), std::string::npos) << json;
    }
    // Every partition where the program puts it.
    const auto manager = loadBoth();
    const auto container = std::dynamic_pointer_cast<VolumeContainerDynamicDisk>(manager->getVolumeContainers()[0]);
    for (int k = 0; k < 2; ++k) {
        // Data nodes are found by the id of the disk record. Ids 2 and 3 belong to Disk1 and
        // Disk2, which is why k is raised by 2 here and by 1 in the disk name below.
        const auto data = container->getDataNode(k + 2);
        ASSERT_NE(data, nullptr);
        for (std::size_t p = 0; p < data->getPartitionCount(); ++p) {
            const auto node = std::dynamic_pointer_cast<PartitionNodeDynamicDiskPartition>(data->getPartition(p));
            const std::string json = run(show + "partition " + LdmPair::kGroupGuid + " " + node->getRecord()->getName());
            // getStart counts from the start of the disk's data area, and so does the start that
            // the tool prints. No offset has to be added.
            EXPECT_NE(json.find("\"start\" : " + std::to_string(node->getStart())), std::string::npos) << json;
            EXPECT_NE(json.find("\"disk\" : \"Disk" + std::to_string(k + 1) + "\""), std::string::npos) << json;
        }
    }
}

TEST_F(DynamicDiskVolumeTest, HostileDatabaseIsRefusedAndTheDiskKeepsItsReservedNodes)
{
    LdmDatabase hostile = LdmPair::database(20);
    // Twice the block size of 512, so the slots cannot be walked although the database has the
    // higher number.
    hostile.slotSize = 1024;
    const auto volumes = volumeBytes();
    LdmPair::write(images, volumes);
    // Disk 2's newer database cannot be walked: disk 1's is taken.
    const Ldm second = LdmPair::header(1);
    const std::vector<std::uint8_t> area = ldmDatabaseArea(second, hostile);
    // Only the database area is overwritten. The disk's private header stays good, which is why
    // its reserved nodes can still be built.
    LdmPair::writeAt(images[1], LdmPair::kDatabaseStart, area.data(), area.size());
    // Taken after the last write to the images, so any later difference would come from loading or
    // reading.
    const std::string before[2] = {contents(images[0]), contents(images[1])};
    {
        const auto manager = loadBoth();
        const std::string tree = treeText(*roots[1]);
        for (const char* node : {"DynamicDiskHeader[5+1]", "DynamicDiskData[62+", "DynamicDiskDatabase[129023+2048]"}) {
            EXPECT_NE(tree.find(node), std::string::npos) << node << '\n' << tree;
        }
        std::shared_ptr<DynamicDiskDatabase> refused;
        for (std::uint64_t i = 0; i < roots[1]->getChild(0)->getChild(1)->getChildCount(); ++i) {
            // The database node is searched for by its type, so the test does not rest on its
            // place among the children.
            if (auto node = std::dynamic_pointer_cast<PartitionNodeDynamicDiskDatabase>(
                    roots[1]->getChild(0)->getChild(1)->getChild(i))) {
                refused = node->getDatabase();
            }
        }
        ASSERT_NE(refused, nullptr);
        // Exactly one reason: a bad slot size ends the work before any record could add another.
        ASSERT_EQ(refused->getRefusals().size(), 1u);
        EXPECT_EQ(refused->getRefusals()[0], "record slot size above the block size");
        ASSERT_EQ(manager->getVolumeContainers().size(), 1u);
        // Disk 2 is in no group: every volume keeps its node; of those
        // reaching it only the mirror reads whole (from disk 1's half),
        // beside the simple volume.
        const VolumeList all = manager->getVolumeContainers()[0]->getVolumes(-1);
        ASSERT_EQ(all.size(), 5u);
        // Index 0 is the simple volume and 3 the mirror. The other three need sectors of disk 2
        // and would fail.
        for (const std::size_t v : {0u, 3u}) {
            const auto volume = std::dynamic_pointer_cast<PartitionNodeDynamicDiskVolume>(all[v]);
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->getRecord()->getName(), LdmPair::kVolumeNames[v]);
            std::vector<std::uint8_t> read(volumes[v].size());
            volume->getBlockDevice()->read(0, LdmPair::kVolumeSectors, read.data());
            EXPECT_TRUE(read == volumes[v]) << LdmPair::kVolumeNames[v];
        }
    }
    // Both hostile: no container, no crash.
    LdmPair::writeAt(images[0], LdmPair::kDatabaseStart, area.data(), area.size());
    // Disk 1 has just been changed, so its earlier copy no longer fits and a new one is taken.
    // Disk 2 is still compared with the first.
    const std::string hostileFirst = contents(images[0]);
    {
        const auto manager = loadBoth();
        EXPECT_TRUE(manager->getVolumeContainers().empty());
    }
    EXPECT_EQ(contents(images[1]), before[1]);
    EXPECT_EQ(contents(images[0]), hostileFirst);
}

TEST_F(DynamicDiskVolumeTest, NewestDatabaseOfTheGroupIsTakenAndADiskCanLeave)
{
    const auto volumes = volumeBytes();
    LdmPair::write(images, volumes);
    // Disk 2 carries a newer database that knows only the simple volume.
    LdmDatabase newer = LdmPair::database(11);
    // Cutting the list after six records leaves one volume. Its number 11 has to beat that of disk
    // 1, which still lists all five.
    newer.records.resize(6);
    const std::vector<std::uint8_t> area = ldmDatabaseArea(LdmPair::header(1), newer);
    LdmPair::writeAt(images[1], LdmPair::kDatabaseStart, area.data(), area.size());
    {
        const auto manager = loadBoth();
        ASSERT_EQ(manager->getVolumeContainers().size(), 1u);
        // One volume shows that the newer database was used for the group; the older one would
        // have given five.
        EXPECT_EQ(manager->getVolumeContainers()[0]->getVolumes(-1).size(), 1u);
    }
    // A database of two disk groups is never taken, however new.
    LdmDatabase twoGroups = LdmPair::database(30);
    twoGroups.records.push_back(ldmDiskGroup(5, "Other", "77777777-2222-3333-4444-555555555555"));
    // The database is written to both disks this time, so there is no other one in the group to
    // fall back on.
    LdmPair::write(images, volumes, twoGroups);
    EXPECT_TRUE(loadBoth()->getVolumeContainers().empty());

    LdmPair::write(images, volumes);
    const auto manager = loadBoth();
    const auto container = std::dynamic_pointer_cast<VolumeContainerDynamicDisk>(manager->getVolumeContainers()[0]);
    // Disk 2 leaves: one extent, both roots, the volumes stay.
    const PartitionNodePtr bios = roots[1]->getChild(0);
    // The node reported is the root's child and not the root. The disk leaves the group's extents,
    // while its root stays in the list of disks.
    manager->notifyDeletedChild(bios);
    EXPECT_EQ(container->getExtents().size(), 1u);
    EXPECT_EQ(container->getDisks().size(), 2u);
    EXPECT_EQ(container->getVolumes(-1).size(), 5u);
    ASSERT_EQ(manager->getVolumeContainers().size(), 1u);
    // And then disk 1: the group goes.
    manager->notifyDeletedChild(roots[0]->getChild(0));
    // The container lives as long as one extent is left and goes with the last.
    EXPECT_TRUE(manager->getVolumeContainers().empty());
}

// Disk 2 of the group is not there: every volume keeps its node and size,
// a read reaching disk 2 fails while the spanned volume's half on disk 1
// reads, the mirror reads from its half here, and disk 1's data node names
// each volume that lacks disk 2.
TEST_F(DynamicDiskVolumeTest, AVolumeLackingADiskKeepsItsSizeAndOnlyItsPartsHereRead)
{
    const auto volumes = volumeBytes();
    LdmPair::write(images, volumes);
    // loadBoth would bring in disk 2, so the single root and the manager are set up by hand.
    roots[0] = reload(images[0]);
    const auto manager = std::make_unique<VolumeContainerManagerDynamicDisk>(mRoots, events);
    ASSERT_EQ(manager->getVolumeContainers().size(), 1u);
    const VolumeList all = manager->getVolumeContainers()[0]->getVolumes(-1);
    ASSERT_EQ(all.size(), 5u);
    // In volume order: simple, spanned, striped, mirror, RAID-5. Only the first and the mirror can
    // be read from end to end with disk 1 alone.
    const bool whole[] = {true, false, false, true, false};
    std::vector<std::uint8_t> read(volumes[0].size());
    for (std::size_t v = 0; v < all.size(); ++v) {
        const std::shared_ptr<BlockDevice> device = all[v]->getBlockDevice();
        // The size must not shrink to the parts that are present, or later sectors would move to
        // wrong places.
        ASSERT_EQ(device->getBlockCount(), LdmPair::kVolumeSectors) << v;
        if (whole[v]) {
            device->read(0, LdmPair::kVolumeSectors, read.data());
            EXPECT_TRUE(read == volumes[v]) << LdmPair::kVolumeNames[v];
        } else {
            EXPECT_THROW(device->read(0, LdmPair::kVolumeSectors, read.data()), XDiskError) << LdmPair::kVolumeNames[v];
        }
    }
    const std::uint64_t half = LdmPair::kVolumeSectors / 2;
    // The first 4096 sectors of the spanned volume lie on disk 1. A failed read elsewhere in the
    // volume must not spoil this one.
    all[1]->getBlockDevice()->read(0, half, read.data());
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(half * 512), volumes[1].begin()));

    std::vector<std::string> expected;
    // These are the three marked false above. The mirror lacks disk 2 too but is not named, as it
    // can still be read.
    for (const char* name : {"Volume2", "Volume3", "Volume5"}) {
        expected.push_back(std::string("Dynamic volume ") + name +
                           " of disk group WinDg0 cannot be read: disk Disk2 of its group is missing");
    }
    std::vector<std::string> named = collectVolumesMissingDisks(*roots[0]);
    // Sorted first, so that the test does not depend on the order in which the volumes are
    // collected.
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, expected);
}

// The reserved nodes over a disk in memory: the header's wipe, and
// partitions placed in the data area without overlap.
TEST(DynamicDiskReservedNodeTest, MetadataWipeAndPartitionPlaces)
{
    auto disk = std::make_shared<DiskTest::CountingDevice>(4096);
    const std::vector<std::uint8_t> head = privateHeader(LdmPair::header(0));
    std::copy(head.begin(), head.end(), disk->bytes().begin() + 6 * 512);
    // Everything behind the header block is set to EEh, so a wipe that runs on past block 6 would
    // leave zeros to be seen.
    std::fill(disk->bytes().begin() + 7 * 512, disk->bytes().end(), 0xEE);
    const auto header = PartitionNodeDynamicDiskHeader::load(disk, 6);
    ASSERT_NE(header, nullptr);
    const std::vector<std::uint8_t> untouched = disk->bytes();
    header->unformat();
    EXPECT_TRUE(std::all_of(disk->bytes().begin() + 6 * 512, disk->bytes().begin() + 7 * 512,
                            [](std::uint8_t b) { return b == 0; }));
    // Both sides of the header must be as they were: the wipe covers the 512 bytes of its own
    // block and nothing else.
    EXPECT_TRUE(std::equal(disk->bytes().begin() + 7 * 512, disk->bytes().end(), untouched.begin() + 7 * 512));
    EXPECT_TRUE(std::equal(disk->bytes().begin(), disk->bytes().begin() + 6 * 512, untouched.begin()));

    PartitionNodeDynamicDiskData data(makeWindow(disk, 1000, 1000), "id");
    const auto record = std::make_shared<DynamicDiskPartition>(nullptr, 40, "P", 100, 0, 100, 2, 20, 0);
    // The window is cut from the data node's own device, so start is relative to the data area, as
    // it is for partitions read from a database.
    const auto place = [&](std::int64_t start) {
        return std::make_shared<PartitionNodeDynamicDiskPartition>(makeWindow(data.getBlockDevice(), start, 100), record);
    };
    EXPECT_TRUE(data.insertPartition(place(100)));
    // Blocks 150 to 249 would share 150 to 199 with the partition already there. The refusal
    // leaves the list as it was.
    EXPECT_FALSE(data.insertPartition(place(150)));
    EXPECT_EQ(data.getPartitionCount(), 1u);
    ASSERT_EQ(data.getChildCount(), 3u);
    // Free space is filled in around the partition: 100 + 100 + 800 makes up the node's 1000
    // blocks.
    EXPECT_EQ(treeText(*data.getChild(0)) + " " + treeText(*data.getChild(1)) + " " + treeText(*data.getChild(2)),
              "Unformatted[0+100] Unknown[100+100] Unformatted[200+800]");
}

// The component and volume nodes over records given by hand.
TEST(DynamicDiskNodeTest, ComponentsAndVolumesFitTheirRecords)
{
    using Rec = DynamicDiskVolumeManagerDatabase::Record;
    const auto record = [](const std::vector<std::uint8_t>& bytes) {
        auto r = std::make_shared<Rec>(1, bytes.size());
        r->addFragment(0, bytes.data());
        return r;
    };
    // A column of -1 writes no column index, which is right for the spanned and simple components;
    // striped and RAID components need one from 0 up.
    const auto part = [&](std::uint64_t id, std::uint64_t offset, std::uint64_t size, int column) {
        return DynamicDiskPartition::load(record(ldmPartition(id, "P", 0, offset, size, 4, 2, column)));
    };
    const auto spanned = DynamicDiskComponent::load(record(ldmComponent(4, "C", 2, 3, 3)));
    // The parts are given out of order on purpose. Sorted by offset they are 0, 100 and 200, each
    // 100 long, so they cover 300 blocks without a gap or an overlap.
    const auto component =
        PartitionNodeDynamicDiskComponent::make(spanned, {part(1, 200, 100, -1), part(2, 0, 100, -1), part(3, 100, 100, -1)}, 512);
    ASSERT_NE(component, nullptr);
    EXPECT_TRUE(component->isSpanned());
    EXPECT_EQ(component->getBlockDevice()->getBlockCount(), 300u);
    // Until its partitions come, reads fail as for a missing medium.
    std::vector<std::uint8_t> block(512);
    EXPECT_THROW(component->getBlockDevice()->read(0, 1, block.data()), XDiskError);
    const auto device = std::make_shared<DiskTest::CountingDevice>(100);
    device->bytes().assign(100 * 512, 0x5A);
    // The node carries a record built anew, and its id 2 is what matches it to the part given to
    // make. That part has offset 0, so blocks 0 to 99 can be read from now on.
    component->addPartition(std::make_shared<PartitionNodeDynamicDiskPartition>(device, part(2, 0, 100, -1)));
    component->getBlockDevice()->read(0, 1, block.data());
    EXPECT_EQ(block[0], 0x5A);
    // Block 100 is the first of part 3, which has not come yet. Each read depends only on the
    // parts it reaches.
    EXPECT_THROW(component->getBlockDevice()->read(100, 1, block.data()), XDiskError);

    const auto striped = DynamicDiskComponent::load(record(ldmComponent(4, "C", 1, 2, 3, 128, 2)));
    // Two parts that both claim column 0 leave column 1 empty; the next case has one part for two
    // columns. Neither gives a component.
    EXPECT_EQ(PartitionNodeDynamicDiskComponent::make(striped, {part(1, 0, 100, 0), part(2, 0, 100, 0)}, 512), nullptr);
    EXPECT_EQ(PartitionNodeDynamicDiskComponent::make(striped, {part(1, 0, 100, 0)}, 512), nullptr);
    // The second part starts at 50 while the first runs to 100, so the offsets do not join up.
    EXPECT_EQ(PartitionNodeDynamicDiskComponent::make(spanned, {part(1, 0, 100, -1), part(2, 50, 100, -1),
                                                                part(3, 150, 100, -1)},
                                                      512),
              nullptr);

    const auto raid = DynamicDiskComponent::load(record(ldmComponent(4, "C", 3, 3, 3, 128, 3)));
    const auto columns =
        PartitionNodeDynamicDiskComponent::make(raid, {part(1, 0, 256, 0), part(2, 0, 256, 1), part(3, 0, 256, 2)}, 512);
    ASSERT_NE(columns, nullptr);
    // One of the three columns' worth of space goes to parity: (3 - 1) * 256 = 512 blocks, which
    // is the size that the volume record must state.
    const auto raidVolume = DynamicDiskVolume::load(record(ldmVolume(3, "V", true, 1, 512, 7)));
    const auto volume = PartitionNodeDynamicDiskVolume::make(raidVolume, "Dg", {columns});
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->getLayout(), PartitionNodeDynamicDiskVolume::Layout::Raid);
    EXPECT_NE(std::dynamic_pointer_cast<BlockDeviceRaid5>(volume->getBlockDevice()), nullptr);
    EXPECT_EQ(volume->getBlockDevice()->getBlockCount(), 512u);
    // The volume record says RAID-5 but the component is a spanned one, so the two do not fit
    // together.
    EXPECT_EQ(PartitionNodeDynamicDiskVolume::make(raidVolume, "Dg", {component}), nullptr);
    // One column leaves no room for parity: no volume, and nothing thrown.
    const auto lone = DynamicDiskComponent::load(record(ldmComponent(4, "C", 3, 1, 3, 128, 1)));
    const auto loneColumn = PartitionNodeDynamicDiskComponent::make(lone, {part(1, 0, 256, 0)}, 512);
    // The component can be made, as its one column is there. It is the volume that refuses, since
    // (1 - 1) * 256 leaves no data blocks.
    ASSERT_NE(loneColumn, nullptr);
    EXPECT_EQ(PartitionNodeDynamicDiskVolume::make(raidVolume, "Dg", {loneColumn}), nullptr);
    // The stripe size is the largest 64-bit number, so a stripe across two columns would overflow.
    // It has to be refused before it is used in a product.
    const auto hugeStripe = DynamicDiskComponent::load(record(ldmComponent(4, "C", 1, 2, 3, ~0ull, 2)));
    EXPECT_EQ(PartitionNodeDynamicDiskComponent::make(hugeStripe, {part(1, 0, 100, 0), part(2, 0, 100, 1)}, 512),
              nullptr);

    const auto simple = DynamicDiskComponent::load(record(ldmComponent(4, "C", 2, 1, 3)));
    const auto big = PartitionNodeDynamicDiskComponent::make(simple, {part(1, 0, 1000, -1)}, 512);
    const auto bigger = PartitionNodeDynamicDiskComponent::make(simple, {part(1, 0, 1001, -1)}, 512);
    const auto mirrorRecord = DynamicDiskVolume::load(record(ldmVolume(3, "Mirrored", false, 2, 1000, 7, "E:")));
    // Halves of 1000 and 1001 blocks are not copies of each other, so no mirror is made.
    EXPECT_EQ(PartitionNodeDynamicDiskVolume::make(mirrorRecord, "Dg", {big, bigger}), nullptr);
    const auto mirror = PartitionNodeDynamicDiskVolume::make(mirrorRecord, "Dg", {big, big});
    ASSERT_NE(mirror, nullptr);
    // The last 15 characters: the drive hint, the layout name padded to eight, a space and the
    // group name.
    EXPECT_EQ(mirror->getDescription().substr(mirror->getDescription().size() - 15), " E: Mirror   Dg");
    EXPECT_EQ(PartitionNodeDynamicDiskVolume::make(mirrorRecord, "Dg", {}), nullptr);

    // A half whose disk is not present: the mirror reads from the other;
    // with no half present nothing can be read.
    const auto absent = PartitionNodeDynamicDiskComponent::make(simple, {part(1, 0, 1000, -1)}, 512);
    const auto present = PartitionNodeDynamicDiskComponent::make(simple, {part(2, 0, 1000, -1)}, 512);
    const auto half = std::make_shared<DiskTest::CountingDevice>(1000);
    half->bytes().assign(1000 * 512, 0x6B);
    // Part 2 is the id that present was made with; the part of absent has id 1 and gets no node.
    present->addPartition(std::make_shared<PartitionNodeDynamicDiskPartition>(half, part(2, 0, 1000, -1)));
    EXPECT_FALSE(absent->isComplete());
    EXPECT_TRUE(present->isComplete());
    // A mirror can be read if at least one half is complete. It can be asked of the components
    // before a volume is made of them.
    EXPECT_FALSE(PartitionNodeDynamicDiskVolume::isReadable({absent}));
    EXPECT_FALSE(PartitionNodeDynamicDiskVolume::isReadable({absent, absent}));
    EXPECT_TRUE(PartitionNodeDynamicDiskVolume::isReadable({absent, present}));
    // A missing half does not turn the mirror into a simple volume: layout and size stay, and the
    // reads go to the half that is there.
    const auto degraded = PartitionNodeDynamicDiskVolume::make(mirrorRecord, "Dg", {absent, present});
    ASSERT_NE(degraded, nullptr);
    EXPECT_EQ(degraded->getLayout(), PartitionNodeDynamicDiskVolume::Layout::Mirror);
    ASSERT_EQ(degraded->getBlockDevice()->getBlockCount(), 1000u);
    std::vector<std::uint8_t> whole(1000 * 512);
    degraded->getBlockDevice()->read(0, 1000, whole.data());
    EXPECT_TRUE(whole == half->bytes());
    // A spanned component is complete once its last partition came.
    EXPECT_FALSE(component->isComplete());
    for (std::uint64_t id : {1, 3}) {
        // Id and offset must be those given to make above: part 1 at 200 and part 3 at 100. Part 2
        // was added earlier, so these two complete the component.
        const std::uint64_t offset = id == 1 ? 200 : 100;
        component->addPartition(std::make_shared<PartitionNodeDynamicDiskPartition>(device, part(id, offset, 100, -1)));
    }
    EXPECT_TRUE(component->isComplete());
    EXPECT_TRUE(PartitionNodeDynamicDiskVolume::isReadable({component}));
}

} // namespace
} // namespace Tovra::Disk
