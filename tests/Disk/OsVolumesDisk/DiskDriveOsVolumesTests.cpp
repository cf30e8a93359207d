// The system's volumes of the test's machine as one GPT disk, checked by
// sgdisk on a dump of it.
#include "Disk/OsVolumesDisk/DiskDriveOsVolumes.h"

#include "Disk/Errors/XDiskError.h"
#include "Disk/Volume/BlockDeviceNtVolumeManager.h"
#include "Disk/Volume/NativeVolumeManager.h"
#include "PartitionNode/ImageDisk.h"
#include "Platform/DiskTestSupport.h"
#include "Volume/VolumeFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace Tovra::Disk;
using Tovra::Platform::Machine;

class OsVolumesDiskTest : public DiskTest::VolumeFixture {
protected:
    void SetUp() override
    {
        VolumeFixture::SetUp();
        first_ = image("first.img", 1 << 20);
        second_ = image("second.img", 3 << 20);
        std::vector<char> pattern(512);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            pattern[i] = static_cast<char>(i * 3 + 1);
        }
        std::fstream out(first_, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(5 * 512);
        out.write(pattern.data(), 512);
        out.close();
        pattern_.assign(pattern.begin(), pattern.end());
        Machine machine;
        ASSERT_TRUE(machine.addVolume(volume('D', first_, 1)));
        ASSERT_TRUE(machine.addVolume(volume('E', second_, 2)));
        ASSERT_TRUE(machine.addVolume(volume('F', image("tiny.img", 1024), 3)));
        Machine::install(machine);
        ASSERT_TRUE(mgr().addObject(new NativeVolumeManager(native_), false));
    }
    void TearDown() override
    {
        native_.clear();
        VolumeFixture::TearDown();
    }

    BlockDeviceNtVolumeManager native_;
    std::string first_;
    std::string second_;
    std::vector<std::uint8_t> pattern_;
};

TEST_F(OsVolumesDiskTest, TheVolumesArePartitionsOfAValidGptDisk)
{
    DiskDriveOsVolumes disk(mgr(), 79, "OS Volumes", 512);
    ASSERT_TRUE(disk.isValid());
    ASSERT_EQ(disk.getVolumes().size(), 2u) << "a volume of 2 blocks is left out";
    // The second starts past the first on the next 2048-block boundary, a
    // whole 2048 further as the first ends on one.
    EXPECT_EQ(disk.getVolumeStarts(), (std::vector<std::int64_t>{2048, 6144}));
    const std::int64_t last = 6144 + (3 << 20) / 512;
    EXPECT_EQ(disk.getTotalSectors(), last + 33 + 2049);
    EXPECT_EQ(disk.getModelNumber(), "OS Volumes");
    EXPECT_EQ(disk.getUserInterfaceId(), 79);

    const std::string dump = dir_ + "/dump.img";
    {
        std::vector<std::uint8_t> all(static_cast<std::size_t>(disk.getTotalSectors()) * 512);
        ASSERT_TRUE(disk.readDevice(0, static_cast<std::uint64_t>(disk.getTotalSectors()), all.data(), true));
        std::ofstream(dump, std::ios::binary).write(reinterpret_cast<const char*>(all.data()),
                                                    static_cast<std::streamsize>(all.size()));
        EXPECT_TRUE(std::equal(pattern_.begin(), pattern_.end(), all.begin() + (2048 + 5) * 512))
            << "the volume's own blocks";
        EXPECT_TRUE(std::all_of(all.begin() + 34 * 512, all.begin() + 35 * 512, [](std::uint8_t b) { return b == 0; }));
    }
    int code = 0;
    const std::string verified = GraphTest::run("sgdisk -v '" + dump + "'", &code);
    EXPECT_EQ(code, 0) << verified;
    EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
    const std::string listed = GraphTest::run("sgdisk -p '" + dump + "'");
    EXPECT_NE(listed.find("2048"), std::string::npos) << listed;
    EXPECT_NE(listed.find("\\\\.\\E:"), std::string::npos) << "named by the volume's path: " << listed;
}

