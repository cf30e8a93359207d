// Refusals as users meet them: a place for an image on a volume the engines
// may not write (a FAT with its dirty bit set, an ext3 left unclean or
// needing journal recovery) and a peer or multicast run on a machine with
// only loopback. Each run ends with exit code 1, its reason on the console
// and in TOVRAERR.TXT, its message number on the ABORT line, and the disks'
// bytes as they were.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::uint64_t littleEndian(const std::string& data, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(data[at + i]);
    return value;
}

// Sets the dirty bit of a FAT16 or FAT32 volume as a machine that stopped
// while writing leaves it: the clean-shutdown bit of FAT[1] in every copy
// cleared and the boot sector's dirty flag set.
void makeFatDirty(const fs::path& part, bool fat32)
{
    std::string data = readFile(part);
    const std::uint64_t reserved = littleEndian(data, 14, 2);
    const std::uint64_t copies = static_cast<unsigned char>(data[16]);
    const std::uint64_t perFat = fat32 ? littleEndian(data, 36, 4) : littleEndian(data, 22, 2);
    for (std::uint64_t copy = 0; copy < copies; ++copy) {
        const std::size_t entry = (reserved + copy * perFat) * kSector + (fat32 ? 4 : 2);
        const std::size_t size = fat32 ? 4 : 2;
        const std::uint64_t clean = fat32 ? 0x08000000 : 0x8000;
        putLittleEndian(data, entry, littleEndian(data, entry, size) & ~clean, size);
    }
    data[fat32 ? 0x41 : 0x25] = static_cast<char>(data[fat32 ? 0x41 : 0x25] | 1);
    writeFile(part, data);
}

class Refusals : public MbrSourceRun {
protected:
    // What the console and the abort report of a refused run show.
    void expectRefused(const ProgramResult& result, const std::string& line, int number)
    {
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_TRUE(has(result.output, "ABORT: " + std::to_string(number) + ", " + line)) << result.output;
        EXPECT_FALSE(has(result.output, "ABORT: 0,")) << result.output;
        ASSERT_TRUE(folder_.exists("TOVRAERR.TXT")) << result.output;
        const std::string report = folder_.read("TOVRAERR.TXT");
        EXPECT_TRUE(has(report, "Error Number: " + std::to_string(number) + "\nMessage: " + line)) << report;
        fs::remove(path("TOVRAERR.TXT"));
    }
};

// The image is refused a place on a volume the engines may not write: the
// console names the volume's own status, and not a bit of it changes.
TEST_F(Refusals, APlaceOnAVolumeThatIsNotCleanIsRefusedWithItsStatus)
{
    struct Case {
        const char* name;
        std::uint64_t megabytes;
        const char* type;
        const char* make;   // the command that formats part.img
        const char* change; // a debugfs request, or "fat16"/"fat32" for the dirty bit
        const char* check;  // a tool that tells the volume is not clean, and how it says so
        const char* sign;
        const char* reason;
    };
    const std::string engineReason =
        "Permission denied: The volume is invalid.  The volume is dirty.  Please run chkdsk/fsck (Ext3 volume on "
        "disk 1, start sector 0).";
    const Case cases[] = {
        {"dirty FAT16", 16, "6", "mkfs.fat -F 16", "fat16", "fsck.fat -n", "Dirty bit is set",
         "Filesystem may not be consistent"},
        {"dirty FAT32", 40, "c", "mkfs.fat -F 32 -s 1", "fat32", "fsck.fat -n", "Dirty bit is set",
         "Filesystem may not be consistent"},
        {"unclean ext3", 16, "83", "mke2fs -q -F -t ext3", "ssv state 0", "dumpe2fs -h", "state:         not clean",
         engineReason.c_str()},
        {"ext3 needing recovery", 16, "83", "mke2fs -q -F -t ext3", "feature needs_recovery", "dumpe2fs -h",
         "needs_recovery", engineReason.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path part = path("part.img");
        fs::remove(part);
        folder_.makeImage("part.img", c.megabytes << 20);
        if (!shellOk(std::string(c.make) + " " + quoted(part) + " >/dev/null 2>&1"))
            GTEST_SKIP() << c.make << " is not available";
        const std::string change = c.change;
        if (change == "fat16" || change == "fat32")
            makeFatDirty(part, change == "fat32");
        else
            ASSERT_TRUE(shellOk("debugfs -w -R '" + change + "' " + quoted(part) + " 2>&1"));
        makeOnePartitionDisk("host.img", (c.megabytes + 2) << 20, part, 2048, c.type);
        describe({path("source.img").string(), path("host.img").string()});
        const std::string before = contentDigest(path("host.img"));

        const ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\a.tov"});
        expectFailed(result, "capture onto a volume that is not clean");
        expectRefused(result,
                      "Cannot create image file 2:1:\\a.tov\nNo file system can be reached for 2:1:\\a.tov\n" +
                          std::string(c.reason) + "\n",
                      64277);
        EXPECT_EQ(contentDigest(path("host.img")), before);
        std::string said;
        shellOk(std::string(c.check) + " " + quoted(partitionFile(path("host.img"), 0, "left.img")) + " 2>&1", &said);
        EXPECT_TRUE(has(said, c.sign)) << said;
    }
}

// A peer run to another machine, or a multicast run, on a machine whose
// only network is loopback stops before it touches a disk, with the number
// of its message (a link over 127.0.0.1 needs only loopback).
TEST_F(Refusals, APeerOrMulticastRunWithOnlyLoopbackNamesItsMessageNumber)
{
    if (!toolAvailable("unshare") || !toolAvailable("ip") ||
        runTool({"unshare", "-rn", "ip", "link", "set", "lo", "up"}).exitCode != 0)
        GTEST_SKIP() << "no network namespace of its own can be had here";
    makeDestination(true);
    const std::vector<std::string> onlyLoopback = {
        "unshare", "-rn", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", TOVRA_PROGRAM_PATH};
    const struct {
        std::vector<std::string> switches;
        const char* line;
        int number;
    } cases[] = {
        {{"-TCPM:10.0.0.1", "-clone,mode=create,src=1,dst=C:\\peer.tov"}, "TCP/IP not available\n", 57602},
        {{"-clone,mode=restore,src=@MCsession,dst=2"}, "No Packet Driver Found - TovraCasting not available\n", 57669},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.switches.front());
        const std::string before = contentDigest(path("destination.img"));
        const ProgramResult result = programThrough(onlyLoopback, c.switches);
        expectRefused(result, c.line, c.number);
        EXPECT_EQ(contentDigest(path("destination.img")), before);
        EXPECT_FALSE(fs::exists(path("peer.tov")));
    }
}

} // namespace
} // namespace Tovra::Testing
