/*
 * Checks how a volume's blocks are copied to a new start on the same disk when the two places
 * overlap. The mover addresses blocks relative to the volume: CountingDevice logs the ranges it
 * asks for, while ShiftingDevice maps reads to the old place and writes to the new one in a disk
 * image in memory. The last test compares that image with what sfdisk produces for the same move.
 */
#include "Filesystem/FreeSpace/SmartBlockMover.h"

#include "Disk/DiskTestDoubles.h"
#include "TestSupport/FileContent.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using Tovra::Filesystem::SmartBlockMover;

// A volume of a disk held in memory whose data moves: block i is read from
// the old place and written to the new one.
class ShiftingDevice : public Tovra::Disk::BlockDevice, public Tovra::Disk::IoRequestHandler {
public:
    ShiftingDevice(std::vector<char>& disk, std::uint64_t oldStart, std::uint64_t newStart, std::uint64_t blocks)
        : BlockDevice(DiskTest::manager()), disk_(disk), oldStart_(oldStart), newStart_(newStart), blocks_(blocks)
    {
    }
    // Done here because the read and write overrides can still be called; in the base destructor
    // they no longer could.
    ~ShiftingDevice() override { releaseCache(); }
    std::uint64_t getBytesPerBlock() const override { return 512; }
    std::uint64_t getBlockCount() const override { return blocks_; }
    void handleIoRequest(Tovra::Disk::IoRequest& request) override { request.accept(*this); }
    bool handleRead(Tovra::Disk::IoRequestRead& request) override
    {
        // For a move from 2048 to 3000, block 10 of the volume is read at disk block 2058 and
        // written at 3010.
        std::memcpy(request.buffer, disk_.data() + (oldStart_ + request.start) * 512, request.count * 512);
        return true;
    }
    bool handleWrite(Tovra::Disk::IoRequestWrite& request) override
    {
        std::memcpy(disk_.data() + (newStart_ + request.start) * 512, request.data, request.count * 512);
        return true;
    }

private:
    // A reference, so the vector must outlive the device and must not be resized to fewer blocks
    // while it is used.
    std::vector<char>& disk_;
    std::uint64_t oldStart_;
    std::uint64_t newStart_;
    std::uint64_t blocks_;
};

