/*
 * Builds spanned, striped and mirrored devices over members that log the transfers reaching them,
 * then compares those logs with positions worked out by hand. A request enters at the compound
 * device, is split or copied into member requests, and ends as log entries holding kind, start,
 * count and buffer pointer. The logs grow over a member's life, so a test that issues several
 * requests clears them or builds fresh members before counting. Further tests cover queries, lock
 * fan-out, the bounds checks that must come before the first write, and what has already happened
 * when a member fails.
 */
#include "CompoundDevice/MemberTestDevice.h"
#include "Disk/BlockDevice/BlockDeviceSingleExtent.h"
#include "Disk/CompoundDevice/BlockDeviceMirrored.h"
#include "Disk/CompoundDevice/BlockDeviceSpanned.h"
#include "Disk/CompoundDevice/BlockDeviceStriped.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace DiskTest;
using Disk::BlockDeviceMirrored;
using Disk::BlockDeviceSpanned;
using Disk::BlockDeviceStriped;
using Transfer = MemberTestDevice::Transfer;

// Where a piece of a read should land: member, start and count on it, and
// its offset in the request's buffer, in blocks.
struct Expected {
    std::size_t member;
    std::uint64_t start;
    std::uint64_t count;
    // Converted to bytes by a factor of 512 when compared. {1, 0, 20, 10} therefore expects 20
    // blocks from the start of member 1 to land at byte 5120 of the buffer.
    std::uint64_t offset;
};

// Reads the range through the device and compares what reached each member.
void expectReadPieces(Disk::BlockDevice& device, Members& members, std::uint64_t start, std::uint64_t count,
                      const std::vector<Expected>& expected)
{
    // One device serves many table rows, so entries left by an earlier row would be taken for
    // pieces of this read.
    for (auto& member : members.devices) {
        member->transfers.clear();
    }
    std::vector<std::uint8_t> buffer(count * 512);
    device.read(start, count, buffer.data());
    // There is a list for each member, empty unless a piece is expected on it. A member the table
    // does not name must therefore have received nothing at all.
    std::vector<std::vector<Transfer>> wanted(members.devices.size());
    for (const Expected& piece : expected) {
        // The destination pointer is part of the comparison, so the pieces must be read straight
        // into the caller's buffer; a read through an intermediate buffer would fail here even
        // with the right bytes.
        wanted[piece.member].push_back({'R', piece.start, piece.count, buffer.data() + piece.offset * 512});
    }
    for (std::size_t i = 0; i < members.devices.size(); ++i) {
        // The vectors compare in order, which fixes the sequence of pieces within one member. The
        // order between different members is not checked.
        EXPECT_EQ(members[i].transfers, wanted[i]) << "member " << i << " of a read of " << count << " at " << start;
    }
}

