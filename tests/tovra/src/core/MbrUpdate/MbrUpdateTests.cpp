/*
 * Runs UpdateMasterBootRecord on a disk image partitioned by sfdisk and judges the result by
 * sfdisk's dump, by sectors read back and by a hash of the image. The fixture installs a machine
 * whose disk 0 is that image, starts the disk subsystem and loads the image's first sector into
 * the destination drive record. Each test then edits that record, calls the update and looks at
 * the disk; flags on the clone points decide how much may be written. Teardown drops the clone
 * points before the manager.
 */
#include "tovra/src/core/ClonePoint/ClonePoint.h"
#include "tovra/src/core/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/GError.h"
#include "tovra/src/core/MbrUpdate/MbrUpdate.h"
#include "tovra/src/core/SectorIo/SectorIo.h"

#include "Corvane/CorvaneMgr.h"
#include "Corvane/ServiceLevels.h"
#include "Platform/Machine.h"
#include "Utilities/ConfigurationServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Returns standard output only. The added redirect binds to the last command of a list, so in "a;
// echo $?" it covers just the echo. A pipe that cannot be opened yields an empty string.
std::string runTool(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char chunk[512];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe))
            out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

std::size_t hashOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::hash<std::string>{}(std::string(std::istreambuf_iterator<char>(in), {}));
}

// One 64 MiB disk image with a primary and an extended partition holding two logical ones.
class MbrUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = fs::temp_directory_path() / ("tovra-mbr-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        image_ = folder_ / "disk.img";
        {
            // The enclosing braces close the stream, so the file has its full length before sfdisk
            // opens it.
            std::ofstream out(image_, std::ios::binary);
            // One zero at offset 67108863 makes the file 67108864 bytes long, which is 131072
            // sectors of 512 bytes.
            out.seekp((64 << 20) - 1);
            out.put('\0');
        }
        // Each line gives start, size and type, counted in sectors. The extended partition runs
        // from 18432 up to 59392, and the gaps before 20480 and 30720 leave room for the boot
        // records of the logical partitions.
        runTool("printf 'label: dos\\n2048,16384,83\\n18432,40960,5\\n20480,8192,83\\n30720,8192,7\\n' | sfdisk '" +
                image_.string() + "'");
        std::ofstream(folder_ / "machine.txt") << "disk 0 disk.img\n";
        Platform::Machine::install(Platform::Machine::load((folder_ / "machine.txt").string()));
        Corvane::installServiceLevels();
        manager_.emplace(false);
        manager_->initDiskLevel(*manager_);
        initialiseDiskSubSystem(*manager_);
        source_.emplace();
        destination_.emplace();
        ImageDriveRecord& to = destination_->getDriveRecord();
        to.drive = 0;
        to.heads = 255;
        to.sectorsPerTrack = 63;
        to.bytesPerSector = 512;
        // The record starts as a copy of the disk's first sector, so a test that changes one byte
        // of it changes nothing else there.
        ASSERT_EQ(DiskRead(0, 0, 1, to.mbr.data(), 1), 0);
    }
    void TearDown() override
    {
        source_.reset();
        destination_.reset();
        if (manager_) {
            manager_->shutdown();
            manager_.reset();
        }
        Platform::Machine::reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    static ImagePartitionRecord entry(std::uint32_t order, std::uint8_t id, std::int64_t first, std::int64_t count)
    {
        ImagePartitionRecord e;
        e.order = order;
        e.systemId = id;
        e.firstSector = first;
        e.sectorCount = count;
        return e;
    }

    void forensic() { source_->setBool("Tovra::FlagForensic", true); }

    fs::path folder_;
    fs::path image_;
    std::optional<Corvane::CorvaneMgr> manager_;
    std::optional<ClonePoint> source_;
    std::optional<ClonePoint> destination_;
};

TEST_F(MbrUpdate, ExtendedBootRecordsFollowTheRestoredPartitions)
{
    forensic();
    // Slot numbers in walk order: the primary 1, the first logical 2, the link 3, the second logical 4.
    destination_->getDriveRecord().partitions = {entry(2, 0x83, 20480, 6144), entry(4, 0x07, 30720, 4096)};
    UpdateMasterBootRecord(*source_, *destination_);
    const std::string dump = runTool("sfdisk -d '" + image_.string() + "'");
    // Both logical partitions were made with 8192 sectors. The first sector does not describe
    // them, so the sizes 6144 and 4096 can appear only if the extended boot records were
    // rewritten.
    EXPECT_NE(dump.find("start=       20480, size=        6144, type=83"), std::string::npos) << dump;
    EXPECT_NE(dump.find("start=       30720, size=        4096, type=7"), std::string::npos) << dump;
    EXPECT_EQ(runTool("sfdisk --verify '" + image_.string() + "' >/dev/null; echo $?"), "0\n");
}

TEST_F(MbrUpdate, WithoutForensicModeOnlyTheFirstSectorIsWritten)
{
    destination_->getDriveRecord().partitions = {entry(2, 0x83, 20480, 6144)};
    destination_->getDriveRecord().mbr[440] = 0x5A; // a new disk signature
    UpdateMasterBootRecord(*source_, *destination_);
    std::uint8_t sector[512];
    ASSERT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
    EXPECT_EQ(sector[440], 0x5A);
    // The record asks for 6144 sectors, yet the dump still shows 8192: the extended boot records
    // were left alone.
    EXPECT_NE(runTool("sfdisk -d '" + image_.string() + "'").find("size=        8192, type=83"), std::string::npos);

    // With 'N' not even the first sector is written, so the byte keeps 0x5A from the first update
    // instead of becoming 0x11.
    destination_->setUInt64("Tovra::FlagMBR", 'N');
    destination_->getDriveRecord().mbr[440] = 0x11;
    UpdateMasterBootRecord(*source_, *destination_);
    ASSERT_EQ(DiskRead(0, 0, 1, sector, 1), 0);
    EXPECT_EQ(sector[440], 0x5A);
}

TEST_F(MbrUpdate, AnUnreadableBootRecordStopsTheUpdateBeforeAnythingIsWritten)
{
    forensic();
    // The extended slot of the stored first sector points beyond the disk.
    std::array<std::uint8_t, kImageMbrSize>& mbr = destination_->getDriveRecord().mbr;
    // The second slot begins at 446 + 16 = 462 and holds its start sector in bytes 8 to 11, lowest
    // byte first.
    mbr[446 + 16 + 8] = 0x00;
    mbr[446 + 16 + 9] = 0x00;
    mbr[446 + 16 + 10] = 0x00;
    mbr[446 + 16 + 11] = 0x10; // sector 0x10000000
    // A changed signature makes the hash differ if the first sector is written before the bad boot
    // record is noticed.
    mbr[440] = 0x77;
    const std::size_t before = hashOf(image_);
    EXPECT_THROW(UpdateMasterBootRecord(*source_, *destination_), GError);
    EXPECT_EQ(hashOf(image_), before);
}

} // namespace
} // namespace Tovra::Testing
