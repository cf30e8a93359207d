/*
 * Checks how BlockDeviceFile turns block requests into stream positions, works out its block
 * count, treats a short read and answers questions about its layout. The tests run over a stream
 * in memory whose sectors are filled with their own number, so the data read back tells where it
 * came from. Each test shares the stream with the device it builds and can afterwards look at the
 * bytes and recorded transfers. A short read inside the stream has to surface as an XDiskError
 * from the device.
 */
#include "Filesystem/BlockDevice/BlockDeviceFile.h"

#include "Corvane/CorvaneMgr.h"
#include "Disk/Errors/XDiskError.h"
#include "Disk/IoRequest/IoRequest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tovra::Filesystem;
namespace Disk = Tovra::Disk;

namespace {

// A stream over bytes in memory that records its transfers.
class BlockDeviceFileMemoryStream : public LfoStream {
public:
    explicit BlockDeviceFileMemoryStream(std::size_t size) : bytes(size)
    {
        for (std::size_t i = 0; i < size; ++i) {
            // Each byte holds its sector number cut to 8 bits, so the contents are distinct only
            // for the first 256 sectors; the tests use at most 100.
            bytes[i] = static_cast<std::uint8_t>(i / 512);
        }
    }
    std::int64_t getPos() override { return position; }
    void setPos(std::int64_t newPosition) override { position = newPosition; }
    std::int64_t read(void* buffer, std::int64_t count) override
    {
        // Recorded before the count is cut to what is there, so the list shows what the device
        // asked for and not what it got.
        transfers.push_back({position, count});
        // A position at or past the end leaves 0 bytes, never a negative count for memcpy. A read
        // over the end is short and gives no error by itself.
        const std::int64_t available = std::max<std::int64_t>(0, static_cast<std::int64_t>(bytes.size()) - position);
        const std::int64_t done = std::min(count, available);
        std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(done));
        position += done;
        return done;
    }
    std::int64_t write(const void* buffer, std::int64_t count) override
    {
        transfers.push_back({position, count});
        const std::int64_t done = std::min<std::int64_t>(count, static_cast<std::int64_t>(bytes.size()) - position);
        std::memcpy(bytes.data() + position, buffer, static_cast<std::size_t>(done));
        position += done;
        return done;
    }
    bool isEof() override { return position >= static_cast<std::int64_t>(bytes.size()); }
    std::uint32_t getType() override { return 1; }
    std::u16string getName() override { return {}; }
    std::int64_t getLength() override { return static_cast<std::int64_t>(bytes.size()); }
    void setLength() override {}

    struct Transfer {
        std::int64_t position;
        std::int64_t count;
    };
    std::vector<std::uint8_t> bytes;
    std::vector<Transfer> transfers;
    std::int64_t position = 0;
};

std::unique_ptr<BlockDeviceFile> blockDeviceFileDevice(const std::shared_ptr<BlockDeviceFileMemoryStream>& stream,
                                                       std::uint64_t baseBlock, std::int64_t byteOffset,
                                                       std::int64_t blockCount,
                                                       BlockDeviceFileGeometry geometry = {512, 63, 255})
{
    // Block counts of 0 and -1 both make the device derive its size from the stream; a positive
    // count is taken as given.
    return std::make_unique<BlockDeviceFile>(Corvane::CorvaneMgr::getStaticHandle(), stream, geometry, baseBlock,
                                             byteOffset, blockCount, 0, 0);
}

