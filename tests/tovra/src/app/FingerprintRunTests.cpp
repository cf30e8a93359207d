// -FINGER and -HASFINGERPRINT over disk images partitioned by sfdisk and
// sgdisk; fingerprints are written through the disk table the program uses.
#include "ProgramRun.h"

#include "Corvane/CorvaneMgr.h"
#include "Startup/ServiceLevels.h"
#include "Platform/Machine.h"
#include "tovra/src/core/targets/DiskTable/TovraDiskManager.h"
#include "tovra/src/core/targets/Fingerprint/DiskFingerprint.h"

#include <gtest/gtest.h>

#include <fstream>

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// The 4 MiB partition starts at sector 2048, so the sectors between the table in sector 0 and the
// partition stay free.
bool partitionMbr(const std::string& image)
{
    return runTool({"sfdisk", "-q", image}, "label: dos\nstart=2048, size=8192, type=83\n").exitCode == 0;
}

// The start counts in sectors of the device, the length in bytes. With 512-byte sectors the
// partition begins at 1 MiB; with 4096-byte sectors at 8 MiB, ending at 12 MiB, which is why the
// large-sector image has 16 MiB.
bool partitionGpt(const std::string& image)
{
    return runTool({"sgdisk", "-q", "-n", "1:2048:+4M", "-t", "1:8300", image}).exitCode == 0;
}

// Writes a fingerprint to every disk of the machine through the program's
// own disk table, as the clone engine does after an operation.
void stampDisks(const ProgramFolder& folder, const char* action)
{
    // machine.txt must already name the disks, so tests call describeDisks first.
    Platform::Machine::install(Platform::Machine::load(folder.file("machine.txt").string()));
    {
        Corvane::installServiceLevels();
        Corvane::CorvaneMgr manager(false);
        Corvane::initDiskLevel(manager, manager);
        initialiseDiskSubSystem(manager);
        initialiseFingerprintDiskTable();
        // All drives get the same number and action. The tests look for the number as "cafe0042"
        // in the listing, and for the action code in words: FD as "File to Disk", DD as "Disk to
        // Disk".
        for (const auto& drive : fingerprintDiskTable())
            FingerPrint(0xCAFE0042, *drive, action);
        // Taken down in the reverse order of the setup: the fingerprint table, then the manager,
        // and the machine after the block has destroyed the manager.
        removeFingerprintDiskTable();
        // The disk table's caches are written back as it goes.
        manager.shutdown();
    }
    Platform::Machine::reset();
}

class FingerprintRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!toolAvailable("sfdisk") || !toolAvailable("sgdisk"))
            GTEST_SKIP() << "sfdisk and sgdisk are needed";
    }
    ProgramFolder folder_;
};

// No disks are described here. The three tests on plain images fix the exit codes between them: 2
// for unknown, 0 for no fingerprint, 1 for a fingerprint found.
TEST_F(FingerprintRun, NoReadableDiskAnswersUnknownWithExitCodeTwo)
{
    const ProgramResult check = folder_.run({"-HASFINGERPRINT"});
    EXPECT_EQ(check.exitCode, 2) << check.output;
    // The whole output is compared, so an extra line of text would fail the test as well.
    EXPECT_EQ(check.output, "unknown\n");

    const ProgramResult list = folder_.run({"-FINGER"});
    EXPECT_EQ(list.exitCode, 2) << list.output;
    EXPECT_NE(list.output.find("*** End of diagnostics ***"), std::string::npos) << list.output;
}

