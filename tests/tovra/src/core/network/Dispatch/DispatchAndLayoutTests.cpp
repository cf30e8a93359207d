#include "startup/CloneEngine/CloneEngineFixture.h"
#include "Disk/TestDrive.h"

#include "Startup/DiskLevelServices.h"
#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Platform/Machine.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"
#include "tovra/src/core/layout/OsLayout/OsLayout.h"
#include "tovra/src/core/targets/TargetDevice/PipeDeviceCommand.h"

#include <filesystem>
#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class DispatchTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        legacyRunFlags().batch = true;
        getDiskErrorCallback() = TovraErrorCallback{};
        ASSERT_TRUE(manager().addObject(new Hal::ConvMemoryPool(), false));
        ASSERT_TRUE(manager().addObject(new Disk::DiskMounter(), false));
        auto* disks = new TestDiskManager();
        drive_ = std::make_shared<TestDrive>(0, 64, 512);
        disks->drives = {drive_};
        ASSERT_TRUE(manager().addObject(disks, false));
        settings().setBool("StandardCache::cacheAllDisks", false);
        initialiseDiskSubSystem(manager());
        folder_ = fs::temp_directory_path() / ("tovra-dispatch-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override
    {
        Platform::Machine::reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        CloneEngineFixture::TearDown();
    }

    // A machine whose volumes carry the letters.
    void lettersInUse(const std::string& letters)
    {
        std::ofstream description(folder_ / "machine.txt");
        for (char letter : letters) {
            fs::create_directories(folder_ / std::string(1, letter));
            description << "volume " << letter << ": dir=" << letter << "\n";
        }
        description.close();
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
    }

    std::shared_ptr<TestDrive> drive_;
    fs::path folder_;
};

TEST_F(DispatchTest, NextFreeLetterStartsAtCAndNeverGivesAOrB)
{
    struct Case {
        std::string inUse;
        char expected;
    };
    for (const Case& c : {Case{"A", 'C'}, Case{"ACD", 'E'}, Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", '-'},
                          Case{"CDEFGHIJKLMNOPQRSTUVWXYZ", '-'}, Case{"B", 'C'}}) {
        lettersInUse(c.inUse);
        EXPECT_EQ(nextFreeDriveLetter(), c.expected) << c.inUse;
    }
    lettersInUse("AF");
    EXPECT_TRUE(isDriveLetterInUse('F'));
    EXPECT_TRUE(isDriveLetterInUse('f')) << "a lower-case letter tests the same bit";
    EXPECT_FALSE(isDriveLetterInUse('G'));
    EXPECT_FALSE(assignDriveLetter(nullptr, 'F')) << "a letter in use is not assigned";
}

TEST_F(DispatchTest, LayoutUpdateNeedsANativeLayoutAndFlushesTheCacheFirst)
{
    EXPECT_FALSE(updateOsDiskLayout(0, true)) << "the drive takes no native layout";
    settings().setBool("Tovra::noOsLayout", true);
    EXPECT_FALSE(updateOsDiskLayout(0, true));
    EXPECT_EQ(raisedId([] { updateOsDiskLayout(7, true); }), static_cast<int>(0x1B9D1B));
}

TEST_F(DispatchTest, LocalHalvesAnswerForThisMachine)
{
    const fs::path before = fs::current_path();
    fs::current_path(folder_);
    char cwd[4096];
    ASSERT_TRUE(GetCwd(cwd, sizeof cwd));
    fs::current_path(before);
    EXPECT_EQ(std::string(cwd).find('/'), std::string::npos) << cwd;
    // The host's root is drive C:, so the folder is named from there.
    std::string expected = "C:" + folder_.string();
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(cwd), expected);
    char tiny[2];
    EXPECT_FALSE(GetLocalCwd(tiny, sizeof tiny)) << "a folder that does not fit is refused, not cut";

    EXPECT_EQ(getConnectionDescription(nullptr), "Local");
    EXPECT_EQ(IsRemote(nullptr), nullptr);
    EXPECT_EQ(GetTransferOption(nullptr), 0);

    ClonePoint point;
    point.setName("@PIPE1");
    auto* device = new PipeDeviceCommand();
    point.setDevice(device, true);
    UpdateDevice(&point, "@PIPE1");
    EXPECT_EQ(point.getDevice(), device) << "the same name keeps the device";

    ImageDriveRecord record;
    record.drive = 0;
    std::vector<std::uint8_t> data(512 * 2, 0x66);
    EXPECT_EQ(WriteDiskSectors(nullptr, &point, record, 0, data.data(), 2, true, true, false), 0);
    EXPECT_TRUE(getDiskErrorCallback().reportWriteFailures);
    EXPECT_EQ(drive_->storage[0], 0x66) << "no saved boot record: sector 0 goes to the disk";
    std::vector<std::uint8_t> back(512 * 2, 0);
    EXPECT_EQ(ReadDiskSectors(nullptr, &point, record, 0, back.data(), 2, true, false), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(ReadDiskSectors(nullptr, &point, record, 0, back.data(), 0, true, false), 0);

    record.partitions.resize(1);
    point.getDriveRecord() = record;
    EXPECT_EQ(getBootPartitionDriveLetter(&point), 'c') << "no bootable partition";
}

} // namespace
} // namespace Tovra::Testing
