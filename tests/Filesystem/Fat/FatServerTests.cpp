// The block and cluster servers: the sweep order of a batch, the read-only
// refusal, device failures as errors of the call, and cluster numbers kept
// inside the data area.
#include "FatTestGraph.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace FatTest;

// The volume has 1000 sectors; its data area starts at sector 100 and holds 100 clusters of 8
// sectors, so valid clusters are 2 to 101 and cluster 101 ends at sector 899. The guard is
// declared first because members are built in declaration order and both servers take its flag.
struct FatServerServers {
    explicit FatServerServers(std::uint64_t sectors = 1000)
        : device(std::make_shared<DiskTest::CountingDevice>(sectors)), block(guard.flag(), device, sectors),
          clusters(block, guard.flag(), 100, 100, 8)
    {
    }
    Fs::FatReadOnlyEnforcer guard;
    std::shared_ptr<DiskTest::CountingDevice> device;
    Fs::FatBlockServer block;
    Fs::FatClusterServer clusters;
};

TEST(FatBlockServer, BatchesRunAsOneSweepFromTheLastPosition)
{
    FatServerServers s;
    std::vector<std::uint8_t> buffer(512);
    // This read sets the position the sweep starts from; the log is then cleared so that the
    // comparison sees the batch alone.
    s.block.read(100, 1, buffer.data(), false);
    s.device->reads.clear();
    Fs::FatIoRequest requests[4];
    const std::uint64_t starts[] = {150, 20, 100, 120};
    for (int i = 0; i < 4; ++i)
        requests[i] = {starts[i], 1, buffer.data(), false, false};
    s.block.readMultiple(4, requests);
    // Starting at 100 the sweep takes 100, 120 and 150 upwards, then wraps round to 20. A request
    // exactly at the start belongs to the first leg.
    const std::vector<DiskTest::CountingDevice::Range> order = {{100, 1}, {120, 1}, {150, 1}, {20, 1}};
    EXPECT_EQ(s.device->reads, order);

    // Clusters become sectors: cluster 2 is the first data sector.
    std::uint64_t start = 0;
    std::uint64_t count = 0;
    s.clusters.toSectors(2, 1, start, count);
    EXPECT_EQ(start, 100u);
    // Sector 100 + (3 - 2) * 8 = 108, and two clusters of 8 sectors make 16.
    s.clusters.toSectors(3, 2, start, count);
    EXPECT_EQ(start, 108u);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(s.clusters.getBytesPerCluster(), 4096u);
}

TEST(FatBlockServer, ReadOnlyMountWritesNothing)
{
    FatServerServers s;
    s.guard.setReadOnly(true);
    std::vector<std::uint8_t> buffer(4096, 0xAB);
    Fs::FatIoRequest requests[3] = {{1, 1, buffer.data()}, {2, 1, buffer.data()}, {3, 1, buffer.data()}};
    EXPECT_EQ(statusOf([&] { s.block.writeMultiple(3, requests); }), 20);
    // Even an empty batch is refused, so the read-only check doesn't depend on there being
    // something to write.
    EXPECT_EQ(statusOf([&] { s.block.writeMultiple(0, requests); }), 20);
    EXPECT_EQ(statusOf([&] { s.clusters.write(2, 1, buffer.data(), false, false); }), 20);
    EXPECT_TRUE(s.device->writes.empty());
}

// A sector the device fails is the call's error (status 43, the device's
// reason as detail), never a buffer left as it was or a success.
TEST(FatBlockServer, DeviceFailuresAreErrorsOfTheCall)
{
    FatServerServers s;
    s.device->badBlocks = {7};
    std::vector<std::uint8_t> buffer(4096, 0x11);
    // The second request covers sectors 6 and 7, so its bad block is the last sector of the batch;
    // its data starts 1024 bytes in, behind the first request's two sectors.
    Fs::FatIoRequest requests[2] = {{2, 2, buffer.data()}, {6, 2, buffer.data() + 1024}};
    try {
        s.block.readMultiple(2, requests);
        // Without this line a read that raised nothing would skip the catch block and the test
        // would pass.
        ADD_FAILURE() << "a failed read was reported as read";
    } catch (const Fs::XFatError& error) {
        EXPECT_EQ(error.getStatus().code(), 43);
        ASSERT_NE(error.getStatus().getDetail(), nullptr);
        std::ostringstream text;
        error.describe(text);
        EXPECT_NE(text.str().find("An error occurred on a FAT filesystem\n"), std::string::npos);
        EXPECT_NE(text.str().find("bad block 7"), std::string::npos) << text.str();
    }
    EXPECT_EQ(statusOf([&] { s.block.write(7, 1, buffer.data(), false, false); }), 43);
    // Sectors 5 to 7: one bad sector at the end fails the whole write.
    EXPECT_EQ(statusOf([&] { s.block.write(5, 3, buffer.data(), false, false); }), 43);
}

TEST(FatClusterServer, ClustersOutsideTheDataAreaAreRefusedBeforeAnyIo)
{
    FatServerServers s;
    std::vector<std::uint8_t> buffer(8 * 4096);
    struct Case {
        std::uint64_t cluster;
        std::uint64_t count;
        std::int32_t status;
    };
    // The range is judged as a whole: {101, 2} starts on the last cluster but needs 102, and {2,
    // 101} asks for one cluster more than the area holds.
    const Case cases[] = {{0, 1, 40},   {1, 1, 40},   {2, 1, 0},           {101, 1, 0},
                          {101, 2, 40}, {102, 1, 40}, {0xFFFFFFFF, 1, 40}, {2, 101, 40}};
    for (const Case& c : cases) {
        EXPECT_EQ(statusOf([&] { s.clusters.read(c.cluster, c.count, buffer.data(), false); }), c.status) << c.cluster;
        EXPECT_EQ(statusOf([&] { s.clusters.write(c.cluster, c.count, buffer.data(), false, false); }), c.status)
            << c.cluster;
    }
    // Two cases are accepted, {2, 1} and {101, 1}, each giving one read and one write; the six
    // refused ones leave no trace on the device.
    EXPECT_EQ(s.device->reads.size(), 2u);
    EXPECT_EQ(s.device->writes.size(), 2u);
    // A sector range past the volume never reaches the device.
    EXPECT_EQ(statusOf([&] { s.block.read(999, 2, buffer.data(), false); }), 40);
    EXPECT_EQ(s.device->reads.size(), 2u);
}

} // namespace
