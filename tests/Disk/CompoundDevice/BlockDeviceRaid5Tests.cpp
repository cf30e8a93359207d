/*
 * Runs a RAID-5 device on top of a striped device over logging columns, and checks where data and
 * parity end up, down to the bytes and transfers of each column. The RAID-5 device turns its
 * blocks into positions in the striped parent, which then spreads them over the columns, so both
 * layers must use one stripe size. A write reads old data and old parity, then writes new data and
 * last the new parity; the failure tests cut this sequence at different steps. The last test takes
 * the dummy device, alone and in place of a missing striped member.
 */
#include "CompoundDevice/MemberTestDevice.h"
#include "Disk/CompoundDevice/BlockDeviceDummy.h"
#include "Disk/CompoundDevice/BlockDeviceRaid5.h"
#include "Disk/CompoundDevice/BlockDeviceStriped.h"

#include <gtest/gtest.h>

namespace {

using namespace DiskTest;
using Disk::BlockDeviceRaid5;
using Transfer = MemberTestDevice::Transfer;

// Columns of equal length under a striped device, the RAID-5 device on top.
struct Raid5Set {
    // Starts with no members and fills in the columns before building the devices, because the
    // striped device takes its list at construction. With a single column the RAID-5 constructor
    // throws, and so does this one.
    Raid5Set(std::size_t columns, std::uint64_t blocks, std::int64_t stripeSize)
        : members(std::initializer_list<std::uint64_t>{}),
          stripe(stripeSize)
    {
        // The same object goes into both lists: one keeps the test type for looking at bytes and
        // logs, the other is what the striped device accepts.
        for (std::size_t i = 0; i < columns; ++i) {
            members.devices.push_back(std::make_shared<MemberTestDevice>(blocks));
            members.list.push_back(members.devices.back());
        }
        striped = std::make_shared<Disk::BlockDeviceStriped>(manager(), members.list.begin(), members.list.end(),
                                                             stripeSize);
        // Must get the stripe size given to the parent. It computes parent positions from it, and
        // with another value data and parity would fall on the wrong columns.
        raid = std::make_unique<BlockDeviceRaid5>(manager(), striped, stripeSize,
                                                  static_cast<std::int64_t>(columns));
    }
    // The bytes of a chunk (one stripe of one column) of row r.
    const std::uint8_t* chunk(std::size_t column, std::uint64_t row) const
    {
        // A column holds one chunk per row, so row 2 with stripes of 8 begins at column block 16.
        return members.devices[column]->block(row * static_cast<std::uint64_t>(stripe));
    }

    Members members;
    // In blocks, not bytes.
    std::int64_t stripe;
    std::shared_ptr<Disk::BlockDeviceStriped> striped;
    std::unique_ptr<BlockDeviceRaid5> raid;
};

TEST(BlockDeviceRaid5, MapMatchesHandComputedPositions)
{
    Raid5Set three(3, 1000, 128);
    Raid5Set four(4, 750, 64);
    // Both positions count blocks of the striped parent. With 3 columns a row has 256 data blocks
    // and 384 parent blocks. Block 383 is chunk 2, offset 127, in row 1: parity is on column 1
    // there, and the data starts after it on column 2, giving 384 + 256 + 127 = 767 and 384 + 128
    // + 127 = 639.
    const struct {
        Raid5Set* set;
        std::uint64_t block;
        std::int64_t data;
        std::int64_t parity;
    } table[] = {
        {&three, 0, 0, 256},   {&three, 128, 128, 256}, {&three, 256, 640, 512}, {&three, 383, 767, 639},
        {&three, 384, 384, 512}, {&three, 512, 896, 768}, {&four, 100, 100, 228}, {&four, 192, 448, 384},
    };
    for (const auto& row : table) {
        const auto pieces = row.set->raid->mapRange(row.block, 1);
        ASSERT_EQ(pieces.size(), 1u);
        EXPECT_EQ(pieces[0].dataPosition, row.data) << row.block;
        EXPECT_EQ(pieces[0].parityPosition, row.parity) << row.block;
    }

    // 3000 parent blocks: 2000 of data on 3 columns, 2250 on 4.
    EXPECT_EQ(Raid5Set(3, 1000, 128).raid->getBlockCount(), 2000u);
    // One column's worth is lost to parity: 3000 x 2 / 3 and 3000 x 3 / 4. Neither 1000 nor 750 is
    // a multiple of 128, so the size is not rounded down to whole rows.
    EXPECT_EQ(Raid5Set(4, 750, 128).raid->getBlockCount(), 2250u);

    // 200 blocks at 100 with stripes of 128: 28, 128 and 44 blocks.
    const auto pieces = three.raid->mapRange(100, 200);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].count, 28);
    // Offsets count from the start of the request, so they run 0, 28, 28 + 128 = 156.
    EXPECT_EQ(pieces[0].offset, 0);
    EXPECT_EQ(pieces[1].count, 128);
    EXPECT_EQ(pieces[1].offset, 28);
    EXPECT_EQ(pieces[1].dataPosition, 128);
    EXPECT_EQ(pieces[2].count, 44);
    EXPECT_EQ(pieces[2].offset, 156);
    // Not 256, where the piece before ends: parent blocks 256 to 383 are row 0's parity. Data
    // block 256 opens row 1 on column 2, at 384 + 256 = 640.
    EXPECT_EQ(pieces[2].dataPosition, 640);
}