TEST(BlockDeviceSpanned, MapMatchesHandComputedTable)
{
    // Laid end to end, the members begin at device blocks 0, 100 and 150 and finish at 350.
    // Unequal lengths make a wrong boundary visible.
    Members members({100, 50, 200});
    BlockDeviceSpanned device(manager(), members.list.begin(), members.list.end());
    EXPECT_EQ(device.getBlockCount(), 350u);
    EXPECT_EQ(device.getBytesPerBlock(), 512u);

    // Rows sit on the boundaries. A read of 30 at 90 takes the 10 blocks left on member 0, then 20
    // from block 0 of member 1. A read of 2 at 149 takes 149 - 100 = 49 on member 1 and 150 - 150
    // = 0 on member 2. Block 349 is the last one, 349 - 150 = 199.
    const struct {
        std::uint64_t start;
        std::uint64_t count;
        std::vector<Expected> pieces;
    } table[] = {
        {90, 30, {{0, 90, 10, 0}, {1, 0, 20, 10}}},
        {150, 10, {{2, 0, 10, 0}}},
        {149, 2, {{1, 49, 1, 0}, {2, 0, 1, 1}}},
        {0, 350, {{0, 0, 100, 0}, {1, 0, 50, 100}, {2, 0, 200, 150}}},
        {349, 1, {{2, 199, 1, 0}}},
    };
    for (const auto& row : table) {
        expectReadPieces(device, members, row.start, row.count, row.pieces);
    }

    // Extents: only the pieces the range covers.
    Disk::IoRequestGetExtents extents(90, 70);
    // Blocks 90 to 159 take 10 from member 0, the whole 50 of member 1 and 10 from member 2, which
    // add up to 70.
    device.handleIoRequest(extents);
    ASSERT_EQ(extents.extents.size(), 3u);
    // The drive is compared by address: an extent must refer to the member's own descriptor, not
    // to an equal copy.
    EXPECT_EQ(extents.extents[0].drive, &members[0].descriptor);
    EXPECT_EQ(extents.extents[0].start, 90u);
    EXPECT_EQ(extents.extents[0].count, 10u);
    EXPECT_EQ(extents.extents[1].drive, &members[1].descriptor);
    EXPECT_EQ(extents.extents[1].count, 50u);
    EXPECT_EQ(extents.extents[2].drive, &members[2].descriptor);
    EXPECT_EQ(extents.extents[2].start, 0u);
    EXPECT_EQ(extents.extents[2].count, 10u);
}

TEST(BlockDeviceStriped, MapMatchesHandComputedTable)
{
    // Each member holds exactly four stripes of 128, so no block of the sum is without a place.
    Members members({512, 512, 512});
    BlockDeviceStriped device(manager(), members.list.begin(), members.list.end(), 128);
    EXPECT_EQ(device.getBlockCount(), 1536u);

    // For the read of 300 at 1000: block 1000 is stripe 7, offset 104, so member 7 mod 3 = 1 at 2
    // x 128 + 104 = 360, with 24 blocks left in the stripe. Stripes 8 and 9 follow whole on
    // members 2 and 0, and the remaining 20 go to member 1 at 384. Member 1 thus gets two separate
    // pieces from one read.
    const struct {
        std::uint64_t start;
        std::uint64_t count;
        std::vector<Expected> pieces;
    } table[] = {
        {0, 1, {{0, 0, 1, 0}}},
        {128, 1, {{1, 0, 1, 0}}},
        {384, 1, {{0, 128, 1, 0}}},
        {100, 200, {{0, 100, 28, 0}, {1, 0, 128, 28}, {2, 0, 44, 156}}},
        {1000, 300, {{1, 360, 24, 0}, {2, 256, 128, 24}, {0, 384, 128, 152}, {1, 384, 20, 280}}},
        {1535, 1, {{2, 511, 1, 0}}},
    };
    for (const auto& row : table) {
        expectReadPieces(device, members, row.start, row.count, row.pieces);
    }

    // Every block where the closed form puts it: member (b / s) mod n at
    // s x (b / (s x n)) + b mod s.
    const std::vector<std::uint8_t> data = blockPattern(1536 * 512, 3);
    device.write(0, 1536, data.data());
    for (std::uint64_t b = 0; b < 1536; ++b) {
        // Block 1000 gives (1000 / 128) % 3 = 1 here and 128 * 2 + 104 = 360 below, the same place
        // as in the table. The 384 is one full row, 3 x 128.
        const std::size_t m = (b / 128) % 3;
        const std::uint64_t at = 128 * (b / 384) + b % 128;
        // Looks at the member's bytes directly. Reading back through the device alone would not
        // notice a mapping that is wrong in the same way for reads and writes.
        ASSERT_EQ(std::memcmp(members[m].block(at), data.data() + b * 512, 512), 0) << "block " << b;
    }
    std::vector<std::uint8_t> back(data.size());
    device.read(0, 1536, back.data());
    EXPECT_EQ(back, data);

    // Extents: every member once, whole, whatever the range.
    Disk::IoRequestGetExtents extents(5, 1);
    // Block 5 lies on member 0 alone, yet the answer names three members, unlike the spanned
    // device, which trims its extents to the range.
    device.handleIoRequest(extents);
    ASSERT_EQ(extents.extents.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(extents.extents[i].drive, &members[i].descriptor);
        EXPECT_EQ(extents.extents[i].start, 0u);
        EXPECT_EQ(extents.extents[i].count, 512u);
    }
}

