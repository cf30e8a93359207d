// Volume groups made by lvm2 read by the disk layer, and volume groups the
// disk layer makes checked by lvm2, on loop devices.
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Drive/DiskDriveDescriptor.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumePropertyIds.h"
#include "Lvm/LvmFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertyCount;
using Utilities::PropertySet;

// In 512-byte sectors: 8192 * 512 is 4 MiB, the extent size vgcreate gets with -s 4M. placeOf
// turns extents into blocks with it, so a group with another extent size would be placed wrongly.
constexpr std::uint64_t kExtent = 8192;

struct Segment {
    std::vector<std::pair<std::string, std::uint64_t>> stripes; // device, first extent
    std::uint64_t extents = 0;                                  // per stripe
    // In 512-byte sectors. placeOf divides by it only when a segment has more than one stripe.
    std::uint64_t stripeSize = 0;
};

// Compares two views of where a volume's data lies. lvm2 reports the extents, segments parses them
// and placeOf turns them into a block number of the image; the disk layer reads or writes the same
// block through the volume's device. The blocks hold numbers that name their own position, so a
// wrong mapping shows up as a wrong number. Positions are counted in 512-byte blocks throughout,
// also on disks with larger sectors.
class LvmToolsTest : public LvmTest::LvmFixture {
protected:
    // A skip in SetUp keeps the test body from running, so the tests below can call lvm2 without
    // asking again.
    void SetUp() override
    {
        if (!haveLvmTools()) {
            GTEST_SKIP() << "lvm2, losetup or partx missing, or not root";
        }
    }

    // The segments of every volume of the group as lvs reports them.
    std::map<std::string, std::vector<Segment>> segments(const std::string& group, const std::vector<std::string>& devices)
    {
        std::map<std::string, std::vector<Segment>> out;
        // The ranges of a striped segment are separated by spaces, hence the semicolon between the
        // fields. Without the unit suffix std::stoull gets plain sector numbers.
        std::istringstream lines(lvm("lvs --noheadings --separator ';' -o lv_name,seg_pe_ranges,stripe_size --units s "
                                     "--nosuffix " + group, devices, nullptr, true));
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            std::string name, ranges, size;
            // Passes over lines that do not have all three fields, such as a message mixed into
            // the output.
            if (!std::getline(fields, name, ';') || !std::getline(fields, ranges, ';') || !std::getline(fields, size)) {
                continue;
            }
            // lvs indents its lines, and the blanks would otherwise become part of the map key.
            name = name.substr(name.find_first_not_of(' '));
            Segment segment;
            segment.stripeSize = std::stoull(size);
            std::istringstream parts(ranges);
            // Each range is one stripe. A range ending in :3-4 gives the first extent 3 and a
            // length of 4 - 3 + 1 = 2. The stripes of a segment are equally long, so it does no
            // harm that each pass sets extents again.
            for (std::string range; parts >> range;) {
                const std::size_t colon = range.rfind(':');
                const std::size_t dash = range.find('-', colon);
                const std::uint64_t from = std::stoull(range.substr(colon + 1, dash - colon - 1));
                segment.extents = std::stoull(range.substr(dash + 1)) - from + 1;
                segment.stripes.emplace_back(range.substr(0, colon), from);
            }
            // The order of the lines is kept, and placeOf depends on it: it takes the segments of
            // a volume as following one another.
            out[name].push_back(segment);
        }
        return out;
    }

    // The image block that holds block b of a volume of those segments.
    static std::uint64_t placeOf(const std::vector<Segment>& volume, std::uint64_t b,
                                 const std::map<std::string, std::uint64_t>& dataStart)
    {
        // Skips whole segments, taking their length off b, until b counts from the start of the
        // segment that holds it. The length covers all stripes: 2 extents on each of 2 stripes are
        // 2 * 8192 * 2 = 32768 blocks.
        for (const Segment& segment : volume) {
            const std::uint64_t n = segment.stripes.size();
            const std::uint64_t blocks = segment.extents * kExtent * n;
            if (b >= blocks) {
                b -= blocks;
                continue;
            }
            if (n == 1) {
                return dataStart.at(segment.stripes[0].first) + segment.stripes[0].second * kExtent + b;
            }
            // Chunks go to the stripes in turn. With 2 stripes and a stripe size of 128, block 300
            // is in chunk 2 at remainder 44; chunk 2 belongs to stripe 0 and is the second one
            // there, so the block lies 1 * 128 + 44 = 172 blocks after that stripe's first extent.
            const std::uint64_t chunk = b / segment.stripeSize;
            const auto& stripe = segment.stripes[chunk % n];
            return dataStart.at(stripe.first) + stripe.second * kExtent + (chunk / n) * segment.stripeSize +
                   b % segment.stripeSize;
        }
        // Past the last segment. No block of the image holds this number, so a device longer than
        // the reported segments fails the comparison.
        return ~std::uint64_t{0};
    }

    // Every block of the volume read through its device against the block numbers.
    static void expectPlaced(const PartitionNodePtr& volume, const std::vector<Segment>& segments,
                             const std::map<std::string, std::uint64_t>& dataStart)
    {
        const std::shared_ptr<BlockDevice> device = volume->getBlockDevice();
        // 64 numbers of 8 bytes make one 512-byte block. fillBlockNumbers repeats the number
        // through the block, so looking at the first is enough.
        std::vector<std::uint64_t> block(64);
        for (std::uint64_t b = 0; b < device->getBlockCount(); ++b) {
            ASSERT_TRUE(device->read(b, 1, block.data()));
            ASSERT_EQ(block[0], placeOf(segments, b, dataStart)) << "block " << b;
        }
    }

    std::uint64_t peStart(const std::string& device, const std::vector<std::string>& devices)
    {
        return std::stoull(lvm("pvs --noheadings -o pe_start --units s --nosuffix " + device, devices, nullptr, true));
    }
};

