#include "CompoundDevice/MemberTestDevice.h"
#include "DiskTestDoubles.h"
#include "Disk/StreamDevice/BlockDeviceStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace DiskTest;
using Disk::BlockDeviceStream;
using Disk::BlockDeviceStreamGeometry;

std::u16string wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

void makeFile(const std::string& path, std::uint64_t size)
{
    std::ofstream(path, std::ios::binary).close();
    std::filesystem::resize_file(path, size);
}

std::shared_ptr<BlockDeviceStream> open(const std::string& path, std::int64_t offset, std::uint64_t blocks = 0,
                                        std::uint64_t firstLba = 0)
{
    return BlockDeviceStream::make(wide(path), BlockDeviceStreamGeometry{}, firstLba, offset, blocks, 0, 3);
}

int run(const std::string& command)
{
    return std::system(command.c_str());
}

TEST(BlockDeviceStream, BlockCountFromTheFileCountsWholeBlocksOnly)
{
    TempFolder folder;
    const struct {
        std::uint64_t size;
        std::int64_t offset;
        std::uint64_t blocks; // 0: no device
    } table[] = {
        {1048576, 0, 2048}, {1048576, 1, 2047}, {1048576, 512, 2047}, {1048576, 511, 2047},
        {1023, 0, 1},       {1024, 0, 2},       {511, 0, 0},          {100, 1000, 0},
        {100, 1ll << 40, 0}, {0, 0, 0},
    };
    for (const auto& row : table) {
        const std::string file = folder.file("size-" + std::to_string(row.size));
        makeFile(file, row.size);
        auto device = open(file, row.offset);
        if (row.blocks == 0) {
            EXPECT_EQ(device, nullptr) << row.size << " at " << row.offset;
        } else {
            ASSERT_NE(device, nullptr) << row.size << " at " << row.offset;
            EXPECT_EQ(device->getBlockCount(), row.blocks) << row.size << " at " << row.offset;
        }
    }
    EXPECT_EQ(diskErrorText([&] { open(folder.file("missing"), 0); }), "BlockDeviceStream failed to open stream\n");
}

TEST(BlockDeviceStream, ReadsWhatDdWroteAndWritesWhatDdReadsBack)
{
    TempFolder folder;
    const std::string file = folder.file("disk.img");
    ASSERT_EQ(run("dd if=/dev/urandom of=" + file + " bs=512 count=100 status=none"), 0);
    const std::vector<std::uint8_t> original = fileBytes(file);

    // Block 0 at byte 1000 of the file.
    auto device = open(file, 1000);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getBlockCount(), (51200u - 1000u) / 512u);
    std::vector<std::uint8_t> block(3 * 512);
    device->read(4, 3, block.data());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), original.begin() + 1000 + 4 * 512));

    const std::vector<std::uint8_t> data = blockPattern(2 * 512, 4);
    device->write(10, 2, data.data());
    const std::string out = folder.file("blocks.bin");
    ASSERT_EQ(run("dd if=" + file + " of=" + out + " bs=1 skip=" + std::to_string(1000 + 10 * 512) +
                  " count=1024 status=none"),
              0);
    EXPECT_EQ(fileBytes(out), data);
    // Nothing else changed, and the file did not grow.
    std::vector<std::uint8_t> expected = original;
    std::copy(data.begin(), data.end(), expected.begin() + 1000 + 10 * 512);
    EXPECT_EQ(fileBytes(file), expected);
}

TEST(BlockDeviceStream, PositionsBeyondTwoGibibytesAreFull64Bit)
{
    TempFolder folder;
    const std::string file = folder.file("large.img");
    makeFile(file, (5ull << 30));
    auto device = open(file, 0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getBlockCount(), 10485760u);
    const std::uint64_t block = 4194303u + 4194304u + 7u;
    const std::vector<std::uint8_t> data = blockPattern(512, 5);
    device->write(block, 1, data.data());
    std::vector<std::uint8_t> back(512);
    device->read(block, 1, back.data());
    EXPECT_EQ(back, data);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(block * 512));
    std::vector<std::uint8_t> raw(512);
    in.read(reinterpret_cast<char*>(raw.data()), 512);
    EXPECT_EQ(raw, data);
}

TEST(BlockDeviceStream, TransfersPastTheFileOrTheDeviceFail)
{
    TempFolder folder;
    const std::string file = folder.file("short.img");
    makeFile(file, 10 * 512);
    // A device said to be larger than its file.
    auto device = open(file, 0, 20);
    ASSERT_NE(device, nullptr);
    std::vector<std::uint8_t> buffer(4 * 512);
    EXPECT_EQ(diskErrorText([&] { device->read(8, 4, buffer.data()); }), "BlockDeviceStream Error\n");
    EXPECT_NE(diskErrorText([&] { device->read(19, 2, buffer.data()); }), "");
    EXPECT_NE(diskErrorText([&] { device->writeDevice(20, 1, buffer.data(), false, false, false); }), "");
    EXPECT_EQ(std::filesystem::file_size(file), 10u * 512u);

    std::filesystem::remove(file);
    EXPECT_EQ(diskErrorText([&] { device->read(0, 1, buffer.data()); }), "BlockDeviceStream failed to open stream\n");
    EXPECT_EQ(diskErrorText([&] { device->write(0, 1, buffer.data()); }), "BlockDeviceStream failed to open stream\n");
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(BlockDeviceStream, DescribesThePretendedDisk)
{
    TempFolder folder;
    const std::string file = folder.file("described.img");
    makeFile(file, 64 * 512);
    BlockDeviceStreamGeometry geometry;
    geometry.sectorsPerTrack = 32;
    geometry.heads = 2;
    auto device = BlockDeviceStream::make(wide(file), geometry, 63, 0, 0, 1, 9);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getAbsoluteLba(5), 68u);
    const auto extents = device->getExtents();
    ASSERT_EQ(extents.size(), 1u);
    EXPECT_EQ(extents[0].drive, &device->getDescriptor());
    EXPECT_EQ(extents[0].start, 63u);
    EXPECT_EQ(extents[0].count, 64u);
    EXPECT_EQ(device->getDiskDrive(), nullptr);
    std::uint64_t cylinders = 0, heads = 0, sectors = 0;
    device->getChsGeometry(cylinders, heads, sectors);
    EXPECT_EQ(cylinders, (63u + 64u) / 64u);
    EXPECT_EQ(heads, 2u);
    EXPECT_EQ(sectors, 32u);
    EXPECT_EQ(device->getDescriptor().getTotalSectors(), 127);
    EXPECT_EQ(device->getDescriptor().getMediaType(), 1);
    EXPECT_EQ(device->getDescriptor().getUserInterfaceId(), 9);
    EXPECT_EQ(device->getPreferredBlockCount(), 64u);
    EXPECT_TRUE(device->lock(0, false));
    EXPECT_TRUE(device->unlock(0));
    EXPECT_FALSE(device->supportsNativeDiskLayout());
    EXPECT_TRUE(device->verifyDevice(0, 64, false));
}

} // namespace
