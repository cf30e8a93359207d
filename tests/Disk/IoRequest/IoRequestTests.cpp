/*
 * Exercises the request objects that carry block operations to a device, using a recording device
 * and scripted asynchronous handles as doubles. A request is dispatched to a handler, may have its
 * start shifted by extents on the way, and can be reissued in part to another receiver. The tests
 * check what arrives at the far end, what the request itself holds afterwards, and how a write
 * swaps one pending handle for another.
 */
#include "DiskTestDoubles.h"

#include "Disk/BlockDevice/BlockDeviceExtent.h"
#include "Disk/Errors/XDiskError.h"

#include <gtest/gtest.h>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

TEST(IoRequestHandlerDefaults, RangeKindsFollowHandleBlockAndFlushAndTrimCountAsHandled)
{
    // The plain base handler overrides nothing, so the result of accept shows the default for each
    // request kind.
    IoRequestHandler nothing;
    IoRequestBlock block(0, 1);
    IoRequestAbsoluteLbaBlock absolute(5);
    IoRequestRead read(0, 1, nullptr, false);
    IoRequestWrite write(0, 1, nullptr, false, false, false);
    IoRequestVerify verify(0, 1, false);
    IoRequestGetExtents extents(0, 1);
    IoRequestBlockCallback callback(0, 1, nullptr);
    IoRequestGetChsGeometry geometry;
    IoRequestGetPreferredBlockCount preferred;
    IoRequestLock lock(1, false);
    IoRequestUnlock unlock(1);
    IoRequestDiskDrive drive;
    IoRequestNativeDiskLayout layout(nullptr);
    IoRequestFlushCache flush(0, 1);
    IoRequestTrim trim(0, 1);

    for (IoRequest* request : std::initializer_list<IoRequest*>{&block, &absolute, &read, &write, &verify,
                                                                 &extents, &callback, &geometry, &preferred, &lock,
                                                                 &unlock, &drive, &layout}) {
        EXPECT_FALSE(request->accept(nothing));
    }
    // With no handler override, flush and trim still report success, unlike the requests above.
    EXPECT_TRUE(flush.accept(nothing));
    EXPECT_TRUE(trim.accept(nothing));
}

TEST(IoRequestAnswers, UnansweredRequestsReadAsEmpty)
{
    RecordingDevice device(100);
    // Starting at 9 proves that the zeros come from the call and are not merely values left
    // untouched.
    std::uint64_t cylinders = 9;
    std::uint64_t heads = 9;
    std::uint64_t sectors = 9;
    device.getChsGeometry(cylinders, heads, sectors);
    EXPECT_EQ(cylinders, 0u);
    EXPECT_EQ(heads, 0u);
    EXPECT_EQ(sectors, 0u);
    EXPECT_EQ(device.getDiskDrive(), nullptr);
    EXPECT_EQ(device.getPreferredBlockCount(), 0u);
    EXPECT_FALSE(device.supportsNativeDiskLayout());
}

// Shifts add up along the chain: block 5 becomes 5 + 2048 = 2053 in the inner extent and 2053 +
// 100 = 2153 in the outer one. The sum is read from the request itself, which is changed in place.
TEST(BlockDeviceExtent, ShiftsRangeRequestsThroughEveryTranslator)
{
    auto disk = std::make_shared<RecordingDevice>(100000);
    BlockDeviceExtent outer(disk, 100, 50000);
    IoRequestAbsoluteLbaBlock request(5);
    // Two translators: the inner window at 2048 of a device over the outer one.
    class Window : public RecordingDevice {
    public:
        explicit Window(BlockDeviceExtent& parent) : RecordingDevice(1000), parent_(parent) {}
        // Forwards straight to the outer extent instead of recording, which links the two
        // translators. The parent is held by reference and must outlive this device.
        void handleIoRequest(IoRequest& r) override { parent_.handleIoRequest(r); }

    private:
        BlockDeviceExtent& parent_;
    };
    auto middle = std::make_shared<Window>(outer);
    BlockDeviceExtent inner(middle, 2048, 4096);
    inner.handleIoRequest(request);
    EXPECT_EQ(request.start, 2153u);

    IoRequestRead read(10, 5, nullptr, false);
    BlockDeviceExtent window(disk, 2048, 4096);
    window.handleIoRequest(read);
    // 10 + 2048 = 2058; the count stays at 5 because the shift moves the start alone.
    EXPECT_EQ(disk->starts.back(), 2058u);
    EXPECT_EQ(disk->counts.back(), 5u);

    // Queries and locks pass unchanged.
    IoRequestLock lock(2, false);
    window.handleIoRequest(lock);
    EXPECT_EQ(disk->lockModes.back(), 2);
    // The answer is written into the caller's request, so it must be the same object that reached
    // the disk.
    EXPECT_TRUE(lock.locked);

    // A new start applies to requests handled from now on: 1 + 4096 = 4097.
    window.setStart(4096);
    IoRequestVerify verify(1, 1, false);
    window.handleIoRequest(verify);
    EXPECT_EQ(disk->starts.back(), 4097u);
    // Beyond the end: shifted and passed on like any other.
    IoRequestVerify beyond(5000, 1, false);
    window.handleIoRequest(beyond);
    // 5000 exceeds the window's length of 4096, yet it arrives as 5000 + 4096 = 9096. The extent
    // does not enforce its length here.
    EXPECT_EQ(disk->starts.back(), 9096u);
}