TEST(BlockDeviceMirrored, ReadsFromTheFirstAndEverythingElseReachesEveryMemberAtTheSameBlock)
{
    // Two members that lie at different offsets on their disks.
    auto diskA = std::make_shared<MemberTestDevice>(1000);
    // The extents begin at blocks 10 and 500 of their disks, so a mirror block b must show up at
    // 10 + b and 500 + b. Their lengths differ too, 300 and 400, and the mirror reports 300.
    auto diskB = std::make_shared<MemberTestDevice>(1000);
    Disk::BlockDeviceRefList list = {std::make_shared<Disk::BlockDeviceSingleExtent>(manager(), diskA, 10, 300),
                                     std::make_shared<Disk::BlockDeviceSingleExtent>(manager(), diskB, 500, 400)};
    BlockDeviceMirrored device(manager(), list.begin(), list.end());
    EXPECT_EQ(device.getBlockCount(), 300u);

    const std::vector<std::uint8_t> data = blockPattern(4 * 512, 5);
    device.write(20, 4, data.data());
    // Mirror block 20 becomes 20 + 10 = 30 here and 20 + 500 = 520 on the other disk. Both entries
    // carry the caller's pointer, so neither copy goes through a buffer of its own.
    EXPECT_EQ(diskA->transfers, (std::vector<Transfer>{{'W', 30, 4, data.data()}}));
    EXPECT_EQ(diskB->transfers, (std::vector<Transfer>{{'W', 520, 4, data.data()}}));
    EXPECT_EQ(std::memcmp(diskA->block(30), data.data(), data.size()), 0);
    EXPECT_EQ(std::memcmp(diskB->block(520), data.data(), data.size()), 0);

    // Drops the write entries so that the sizes checked below count the read alone.
    diskA->transfers.clear();
    diskB->transfers.clear();
    std::vector<std::uint8_t> back(data.size());
    device.read(20, 4, back.data());
    EXPECT_EQ(back, data);
    EXPECT_EQ(diskA->transfers.size(), 1u);
    EXPECT_TRUE(diskB->transfers.empty());

    // Collects the callbacks in the order they arrive, so the test can check which disk was
    // reached first and at which block.
    struct Reached : Disk::BlockRangeCallback {
        void blocksReached(Disk::BlockDevice& device, std::uint64_t start, std::uint64_t count) override
        {
            // Keeps only the address of the device. The disks are owned by the test and outlive
            // this record's use.
            calls.push_back({&device, start, count});
        }
        struct Call {
            Disk::BlockDevice* device;
            std::uint64_t start;
            std::uint64_t count;
        };
        std::vector<Call> calls;
    } reached;
    // The kinds are checked by index from 0, so the logs must be empty before the three calls.
    diskA->transfers.clear();
    diskB->transfers.clear();
    device.verifyDevice(1, 2, false);
    device.trim(3, 1);
    device.callbackOnBlocks(7, 2, reached);
    // The trim flushes the whole device first.
    const std::vector<char> kinds = {'V', 'F', 'T', 'C'};
    // Per disk, verifyDevice leaves the V, trim leaves F and then T, and callbackOnBlocks leaves
    // the C.
    for (auto* disk : {diskA.get(), diskB.get()}) {
        ASSERT_EQ(disk->transfers.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(disk->transfers[i].kind, kinds[i]);
        }
    }
    ASSERT_EQ(reached.calls.size(), 2u);
    // The callback names the disk at the bottom, not the extent device in between, and the start
    // is already shifted: 7 + 10 = 17 and 7 + 500 = 507.
    EXPECT_EQ(reached.calls[0].device, diskA.get());
    EXPECT_EQ(reached.calls[0].start, 17u);
    EXPECT_EQ(reached.calls[1].device, diskB.get());
    EXPECT_EQ(reached.calls[1].start, 507u);

    const std::vector<Disk::DiskExtent> extents = device.getExtents();
    ASSERT_EQ(extents.size(), 2u);
    EXPECT_EQ(extents[0].drive, &diskA->descriptor);
    EXPECT_EQ(extents[0].start, 10u);
    EXPECT_EQ(extents[0].count, 300u);
    EXPECT_EQ(extents[1].drive, &diskB->descriptor);
    EXPECT_EQ(extents[1].start, 500u);
}