TEST(BlockDeviceRaid5, DataAndParityLieInTheLeftSymmetricLayout)
{
    // Hand-worked for 4 columns: the data chunk (D) or parity (P) of each
    // row and column.
    const char* layout[5][4] = {
        {"D0", "D1", "D2", "P"},
        {"D4", "D5", "P", "D3"},
        {"D8", "P", "D6", "D7"},
        {"P", "D9", "D10", "D11"},
        {"D12", "D13", "D14", "P"},
    };
    const std::int64_t s = 8;
    // Five rows, one more than there are columns, so the parity's step to the left is seen to wrap
    // around to the last column. Three data chunks per row make 15.
    Raid5Set set(4, 5 * s, s);
    ASSERT_EQ(set.raid->getBlockCount(), 15u * s);
    const std::vector<std::uint8_t> data = blockPattern(15 * s * 512, 21);
    set.raid->write(0, 15 * s, data.data());

    const std::size_t chunkBytes = static_cast<std::size_t>(s) * 512;
    for (std::uint64_t row = 0; row < 5; ++row) {
        std::vector<std::uint8_t> parity(chunkBytes, 0);
        // Column 4 does not exist. The value marks a row in which no parity cell was found, and
        // the assertion below catches it before it is used as an index.
        std::size_t parityColumn = 4;
        for (std::size_t column = 0; column < 4; ++column) {
            const std::string cell = layout[row][column];
            if (cell == "P") {
                parityColumn = column;
                continue;
            }
            // The digits after the D number the chunk in the device's data: D10 starts at byte 10
            // x 4096 = 40960 of the pattern.
            const std::size_t k = std::stoul(cell.substr(1));
            EXPECT_EQ(std::memcmp(set.chunk(column, row), data.data() + k * chunkBytes, chunkBytes), 0)
                << "row " << row << " column " << column;
            for (std::size_t i = 0; i < chunkBytes; ++i) {
                // The parity is built up from the bytes on the columns themselves, as the XOR of
                // the row's three data chunks.
                parity[i] ^= set.chunk(column, row)[i];
            }
        }
        ASSERT_LT(parityColumn, 4u);
        EXPECT_EQ(std::memcmp(set.chunk(parityColumn, row), parity.data(), chunkBytes), 0) << "parity of row " << row;
    }

    std::vector<std::uint8_t> back(data.size());
    set.raid->read(0, 15 * s, back.data());
    EXPECT_EQ(back, data);
}

TEST(BlockDeviceRaid5, ReadModifyWriteKeepsParity)
{
    Raid5Set set(3, 256, 128);
    // Old data O and old parity P on the disks as they are.
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The columns get unrelated bytes, so the old parity is not the XOR of the old data. The
        // result expected below comes out only if the old parity is updated; computing it afresh
        // from the data columns would give other bytes.
        set.members[i].bytes() = blockPattern(set.members[i].bytes().size(), 30 + i);
    }
    // Data block 130 is column 1 block 2 of row 0; parity column 2 block 2.
    const std::vector<std::uint8_t> oldData(set.members[1].block(2), set.members[1].block(2) + 512);
    // Copied now because block() points into the column's live storage, which the write is about
    // to change.
    const std::vector<std::uint8_t> oldParity(set.members[2].block(2), set.members[2].block(2) + 512);
    const std::vector<std::uint8_t> newData = blockPattern(512, 44);
    for (auto& column : set.members.devices) {
        column->transfers.clear();
    }
    set.raid->write(130, 1, newData.data());

    EXPECT_EQ(std::memcmp(set.members[1].block(2), newData.data(), 512), 0);
    for (std::size_t i = 0; i < 512; ++i) {
        // XOR with the old data takes its share out of the parity, and XOR with the new data puts
        // the new share in. The third column's data is not needed for this.
        ASSERT_EQ(set.members[2].block(2)[i], oldParity[i] ^ oldData[i] ^ newData[i]) << "byte " << i;
    }
    // Old data, old parity, new data, new parity; column 0 untouched.
    EXPECT_TRUE(set.members[0].transfers.empty());
    ASSERT_EQ(set.members[1].transfers.size(), 2u);
    EXPECT_EQ(set.members[1].transfers[0].kind, 'R');
    // The new data goes out from the caller's own buffer. The parity comes from a buffer the test
    // has no pointer to, so only its kind is checked.
    EXPECT_EQ(set.members[1].transfers[1], (Transfer{'W', 2, 1, newData.data()}));
    ASSERT_EQ(set.members[2].transfers.size(), 2u);
    EXPECT_EQ(set.members[2].transfers[0].kind, 'R');
    EXPECT_EQ(set.members[2].transfers[1].kind, 'W');
}

