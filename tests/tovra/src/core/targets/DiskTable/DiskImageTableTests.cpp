// The disk table over a machine of disk image files: slots, geometry
// records computed by hand, and no-write mode.
#include "Corvane/CorvaneMgr.h"
#include "Startup/ServiceLevels.h"
#include "Filesystem/IdentifierConversion/IdentifierConversion.h"
#include "Filesystem/VolumeAttributes/IdentifierDiskTable.h"
#include "Platform/Machine.h"
#include "TestSupport/FileContent.h"
#include "Utilities/ConfigurationServer.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// 64 MiB, which is 131072 sectors of 512 bytes or 16384 of 4096.
constexpr std::uint64_t kImageBytes = 64ull << 20;

// Writes the low byte first. A width above 8 would shift by 64 bits or more, which is undefined.
void putLe(std::array<std::uint8_t, 296>& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The record as the layout gives it for an image file of the platform:
// 255 heads, 63 sectors per track, whole cylinders, the file's name as the
// model, no serial.
std::array<std::uint8_t, 296> expectedRecord(std::uint64_t bytesPerSector, const std::string& model)
{
    // Starts as all zeros, so every byte not set below is expected to be zero as well; the
    // comparison covers the whole record.
    std::array<std::uint8_t, 296> bytes{};
    const std::uint64_t total = kImageBytes / bytesPerSector;
    // The division drops the part cylinder: 512-byte sectors give 8 cylinders and 4096-byte
    // sectors give 1. The total above still counts the whole file, so it is larger than cylinders
    // * 255 * 63.
    const std::uint64_t cylinders = kImageBytes / (255 * 63 * bytesPerSector);
    bytes[0] = 1;
    putLe(bytes, 4, 1, 4);
    bytes[24 + 41] = 1;
    putLe(bytes, 72, total, 8);
    putLe(bytes, 80, 63, 8);
    putLe(bytes, 88, 255, 8);
    putLe(bytes, 96, cylinders, 8);
    bytes[72 + 32] = 32;
    putLe(bytes, 120, bytesPerSector, 4); // for a peer: the sectors it sends are of this size
    putLe(bytes, 208, total, 8);
    putLe(bytes, 216, total, 8);
    std::copy(model.begin(), model.end(), bytes.begin() + 249);
    return bytes;
}

std::vector<char> fileBytes(const fs::path& path)
{
    return TestSupport::fileContent<std::vector<char>>(path);
}

// Builds a machine of two image files and brings the disk table up over it. The manager is
// optional so that a test can end the table itself and look at the files afterwards.
class DiskImageTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep runs side by side out of each other's files.
        folder_ = fs::temp_directory_path() / ("tovra-table-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        for (const char* name : {"small.img", "large.img"}) {
            std::ofstream out(folder_ / name, std::ios::binary);
            // Writing only the last byte gives the file its full size, and everything before it
            // reads as zeros.
            out.seekp(static_cast<std::streamoff>(kImageBytes - 1));
            out.put('\0');
        }
        // The first disk names no sector size and is expected to get 512. The stream closes with
        // the statement, so the description is complete when it is loaded next.
        std::ofstream(folder_ / "machine.txt") << "disk 0 small.img\ndisk 1 large.img sector=4096\n";
        // The machine has to be in place before the disk level starts, because the table is to
        // hold its disks and not those of the host.
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        Corvane::installServiceLevels();
        manager_.emplace(false);
        Corvane::initDiskLevel(*manager_, *manager_);
        initialiseDiskSubSystem(*manager_);
    }
    void TearDown() override
    {
        // Empty when the test has already ended the table.
        if (manager_) {
            manager_->shutdown();
            manager_.reset();
        }
        Platform::Machine::reset();
        std::error_code ignored;
        // The error_code form does not throw, so a folder that cannot be removed does not fail the
        // test.
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    std::optional<Corvane::CorvaneMgr> manager_;
};

TEST_F(DiskImageTable, EveryDriveHasItsNumberAndTheRecordOfItsSectorSize)
{
    ASSERT_EQ(getTovraDiskCount(), 2);
    ASSERT_NE(getTovraDisk(0, false), nullptr);
    ASSERT_NE(getTovraDisk(1, false), nullptr);
    EXPECT_EQ(getTovraDiskGeometry(0).bytes, expectedRecord(512, "small.img"));
    EXPECT_EQ(getTovraDiskGeometry(1).bytes, expectedRecord(4096, "large.img"));
}