TEST(FilesystemBlockDeviceFile, ReadsAndWritesAtTheByteOffset)
{
    auto stream = std::make_shared<BlockDeviceFileMemoryStream>(64 * 512);
    auto file = blockDeviceFileDevice(stream, 0, 1024, 0);
    // The offset of 1024 bytes takes two of the 64 sectors away.
    EXPECT_EQ(file->getBlockCount(), 62u);
    std::vector<std::uint8_t> buffer(4 * 512);
    EXPECT_TRUE(file->read(10, 4, buffer.data(), true));
    ASSERT_EQ(stream->transfers.size(), 1u);
    // Block 10 starts at 10 * 512 + 1024 = 6144, which is sector 12 of the stream, the value
    // checked in the buffer. The four blocks go out as a single transfer of 2048 bytes.
    EXPECT_EQ(stream->transfers[0].position, 6144);
    EXPECT_EQ(stream->transfers[0].count, 2048);
    EXPECT_EQ(buffer[0], 12);

    std::fill(buffer.begin(), buffer.end(), 0xAB);
    EXPECT_TRUE(file->write(0, 1, buffer.data(), true));
    EXPECT_EQ(stream->bytes[1024], 0xAB);
    // The last byte before the offset still holds its sector number, so block 0 didn't reach back
    // over it.
    EXPECT_EQ(stream->bytes[1023], 1);
}

TEST(FilesystemBlockDeviceFile, ABlockPastTheFileEndFailsToRead)
{
    auto stream = std::make_shared<BlockDeviceFileMemoryStream>(10 * 512 + 100);
    // The stream has ten full sectors and 100 bytes. Declaring 11 blocks puts block 10 within the
    // device although only 100 of its 512 bytes exist.
    auto file = blockDeviceFileDevice(stream, 0, 0, 11);
    std::vector<std::uint8_t> buffer(512);
    Disk::IoRequestRead request(10, 1, buffer.data(), true);
    try {
        // The request is handled directly so that the XDiskError and its text can be examined.
        file->handleIoRequest(request);
        FAIL() << "no error";
    } catch (const Disk::XDiskError& error) {
        std::ostringstream text;
        error.getError()->write(text);
        EXPECT_EQ(text.str(), "Read stream failed\n");
    }
    // Derived from the length: whole sectors only.
    EXPECT_EQ(blockDeviceFileDevice(stream, 0, 0, -1)->getBlockCount(), 10u);
}

TEST(FilesystemBlockDeviceFile, Queries)
{
    auto stream = std::make_shared<BlockDeviceFileMemoryStream>(100 * 512);
    auto file = blockDeviceFileDevice(stream, 63, 0, 0);
    const std::vector<Disk::DiskExtent> extents = file->getExtents();
    Disk::IoRequestGetExtents request(0, 10);
    file->handleIoRequest(request);
    ASSERT_EQ(request.extents.size(), 1u);
    // Extents are given in blocks of the whole drive: block 0 of the device is block 63 there,
    // just as block 5 is 68 below.
    EXPECT_EQ(request.extents[0].start, 63u);
    EXPECT_EQ(request.extents[0].count, 10u);
    // The same object and not an equal copy: the extent points into the device, so it must not be
    // used after the device is gone.
    EXPECT_EQ(request.extents[0].drive, &file->getDescriptor());
    EXPECT_EQ(file->getAbsoluteLba(5), 68u);
    EXPECT_EQ(file->getPreferredBlockCount(), 64u);
    EXPECT_EQ(file->getDiskDrive(), &file->getDescriptor());
    EXPECT_FALSE(file->supportsNativeDiskLayout());
    EXPECT_TRUE(file->lock(1, false));
    EXPECT_TRUE(file->unlock(1));
    // The 63 blocks before the base count as part of the drive: 63 + 100.
    EXPECT_EQ(file->getDescriptor().getTotalSectors(), 163);

    // Values that can't be the right answer, so the zeros below must have been written by the
    // call.
    std::uint64_t cylinders = 9;
    std::uint64_t heads = 9;
    std::uint64_t sectors = 9;
    auto flat = blockDeviceFileDevice(stream, 0, 0, 0, {512, 0, 0});
    flat->getChsGeometry(cylinders, heads, sectors);
    EXPECT_EQ(cylinders, 0u);
    EXPECT_EQ(heads, 0u);
    EXPECT_EQ(sectors, 0u);
    // Still 64 with an empty geometry, so the preferred count doesn't come from the sectors per
    // track.
    EXPECT_EQ(flat->getPreferredBlockCount(), 64u);
}

} // namespace
