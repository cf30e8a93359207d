// The boot-code file of the boot drive: in the root of the volume of its
// first active MBR entry, else in the boot path; none for other disks, on
// Windows PE unless forced, or without a boot drive.
#include "Disk/OsBootDrive/OsBootMbrFile.h"

#include "DiskFixture.h"
#include "Disk/BlockDevice/BlockDeviceDiskManager.h"
#include "Disk/DiskManager/DiskManager.h"
#include "Disk/PartitionNode/Bios/MbrBootFile.h"
#include "Platform/LoopPartitions.h"
#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace Tovra::Disk;
using Tovra::Platform::Machine;

class OsBootMbrFileTest : public DiskTest::DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        dir_ = std::filesystem::temp_directory_path() / ("tovra-mbrfile-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "c");
    }
    void TearDown() override
    {
        installMbrFilePathLookup(nullptr);
        ::unsetenv("SystemDrive");
        DiskFixture::TearDown();
        Machine::reset();
        std::filesystem::remove_all(dir_);
    }

    std::string image(const std::string& name, const std::string& script)
    {
        const auto path = dir_ / name;
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, 32 << 20);
        EXPECT_EQ(DiskTest::run("printf '" + script + "' | sfdisk -q '" + path.string() + "'"), 0);
        return path.string();
    }

    static void install(const std::filesystem::path& file, const std::string& description)
    {
        std::ofstream(file) << description;
        Machine::install(Machine::load(file.string()));
    }

    // The machine of the description, its drives and their block devices.
    void useMachine(const std::string& description)
    {
        install(dir_ / "machine.txt", description);
        ASSERT_TRUE(mgr().addObject(new DiskManagerNt(), false));
        blockDisks_ = new BlockDeviceDiskManager(mgr());
        ASSERT_TRUE(mgr().addObject(blockDisks_, false));
    }

    BlockDevice& disk(std::uint32_t index)
    {
        auto* disks = mgr().get<DiskManager>();
        devices_.push_back(blockDisks_->getBlockDeviceDisk(disks->getFixedDrive(index)));
        return *devices_.back();
    }

    std::filesystem::path dir_;
    BlockDeviceDiskManager* blockDisks_ = nullptr;
    std::vector<BlockDeviceRef> devices_;
};

TEST_F(OsBootMbrFileTest, TheBootDriveAloneHasAFileInTheBootPath)
{
    // The second entry is the active one; neither is a volume of the machine.
    const std::string boot = image("boot.img", "label: dos\\n2048,4096,6\\n8192,4096,6,*\\n");
    const std::string other = image("other.img", "label: dos\\n2048,4096,6,*\\n");
    const std::string head = "disk 0 " + boot + "\ndisk 1 " + other + "\nvolume C: dir=" + (dir_ / "c").string() + "\n";
    struct Case {
        const char* label;
        bool pe;
        int bootSetting;
        std::uint32_t disk;
        bool force;
        std::u16string expected;
    } cases[] = {
        {"the boot drive", false, 0, 0, false, u"\\MBR.BIN"},
        {"the boot drive, forced", false, 0, 0, true, u"\\MBR.BIN"},
        {"another disk", false, 0, 1, false, u""},
        {"the other disk named the boot drive", false, 1, 1, false, u"\\MBR.BIN"},
        {"no boot drive known", false, -1, 0, false, u""},
        {"Windows PE", true, 0, 0, false, u""},
        {"Windows PE, forced: its system drive", true, 0, 0, true, u"C:\\MBR.BIN"},
        {"Windows PE, forced, another disk", true, 0, 1, true, u""},
    };
    useMachine(head);
    ::setenv("SystemDrive", "C:", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        install(dir_ / "machine.txt", head + (c.pe ? "pe yes\n" : ""));
        settings().setInt("Tovra::OsBootDrive::ExternalId", c.bootSetting);
        EXPECT_EQ(findOsBootMbrFilePath(disk(c.disk), c.force), c.expected);
        // Installed, it is the answer the disk layer gets (never forced).
        installOsBootMbrFileLookup();
        EXPECT_EQ(getMbrFilePath(disk(c.disk), false), c.force && c.pe ? u"" : c.expected);
    }
}

// On a loop device whose partitions are volumes: the one of the first active
// entry gives its root, whatever the order of the drive letters.
TEST_F(OsBootMbrFileTest, TheVolumeOfTheFirstActiveEntryHoldsIt)
{
    const auto path = dir_ / "loop.img";
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, 32 << 20);
    DiskTest::PartitionedLoop loop(path.string());
    if (!loop.skipReason.empty())
        GTEST_SKIP() << loop.skipReason;
    const std::string volumes = "disk 0 " + loop.device() + "\nvolume C: dir=" + (dir_ / "c").string() +
                                "\nvolume D: device=" + loop.partition(1) + "\nvolume E: device=" +
                                loop.partition(2) + "\n";
    struct Case {
        const char* label;
        const char* activate; // sfdisk --activate arguments, "-" for none
        std::u16string expected;
    } cases[] = {
        {"the second entry active", "2", u"E:\\MBR.BIN"},
        {"both active: the first", "1 2", u"D:\\MBR.BIN"},
        {"none active: the boot path", "-", u"\\MBR.BIN"},
    };
    useMachine(volumes);
    settings().setInt("Tovra::OsBootDrive::ExternalId", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(DiskTest::run("sfdisk -q --no-reread --activate '" + loop.device() + "' " + c.activate +
                                " >/dev/null 2>&1"),
                  0);
        EXPECT_EQ(findOsBootMbrFilePath(disk(0), false), c.expected);
    }
    devices_.clear();
}

} // namespace
