// Volume groups kept apart by identifier, the newest metadata, damaged and
// wrapped metadata text, texts that do not fit, failed creations and groups
// with volumes this system does not read.
#include "Core/ByteOrder.h"
#include "Disk/BlockDevice/BlockDevice.h"
#include "Disk/Lvm/LvmPropertyIds.h"
#include "Disk/VolumeContainer/VolumePropertiesLvm.h"
#include "Disk/VolumeContainer/VolumeContainerMessages.h"
#include "Disk/VolumeProperties/VolumeProperties.h"
#include "Lvm/LvmFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace Tovra::Disk {
namespace {

using Utilities::Property;
using Utilities::PropertyCount;
using Utilities::PropertySet;

// Sees only what has reached the file. A test that has just written through a block device flushes
// its cache first, or the bytes would turn up later and look like a change.
std::string readFile(const std::filesystem::path& path)
{
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

class LvmFaultTest : public LvmTest::LvmFixture {
protected:
    // A blank MBR disk image.
    std::filesystem::path disk(const std::string& name)
    {
        const auto image = folder.image(name, 32 << 20);
        GraphTest::sfdisk(image, "label: dos\\n");
        return image;
    }

    // Builds what createVolumeGroup takes: a name, a new identifier and one nested set for each
    // disk, asking for at least 24 MiB of the 32 MiB image. The callers pass as many disks here as
    // nodes there.
    static PropertySet groupSet(const std::string& name, std::size_t disks)
    {
        PropertySet set;
        set.insert(Property(PID_VG_NAME, name));
        set.insert(Property(PID_VG_ID, formatLvmUuid(generateLvmUuid())));
        Property pvs(PID_PV_PS, PropertyCount<PropertySet>{static_cast<std::uint32_t>(disks)});
        for (std::size_t i = 0; i < disks; ++i) {
            VolumeProperties pv;
            pv.setMinimumSize(24u << 20);
            PropertySet pvSet;
            pv.write(pvSet);
            pvs.setPropertySet(pvSet, i);
        }
        set.insert(pvs);
        return set;
    }

    // The size in bytes and the LVM name and identifier go into one set, each part written by its
    // own properties class.
    static PropertySet volumeSet(const std::string& name, std::uint64_t size)
    {
        VolumeProperties v;
        v.setMinimumSize(size);
        PropertySet set;
        v.write(set);
        VolumePropertiesLvm l;
        l.setName(name);
        l.setId(formatLvmUuid(generateLvmUuid()));
        l.write(set);
        return set;
    }

    // The const view makes a missing seqno throw; the plain operator[] would add the key to the
    // group's own config.
    static std::uint64_t seqnoOf(const VolumeContainerLvm& group)
    {
        return std::as_const(group.getConfig()).vg()["seqno"].asUInt64();
    }

    // The partition's first byte in its image.
    static std::uint64_t pvStart(const LvmPhysicalVolume& pv)
    {
        return pv.mNode->getBlockDevice()->getExtents().front().start * 512;
    }
};

TEST_F(LvmFaultTest, GroupsOfOneNameStayApartAndEachStoreRaisesItsSequenceNumber)
{
    const auto first = disk("a.img");
    const auto second = disk("b.img");
    const PartitionNodePtr a = reload(first);
    const PartitionNodePtr b = reload(second);
    VolumeContainerManagerLvm& manager = startManagers();
    // Both sets carry the same name, but each gets its own generated identifier, which is what
    // must keep the groups apart after the reload.
    manager.createVolumeGroup({a}, groupSet("same", 1));
    manager.createVolumeGroup({b}, groupSet("same", 1));

    const PartitionNodePtr firstAgain = reload(first);
    reload(second);
    VolumeContainerManagerLvm& again = startManagers();
    ASSERT_EQ(again.getVolumeGroups().size(), 2u);
    const std::shared_ptr<VolumeContainerLvm> one = again.getVolumeGroups()[0];
    const std::shared_ptr<VolumeContainerLvm> two = again.getVolumeGroups()[1];
    EXPECT_EQ(one->getVolumeGroupName(), "same");
    EXPECT_EQ(two->getVolumeGroupName(), "same");
    ASSERT_EQ(one->getDisks().size(), 1u);
    ASSERT_EQ(two->getDisks().size(), 1u);
    EXPECT_NE(one->getDisks(), two->getDisks());

    // The group on the first disk changes; the second disk stays as it was.
    const std::shared_ptr<VolumeContainerLvm> changed = one->getDisks()[0] == firstAgain ? one : two;
    const std::string untouched = readFile(second);
    const std::uint64_t seqno = seqnoOf(*changed);
    ASSERT_NE(changed->createVolume(volumeSet("lv", 4 << 20)), nullptr);
    // Creating the volume stores the metadata once; the explicit store below raises the number
    // again although nothing changed in between.
    EXPECT_EQ(seqnoOf(*changed), seqno + 1);
    changed->storeMetadata();
    EXPECT_EQ(seqnoOf(*changed), seqno + 2);
    changed->getPhysicalVolumes().begin()->second.mBlockDevice->flushCache(0, -1);
    EXPECT_EQ(readFile(second), untouched);
}

TEST_F(LvmFaultTest, TheNewestMetadataOfAGroupWins)
{
    const auto first = disk("a.img");
    const auto second = disk("b.img");
    const PartitionNodePtr a = reload(first);
    const PartitionNodePtr b = reload(second);
    VolumeContainerManagerLvm& manager = startManagers();
    const std::shared_ptr<VolumeContainerLvm> group = manager.createVolumeGroup({a, b}, groupSet("vg", 2));
    // Only the second physical volume (in key order) learns of the new volume.
    LvmConfig newer = group->getConfig();
    newer.vg()["seqno"].setNumber(seqnoOf(*group) + 5);
    // The non-const lookups create the sections on the way. With a segment count of 0 the volume
    // claims no extents, so no stripes have to be described.
    newer.vg()["logical_volumes"]["kept"]["segment_count"].setNumber(0);
    auto last = std::prev(group->getPhysicalVolumes().end());
    LvmPhysicalVolume pv = last->second;
    ASSERT_TRUE(pv.storeMetadata(newer));
    pv.mBlockDevice->flushCache(0, -1);

    reload(first);
    reload(second);
    VolumeContainerManagerLvm& again = startManagers();
    ASSERT_EQ(again.getVolumeGroups().size(), 1u);
    const std::shared_ptr<VolumeContainerLvm> read = again.getVolumeGroups()[0];
    EXPECT_EQ(seqnoOf(*read), seqnoOf(*group) + 5);
    EXPECT_TRUE(std::as_const(read->getConfig()).vg()["logical_volumes"].has("kept"));
    // The physical volume with the older text still belongs to the group; only its text is passed
    // over.
    EXPECT_EQ(read->getPhysicalVolumes().size(), 2u);
}

TEST_F(LvmFaultTest, DamagedTextIsRefusedAndWrappedTextIsReadAcrossTheEnd)
{
    const auto image = disk("a.img");
    const PartitionNodePtr root = reload(image);
    VolumeContainerManagerLvm& manager = startManagers();
    const std::shared_ptr<VolumeContainerLvm> group = manager.createVolumeGroup({root}, groupSet("vg", 1));
    const LvmPhysicalVolume& pv = group->getPhysicalVolumes().begin()->second;
    // Byte position of the metadata area in the image file. The header fields are addressed from
    // here: the text's offset within the area at byte 40, its length at byte 48.
    const std::uint64_t area = pvStart(pv) + kLvmMetadataOffset;
    pv.mBlockDevice->flushCache(0, -1);
    std::string bytes = readFile(image);
    std::uint8_t* header = reinterpret_cast<std::uint8_t*>(bytes.data()) + area;
    const std::uint64_t size = Core::loadLittleEndian64(header + 48);
    const std::string text = bytes.substr(area + kLvmTextOffset, size);

    const auto loads = [&](const std::string& content) {
        // The stream is a temporary, so the file is closed and complete before the next statement
        // loads the image again.
        std::ofstream(image, std::ios::binary | std::ios::trunc) << content;
        reload(image);
        return startManagers().getVolumeGroups().size();
    };
    // One byte of the text changed: the checksum no longer matches.
    std::string damaged = bytes;
    // Turns the opening brace after the group's name into a square bracket: 0x7B ^ 0x20 = 0x5B.
    // The area's header stays as it was.
    damaged[area + kLvmTextOffset + 3] ^= 0x20;
    EXPECT_EQ(loads(damaged), 0u);

    // The text moved so that its last 100 bytes continue after the area's header.
    std::string wrapped = bytes;
    // With a text of 1000 bytes, the first 900 are placed to end exactly at the area's end, and
    // the other 100 go to byte 512, just past the header. The text itself is the same when read in
    // that order, so its own checksum still holds.
    const std::uint64_t offset = kLvmMetadataSize - (size - 100);
    wrapped.replace(area + offset, size - 100, text.substr(0, size - 100));
    wrapped.replace(area + 512, 100, text.substr(size - 100));
    // Taken after the replace calls, which may invalidate pointers into the string.
    auto* h = reinterpret_cast<std::uint8_t*>(wrapped.data()) + area;
    Core::storeLittleEndian64(h + 40, offset);
    // The header's checksum covers bytes 4 to 511 and with them the offset just stored, so it has
    // to be computed last.
    Core::storeLittleEndian32(h, lvmChecksum(h + 4, 508));
    EXPECT_EQ(loads(wrapped), 1u);
    EXPECT_EQ(loads(bytes), 1u);
}

TEST_F(LvmFaultTest, TextThatDoesNotFitIsRefusedBeforeAnythingIsWritten)
{
    const auto image = disk("a.img");
    const PartitionNodePtr root = reload(image);
    VolumeContainerManagerLvm& manager = startManagers();
    const std::shared_ptr<VolumeContainerLvm> group = manager.createVolumeGroup({root}, groupSet("vg", 1));
    // Brings the bytes of the creation into the file before the snapshot; otherwise the later
    // flush would write them and spoil the comparison.
    group->getPhysicalVolumes().begin()->second.mBlockDevice->flushCache(0, -1);
    const std::string before = readFile(image);
    group->getConfig().root()["description"].setString(std::string(200000, 'x'));
    const std::uint64_t seqno = seqnoOf(*group);
    EXPECT_THROW(group->storeMetadata(), XDiskError);
    // A refused store must leave the number as it was, since no text with a higher one reached the
    // disk.
    EXPECT_EQ(seqnoOf(*group), seqno);
    group->getPhysicalVolumes().begin()->second.mBlockDevice->flushCache(0, -1);
    EXPECT_EQ(readFile(image), before);
}

TEST_F(LvmFaultTest, AFailedCreationLeavesNoSectionBehind)
{
    const auto image = disk("a.img");
    const PartitionNodePtr root = reload(image);
    VolumeContainerManagerLvm& manager = startManagers();
    const std::shared_ptr<VolumeContainerLvm> group = manager.createVolumeGroup({root}, groupSet("vg", 1));
    // 64 MiB cannot fit on a disk of 32 MiB. The section for the volume must then be gone from the
    // tree and from the text, or the next store would write a volume that was never laid out.
    EXPECT_EQ(VolumeTest::messageOf([&] { group->createVolume(volumeSet("big", 64 << 20)); }),
              NO_FREE_SPACE_BIG_ENOUGH_AVAILABLE_TO_CREATE_VOLUME);
    EXPECT_FALSE(group->getConfig().vg()["logical_volumes"].has("big"));
    ASSERT_NE(group->createVolume(volumeSet("small", 4 << 20)), nullptr);
    EXPECT_EQ(group->getConfig().vg()["logical_volumes"].size(), 1u);
    EXPECT_EQ(group->getConfig().root().asString().find("big {"), std::string::npos);
}

TEST_F(LvmFaultTest, VolumesOfTypesNotReadHoldTheirExtentsAndTheGroupStaysAsItIs)
{
    const auto image = disk("a.img");
    const PartitionNodePtr root = reload(image);
    VolumeContainerManagerLvm& manager = startManagers();
    const std::shared_ptr<VolumeContainerLvm> group = manager.createVolumeGroup({root}, groupSet("vg", 1));
    const std::string pv = group->getConfig().vg()["physical_volumes"].begin()->getName();
    // Edits a copy, so the group in memory still has these extents free and serves as the measure
    // for freeSpace below.
    LvmConfig config = group->getConfig();
    LvmConfig::Node& volumes = config.vg()["logical_volumes"];
    // Adds a linear volume of one extent: a striped segment with a single stripe that starts at
    // the given extent of the physical volume. setString followed by appendNumber yields a
    // two-element array of name and extent.
    const auto image0 = [&](const std::string& name, std::uint64_t first) {
        LvmConfig::Node& s = volumes[name];
        s["segment_count"].setNumber(1);
        LvmConfig::Node& seg = s["segment1"];
        seg["extent_count"].setNumber(1);
        seg["type"].setString("striped");
        seg["stripe_count"].setNumber(1);
        seg["stripes"].setString(pv).appendNumber(first);
    };
    image0("m_mimage_0", 0);
    image0("m_mimage_1", 1);
    // The mirror names its two image volumes rather than a physical volume, and the thin volume
    // gives no location at all, so the extents in use come from the images alone.
    LvmConfig::Node& mirror = volumes["m"];
    mirror["segment_count"].setNumber(1);
    LvmConfig::Node& seg = mirror["segment1"];
    seg["type"].setString("mirror");
    seg["mirror_count"].setNumber(2);
    seg["mirrors"].setString("m_mimage_0").appendNumber(0).appendString("m_mimage_1").appendNumber(0);
    volumes["thin"]["segment_count"].setNumber(1);
    volumes["thin"]["segment1"]["type"].setString("thin");
    LvmPhysicalVolume writer = group->getPhysicalVolumes().begin()->second;
    ASSERT_TRUE(writer.storeMetadata(config));
    writer.mBlockDevice->flushCache(0, -1);

    reload(image);
    VolumeContainerManagerLvm& again = startManagers();
    ASSERT_EQ(again.getVolumeGroups().size(), 1u);
    const std::shared_ptr<VolumeContainerLvm> read = again.getVolumeGroups()[0];
    EXPECT_FALSE(read->isChangeable());
    EXPECT_EQ(read->getLogicalVolumeCount(), 0u);
    // Two images of one extent each take 2 * 8192 * 512 bytes, 8 MiB, although the group lists no
    // volume.
    EXPECT_EQ(read->freeSpace(), group->freeSpace() - 2 * 8192 * 512);
    EXPECT_EQ(VolumeTest::messageOf([&] { read->createVolume(volumeSet("new", 4 << 20)); }), FEATURE_NOT_IMPLEMENTED);
    const std::string before = readFile(image);
    // A group that is not changeable is not written at all, not even with a raised sequence
    // number.
    read->storeMetadata();
    EXPECT_EQ(readFile(image), before);
}

} // namespace
} // namespace Tovra::Disk