TEST(BlockDeviceCompound, QueriesEndAtTheDeviceUnanswered)
{
    Members members({100, 100});
    BlockDeviceSpanned spanned(manager(), members.list.begin(), members.list.end());
    // The three devices can share the same members because nothing in this test transfers data,
    // which the last check confirms.
    BlockDeviceStriped striped(manager(), members.list.begin(), members.list.end(), 10);
    BlockDeviceMirrored mirrored(manager(), members.list.begin(), members.list.end());
    for (Disk::BlockDevice* device : std::initializer_list<Disk::BlockDevice*>{&spanned, &striped, &mirrored}) {
        // The spanned and striped devices have 200 blocks and the mirror 100. The modulo keeps the
        // block inside: 150 for the first two, 50 for the mirror. The number must come back
        // unchanged.
        EXPECT_EQ(device->getAbsoluteLba(150 % device->getBlockCount()), 150 % device->getBlockCount());
        // Starts at 1 so that a sum of 0 shows the values were overwritten and not merely left
        // alone.
        std::uint64_t cylinders = 1, heads = 1, sectors = 1;
        device->getChsGeometry(cylinders, heads, sectors);
        EXPECT_EQ(cylinders + heads + sectors, 0u);
        EXPECT_EQ(device->getDiskDrive(), nullptr);
        EXPECT_EQ(device->getPreferredBlockCount(), 0u);
        EXPECT_FALSE(device->supportsNativeDiskLayout());
        EXPECT_EQ(device->getExtent(1), &*device->getExtent(1));
        // Members are counted from 0, so with two of them index 2 is the first past the end and
        // yields null.
        EXPECT_EQ(device->getExtent(2), nullptr);
    }
    EXPECT_EQ(members.transferCount(), 0u);
}

TEST(BlockDeviceCompound, LocksFanOutAndRollBack)
{
    {
        Members members({10, 10});
        // The first member grants the lock and the second refuses. The first must then be unlocked
        // again, while the one that refused must not be, since it never held the lock.
        members[1].grantLock = false;
        BlockDeviceMirrored device(manager(), members.list.begin(), members.list.end());
        // Set to true beforehand so that false afterwards proves the failing lock call wrote it.
        bool forceNeeded = true;
        EXPECT_FALSE(device.lock(1, false, &forceNeeded));
        EXPECT_FALSE(forceNeeded);
        EXPECT_EQ(members[0].locks, 1);
        EXPECT_EQ(members[0].unlocks, 1);
        EXPECT_EQ(members[1].locks, 1);
        EXPECT_EQ(members[1].unlocks, 0);
    }
    {
        Members members({10});
        // The refusing member is the first and only one, so there is nothing to roll back.
        members[0].grantLock = false;
        BlockDeviceSpanned device(manager(), members.list.begin(), members.list.end());
        EXPECT_FALSE(device.lock(0, true));
        EXPECT_EQ(members[0].unlocks, 0);
    }
    {
        Members members({12, 12, 12});
        members[0].grantLock = false;
        BlockDeviceStriped device(manager(), members.list.begin(), members.list.end(), 4);
        EXPECT_FALSE(device.lock(0, true));
        // A refusal ends the round: the members after it are not asked.
        EXPECT_EQ(members[1].locks, 0);
        members[0].grantLock = true;
        EXPECT_TRUE(device.lock(2, false));
        EXPECT_EQ(members[2].locks, 1);

        // Unlocking does not stop at a refusal as locking does. The remaining members are still
        // unlocked, and only the result turns false. The count of exactly 1 also shows that the
        // refused lock above unlocked nobody.
        members[1].grantUnlock = false;
        EXPECT_FALSE(device.unlock(2));
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(members[i].unlocks, 1) << i;
        }
        members[1].grantUnlock = true;
        EXPECT_TRUE(device.unlock(2));
    }
}

