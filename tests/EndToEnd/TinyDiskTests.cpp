// Old and tiny MBR disks (one partition at sector 63 or at sector 1, 10 KiB
// to 8 MiB: NTFS, ext4, FAT12, FAT16 or of an unknown type) restored from an
// image and copied disk to disk onto blank disks of the same size, twice it,
// 7 MiB and 64 MiB. Where the partition fits, the run ends with 0 and the
// volume passes its tool and holds the file; else the run is refused before
// anything is written. A request to end the process while the layout is
// planned stops the run with the user abort.
#include "ImagingRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

enum class Volume { Ntfs, Ext4, Fat12, Fat16, Raw };

struct Source {
    const char* name;
    Volume volume;
    std::uint64_t start; // sectors
    std::uint64_t bytes; // of the disk; the partition runs to its end
};

const Source kSources[] = {
    {"NtfsAt63", Volume::Ntfs, 63, 6 * kMiB},     {"Ext4At63", Volume::Ext4, 63, 6 * kMiB},
    {"Fat12At63", Volume::Fat12, 63, 1474560},    {"Fat16At63", Volume::Fat16, 63, 8 * kMiB},
    {"RawAt63", Volume::Raw, 63, 8 * kMiB},       {"NtfsAt1", Volume::Ntfs, 1, 4 * kMiB},
    {"Ext4At1", Volume::Ext4, 1, 1 * kMiB},       {"Fat12At1", Volume::Fat12, 1, 1474560},
    {"Fat16At1", Volume::Fat16, 1, 4 * kMiB},     {"RawAt1", Volume::Raw, 1, 10 * kKiB},
};

void PrintTo(const Source& s, std::ostream* out)
{
    *out << s.name;
}

const char* typeOf(Volume v)
{
    switch (v) {
    case Volume::Ntfs: return "7";
    case Volume::Ext4: return "83";
    case Volume::Fat12: return "1";
    case Volume::Fat16: return "6";
    case Volume::Raw: break;
    }
    return "da";
}

std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

bool allZero(const fs::path& file)
{
    const std::string bytes = readFile(file);
    return bytes.find_first_not_of('\0') == std::string::npos;
}

class TinyDisk : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mkfs.ext4", "e2fsck", "debugfs", "mtype"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    // source.img: the disk with its one volume holding data.bin.
    void makeSource(const Source& s)
    {
        const std::uint64_t sectors = s.bytes / kSector - s.start;
        const fs::path part = folder_.makeImage("part.img", sectors * kSector);
        const fs::path data = path("data.bin");
        writeFile(data, data_);
        const std::string hidden = number(s.start);
        std::string command;
        switch (s.volume) {
        case Volume::Ntfs:
            command = "mkntfs -q -F -Q -p " + hidden + " -H 255 -S 63 " + quoted(part) + " && ntfscp -q " +
                      quoted(part) + " " + quoted(data) + " /data.bin";
            break;
        case Volume::Ext4:
            fs::create_directories(path("tree"));
            fs::copy_file(data, path("tree") / "data.bin");
            command = "mkfs.ext4 -q -F -b 1024 -E root_owner=0:0 -d " + quoted(path("tree")) + " " + quoted(part);
            break;
        case Volume::Fat12:
        case Volume::Fat16:
            command = std::string("mkfs.fat -F ") + (s.volume == Volume::Fat12 ? "12" : "16") + " -s 1 -h " + hidden +
                      " " + quoted(part) + " && mcopy -i " + quoted(part) + " " + quoted(data) + " ::/data.bin";
            break;
        case Volume::Raw: writeFile(part, randomBytes(sectors * kSector, 5)); break;
        }
        std::string out;
        if (!command.empty()) {
            ASSERT_TRUE(shellOk(command + " >/dev/null 2>&1", &out)) << command << "\n" << out;
        }
        sourcePartition_ = readFile(part);
        makeOnePartitionDisk("source.img", s.bytes, part, s.start, typeOf(s.volume));
    }

    // The destination's one partition passes its tool and holds data.bin;
    // a partition of an unknown type starts with the source's bytes.
    void expectVolume(Volume v)
    {
        const auto found = rows(path("destination.img"));
        ASSERT_EQ(found.size(), 1u) << runTool({"sfdisk", "-d", path("destination.img").string()}).output;
        const fs::path got = partitionFile(path("destination.img"), 0, "got.img");
        ASSERT_FALSE(got.empty());
        const fs::path copy = path("got.bin");
        fs::remove(copy);
        std::string out;
        switch (v) {
        case Volume::Ntfs:
            EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(got) + " 2>&1", &out)) << out;
            ASSERT_TRUE(shellOk("ntfscat " + quoted(got) + " /data.bin > " + quoted(copy), &out)) << out;
            break;
        case Volume::Ext4:
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(got) + " 2>&1", &out)) << out;
            ASSERT_TRUE(shellOk("debugfs -R 'dump /data.bin " + copy.string() + "' " + quoted(got) + " 2>&1", &out))
                << out;
            break;
        case Volume::Fat12:
        case Volume::Fat16:
            EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
            ASSERT_TRUE(shellOk("mcopy -i " + quoted(got) + " ::/data.bin " + quoted(copy), &out)) << out;
            break;
        case Volume::Raw: {
            const std::string bytes = readFile(got);
            ASSERT_GE(bytes.size(), sourcePartition_.size());
            EXPECT_TRUE(bytes.compare(0, sourcePartition_.size(), sourcePartition_) == 0);
            return;
        }
        }
        EXPECT_TRUE(fs::exists(copy) && readFile(copy) == data_) << "data.bin differs";
    }

    const std::string data_ = randomBytes(20000, 3);
    std::string sourcePartition_;
};