bool smartBlockMoverRun(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<char> smartBlockMoverReadAll(const std::string& path)
{
    return TestSupport::fileContent<std::vector<char>>(path);
}

TEST(SmartBlockMover, CopiesInTheOrderThatReadsBeforeItOverwrites)
{
    // Moving down copies from the front, moving up or staying copies from the back, so blocks
    // still to be read are not overwritten. 1000 blocks make one chunk of 512 and one of 488.
    // Progress comes from the chunk's start: 512 * 100 / 1000 gives 51 going forward, while going
    // backward 100 - 48 gives 52 and the chunk at 0 gives 100, which the closing line then
    // repeats.
    struct Case {
        std::int64_t oldStart, newStart;
        std::vector<DiskTest::CountingDevice::Range> chunks;
        std::string progress;
    } cases[] = {
        {100, 50, {{0, 512}, {512, 488}}, "Moving volume data: 0%\rMoving volume data: 51%\rMoving volume data: 100%\n"},
        {50, 100, {{488, 512}, {0, 488}}, "Moving volume data: 52%\rMoving volume data: 100%\rMoving volume data: 100%\n"},
        {70, 70, {{488, 512}, {0, 488}}, "Moving volume data: 52%\rMoving volume data: 100%\rMoving volume data: 100%\n"},
    };
    for (const auto& c : cases) {
        auto device = std::make_shared<DiskTest::CountingDevice>(1000);
        std::ostringstream console;
        SmartBlockMover mover(nullptr, device, 8, console);
        EXPECT_TRUE(mover.move(c.oldStart, c.newStart));
        EXPECT_EQ(device->reads, c.chunks);
        EXPECT_EQ(device->writes, c.chunks);
        EXPECT_EQ(console.str(), c.progress);
    }
    // A volume of no blocks succeeds without a transfer and prints just the closing line.
    auto empty = std::make_shared<DiskTest::CountingDevice>(0);
    std::ostringstream console;
    EXPECT_TRUE(SmartBlockMover(nullptr, empty, 8, console).move(10, 5));
    EXPECT_TRUE(empty->reads.empty());
    EXPECT_EQ(console.str(), "Moving volume data: 100%\n");
}

TEST(SmartBlockMover, AFailedTransferEndsTheCopyWithoutTheLastLine)
{
    auto device = std::make_shared<DiskTest::CountingDevice>(1000);
    // Block 600 lies in the second chunk, 512 to 999. The first is already written and stays so,
    // and the 51% line is missing because it comes only after its chunk went through.
    device->badBlocks.insert(600);
    std::ostringstream console;
    SmartBlockMover mover(nullptr, device, 8, console);
    EXPECT_THROW(mover.move(100, 50), Tovra::Disk::XDiskError);
    EXPECT_EQ(device->writes, (std::vector<DiskTest::CountingDevice::Range>{{0, 512}}));
    EXPECT_EQ(console.str(), "Moving volume data: 0%\r");
}

TEST(SmartBlockMover, MovesAsSfdiskMovesPartitionData)
{
    DiskTest::TempFolder folder;
    const std::string ours = folder.file("ours.img");
    const std::string theirs = folder.file("theirs.img");
    if (!smartBlockMoverRun("truncate -s 8M '" + ours + "'") ||
        !smartBlockMoverRun("echo '2048,4096' | sfdisk -q '" + ours + "'"))
        GTEST_SKIP() << "sfdisk is not available";
    {
        // Opened for reading too, since output alone would truncate the file and lose the
        // partition table.
        std::fstream image(ours, std::ios::binary | std::ios::in | std::ios::out);
        std::vector<char> pattern(4096 * 512);
        // 512 * 7 is a multiple of 256, so without i / 512 all blocks would be equal and a
        // misplaced one would go unseen.
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<char>((i * 7 + i / 512) & 0xFF);
        image.seekp(2048 * 512);
        image.write(pattern.data(), static_cast<std::streamsize>(pattern.size()));
    }
    // Both moves overlap the old place, by 3144 and 3196 of 4096 blocks, once upward and once
    // downward. The second starts from the result of the first.
    struct Move {
        std::uint64_t from, to;
    } moves[] = {{2048, 3000}, {3000, 2100}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.to);
        ASSERT_TRUE(smartBlockMoverRun("cp '" + ours + "' '" + theirs + "'"));
        ASSERT_TRUE(
            smartBlockMoverRun("echo '" + std::to_string(m.to) + ",4096' | sfdisk -q --no-reread --move-data='" +
                               folder.file("move" + std::to_string(m.to) + ".log") + "' '" + theirs + "' -N 1"));
        std::vector<char> disk = smartBlockMoverReadAll(ours);
        auto device = std::make_shared<ShiftingDevice>(disk, m.from, m.to, 4096);
        std::ostringstream console;
        ASSERT_TRUE(SmartBlockMover(nullptr, device, 8, console).move(m.from, m.to));
        // Ends the device, and with it its cache, before the vector is written to the file.
        device.reset();
        std::ofstream(ours, std::ios::binary).write(disk.data(), static_cast<std::streamsize>(disk.size()));
        // The mover copies only data, so sfdisk sets the new start in the table of this image. The
        // whole files can then be compared, including the blocks the volume has left.
        ASSERT_TRUE(
            smartBlockMoverRun("echo '" + std::to_string(m.to) + ",4096' | sfdisk -q --no-reread '" + ours + "' -N 1"));
        EXPECT_TRUE(smartBlockMoverReadAll(ours) == smartBlockMoverReadAll(theirs));
    }
}

} // namespace
