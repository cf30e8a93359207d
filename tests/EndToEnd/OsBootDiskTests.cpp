// The disk the running system booted from, as the program learns it at
// start-up (-BOOTDRIVE, or the disk of Windows PE's system volume), decides
// what -SVB keeps of a restore onto it: the product's boot partition in its
// first slot stays, unless on Windows PE a virtual boot partition was found
// behind it, and its file system is not dropped with the restored ones'.
// Proved by the restored table, the boot partition's bytes and the log.
#include "ImagingRun.h"

#include <algorithm>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kBootStart = 2048;
constexpr std::uint64_t kBootSectors = 67584;
constexpr std::uint64_t kVirtualStart = kBootStart + kBootSectors;

class OsBootDisk : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const fs::path part = folder_.makeImage("part.img", 79872 * kSector);
        ASSERT_TRUE(shellOk("mkfs.fat -F 32 -s 1 " + quoted(part) + " >/dev/null 2>&1"));
        writeFile(path("data.txt"), "restored\n");
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("data.txt")) + " ::DATA.TXT"));
        makeOnePartitionDisk("source.img", 40u << 20, part, 2048, "c");
        makeFatVolume("boot-part.img", "-VIRIRIZUZ-");
        makeFatVolume("virtual-part.img", "-ZOVEREZOR-");
    }

    void makeFatVolume(const std::string& name, const std::string& label)
    {
        const fs::path volume = folder_.makeImage(name, kBootSectors * kSector);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 4 -n " + label + " " + quoted(volume) + " >/dev/null 2>&1"));
        ASSERT_TRUE(
            shellOk("mcopy -i " + quoted(volume) + " " + quoted(path("data.txt")) + " ::" + label.substr(1, 8)));
    }

    // boot.img: the boot partition in slot 1 (active or not) and, when
    // asked, a virtual boot partition behind it in slot 2.
    void makeBootDisk(bool active, bool withVirtual)
    {
        const fs::path disk = folder_.makeImage("boot.img", 80u << 20);
        std::string table = "label: dos\nstart=" + std::to_string(kBootStart) +
                            ", size=" + std::to_string(kBootSectors) + ", type=6" + (active ? ", bootable" : "") + "\n";
        if (withVirtual)
            table += "start=" + std::to_string(kVirtualStart) + ", size=" + std::to_string(kBootSectors) + ", type=6\n";
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
        copySectors(path("boot-part.img"), 0, disk, kBootStart, kBootSectors);
        if (withVirtual)
            copySectors(path("virtual-part.img"), 0, disk, kVirtualStart, kBootSectors);
    }
};

TEST_F(OsBootDisk, KeepsTheBootPartitionOfTheDiskItBootedFrom)
{
    describe({path("source.img").string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    struct Case {
        const char* what;
        bool windowsPe;
        bool systemVolumeOnDisk; // C: is the boot disk's device
        bool bootDriveSwitch;
        bool active;
        bool withVirtual;
        bool kept;
    };
    const Case cases[] = {
        {"no boot disk known: nothing is kept", false, false, false, false, false, false},
        {"-BOOTDRIVE names it", false, false, true, false, false, true},
        {"Windows PE's system volume lies on it", true, true, false, false, false, true},
        {"Windows PE, no system volume on a disk", true, false, false, false, false, false},
        {"Windows PE, a virtual boot partition behind it", true, true, false, false, true, false},
        {"Windows PE, the active boot partition ends the scan first", true, true, false, true, true, true},
        {"not Windows PE: no virtual boot partition is looked for", false, false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeBootDisk(c.active, c.withVirtual);
        const std::string bootPart = sha256(path("boot-part.img"));
        std::string machine = "disk 0 \"" + path("boot.img").string() + "\"\ndisk 1 \"" + path("source.img").string() +
                              "\"\nvolume C: dir=\"" + folder_.path().string() + "\"";
        if (c.systemVolumeOnDisk)
            machine += " device=\"" + path("boot.img").string() + "\"";
        machine += std::string("\npe ") + (c.windowsPe ? "yes" : "no") + "\n";
        folder_.write("machine.txt", machine);
        fs::remove(path("tovralog.txt"));
        std::vector<std::string> arguments{"-batch", "-sure", "-*5", "-SVB"};
        if (c.bootDriveSwitch)
            arguments.push_back("-BOOTDRIVE=1");
        arguments.push_back("-clone,mode=load,src=C:\\s.tov,dst=1");
        const ProgramResult result = folder_.run(arguments, {"SystemDrive=C:"});
        ASSERT_EQ(result.exitCode, 0) << result.output;

        // The restored partition: behind the kept boot partition, or in its place.
        const auto table = rows(path("boot.img"));
        const std::uint64_t start = c.kept ? kVirtualStart : 2048;
        const auto restored =
            std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == start; });
        ASSERT_NE(restored, table.end()) << result.output;
        const auto index = static_cast<std::size_t>(restored - table.begin());
        copySectors(path("boot.img"), kBootStart, path("boot-now.img"), 0, kBootSectors);
        EXPECT_EQ(sha256(path("boot-now.img")) == bootPart, c.kept);
        // The kept partition's file system is not dropped with the others'.
        const std::string kept = "The boot partition at sector " + std::to_string(kBootStart) + " keeps its file system";
        EXPECT_EQ(folder_.read("tovralog.txt").find(kept) != std::string::npos, c.kept);
        fs::remove(path("boot-now.img"));
        std::string out;
        EXPECT_TRUE(
            shellOk("fsck.fat -n " + quoted(partitionFile(path("boot.img"), index, "restored.img")) + " 2>&1", &out))
            << out;
        EXPECT_TRUE(shellOk("mtype -i " + quoted(path("restored.img")) + " ::DATA.TXT | grep -q restored", &out))
            << out;
    }
}

// A file of the boot partition that -SVB keeps goes across with it: a
// restore told to preserve it leaves the partition as it was and does not
// recreate the file in the restored volume.
TEST_F(OsBootDisk, AFileOfTheKeptBootPartitionIsNotPreserved)
{
    describe({path("source.img").string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\s.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    makeBootDisk(false, false);
    const std::string bootPart = sha256(path("boot-part.img"));
    folder_.write("machine.txt", "disk 0 \"" + path("boot.img").string() + "\"\ndisk 1 \"" +
                                     path("source.img").string() + "\"\nvolume C: dir=\"" + folder_.path().string() +
                                     "\"\npe no\n");
    const ProgramResult result = folder_.run(
        {"-batch", "-sure", "-SVB", "-BOOTDRIVE=1", "-clone,mode=load,src=C:\\s.tov,dst=1", "-PRESERVE=1:1:\\VIRIRIZU"},
        {"SystemDrive=C:"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    copySectors(path("boot.img"), kBootStart, path("boot-now.img"), 0, kBootSectors);
    EXPECT_EQ(sha256(path("boot-now.img")), bootPart);
    const auto table = rows(path("boot.img"));
    const auto restored =
        std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == kVirtualStart; });
    ASSERT_NE(restored, table.end()) << result.output;
    std::string out;
    EXPECT_TRUE(shellOk("mtype -i " +
                            quoted(partitionFile(path("boot.img"), static_cast<std::size_t>(restored - table.begin()),
                                                 "restored.img")) +
                            " ::DATA.TXT | grep -q restored",
                        &out))
        << out;
    // Not recreated in the restored volume beside the image's files.
    EXPECT_FALSE(shellOk("mdir -b -i " + quoted(path("restored.img")) + " ::VIRIRIZU >/dev/null 2>&1"));
}

} // namespace
} // namespace Tovra::Testing