TEST_F(DiskImageTable, NoWriteModeLeavesTheImageAsItWas)
{
    const std::vector<char> before = fileBytes(folder_ / "small.img");
    Utilities::ConfigurationRef store;
    manager_->getConfiguration(store);
    // The mode is set before the first write. The writes still return 0, so a caller sees success
    // although the file keeps its old bytes.
    store.setBool("Corvane::noWrite", true);
    std::vector<std::uint8_t> data(512 * 4, 0x5A);
    EXPECT_EQ(DiskWrite(0, 0, 4, data.data(), 0), 0);
    EXPECT_EQ(DiskWrite(0, 100, 4, data.data(), 1), 0);
    // The table must be gone before the files are compared, since a write held back could reach
    // the image as late as this.
    manager_->shutdown();
    manager_.reset();
    EXPECT_EQ(fileBytes(folder_ / "small.img"), before);
}

TEST_F(DiskImageTable, WritesReachTheImageWhenTheTableGoes)
{
    std::vector<std::uint8_t> data(512, 0x5A);
    ASSERT_EQ(DiskWrite(0, 10, 1, data.data(), 0), 0);
    std::vector<std::uint8_t> back(512, 0);
    // The data is already visible through the table here, before the file itself is looked at.
    ASSERT_EQ(DiskRead(0, 10, 1, back.data(), 0), 0);
    EXPECT_EQ(back, data);
    manager_->shutdown();
    manager_.reset();
    const std::vector<char> image = fileBytes(folder_ / "small.img");
    ASSERT_GE(image.size(), 11u * 512);
    EXPECT_EQ(static_cast<std::uint8_t>(image[10 * 512]), 0x5A);
    // The sector after the written one is still zero, so one sector was written and no more.
    EXPECT_EQ(static_cast<std::uint8_t>(image[11 * 512]), 0);
}

// The identifier conversions of the file-access layer see the table's disks
// and their volumes in disk order, and nothing once the table is gone.
TEST_F(DiskImageTable, IdentifierConversionsSeeTheTablesDisksAndVolumes)
{
    // The table from SetUp has seen an empty disk. It is ended before the partitions are made and
    // built again after, so that it reads the new ones.
    manager_->shutdown();
    manager_.reset();
    // The partition at 8192 is given first and the one at 2048 second, so that table order differs
    // from disk order.
    const std::string command = "printf 'label: dos\\nlabel-id: 0x11223344\\n8192,8192,83\\n2048,4096,83\\n' | "
                                "sfdisk -q \"" + (folder_ / "small.img").string() + "\" >/dev/null 2>&1";
    // Without a working sfdisk the test is skipped; the manager is empty at this point, which
    // TearDown allows for.
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "sfdisk could not make the partitions";
    manager_.emplace(false);
    Corvane::initDiskLevel(*manager_, *manager_);
    initialiseDiskSubSystem(*manager_);

    const std::vector<Filesystem::IdentifierDisk> disks = Filesystem::identifierDiskTable();
    ASSERT_EQ(disks.size(), 2u);
    EXPECT_EQ(disks[0].number, 0);
    EXPECT_EQ(disks[1].number, 1);
    ASSERT_EQ(disks[0].volumes.size(), 2u);
    EXPECT_TRUE(disks[1].volumes.empty());
    // Indexes follow the position on the disk: the volume at 2048 is 0 although it was made
    // second.
    EXPECT_EQ(Filesystem::findPartitionForOffset(0, 2048), 0);
    EXPECT_EQ(Filesystem::findPartitionForOffset(0, 8192), 1);
    // An offset that is in no partition gives the number of partitions, 2, one past the last
    // index.
    EXPECT_EQ(Filesystem::findPartitionForOffset(0, -1), 2);

    manager_->shutdown();
    manager_.reset();
    // The source must be cleared with the table, or later conversions would call into a table that
    // no longer exists.
    EXPECT_FALSE(Filesystem::identifierDiskSource());
}

} // namespace
} // namespace Tovra::Testing
