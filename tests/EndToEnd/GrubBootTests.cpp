// Disks on which GRUB's own tools installed GRUB boot to its menu in qemu
// before and after a capture and a restore onto a larger disk whose
// partitions move, and after a disk-to-disk copy that moves them: the stage
// files' block lists, the boot sectors' pointers and a moved BIOS boot
// partition's core image follow the new sectors.
#include "ImagingRun.h"
#include "TestSupport/SerialLine.h"

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr int kSkipCode = 77;

class GrubBoot : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
        script_ = fs::path(root != nullptr ? root : "") / "tests" / "EndToEnd" / "BootLoaderDisks.sh";
        if (root == nullptr || !fs::exists(script_))
            GTEST_SKIP() << "TOVRA_TEST_SOURCE_DIR does not name the source tree";
    }

    // The script's command; its skip code skips the test.
    void disks(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = {"bash", script_.string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        const ProgramResult made = runTool(command);
        if (made.exitCode == kSkipCode)
            GTEST_SKIP() << made.output;
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }

    // The disk shows the menu entry on qemu's serial line (within 150 s;
    // qemu is stopped once it shows).
    void expectBoots(const fs::path& disk, const std::string& entry)
    {
        if (!toolAvailable("qemu-system-x86_64"))
            GTEST_SKIP() << "qemu-system-x86_64 is not installed";
        const fs::path log = path(disk.stem().string() + ".serial.log");
        const TestSupport::SerialRun run = TestSupport::runUntilSerialShows(
            {"qemu-system-x86_64", "-accel", "tcg", "-m", "64", "-nodefaults", "-display", "none", "-no-reboot",
             "-monitor", "none", "-drive", "file=" + disk.string() + ",format=raw,if=ide", "-serial",
             "file:" + log.string()},
            log, entry, std::chrono::seconds(150));
        EXPECT_TRUE(run.shown) << disk.filename() << " does not reach GRUB's menu; serial line:\n"
                               << run.serial.substr(run.serial.size() > 2000 ? run.serial.size() - 2000 : 0)
                               << run.messages;
    }

    // Boots the source, then its restore onto a larger disk aligned to 1 MiB
    // and, unless imageOnly, its copy onto another.
    void expectBootsWhereverItGoes(const std::string& entry, std::uint64_t firstSector, bool imageOnly = false)
    {
        ASSERT_NO_FATAL_FAILURE(expectBoots(path("source.img"), entry));
        if (IsSkipped())
            return;
        folder_.makeImage("restored.img", 128ull << 20);
        folder_.makeImage("copied.img", 128ull << 20);
        describe({path("source.img").string(), path("restored.img").string(), path("copied.img").string()});
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\g.tov"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=load,src=C:\\g.tov,dst=2", "-ALIGN=1MB"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectMoved(path("restored.img"), firstSector);
        expectBoots(path("restored.img"), entry);
        if (imageOnly)
            return;
        result = program({"-clone,mode=copy,src=1,dst=3", "-ALIGN=1MB"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectMoved(path("copied.img"), firstSector);
        expectBoots(path("copied.img"), entry);
    }

    void expectMoved(const fs::path& disk, std::uint64_t firstSector)
    {
        const auto found = rows(disk);
        ASSERT_FALSE(found.empty()) << disk.filename();
        EXPECT_NE(found.front().first, firstSector) << disk.filename() << ": the partitions did not move";
    }

    // Where tools/install-deps unpacks grub-legacy.
    std::string packageCache() const
    {
        const char* folder = std::getenv("TOVRA_GRUB_LEGACY");
        return folder != nullptr ? folder : "/opt/tovra-tests/grub-legacy";
    }

    fs::path script_;
};

std::uint64_t littleEndianAt(const fs::path& file, std::uint64_t offset, std::size_t bytes)
{
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(in.get())) << (8 * i);
    return value;
}

TEST_F(GrubBoot, Grub2InTheMasterBootRecordReachesItsCoreImageByBlockLists)
{
    ASSERT_NO_FATAL_FAILURE(disks({"grub2", path("source.img").string(), "blocklists", "Tovra GRUB 2 by block lists"}));
    if (IsSkipped())
        return;
    expectBootsWhereverItGoes("Tovra GRUB 2 by block lists", 40);
}

TEST_F(GrubBoot, Grub2EmbeddedAfterTheMasterBootRecordTravelsWithTheBootTrack)
{
    ASSERT_NO_FATAL_FAILURE(disks({"grub2", path("source.img").string(), "embedded", "Tovra GRUB 2 embedded"}));
    if (IsSkipped())
        return;
    ASSERT_EQ(littleEndianAt(path("source.img"), 92, 8), 1u) << "grub-install did not embed its core image";
    expectBootsWhereverItGoes("Tovra GRUB 2 embedded", 63, true);
}

TEST_F(GrubBoot, Grub2InABiosBootPartitionIsFollowedToItsNewPlace)
{
    ASSERT_NO_FATAL_FAILURE(disks({"grub2", path("source.img").string(), "biosboot", "Tovra GRUB 2 BIOS boot"}));
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(expectBoots(path("source.img"), "Tovra GRUB 2 BIOS boot"));
    if (IsSkipped())
        return;
    folder_.makeImage("restored.img", 128ull << 20);
    describe({path("source.img").string(), path("restored.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\g.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\g.tov,dst=2", "-ALIGN=1MB"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string verify;
    EXPECT_TRUE(shellOk("sgdisk -v " + quoted(path("restored.img")), &verify)) << verify;
    const ProgramResult table = runTool({"sgdisk", "-i", "1", path("restored.img").string()});
    const std::size_t at = table.output.find("First sector: ");
    ASSERT_NE(at, std::string::npos) << table.output;
    const std::uint64_t first = std::stoull(table.output.substr(at + 14));
    EXPECT_NE(first, 40u) << "the BIOS boot partition did not move";
    // The master boot record's pointer and the core image's first run.
    EXPECT_EQ(littleEndianAt(path("restored.img"), 92, 8), first);
    EXPECT_EQ(littleEndianAt(path("restored.img"), first * 512 + 500, 8), first + 1);
    expectBoots(path("restored.img"), "Tovra GRUB 2 BIOS boot");
}

// Converted to GPT for a UEFI computer, GRUB is not installed again: its
// boot sector stays, the core image it had behind it gives way to the GPT's
// header and entries, no BIOS boot partition is made for it, and the EFI
// system partition holds no loader; its root keeps GRUB's files.
TEST_F(GrubBoot, Grub2EmbeddedConvertedToGptIsLeftForItsOwnToolsToInstallAgain)
{
    ASSERT_NO_FATAL_FAILURE(disks({"grub2", path("source.img").string(), "embedded", "Tovra GRUB 2 embedded"}));
    if (IsSkipped())
        return;
    for (const char* tool : {"blkid", "e2fsck", "debugfs"})
        if (!toolAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    fs::create_directories(path("fw"));
    folder_.makeImage("converted.img", 320ull << 20);
    describe({path("source.img").string(), path("converted.img").string()},
             "firmware \"" + path("fw").string() + "\"\n");
    const ProgramResult result = program({"-sure", "-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string verify;
    EXPECT_TRUE(shellOk("sgdisk -v " + quoted(path("converted.img")), &verify)) << verify;
    copySectors(path("converted.img"), 0, path("head.bin"), 0, 2);
    copySectors(path("source.img"), 0, path("source.bin"), 0, 1);
    const std::string disk = readFile(path("head.bin"));
    EXPECT_EQ(disk.substr(0, 440), readFile(path("source.bin")).substr(0, 440)) << "GRUB's boot sector went";
    EXPECT_EQ(disk.substr(512, 8), "EFI PART");
    const std::string table = runTool({"sgdisk", "-p", path("converted.img").string()}).output;
    EXPECT_EQ(table.find(" EF02 "), std::string::npos) << table;
    EXPECT_NE(table.find(" EF00 "), std::string::npos) << table;
    const std::size_t esp = 0;
    const std::size_t root = rows(path("converted.img")).size() - 1;
    const fs::path system = partitionFile(path("converted.img"), esp, "esp.img");
    EXPECT_EQ(runTool({"blkid", "-p", "-s", "TYPE", "-o", "value", system.string()}).output, "")
        << "the EFI system partition holds a filesystem";
    const fs::path ext = partitionFile(path("converted.img"), root, "root.img");
    std::string out;
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(ext), &out)) << out;
    EXPECT_TRUE(shellOk(
        "debugfs -R 'cat /boot/grub/grub.cfg' " + quoted(ext) + " 2>/dev/null | grep -q 'Tovra GRUB 2 embedded'", &out))
        << out;
}

TEST_F(GrubBoot, LegacyGrubInTheMasterBootRecordReachesStage2ByBlockLists)
{
    ASSERT_NO_FATAL_FAILURE(
        disks({"legacy", path("source.img").string(), "mbr", "Tovra legacy GRUB in the MBR", packageCache()}));
    if (IsSkipped())
        return;
    expectBootsWhereverItGoes("Tovra legacy GRUB in the MBR", 63);
}

TEST_F(GrubBoot, LegacyGrubInThePartitionBootSectorBehindSyslinuxMbr)
{
    ASSERT_NO_FATAL_FAILURE(
        disks({"legacy", path("source.img").string(), "pbs", "Tovra legacy GRUB in the partition", packageCache()}));
    if (IsSkipped())
        return;
    expectBootsWhereverItGoes("Tovra legacy GRUB in the partition", 63);
}

} // namespace
} // namespace Tovra::Testing