TEST(BlockDeviceRaid5, FailuresArePassedOnAndNothingIsWrittenPastTheEnd)
{
    const std::vector<std::uint8_t> data = blockPattern(4 * 512, 50);
    {
        // Block 0: data on column 0, parity on column 2. The parity write
        // fails after the new data was written.
        Raid5Set set(3, 256, 128);
        // These blocks fail on writing only. The old parity can still be read, so the sequence
        // gets as far as its last step.
        set.members[2].badWriteBlocks.insert(0);
        const std::string text = diskErrorText([&] { set.raid->write(0, 1, data.data()); });
        EXPECT_NE(text.find("bad block 0"), std::string::npos) << text;
        // The data write is the last entry on this column, so the old data is not put back after
        // the parity failed.
        EXPECT_EQ(set.members[0].transfers.back(), (Transfer{'W', 0, 1, data.data()}));
    }
    {
        // The data write fails: its parity is read and never written.
        Raid5Set set(3, 256, 128);
        set.members[0].badWriteBlocks.insert(0);
        EXPECT_NE(diskErrorText([&] { set.raid->write(0, 1, data.data()); }).find("bad block 0"),
                  std::string::npos);
        // The single read shows that the old parity is fetched before the new data is written, and
        // that the failure stops the update of the parity.
        ASSERT_EQ(set.members[2].transfers.size(), 1u);
        EXPECT_EQ(set.members[2].transfers[0].kind, 'R');
    }
    {
        // The old data cannot be read: nothing is written.
        Raid5Set set(3, 256, 128);
        // Blocks in this set fail on reading too. The write covers 130 and 131, which are blocks 2
        // and 3 of column 1.
        set.members[1].badBlocks.insert(3);
        EXPECT_NE(diskErrorText([&] { set.raid->write(130, 2, data.data()); }), "");
        for (std::size_t i = 0; i < 3; ++i) {
            for (const Transfer& transfer : set.members[i].transfers) {
                EXPECT_EQ(transfer.kind, 'R');
            }
        }
    }
    {
        Raid5Set set(3, 256, 128);
        EXPECT_EQ(set.raid->getBlockCount(), 512u);
        // 510 + 4 = 514 is past the 512 blocks. The whole request is refused, including the two
        // blocks that would fit.
        EXPECT_NE(diskErrorText([&] { set.raid->write(510, 4, data.data()); }), "");
        EXPECT_NE(diskErrorText([&] { set.raid->readDevice(512, 1, const_cast<std::uint8_t*>(data.data()), false); }),
                  "");
        EXPECT_EQ(set.members.transferCount(), 0u);
    }
    {
        // Columns of 200 blocks with stripes of 128: the second row is short,
        // its data blocks beyond the columns are refused before any transfer.
        Raid5Set set(3, 200, 128);
        EXPECT_EQ(set.raid->getBlockCount(), 400u);
        // Block 356 is chunk 2, offset 100, on column 2 of row 1: column block 128 + 100 = 228,
        // past the 200, although 356 is below the device's 400.
        EXPECT_NE(diskErrorText([&] { set.raid->write(256 + 100, 1, data.data()); }), "");
        EXPECT_EQ(set.members.transferCount(), 0u);
        // The whole device is flushed as far as its columns go.
        EXPECT_TRUE(set.raid->unlock(0));
        for (std::size_t i = 0; i < 3; ++i) {
            for (const Transfer& transfer : set.members[i].transfers) {
                EXPECT_EQ(transfer.kind, 'F');
                EXPECT_LE(transfer.start + transfer.count, 200u);
            }
        }
    }
    // One column would be taken up by parity and leave none for data.
    EXPECT_THROW(Raid5Set(1, 256, 128), Disk::XDiskError);
}

