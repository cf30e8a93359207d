/*
 * Checks how a DiskAsyncIoNormal record finishes a transfer handed to it: it waits on the handle,
 * and when the result is a failure, short or missing, it resets the drive and repeats the transfer
 * on the drive itself. ScriptedAsyncIo plays the handle, with a scripted number of waits, failure
 * and byte count, while a memory disk below a reset-counting drive shows whether a repeat took
 * place. The last test covers the pool the records are drawn from.
 */
#include "DiskFixture.h"
#include "DiskTestDoubles.h"

#include "Disk/Drive/DiskAsyncIoNormal.h"
#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/Errors/XDiskError.h"

#include <gtest/gtest.h>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

// A virtual drive that counts its resets.
class ResetCountingDrive : public DiskDriveVirtual {
public:
    explicit ResetCountingDrive(std::unique_ptr<MemoryTestDisk> disk)
        : DiskDriveVirtual(std::move(disk), 50, std::string("test"), std::nullopt)
    {
    }
    void reset() override { ++resets; }
    int resets = 0;
};

class DiskAsyncIoNormalTest : public DiskFixture {
protected:
    void SetUp() override
    {
        DiskFixture::SetUp();
        auto disk = std::make_unique<MemoryTestDisk>(256);
        disk->bytes() = pattern(256 * 512, 9);
        // The drive takes ownership of the disk on the next line, so this plain pointer is taken
        // first and is valid as long as drive_ lives.
        disk_ = disk.get();
        drive_ = std::make_unique<ResetCountingDrive>(std::move(disk));
        buffer_.assign(16 * 512, 0);
    }

    MemoryTestDisk* disk_ = nullptr;
    std::unique_ptr<ResetCountingDrive> drive_;
    std::vector<std::uint8_t> buffer_;
};

TEST_F(DiskAsyncIoNormalTest, ACompletedRecordReturnsAtOnce)
{
    DiskAsyncIoNormal record;
    record.handleRead(std::make_shared<ScriptedAsyncIo>(-1, nullptr, 0), drive_.get(), 8192, 0, 16, buffer_.data());
    EXPECT_FALSE(record.isComplete());
    record.representCompletedIo();
    EXPECT_TRUE(record.isComplete());
    // The handle is scripted never to finish, so a wait here would end in an abort, a reset and a
    // repeated read; none of them may happen.
    record.complete(30000);
    EXPECT_EQ(drive_->resets, 0);
    EXPECT_TRUE(disk_->reads.empty());
}

TEST_F(DiskAsyncIoNormalTest, AFailedShortOrUnfinishedTransferIsRepeatedAfterAReset)
{
    struct Case {
        const char* name;
        int waits;
        bool failed;
        std::uint64_t bytes;
        bool repeated;
        int aborts;
    };
    // The record expects 8192 bytes, 16 sectors of 512. So 4096 is short although no error came,
    // and the failed case is repeated although it reports all 8192.
    for (const Case& c : {Case{"in time and whole", 1, false, 8192, false, 0}, Case{"short", 1, false, 4096, true, 0},
                          Case{"failed", 0, true, 8192, true, 0}, Case{"never finishes", -1, false, 0, true, 1}}) {
        SCOPED_TRACE(c.name);
        disk_->reads.clear();
        drive_->resets = 0;
        auto handle = std::make_shared<ScriptedAsyncIo>(c.waits, c.failed ? payload("failed") : nullptr, c.bytes);
        DiskAsyncIoNormal record;
        record.handleRead(handle, drive_.get(), 8192, 32, 16, buffer_.data());
        record.complete(30000);
        EXPECT_TRUE(record.isComplete());
        EXPECT_EQ(handle->aborts, c.aborts);
        EXPECT_EQ(handle->waitTimes.front(), 30000u);
        // A transfer still unfinished after the full wait is aborted once and then given one more
        // second to settle before the repeat uses the same buffer.
        if (c.aborts != 0) {
            EXPECT_EQ(handle->waitTimes.back(), 1000u);
        }
        EXPECT_EQ(drive_->resets, c.repeated ? 1 : 0);
        EXPECT_EQ(disk_->reads.size(), c.repeated ? 1u : 0u);
        if (c.repeated) {
            EXPECT_TRUE(std::equal(buffer_.begin(), buffer_.end(), disk_->bytes().begin() + 32 * 512));
        }
    }
}

TEST_F(DiskAsyncIoNormalTest, ARepeatedWriteThatFailsAgainIsRaised)
{
    // Sector 40 lies in the range 32 to 47, so the repeat fails like the first try.
    disk_->badSectors.insert(40);
    DiskAsyncIoNormal record;
    record.handleWrite(std::make_shared<ScriptedAsyncIo>(0, payload("failed"), 0), drive_.get(), 8192, 32, 16,
                       buffer_.data());
    EXPECT_THROW(record.complete(30000), XDiskError);
    EXPECT_TRUE(record.isComplete());
}

TEST_F(DiskAsyncIoNormalTest, WithoutADriveAFailedTransferIsAnErrorNotASuccess)
{
    DiskAsyncIoNormal record;
    record.handleWrite(std::make_shared<ScriptedAsyncIo>(0, payload("lost write"), 0), nullptr, 8192, 32, 16,
                       buffer_.data());
    // With no drive there is nothing to repeat on, so the failure itself must come out, and the
    // record still counts as complete.
    EXPECT_THROW(record.complete(30000), XDiskError);
    EXPECT_TRUE(record.isComplete());
}

TEST(SimplePool, HandsOutIdleRecordsAndGrowsWhenAllAreBusy)
{
    SimplePool<DiskAsyncIoNormal> pool;
    auto first = pool.acquire();
    auto second = pool.acquire();
    EXPECT_NE(first, second);
    EXPECT_EQ(pool.size(), 2u);
    DiskAsyncIoNormal* reused = first.get();
    // Dropping the last outside reference makes the record idle, so the next acquire returns it
    // and the pool stays at two.
    first.reset();
    EXPECT_EQ(pool.acquire().get(), reused);
    EXPECT_EQ(pool.size(), 2u);
    // The process-wide pool is one.
    EXPECT_EQ(&DiskAsyncIoNormal::pool(), &DiskAsyncIoNormal::pool());
}

} // namespace