TEST(IoRequestReissue, MovesBuffersByWholeBlocksOfTheReceiver)
{
    struct Case {
        std::uint64_t bytesPerBlock;
        std::ptrdiff_t expectedShift;
    };
    // The shift is three blocks in the receiver's block size: 3 * 512 = 1536 and 3 * 4096 = 12288
    // bytes.
    for (const Case& c : {Case{512, 1536}, Case{4096, 12288}}) {
        RecordingDevice receiver(100, c.bytesPerBlock);
        std::vector<std::uint8_t> buffer(16 * c.bytesPerBlock);
        IoRequestRead read(0, 16, buffer.data(), true);
        // Hands on two blocks, beginning three blocks into the buffer, to be read at block 40 of
        // the receiver. The start on the receiver is independent of the buffer offset.
        read.reissue(3, receiver, 40, 2);
        ASSERT_EQ(receiver.readBuffers.size(), 1u);
        EXPECT_EQ(static_cast<std::uint8_t*>(receiver.readBuffers[0]) - buffer.data(), c.expectedShift);
        EXPECT_EQ(receiver.starts[0], 40u);
        EXPECT_EQ(receiver.counts[0], 2u);

        IoRequestWrite write(0, 16, buffer.data(), false, true, true);
        // Set to show that the reissued part does not inherit it: the receiver must see a
        // synchronous write.
        write.asynchronous = true;
        write.reissue(3, receiver, 41, 1);
        ASSERT_EQ(receiver.writeData.size(), 1u);
        EXPECT_EQ(static_cast<const std::uint8_t*>(receiver.writeData[0]) - buffer.data(), c.expectedShift);
        EXPECT_FALSE(receiver.asynchronous[0]);
    }
}

TEST(IoRequestReissue, BlockAbsoluteAndExtentQueriesProduceNothing)
{
    RecordingDevice receiver(100);
    IoRequestBlock block(0, 4);
    IoRequestAbsoluteLbaBlock absolute(3);
    IoRequestGetExtents extents(0, 4);
    block.reissue(1, receiver, 10, 2);
    absolute.reissue(1, receiver, 10, 2);
    extents.reissue(1, receiver, 10, 2);
    // None of the three may reach the receiver, whereas the trim, flush and verify below each
    // arrive with the start given to reissue.
    EXPECT_TRUE(receiver.starts.empty());

    IoRequestTrim trim(0, 4);
    IoRequestFlushCache flush(0, 4);
    IoRequestVerify verify(0, 4, true);
    trim.reissue(1, receiver, 10, 2);
    flush.reissue(1, receiver, 20, 2);
    verify.reissue(1, receiver, 30, 2);
    EXPECT_EQ(receiver.starts, (std::vector<std::uint64_t>{10, 20, 30}));
}

TEST(IoRequestWriteSetAsyncIo, CompletedHandleIsReplacedWithoutWaiting)
{
    IoRequestWrite write(0, 1, nullptr, false, false, false);
    auto done = std::make_shared<ScriptedAsyncIo>(0, nullptr, 512);
    auto next = std::make_shared<ScriptedAsyncIo>(-1, nullptr, 512);
    write.setAsyncIo(done);
    write.setAsyncIo(next);
    // A handle that is already complete must be dropped without a single wait call.
    EXPECT_TRUE(done->waitTimes.empty());
    EXPECT_EQ(write.asyncIo, next);
}

TEST(IoRequestWriteSetAsyncIo, PendingHandleIsWaitedForAndItsFailureRaised)
{
    struct Case {
        const char* name;
        int waits;
        bool failed;
        bool raises;
    };
    // A wait count of 1 lets the handle finish, with or without a failure, while -1 keeps it
    // pending for good. Both the failure and the endless wait must raise XDiskError.
    for (const Case& c : {Case{"finishes in time", 1, false, false}, Case{"fails", 1, true, true},
                          Case{"never finishes", -1, false, true}}) {
        SCOPED_TRACE(c.name);
        IoRequestWrite write(0, 1, nullptr, false, false, false);
        auto pending = std::make_shared<ScriptedAsyncIo>(c.waits, c.failed ? payload("write failed") : nullptr, 512);
        auto next = std::make_shared<ScriptedAsyncIo>(0, nullptr, 512);
        write.setAsyncIo(pending);
        if (c.raises) {
            EXPECT_THROW(write.setAsyncIo(next), XDiskError);
        } else {
            EXPECT_NO_THROW(write.setAsyncIo(next));
        }
        ASSERT_FALSE(pending->waitTimes.empty());
        EXPECT_EQ(pending->waitTimes[0], 10000u);
        // Abort is reserved for the handle that never finishes; one that completes, even with a
        // failure, is not aborted.
        EXPECT_EQ(pending->aborts, c.waits < 0 ? 1 : 0);
        // The new handle is held either way.
        EXPECT_EQ(write.asyncIo, next);
    }
}

} // namespace