TEST(BlockDeviceCompound, RequestsPastTheEndOrPastAMemberAreRefusedBeforeAnyMemberIsWritten)
{
    // 64 blocks cover the longest write below, 50, so a request that wrongly got through would
    // still read inside this buffer.
    const std::vector<std::uint8_t> data = blockPattern(64 * 512, 9);
    {
        Members members({100, 50, 200});
        BlockDeviceSpanned device(manager(), members.list.begin(), members.list.end());
        // 340 + 20 = 360 runs past the 350 blocks, although the first 10 would fit. An empty text
        // from diskErrorText stands for a call that did not throw, as the accepted write further
        // down shows.
        EXPECT_NE(diskErrorText([&] { device.write(340, 20, data.data()); }), "");
        EXPECT_NE(diskErrorText([&] { device.writeDevice(351, 1, data.data(), false, false, false); }), "");
        Disk::IoRequestGetExtents extents(300, 60);
        EXPECT_THROW(device.handleIoRequest(extents), Disk::XDiskError);
        EXPECT_EQ(members.transferCount(), 0u);
    }
    {
        // Members that are no whole number of stripes: the last blocks of
        // the sum have no place on their member.
        Members members({100, 100, 100});
        BlockDeviceStriped device(manager(), members.list.begin(), members.list.end(), 64);
        EXPECT_EQ(device.getBlockCount(), 300u);
        // The range ends within the 300 blocks, so a check against the device's size is not
        // enough. Block 250 is stripe 3, offset 58, which is member 0 block 64 + 58 = 122, beyond
        // its 100.
        EXPECT_NE(diskErrorText([&] { device.write(250, 50, data.data()); }), "");
        EXPECT_NE(diskErrorText([&] { device.readDevice(299, 1, const_cast<std::uint8_t*>(data.data()), false); }),
                  "");
        EXPECT_NE(diskErrorText([&] { device.write(300, 1, data.data()); }), "");
        EXPECT_EQ(members.transferCount(), 0u);
        // Block 191 is member 2 block 63; 192 is member 0 block 64.
        EXPECT_EQ(diskErrorText([&] { device.write(191, 2, data.data()); }), "");
        EXPECT_EQ(members[2].transfers, (std::vector<Transfer>{{'W', 63, 1, data.data()}}));
        EXPECT_EQ(members[0].transfers, (std::vector<Transfer>{{'W', 64, 1, data.data() + 512}}));
    }
    {
        // A mirror whose second member is shorter than the first.
        Members members({100, 60});
        BlockDeviceMirrored device(manager(), members.list.begin(), members.list.end());
        // Blocks 50 to 69 fit the first member but not the second, which ends at 60. Writing the
        // first before noticing would leave the two copies different.
        EXPECT_NE(diskErrorText([&] { device.write(50, 20, data.data()); }), "");
        EXPECT_NE(diskErrorText([&] { device.write(100, 1, data.data()); }), "");
        EXPECT_EQ(members.transferCount(), 0u);
        // A flush or trim reaches each member as far as it goes.
        EXPECT_TRUE(device.unlock(0));
        device.trim(50, 20);
        // The first F comes from the unlock, the second from the flush that precedes the trim.
        EXPECT_EQ(members[0].transfers, (std::vector<Transfer>{{'F', 0, 100, nullptr}, {'F', 0, 100, nullptr},
                                                               {'T', 50, 20, nullptr}}));
        // The trim of 20 at 50 is cut to 10 here because 50 + 10 = 60 is this member's end.
        EXPECT_EQ(members[1].transfers, (std::vector<Transfer>{{'F', 0, 60, nullptr}, {'F', 0, 60, nullptr},
                                                               {'T', 50, 10, nullptr}}));
    }
    {
        // Flushing the whole striped device whose members are no whole
        // number of stripes: each member up to its end. Blocks 256 to 299
        // would be member 1 blocks 64 to 107; member 2 is reached up to 63.
        Members members({100, 100, 100});
        BlockDeviceStriped device(manager(), members.list.begin(), members.list.end(), 64);
        device.flushCache(0, -1);
        // Members 0 and 1 have a full stripe of 64 plus a second one cut to 36, which gives 100.
        // Member 2 has only its first stripe, as the 300 blocks end before its second.
        const std::uint64_t reached[] = {100, 100, 64};
        for (std::size_t i = 0; i < 3; ++i) {
            // Sums the counts, so the test does not depend on how many pieces the flush is split
            // into.
            std::uint64_t flushed = 0;
            for (const Transfer& transfer : members[i].transfers) {
                EXPECT_EQ(transfer.kind, 'F');
                EXPECT_LE(transfer.start + transfer.count, 100u);
                flushed += transfer.count;
            }
            EXPECT_EQ(flushed, reached[i]) << "member " << i;
        }
    }
    EXPECT_THROW(BlockDeviceStriped(manager(), Disk::BlockDeviceRefList().begin(),
                                    Disk::BlockDeviceRefList().end(), 8),
                 Disk::XDiskError);
    Members one({10});
    // The position of a block is found by dividing by the stripe size, so zero is refused at
    // construction.
    EXPECT_THROW(BlockDeviceStriped(manager(), one.list.begin(), one.list.end(), 0), Disk::XDiskError);
}