TEST_F(FingerprintRun, FreshDisksHaveNoFingerprint)
{
    const auto mbr = folder_.makeImage("mbr.img", 8 * kMiB);
    const auto gpt = folder_.makeImage("gpt.img", 8 * kMiB);
    ASSERT_TRUE(partitionMbr(mbr.string()));
    ASSERT_TRUE(partitionGpt(gpt.string()));
    folder_.describeDisks({mbr.string(), gpt.string()});

    const ProgramResult check = folder_.run({"-HASFINGERPRINT"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "0\n");

    const ProgramResult list = folder_.run({"-FINGER"});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    // The listing counts disks from 1, in the order given to describeDisks.
    EXPECT_NE(list.output.find("  1   Not finger-printed\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("  2   Not finger-printed\n"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("Disk  Last Plavenor Software Tovra Action"), std::string::npos) << list.output;
}

TEST_F(FingerprintRun, WrittenFingerprintsAreListedAndLeaveThePartitioningValid)
{
    const auto mbr = folder_.makeImage("mbr.img", 8 * kMiB);
    const auto gpt = folder_.makeImage("gpt.img", 8 * kMiB);
    ASSERT_TRUE(partitionMbr(mbr.string()));
    ASSERT_TRUE(partitionGpt(gpt.string()));
    folder_.describeDisks({mbr.string(), gpt.string()});
    stampDisks(folder_, "FD");

    const ProgramResult list = folder_.run({"-FINGER"});
    // Code 1 is the answer here and not an error.
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find("  1   File to Disk"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("  2   File to Disk"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("cafe0042"), std::string::npos) << list.output;

    const ProgramResult check = folder_.run({"-HASFINGERPRINT"});
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_EQ(check.output, "1\n");

    // Outside tools judge the tables after the write, which shows that the fingerprint went into
    // space that neither scheme uses.
    const ProgramResult mbrCheck = runTool({"sfdisk", "--verify", mbr.string()});
    EXPECT_EQ(mbrCheck.exitCode, 0) << mbrCheck.output;
    const ProgramResult gptCheck = runTool({"sgdisk", "-v", gpt.string()});
    EXPECT_EQ(gptCheck.exitCode, 0) << gptCheck.output;
    // The verdict in the text is required besides the exit code.
    EXPECT_NE(gptCheck.output.find("No problems found"), std::string::npos) << gptCheck.output;
}

TEST_F(FingerprintRun, BootLoaderInTheFirstTrackIsLeftAlone)
{
    const auto image = folder_.makeImage("boot.img", 8 * kMiB);
    ASSERT_TRUE(partitionMbr(image.string()));
    // Boot-loader code in the sector the fingerprint would take.
    std::string code(512, '\x90');
    {
        std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 31744, the last sector of a 63-sector first track. It lies ahead of the partition
        // at sector 2048, so the code damages neither table nor volume. The stream closes at the
        // end of the block, before stampDisks opens the disk.
        out.seekp(62 * 512);
        out.write(code.data(), static_cast<std::streamsize>(code.size()));
    }
    folder_.describeDisks({image.string()});
    stampDisks(folder_, "DD");

    std::ifstream in(image, std::ios::binary);
    in.seekg(62 * 512);
    std::string after(512, '\0');
    in.read(after.data(), 512);
    EXPECT_EQ(after, code);
    const ProgramResult check = folder_.run({"-HASFINGERPRINT"});
    // Besides leaving the code intact, the program must not report it as a fingerprint.
    EXPECT_EQ(check.output, "0\n");
}

// A disk with 4096-byte sectors, as a loop device over an image file.
class LargeSectorRun : public FingerprintRun {
protected:
    void SetUp() override
    {
        FingerprintRun::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        image_ = folder_.makeImage("large.img", 16 * kMiB).string();
        if (!toolAvailable("losetup"))
            GTEST_SKIP() << "losetup is needed";
        // -f picks a free loop device and --show prints its name, which is read from the first
        // line below. Where attaching is not permitted the test is skipped.
        const ProgramResult attached = runTool({"losetup", "-f", "--show", "-b", "4096", image_});
        if (attached.exitCode != 0)
            GTEST_SKIP() << "no loop device: " << attached.output;
        device_ = attached.output.substr(0, attached.output.find('\n'));
    }
    // Runs after a skipped SetUp too; device_ is then empty and there is nothing to detach. The
    // detaching comes before folder_, which holds the image, is destroyed.
    void TearDown() override
    {
        if (!device_.empty())
            runTool({"losetup", "-d", device_});
    }
    std::string image_;
    std::string device_;
};

TEST_F(LargeSectorRun, FingerprintFitsA4096ByteSectorDisk)
{
    ASSERT_TRUE(partitionGpt(device_));
    // The kernel's rescan of the new table may hold the device for a moment.
    if (toolAvailable("udevadm"))
        runTool({"udevadm", "settle"});
    folder_.describeDisks({device_});
    // Shows that the disk starts without a fingerprint, so the one listed later comes from
    // stampDisks.
    const ProgramResult before = folder_.run({"-HASFINGERPRINT"});
    EXPECT_EQ(before.output, "0\n");
    stampDisks(folder_, "DD");

    const ProgramResult list = folder_.run({"-FINGER"});
    EXPECT_EQ(list.exitCode, 1) << list.output;
    EXPECT_NE(list.output.find("  1   Disk to Disk"), std::string::npos) << list.output;
    const ProgramResult verify = runTool({"sgdisk", "-v", device_});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_NE(verify.output.find("No problems found"), std::string::npos) << verify.output;
}

} // namespace
} // namespace Tovra::Testing