TEST(BlockDeviceRaid5, QueriesAndLocksReachTheColumns)
{
    Raid5Set set(3, 256, 128);
    EXPECT_EQ(set.raid->getAbsoluteLba(17), 17u);
    EXPECT_EQ(set.raid->getDiskDrive(), nullptr);
    EXPECT_TRUE(set.raid->lock(0, false));
    for (std::size_t i = 0; i < 3; ++i) {
        // The lock passes through the striped device and arrives once at each column.
        EXPECT_EQ(set.members[i].locks, 1);
    }
    const auto extents = set.raid->getExtents();
    ASSERT_EQ(extents.size(), 3u);
    EXPECT_EQ(extents[2].drive, &set.members[2].descriptor);
    // The striped parent reports its members whole, so the count is the column's full 256 blocks,
    // parity included.
    EXPECT_EQ(extents[2].count, 256u);
}

TEST(BlockDeviceDummy, DescribesItselfAndRefusesEveryTransfer)
{
    Disk::BlockDeviceDummy dummy(manager(), 4096, 512);
    std::vector<std::uint8_t> buffer(512);
    // The text is compared in full, with its line break. Block 0 and block 5 both lie inside the
    // 4096, so the refusal has nothing to do with the range.
    EXPECT_EQ(diskErrorText([&] { dummy.read(0, 1, buffer.data()); }), "Medium not present\n");
    EXPECT_EQ(diskErrorText([&] { dummy.write(5, 1, buffer.data()); }), "Medium not present\n");
    EXPECT_EQ(diskErrorText([&] { dummy.verifyDevice(5, 1, false); }), "Medium not present\n");
    EXPECT_EQ(dummy.getBlockCount(), 4096u);
    EXPECT_EQ(dummy.getBytesPerBlock(), 512u);
    EXPECT_EQ(dummy.getAbsoluteLba(9), 9u);

    Disk::IoRequestGetExtents extents(10, 20);
    dummy.handleIoRequest(extents);
    ASSERT_EQ(extents.extents.size(), 1u);
    // The extents request is answered even though transfers are refused: the requested range comes
    // back unchanged on the dummy's own descriptor.
    EXPECT_EQ(extents.extents[0].drive, &dummy.getDescriptor());
    EXPECT_EQ(extents.extents[0].start, 10u);
    EXPECT_EQ(extents.extents[0].count, 20u);

    const Disk::DiskDriveDescriptor* drive = dummy.getDiskDrive();
    ASSERT_EQ(drive, &dummy.getDescriptor());
    EXPECT_EQ(drive->getHeads(), 1);
    EXPECT_EQ(drive->getSectorsPerTrack(), 1);
    EXPECT_EQ(drive->getUserInterfaceId(), 1000);
    EXPECT_EQ(drive->getTotalSectors(), 4096);
    EXPECT_FALSE(dummy.lock(0, true));
    Disk::IoRequestUnlock unlock(0);
    dummy.handleIoRequest(unlock);
    // The request is handled without an error, but its result stays false.
    EXPECT_FALSE(unlock.unlocked);
    EXPECT_FALSE(dummy.supportsNativeDiskLayout());

    // A striped volume with a missing member fails when that member is read.
    Members present({64});
    Disk::BlockDeviceRefList list = {present.list[0], std::make_shared<Disk::BlockDeviceDummy>(manager(), 64, 512)};
    Disk::BlockDeviceStriped volume(manager(), list.begin(), list.end(), 16);
    // The 16 blocks are exactly the first stripe, which lies on the member that is present, so the
    // dummy is not touched.
    EXPECT_NO_THROW(volume.read(0, 16, std::vector<std::uint8_t>(16 * 512).data()));
    // Block 16 opens stripe 1, which belongs to the second member, and the dummy's message comes
    // through unchanged.
    EXPECT_EQ(diskErrorText([&] { volume.read(16, 1, buffer.data()); }), "Medium not present\n");
    EXPECT_FALSE(volume.lock(0, false));
    // The present member was locked first, then the dummy refused, so the volume gave the first
    // lock back.
    EXPECT_EQ(present[0].unlocks, 1);
}

} // namespace