TEST(BlockDeviceCompound, AFailingMemberStopsTheTransferThere)
{
    const std::vector<std::uint8_t> data = blockPattern(8 * 512, 11);
    Members members({100, 100});
    members[0].badBlocks.insert(5);
    BlockDeviceMirrored mirrored(manager(), members.list.begin(), members.list.end());
    // The member's own message must reach the caller through the mirror. Blocks 4 and 5 have the
    // same numbers on member 0, so the write touches the bad one.
    EXPECT_NE(diskErrorText([&] { mirrored.write(4, 2, data.data()); }).find("bad block 5"), std::string::npos);
    // Members are written one after the other, and the failure on the first keeps the second from
    // being reached.
    EXPECT_TRUE(members[1].transfers.empty());

    // A failed transfer is logged as well, as the last check here relies on, so the mirror's
    // attempt has to be removed first.
    members[0].transfers.clear();
    BlockDeviceStriped striped(manager(), members.list.begin(), members.list.end(), 4);
    // Blocks 0-3 on member 0, 4-7 on member 1, 8 on member 0 block 4, 9 at 5.
    EXPECT_NE(diskErrorText([&] { striped.write(6, 4, data.data()); }), "");
    // The pieces go out in request order. Blocks 6 and 7 were written to member 1 before member 0
    // failed, and they stay written: there is no rollback.
    EXPECT_EQ(members[1].transfers, (std::vector<Transfer>{{'W', 2, 2, data.data()}}));
    EXPECT_EQ(members[0].transfers, (std::vector<Transfer>{{'W', 4, 2, data.data() + 2 * 512}}));
}

} // namespace
