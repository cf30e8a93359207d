#include "tovra/src/core/operations/CopyOperations/AsyncWriting.h"

#include "startup/CloneEngine/CloneEngineFixture.h"
#include "Disk/TestDrive.h"

#include "Hal/ConvMemory/ConvMemoryPool.h"
#include "Startup/DiskLevelServices.h"
#include "tovra/src/core/targets/ClonePoint/ClonePoint.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/run/ErrorCallback/TovraErrorCallback.h"
#include "tovra/src/core/base/MessageIds/CloneEngineMessageIds.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"

#include <optional>
#include <stdexcept>

namespace Tovra::Testing {
namespace {

// A restore's destination (disk 3) on a drive whose asynchronous writes
// finish when the next write or the end of the switch waits for them.
class AsyncWritingTest : public CloneEngineFixture {
protected:
    void SetUp() override
    {
        CloneEngineFixture::SetUp();
        getDiskErrorCallback() = TovraErrorCallback{};
        settings().setBool("StandardCache::cacheAllDisks", false);
        ASSERT_TRUE(manager().addObject(new Hal::ConvMemoryPool(), false));
        ASSERT_TRUE(manager().addObject(new Disk::DiskMounter(), false));
        auto* disks = new TestDiskManager();
        drive_ = std::make_shared<TestDrive>(3, 64, 512);
        disks->drives = {drive_};
        ASSERT_TRUE(manager().addObject(disks, false));
        initialiseDiskSubSystem(manager());
        image_.emplace();
        destination_.emplace();
        image_->setName("C:\\images\\a.tov");
        destination_->getDriveRecord().drive = 3;
        data_.assign(512, 0x5A);
    }

    void TearDown() override
    {
        image_.reset();
        destination_.reset();
        CloneEngineFixture::TearDown();
    }

    std::optional<ClonePoint> image_;
    std::optional<ClonePoint> destination_;
    std::shared_ptr<TestDrive> drive_;
    std::vector<std::uint8_t> data_;
};

TEST_F(AsyncWritingTest, OnForARestoreAndOffWithTheWriteFinishedWhenAnErrorPasses)
{
    try {
        AsyncWriting writing(*image_, *destination_);
        EXPECT_TRUE(writing.isOn());
        EXPECT_EQ(Hal::AsyncDiskIoEnabler::activeCount(), 1);
        ASSERT_EQ(DiskWrite(3, 7, 1, data_.data(), 0), 0);
        ASSERT_EQ(drive_->asyncWrites.size(), 1u) << "the write is asynchronous";
        throw std::runtime_error("copy failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Hal::AsyncDiskIoEnabler::activeCount(), 0);
    EXPECT_EQ(drive_->asyncWrites[0]->completions, 1) << "the outstanding write is never dropped";
    EXPECT_EQ(drive_->storage[7 * 512], 0x5A);

    ASSERT_EQ(DiskWrite(3, 8, 1, data_.data(), 0), 0);
    EXPECT_EQ(drive_->asyncWrites.size(), 1u) << "synchronous again";
}

TEST_F(AsyncWritingTest, AWriteThatFailedInTheBackgroundFailsTheRestore)
{
    AsyncWriting writing(*image_, *destination_);
    drive_->failAsyncWrites = true;
    ASSERT_EQ(DiskWrite(3, 7, 1, data_.data(), 0), 0) << "started, not yet done";
    EXPECT_EQ(raisedId([&] { writing.finish(); }), static_cast<int>(ERROR_ASYNC_WRITE_FAILED));
    EXPECT_FALSE(writing.isOn());
    EXPECT_EQ(Hal::AsyncDiskIoEnabler::activeCount(), 0);

    AsyncWriting again(*image_, *destination_);
    drive_->failAsyncWrites = false;
    ASSERT_EQ(DiskWrite(3, 9, 1, data_.data(), 0), 0);
    EXPECT_EQ(raisedId([&] { again.finish(); }), 0);
    EXPECT_EQ(drive_->storage[9 * 512], 0x5A);
}

// The drives here finish their own unsafe transfers, so only conserved
// memory keeps the restore synchronous.
TEST_F(AsyncWritingTest, StaysOffWhileConventionalMemoryIsConserved)
{
    settings().setBool("ConventionalMemory::conserve", true);
    AsyncWriting writing(*image_, *destination_);
    EXPECT_FALSE(writing.isOn());
    EXPECT_EQ(Hal::AsyncDiskIoEnabler::activeCount(), 0);
    ASSERT_EQ(DiskWrite(3, 10, 1, data_.data(), 0), 0);
    EXPECT_TRUE(drive_->asyncWrites.empty());
    EXPECT_EQ(drive_->storage[10 * 512], 0x5A);
    EXPECT_EQ(raisedId([&] { writing.finish(); }), 0);
}

} // namespace
} // namespace Tovra::Testing