TEST_F(OsVolumesDiskTest, WritesReachTheVolumesAndNothingElse)
{
    DiskDriveOsVolumes disk(mgr(), 79, "OS Volumes", 512);
    ASSERT_TRUE(disk.isValid());
    const auto total = static_cast<std::uint64_t>(disk.getTotalSectors());
    std::vector<std::uint8_t> block(512, 0xA5);
    std::vector<std::uint8_t> before(512);
    ASSERT_TRUE(disk.readDevice(1, 1, before.data(), true));

    ASSERT_TRUE(disk.writeDevice(1, 1, block.data(), true, false, false)) << "the header is skipped";
    ASSERT_TRUE(disk.writeDevice(34, 1, block.data(), true, false, false)) << "below the first volume: skipped";
    std::vector<std::uint8_t> after(512);
    ASSERT_TRUE(disk.readDevice(1, 1, after.data(), true));
    EXPECT_EQ(after, before);

    ASSERT_TRUE(disk.writeDevice(2048 + 7, 1, block.data(), true, false, false));
    std::ifstream in(first_, std::ios::binary);
    in.seekg(7 * 512);
    std::vector<std::uint8_t> stored(512);
    in.read(reinterpret_cast<char*>(stored.data()), 512);
    EXPECT_EQ(stored, block);

    const std::uint64_t hole = 6144 + (3 << 20) / 512;
    const struct {
        std::uint64_t block;
        bool read;
        const char* text;
    } refused[] = {{hole, false, "Invalid LBA for OS volumes disk write"},
                   {total, false, "Invalid LBA for OS volumes disk write"},
                   {total + 5, false, "Invalid LBA for OS volumes disk write"},
                   {total, true, "Invalid LBA for OS volumes disk read"}};
    for (const auto& c : refused) {
        try {
            if (c.read) {
                disk.readDevice(c.block, 1, block.data(), true);
            } else {
                disk.writeDevice(c.block, 1, block.data(), true, false, false);
            }
            ADD_FAILURE() << c.block << " was accepted";
        } catch (const XDiskError& error) {
            std::ostringstream text;
            error.describe(text);
            EXPECT_NE(text.str().find(c.text), std::string::npos) << text.str();
        }
    }
    EXPECT_TRUE(disk.lock(0, false));
    EXPECT_TRUE(disk.unlock(0));
}

// A volume numbered by its disk's ARC path keeps that entry; the others take
// the entries after the boot disk's.
TEST_F(OsVolumesDiskTest, AVolumeWithAnArcIdTakesThatEntry)
{
    auto* native = mgr().get<NativeVolumeManager>();
    ASSERT_NE(native, nullptr);
    const std::vector<PartitionNodePtr> volumes = native->getVolumes(0);
    ASSERT_GE(volumes.size(), 2u);
    for (const PartitionNodePtr& volume : volumes) {
        if (volume->getBlockDevice()->getName().find(u"E:") != std::u16string::npos) {
            volume->setVolumeId(u"3", VolumeIdKind::ArcId);
        }
    }
    DiskDriveOsVolumes disk(mgr(), 79, "OS Volumes", 512);
    ASSERT_EQ(disk.getVolumes().size(), 2u);
    const std::string dump = dir_ + "/numbered.img";
    {
        std::vector<std::uint8_t> all(static_cast<std::size_t>(disk.getTotalSectors()) * 512);
        ASSERT_TRUE(disk.readDevice(0, static_cast<std::uint64_t>(disk.getTotalSectors()), all.data(), true));
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    }
    int code = 0;
    const std::string verified = GraphTest::run("sgdisk -v '" + dump + "'", &code);
    EXPECT_EQ(code, 0) << verified;
    // D: has no ARC id and takes the first entry; E: entry 3.
    const std::string first = GraphTest::run("sgdisk -i 1 '" + dump + "'");
    EXPECT_NE(first.find("First sector: 2048 "), std::string::npos) << first;
    const std::string third = GraphTest::run("sgdisk -i 3 '" + dump + "'");
    EXPECT_NE(third.find("First sector: 6144 "), std::string::npos) << third;
    EXPECT_NE(third.find("E:"), std::string::npos) << third;
    const std::string second = GraphTest::run("sgdisk -i 2 '" + dump + "'");
    EXPECT_EQ(second.find("First sector: "), std::string::npos) << second;
}