TEST_F(LvmToolsTest, ReadsLinearStripedAndSpannedVolumesMadeByLvm2)
{
    const auto image = folder.image("pvs.img", 128 << 20);
    // Two partitions of 81920 sectors, 40 MiB each, the second directly after the first: 2048 +
    // 81920 = 83968.
    GraphTest::sfdisk(image, "label: dos\\n2048,81920,8e\\n83968,81920,8e\\n");
    // Declared outside the block below, because the layout lvm2 reports is needed after the loop
    // device has gone out of scope.
    std::map<std::string, std::vector<Segment>> lvs;
    std::map<std::string, std::uint64_t> dataStart;
    {
        LvmTest::LoopDisk loop(image);
        if (!loop.attached()) {
            GTEST_SKIP() << "no loop device";
        }
        const std::vector<std::string> devices{loop.partition(1), loop.partition(2)};
        const std::string both = devices[0] + " " + devices[1];
        int code = 0;
        // The volumes stay inactive and their first bytes are not zeroed, so lvcreate only has to
        // write metadata and needs no device-mapper driver.
        const char* lv = "lvcreate -q --driverloaded n -an -Zn ";
        std::string out = lvm("pvcreate -q " + both, devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s 4M vgt " + both, devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm(std::string(lv) + "-L 8M -n lin vgt " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm(std::string(lv) + "-i 2 -I 64k -L 16M -n str vgt", devices, &code);
        ASSERT_EQ(code, 0) << out;
        // Starts on the second partition and is extended on the first, which forces two segments
        // whose order on the disk is the reverse of their order in the volume.
        out = lvm(std::string(lv) + "-L 4M -n multi vgt " + devices[1], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("lvextend -q --driverloaded n -L +8M vgt/multi " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        lvs = segments("vgt", devices);
        // lvm2 counts pe_start from the start of the partition; adding the partition's own start
        // gives a block number of the image.
        dataStart[devices[0]] = 2048 + peStart(devices[0], devices);
        dataStart[devices[1]] = 83968 + peStart(devices[1], devices);
    }
    ASSERT_EQ(lvs.size(), 3u);
    ASSERT_EQ(lvs["multi"].size(), 2u);
    for (const auto& [device, start] : dataStart) {
        // The end works out as the end of the partition. If the data starts at 4096 in the first
        // one, it is 4096 + 81920 - (4096 - 2048) = 83968. Filling begins at the data start, so
        // the label and the metadata in front of it survive.
        fillBlockNumbers(image, start, start + 81920 - (start - (start < 83968 ? 2048 : 83968)));
    }

    reload(image);
    VolumeContainerManagerLvm& manager = startManagers();
    ASSERT_EQ(manager.getVolumeGroups().size(), 1u);
    const std::shared_ptr<VolumeContainerLvm> group = manager.getVolumeGroups()[0];
    EXPECT_EQ(group->getVolumeGroupName(), "vgt");
    EXPECT_TRUE(group->isChangeable());
    EXPECT_EQ(group->getVolumeContainerId(), u"L1:");
    ASSERT_EQ(group->getLogicalVolumeCount(), 3u);
    std::map<std::string, std::string> names{{"lin", ""}, {"str", ""}, {"multi", ""}};
    for (const LvmLogicalVolume& volume : group->getLogicalVolumes()) {
        SCOPED_TRACE(volume.getName());
        ASSERT_TRUE(lvs.count(volume.getName()));
        expectPlaced(volume.getNode(), lvs[volume.getName()], dataStart);
    }
    // 36 MiB of volumes on two PVs of 40 MiB.
    EXPECT_EQ(group->freeSpace(), group->totalSpace() - 36 * (1 << 20) -
                                      2 * static_cast<std::int64_t>(group->getPhysicalVolumes().begin()->second.mPeStart) * 512);
    const PropertySet set = group->createContainerPropertySet();
    EXPECT_EQ(set[PID_VG_NAME].getString(), "vgt");
    EXPECT_EQ(set[PID_VG_EXTENT_SIZE].getUInt64(), kExtent);
    EXPECT_EQ(set[PID_LV_PS].getCount(), 3u);
}

// On a disk of 4096-byte sectors lvm2's 512-byte units become the disk's
// blocks: a striped and a linear volume read through their devices.
TEST_F(LvmToolsTest, ReadsVolumesMadeByLvm2OnADiskOf4096ByteSectors)
{
    const auto image = folder.image("pvs.img", 64 << 20);
    // The table in 4096-byte sectors, written through a loop device of them.
    GraphTest::run("d=$(losetup -f --show -b 4096 '" + image.string() +
                   "') && printf 'label: dos\\n256,5120,8e\\n5632,5120,8e\\n' | "
                   "sfdisk -q --no-reread --no-tell-kernel $d; losetup -d $d");
    std::map<std::string, std::vector<Segment>> lvs;
    std::map<std::string, std::uint64_t> dataStart;
    {
        LvmTest::LoopDisk loop(image, 4096);
        if (!loop.attached()) {
            GTEST_SKIP() << "no loop device of 4096-byte sectors";
        }
        const std::vector<std::string> devices{loop.partition(1), loop.partition(2)};
        const std::string both = devices[0] + " " + devices[1];
        int code = 0;
        const char* lv = "lvcreate -q --driverloaded n -an -Zn ";
        std::string out = lvm("pvcreate -q " + both, devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s 4M vgt " + both, devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm(std::string(lv) + "-L 4M -n lin vgt " + devices[0], devices, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm(std::string(lv) + "-i 2 -I 64k -L 16M -n str vgt", devices, &code);
        ASSERT_EQ(code, 0) << out;
        lvs = segments("vgt", devices);
        // The partition table counts in 4096-byte sectors and dataStart in 512-byte blocks, hence
        // the factor 8.
        dataStart[devices[0]] = 256 * 8 + peStart(devices[0], devices);
        dataStart[devices[1]] = 5632 * 8 + peStart(devices[1], devices);
    }
    ASSERT_EQ(lvs.size(), 2u);
    for (const auto& [device, start] : dataStart) {
        // The data start tells which partition it is, and the end is that partition's end in
        // 512-byte blocks, for the first one (256 + 5120) * 8 = 43008.
        fillBlockNumbers(image, start, (start < 5632 * 8 ? 256 + 5120 : 5632 + 5120) * 8);
    }

    reload(image, 4096);
    VolumeContainerManagerLvm& manager = startManagers();
    ASSERT_EQ(manager.getVolumeGroups().size(), 1u);
    const std::shared_ptr<VolumeContainerLvm> group = manager.getVolumeGroups()[0];
    EXPECT_TRUE(group->isChangeable());
    ASSERT_EQ(group->getLogicalVolumeCount(), 2u);
    for (const LvmLogicalVolume& volume : group->getLogicalVolumes()) {
        SCOPED_TRACE(volume.getName());
        ASSERT_TRUE(lvs.count(volume.getName()));
        const std::shared_ptr<BlockDevice> device = volume.getNode()->getBlockDevice();
        ASSERT_EQ(device->getBytesPerBlock(), 4096u);
        ASSERT_EQ(device->getBlockCount() * 8, lvs[volume.getName()].front().extents * kExtent *
                                                    lvs[volume.getName()].front().stripes.size());
        // One block of this device is 4096 bytes, 512 numbers of 8 bytes.
        std::vector<std::uint64_t> block(512);
        for (std::uint64_t b = 0; b < device->getBlockCount(); ++b) {
            ASSERT_TRUE(device->read(b, 1, block.data()));
            // A device block spans eight numbered blocks of the image. Its first number is that of
            // the 512-byte block at b * 8.
            ASSERT_EQ(block[0], placeOf(lvs[volume.getName()], b * 8, dataStart)) << "block " << b;
        }
    }
    // The volumes take 4 + 16 MiB. mPeStart counts the device's own blocks, so it is multiplied by
    // 4096 here.
    EXPECT_EQ(group->freeSpace(), group->totalSpace() - 20 * (1 << 20) -
                                      2 * static_cast<std::int64_t>(group->getPhysicalVolumes().begin()->second.mPeStart) * 4096);
}

TEST_F(LvmToolsTest, GroupsTheProgramMakesPassTheLvm2Checks)
{
    const auto first = folder.image("a.img", 64 << 20);
    const auto second = folder.image("b.img", 64 << 20);
    GraphTest::sfdisk(first, "label: dos\\n");
    GraphTest::sfdisk(second, "label: dos\\n");
    const PartitionNodePtr a = reload(first);
    const PartitionNodePtr b = reload(second);
    VolumeContainerManagerLvm& manager = startManagers();

    PropertySet properties;
    properties.insert(Property(PID_VG_NAME, std::string("vgnew")));
    properties.insert(Property(PID_VG_ID, formatLvmUuid(generateLvmUuid())));
    Property pvs(PID_PV_PS, PropertyCount<PropertySet>{2});
    for (std::size_t i = 0; i < 2; ++i) {
        VolumeProperties pv;
        pv.setMinimumSize(40u << 20);
        PropertySet pvSet;
        pv.write(pvSet);
        pvs.setPropertySet(pvSet, i);
    }
    properties.insert(pvs);
    const std::shared_ptr<VolumeContainerLvm> group = manager.createVolumeGroup({a, b}, properties);
    ASSERT_EQ(group->getPhysicalVolumes().size(), 2u);

    // The name goes through uniqueLvName first, so asking twice for LogVol00 gives a second volume
    // named LogVol00_0.
    const auto volumeSet = [&](const std::string& name, std::uint64_t size, bool multi) {
        VolumeProperties v;
        v.setMinimumSize(size);
        PropertySet set;
        v.write(set);
        VolumePropertiesLvm l;
        l.setName(group->uniqueLvName(name));
        l.setId(formatLvmUuid(generateLvmUuid()));
        if (multi) {
            l.setAllowMultiSegmentLv(true);
        }
        l.write(set);
        return set;
    };
    const PartitionNodePtr small = group->createVolume(volumeSet("LogVol00", 8 << 20, false));
    const PartitionNodePtr gap = group->createVolume(volumeSet("LogVol00", 8 << 20, false));
    ASSERT_NE(small, nullptr);
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(group->getLogicalVolumes().back().getName(), "LogVol00_0");
    // Frees the two extents in front of the volume that stays, so the next volume finds a hole
    // there.
    group->delectVolume(group->createVolumePropertySet(small));
    EXPECT_EQ(group->getLogicalVolumeCount(), 1u);
    // 8 MiB free before the second volume, the rest after it and on the other disk.
    const PartitionNodePtr spread = group->createVolume(volumeSet("spread", 56 << 20, true));
    // 56 MiB are 14 extents, more than the 10 that would fit into 40 MiB, so the volume has to use
    // both disks. With the hole it ends up in three segments, which lvm2 confirms further down.
    ASSERT_NE(spread, nullptr);
    const PartitionNodePtr last = group->createVolume(volumeSet("last", 4 << 20, false));
    EXPECT_EQ(VolumeTest::messageOf([&] { group->createVolume(volumeSet("huge", 64 << 20, false)); }),
              NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
    EXPECT_FALSE(group->getConfig().vg()["logical_volumes"].has("huge"));

    // Every volume's blocks carry their own number within the volume and a tag.
    for (const LvmLogicalVolume& volume : group->getLogicalVolumes()) {
        const std::shared_ptr<BlockDevice> device = volume.getNode()->getBlockDevice();
        constexpr std::uint64_t kPiece = 2048;
        std::vector<std::uint64_t> blocks(64 * kPiece);
        for (std::uint64_t i = 0; i < device->getBlockCount(); i += kPiece) {
            for (std::uint64_t k = 0; k < kPiece; ++k) {
                // The top byte is the length of the volume's name: 10 for LogVol00_0, 6 for spread
                // and 4 for last. The lengths differ, so a block written into another volume's
                // place is noticed, and the block numbers stay far below bit 56.
                std::fill_n(blocks.begin() + static_cast<std::ptrdiff_t>(64 * k), 64,
                            (i + k) | (std::uint64_t{volume.getName().size()} << 56));
            }
            // The last piece may be shorter than 2048 blocks; the minimum keeps the write inside
            // the device.
            ASSERT_TRUE(device->write(i, std::min(kPiece, device->getBlockCount() - i), blocks.data()));
        }
        // The loop devices and file streams below read the image files, so everything cached has
        // to be written out first.
        device->flushCache(0, -1);
    }
    const std::uint64_t seqno = std::as_const(group->getConfig()).vg()["seqno"].asUInt64();
    // The creation was followed by five changes, four volumes created and one deleted, and each
    // successful one stores the metadata.
    EXPECT_GT(seqno, 4u);

    LvmTest::LoopDisk loopA(first);
    LvmTest::LoopDisk loopB(second);
    if (!loopA.attached() || !loopB.attached()) {
        GTEST_SKIP() << "no loop device";
    }
    const std::vector<std::string> devices{loopA.partition(1), loopB.partition(1)};
    int code = 0;
    std::string out = lvm("vgck vgnew", devices, &code);
    EXPECT_EQ(code, 0) << out;
    out = lvm("pvck --dump metadata " + devices[0], devices, &code);
    EXPECT_EQ(code, 0) << out;
    // The dump comes from the disk, so finding the number held in memory shows that the last store
    // arrived there.
    EXPECT_NE(out.find("seqno = " + std::to_string(seqno)), std::string::npos) << out;
    out = lvm("pvck " + devices[1], devices, &code);
    EXPECT_EQ(code, 0) << out;
    out = lvm("vgcfgbackup -f '" + (folder.path() / "backup").string() + "' vgnew", devices, &code);
    EXPECT_EQ(code, 0) << out;
    out = lvm("lvs -o +seg_pe_ranges,stripes vgnew", devices, &code);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("spread"), std::string::npos) << out;
    out = GraphTest::run("blkid -p -s TYPE -o value " + devices[0]);
    EXPECT_EQ(out, "LVM2_member\n");

    // The bytes read equal the physical-volume ranges lvm2 reports.
    std::map<std::string, std::vector<Segment>> lvs = segments("vgnew", devices);
    ASSERT_EQ(lvs.size(), 3u);
    ASSERT_EQ(lvs["spread"].size(), 3u);
    std::map<std::string, std::uint64_t> dataStart;
    for (const auto& [id, pv] : group->getPhysicalVolumes()) {
        const DiskExtent at = pv.mNode->getBlockDevice()->getExtents().front();
        // The first image was loaded first, so its drive's number 0 selects the first loop
        // partition and 1 the second.
        const std::string& device = devices[static_cast<std::size_t>(at.drive->getUserInterfaceId())];
        dataStart[device] = at.start + peStart(device, devices);
    }
    for (const LvmLogicalVolume& volume : group->getLogicalVolumes()) {
        SCOPED_TRACE(volume.getName());
        const std::vector<Segment>& segs = lvs[volume.getName()];
        std::uint64_t blocks = 0;
        for (const Segment& s : segs) {
            // Stripes are not multiplied in, so the comparison with the block count also requires
            // that each segment has a single stripe. The device lookup below relies on that.
            blocks += s.extents * kExtent;
        }
        ASSERT_EQ(blocks, volume.getNode()->getBlockDevice()->getBlockCount());
        // Samples the volume. 997 is odd and the extents are 8192 blocks long, so the samples fall
        // at changing positions within them.
        for (std::uint64_t i = 0; i < blocks; i += 997) {
            const std::uint64_t place = placeOf(segs, i, dataStart);
            std::uint64_t value = 0;
            // Which image holds the block: the segment's device.
            std::uint64_t rest = i;
            std::string device;
            for (const Segment& s : segs) {
                if (rest < s.extents * kExtent) {
                    device = s.stripes[0].first;
                    break;
                }
                rest -= s.extents * kExtent;
            }
            std::ifstream file(device == devices[0] ? first : second, std::ios::binary);
            file.seekg(static_cast<std::streamoff>(place * 512));
            file.read(reinterpret_cast<char*>(&value), sizeof value);
            // The tag is not 0 for these names, so a read that fails and leaves value at 0 cannot
            // pass.
            ASSERT_EQ(value, i | (std::uint64_t{volume.getName().size()} << 56)) << "block " << i;
        }
    }
    EXPECT_NE(last, nullptr);
}

} // namespace
} // namespace Tovra::Disk