class TinyDisks : public TinyDisk, public ::testing::WithParamInterface<Source> {};

TEST_P(TinyDisks, RestoredAndCopiedWhereTheyFitAndRefusedUntouchedWhereNot)
{
    const Source& s = GetParam();
    makeSource(s);
    folder_.makeImage("destination.img", kMiB);
    describe({path("source.img").string(), path("destination.img").string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;

    for (const std::uint64_t bytes : {s.bytes, 2 * s.bytes, 7 * kMiB, 64 * kMiB}) {
        for (const char* operation : {"-clone,mode=load,src=C:\\a.tov,dst=2", "-clone,mode=copy,src=1,dst=2"}) {
            SCOPED_TRACE(std::string(operation) + " onto " + number(bytes) + " bytes");
            fs::remove(path("destination.img"));
            folder_.makeImage("destination.img", bytes);
            const ProgramResult result = program({operation});
            // A partition of an unknown type keeps its size and its start.
            if (s.volume == Volume::Raw && bytes < s.bytes) {
                EXPECT_NE(result.exitCode, 0) << result.output;
                EXPECT_NE(result.output.find("Destination drive too small"), std::string::npos) << result.output;
                EXPECT_TRUE(allZero(path("destination.img"))) << "the refused destination was written";
                continue;
            }
            ASSERT_EQ(result.exitCode, 0) << result.output;
            expectTableValid(path("destination.img"), false);
            expectVolume(s.volume);
        }
    }
}

// Whether the process has ended and waits to be collected.
bool isZombie(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The debug log (-*3 -*5) goes into a FIFO the test reads: once the log
// says the free sectors are being shared out, the test stops reading, so
// that the program waits in its next log line of that loop (its 2-sector
// alignment, -align=1, makes thousands of rounds onto 64 MiB), and sends
// SIGTERM.
// A GPT whose three partitions take every usable sector (no room left to
// align one), copied, restored and captured to a virtual disk of its size:
// each partition keeps its place and bytes, and sgdisk -v passes.
TEST_F(TinyDisk, AGptTakingEveryUsableSectorKeepsItsPlacesOnADiskOfItsSize)
{
    if (!toolAvailable("sgdisk"))
        GTEST_SKIP() << "sgdisk is not installed";
    constexpr std::uint64_t kDisk = 2 * kMiB;
    folder_.makeImage("source.img", kDisk);
    ASSERT_EQ(runTool({"sgdisk", "-a", "1", "-n1:34:2047", "-n2:2048:3072", "-n3:3073:4062", path("source.img").string()})
                  .exitCode,
              0);
    writeFile(path("fill.bin"), randomBytes(4029 * 512, 51));
    copySectors(path("fill.bin"), 0, path("source.img"), 34, 4029);
    const auto slots = rows(path("source.img"));
    ASSERT_EQ(slots.size(), 3u);
    struct Way {
        const char* name;
        std::vector<std::vector<std::string>> runs;
        const char* result;
    };
    const Way ways[] = {
        {"disk copy", {{"-clone,mode=copy,src=1,dst=2"}}, "destination.img"},
        {"restore", {{"-clone,mode=create,src=1,dst=C:\\a.tov"}, {"-clone,mode=load,src=C:\\a.tov,dst=2"}},
         "destination.img"},
        {"virtual disk", {{"-clone,mode=create,src=1,dst=C:\\v.vhd"}}, "v.raw"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        if (std::string(way.result) == "v.raw" && !toolAvailable("qemu-img"))
            continue;
        for (const char* name : {"destination.img", "a.tov", "v.vhd", "v.raw"})
            fs::remove(path(name));
        folder_.makeImage("destination.img", kDisk);
        describe({path("source.img").string(), path("destination.img").string()});
        for (const std::vector<std::string>& run : way.runs) {
            const ProgramResult result = program(run);
            ASSERT_EQ(result.exitCode, 0) << result.output;
        }
        if (std::string(way.result) == "v.raw") {
            ASSERT_EQ(runTool({"qemu-img", "convert", "-O", "raw", path("v.vhd").string(), path("v.raw").string()})
                          .exitCode,
                      0);
        }
        const ProgramResult verify = runTool({"sgdisk", "-v", path(way.result).string()});
        EXPECT_NE(verify.output.find("No problems found"), std::string::npos) << verify.output;
        EXPECT_EQ(rows(path(way.result)), slots);
        fs::remove(path("got.bin"));
        copySectors(path(way.result), 34, path("got.bin"), 0, 4029);
        EXPECT_EQ(sha256(path("got.bin")), sha256(path("fill.bin"))) << "the partitions' bytes";
    }
}

TEST_F(TinyDisk, TerminateWhileTheLayoutIsPlannedStopsWithTheUserAbortBeforeAnythingIsWritten)
{
    makeSource({"Fat16", Volume::Fat16, 2048, 4 * kMiB});
    folder_.makeImage("destination.img", kMiB);
    describe({path("source.img").string(), path("destination.img").string()});
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    fs::remove(path("destination.img"));
    folder_.makeImage("destination.img", 64 * kMiB);

    const fs::path fifo = path("debug.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int log = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(log, 0);
    const int pid = folder_.start(
        {"-batch", "-*3", "-*5=debug.fifo", "-align=1", "-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_GT(pid, 0);
    std::string seen;
    bool planning = false;
    char buffer[4096];
    while (!planning) {
        const ssize_t n = ::read(log, buffer, sizeof buffer);
        if (n > 0) {
            seen.append(buffer, static_cast<std::size_t>(n));
            planning = seen.find(">distributeFreeSectors\n") != std::string::npos;
            if (seen.size() > 100000)
                seen.erase(0, seen.size() - 1000);
        } else if (isZombie(pid)) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (planning) {
        EXPECT_EQ(::kill(pid, SIGTERM), 0);
    }
    // Later lines go to a file of that name; what the FIFO holds is drained.
    fs::remove(fifo);
    for (;;) {
        const ssize_t n = ::read(log, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(log);
    const ProgramResult result = folder_.finish();
    ASSERT_TRUE(planning) << "the run never shared out free sectors\n" << result.output;

    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("ABORT: 65281, User Abort"), std::string::npos) << result.output;
    EXPECT_TRUE(allZero(path("destination.img"))) << "the stopped run wrote the destination";
    // Stopped in the loop itself, not at a later test of the run.
    ASSERT_TRUE(folder_.exists("TOVRAERR.TXT"));
    EXPECT_NE(folder_.read("TOVRAERR.TXT").find("userInterrupt\ndistributeFreeSectors\n"), std::string::npos)
        << folder_.read("TOVRAERR.TXT");
}

INSTANTIATE_TEST_SUITE_P(Sources, TinyDisks, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