TEST_F(OsVolumesDiskTest, WithoutVolumesTheDiskIsInvalid)
{
    // Only C: on a folder, which opens as no volume device.
    Machine machine;
    ASSERT_TRUE(machine.addVolume(volume('C', "", 9, dir_)));
    Machine::install(machine);
    DiskDriveOsVolumes disk(mgr(), 79, "OS Volumes", 512);
    EXPECT_FALSE(disk.isValid());
    EXPECT_EQ(disk.getTotalSectors(), 0);
}

TEST_F(OsVolumesDiskTest, AtFourKibibyteSectorsOnlyVolumesOfThoseSectorsAreTaken)
{
    // Volumes of 512-byte blocks are no partitions of a 4096-byte disk.
    DiskDriveOsVolumes without(mgr(), 79, "OS Volumes", 4096);
    EXPECT_FALSE(without.isValid());

    const std::string big = image("big.img", 8 << 20);
    {
        std::fstream out(big, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(3 * 4096);
        out.write(reinterpret_cast<const char*>(pattern_.data()), 512);
    }
    DiskTest::LoopDevice loop(big, 4096);
    if (loop.device.empty()) {
        GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
    }
    Machine machine;
    ASSERT_TRUE(machine.addVolume(volume('D', first_, 1)));
    ASSERT_TRUE(machine.addVolume(volume('G', loop.device, 4)));
    Machine::install(machine);
    DiskDriveOsVolumes disk(mgr(), 79, "OS Volumes", 4096);
    ASSERT_TRUE(disk.isValid());
    ASSERT_EQ(disk.getVolumes().size(), 1u) << "D: has 512-byte blocks";
    EXPECT_EQ(disk.getBytesPerSector(), 4096);
    const std::int64_t start = disk.getVolumeStarts().front();
    EXPECT_EQ(disk.getTotalSectors(), start + (8 << 20) / 4096 + 5 + 2049) << "the entry array takes 5 blocks";

    const std::string dump = dir_ + "/dump4k.img";
    {
        std::vector<std::uint8_t> all(static_cast<std::size_t>(disk.getTotalSectors()) * 4096);
        ASSERT_TRUE(disk.readDevice(0, static_cast<std::uint64_t>(disk.getTotalSectors()), all.data(), true));
        EXPECT_TRUE(std::equal(pattern_.begin(), pattern_.end(), all.begin() + (start + 3) * 4096))
            << "the volume's own blocks";
        std::ofstream(dump, std::ios::binary)
            .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    }
    std::vector<std::uint8_t> block(4096, 0x5A);
    ASSERT_TRUE(disk.writeDevice(static_cast<std::uint64_t>(start) + 1, 1, block.data(), true, false, false));
    std::vector<std::uint8_t> stored(4096);
    ASSERT_TRUE(disk.readDevice(static_cast<std::uint64_t>(start) + 1, 1, stored.data(), true));
    EXPECT_EQ(stored, block);

    DiskTest::LoopDevice dumped(dump, 4096, true);
    ASSERT_FALSE(dumped.device.empty());
    int code = 0;
    const std::string verified = GraphTest::run("sgdisk -v '" + dumped.device + "'", &code);
    EXPECT_EQ(code, 0) << verified;
    EXPECT_NE(verified.find("No problems found"), std::string::npos) << verified;
    const std::string listed = GraphTest::run("sgdisk -p '" + dumped.device + "'");
    EXPECT_NE(listed.find("4096/4096 bytes"), std::string::npos) << listed;
    EXPECT_NE(listed.find(" " + std::to_string(start) + " "), std::string::npos) << listed;
}

} // namespace
