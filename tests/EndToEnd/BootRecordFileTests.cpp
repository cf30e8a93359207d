// The disk the running system booted from keeps its master boot record in
// "MBR.BIN" on its active volume: a capture of that disk, run with
// -BOOTDRIVE naming it, takes the file's table, whose data partition only it
// names, and a restore lays that partition down; without the switch the
// disk's own table, of the boot partition alone, is taken. Proved with sfdisk
// and mtools on the restored disk; the boot disk itself is only read.
#include "ImagingRun.h"
#include "LvmTools.h"

#include <unistd.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBootStart = 2048;
constexpr std::uint64_t kBootSectors = 16384;
constexpr std::uint64_t kDataStart = 18432;
constexpr std::uint64_t kDataSectors = 40960;

class BootRecordFile : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"losetup", "partx", "sfdisk", "mkfs.fat", "mcopy"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (::geteuid() != 0)
            GTEST_SKIP() << "loop devices need root";
    }

    // The active boot partition, and the data partition when asked.
    static std::string table(bool withData)
    {
        std::string text = "label: dos\nlabel-id: 0x1234abcd\nstart=" + std::to_string(kBootStart) +
                           ", size=" + std::to_string(kBootSectors) + ", type=6, bootable\n";
        if (withData)
            text += "start=" + std::to_string(kDataStart) + ", size=" + std::to_string(kDataSectors) + ", type=6\n";
        return text;
    }
};

TEST_F(BootRecordFile, TheBootDisksFileTableIsTheOneCaptured)
{
    const fs::path boot = folder_.makeImage("boot.img", 40u << 20);
    ASSERT_EQ(runTool({"sfdisk", "-q", boot.string()}, table(false)).exitCode, 0);
    const fs::path scratch = folder_.makeImage("scratch.img", 40u << 20);
    ASSERT_EQ(runTool({"sfdisk", "-q", scratch.string()}, table(true)).exitCode, 0);
    copySectors(scratch, 0, path("table.bin"), 0, 1);
    const fs::path data = folder_.makeImage("data.img", kDataSectors * kSector);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 " + quoted(data) + " >/dev/null 2>&1"));
    writeFile(path("data.txt"), "kept\n");
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(data) + " " + quoted(path("data.txt")) + " ::DATA.TXT"));
    copySectors(data, 0, boot, kDataStart, kDataSectors);
    // The active volume holds the file; the machine shows its files in d/.
    const fs::path active = folder_.makeImage("active.img", kBootSectors * kSector);
    ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 1 " + quoted(active) + " >/dev/null 2>&1"));
    ASSERT_TRUE(shellOk("mcopy -i " + quoted(active) + " " + quoted(path("table.bin")) + " ::MBR.BIN"));
    fs::create_directories(path("d"));
    ASSERT_TRUE(shellOk("mcopy -n -i " + quoted(active) + " ::MBR.BIN " + quoted(path("d") / "MBR.BIN")));
    copySectors(active, 0, boot, kBootStart, kBootSectors);
    const std::string bootBefore = sha256(boot);

    LvmTest::LoopDisk loop(boot);
    if (!loop.attached())
        GTEST_SKIP() << "no loop device with partitions can be had";

    const fs::path target = folder_.makeImage("target.img", 40u << 20);
    describe({loop.device(), target.string()},
             "volume D: dir=\"" + path("d").string() + "\" device=" + loop.partition(1) + "\n");
    struct Case {
        const char* what;
        bool bootDrive;
    } cases[] = {
        {"-BOOTDRIVE names it: the file's table", true},
        {"no boot drive known: the disk's own table", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(path("b.tov"));
        std::vector<std::string> capture{"-clone,mode=create,src=1,dst=C:\\b.tov"};
        if (c.bootDrive)
            capture.insert(capture.begin(), "-BOOTDRIVE=1");
        ProgramResult result = program(capture);
        ASSERT_EQ(result.exitCode, 0) << result.output;
        result = program({"-sure", "-clone,mode=load,src=C:\\b.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto restored = rows(target);
        ASSERT_EQ(restored.size(), c.bootDrive ? 2u : 1u) << result.output;
        if (c.bootDrive) {
            std::string out;
            EXPECT_TRUE(shellOk("mtype -i " + quoted(partitionFile(target, 1, "data-now.img")) +
                                    " ::DATA.TXT | grep -q kept",
                                &out))
                << out;
        }
        EXPECT_EQ(sha256(boot), bootBefore) << "the boot disk is only read";
    }
}

} // namespace
} // namespace Tovra::Testing
