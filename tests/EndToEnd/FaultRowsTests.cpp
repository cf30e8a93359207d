// Roads that once wrote what the file road refuses, each run as a user runs
// it on an MBR disk holding one XFS volume at 1 MiB: multicast peers (-MP)
// in network namespaces of their own on one bridge, a secondary over the
// peer link onto a disk of another sector size or a loop device attached
// read-only, and this machine with every partition copied by sectors
// (-IA). A row ends with its destinations holding the source's volume
// (every byte of it, xfs_repair -n clean on a loop device of the
// destination's sector size), or refused before writing: exit code 1, the
// reason named, the destination's digest unchanged.
#include "ImagingRun.h"
#include "PeerScenario.h"
#include "SectorLoop.h"

#include <cstdlib>
#include <memory>
#include <sys/wait.h>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kVolume = 32 * kMib;
constexpr std::uint64_t kDisk = kVolume + 16 * kMib;
constexpr std::uint64_t kPartition = 40 * kMib; // of a partitioned destination

enum class Road { Local, Peer, Multicast };

struct FaultRow {
    const char* name;
    Road road;
    std::uint64_t from; // sector sizes of the source and the destination
    std::uint64_t to;
    std::vector<std::vector<std::string>> runs; // each with the same outcome
    const char* refusal = "";                   // empty where the runs go
    bool partitioned = false;                   // the destination holds a 40 MiB partition
    std::uint64_t times = 1;                    // the destination's size over the source's
    bool readOnly = false;                      // the secondary's disk is a loop device attached -r
    bool sectorImage = false;                   // the image captured first is of every sector (-IR)
};

void PrintTo(const FaultRow& row, std::ostream* out)
{
    *out << row.name;
}

std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

const char* const kPeerRefused = "Invalid destination drive";
const std::string kLargerSectors = "cannot be copied from 512-byte to 4096-byte sectors";

class FaultRows : public ImagingRun, public ::testing::WithParamInterface<FaultRow> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"losetup", "sfdisk", "mkfs.xfs", "xfs_repair", "unshare", "ip"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!largeSectorLoopAvailable(folder_))
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
    }

    const FaultRow& row() const { return GetParam(); }

    // One partition of type 83 at 1 MiB of bytes on the disk of sector size s.
    static void partition(const fs::path& disk, std::uint64_t s, std::uint64_t bytes)
    {
        const SectorLoop loop(disk, s);
        ASSERT_FALSE(loop.device().empty());
        const ProgramResult table =
            runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()},
                    "label: dos\nstart=" + number(kMib / s) + ", size=" + number(bytes / s) + ", type=83\n");
        ASSERT_EQ(table.exitCode, 0) << table.output;
    }

    // Start and bytes of the disk's first partition.
    static std::pair<std::uint64_t, std::uint64_t> firstPartition(const fs::path& disk, std::uint64_t s)
    {
        const std::string dump = tableToolOn({"sfdisk", "-d"}, disk, s);
        const std::size_t start = dump.find("start=");
        if (start == std::string::npos) {
            ADD_FAILURE() << "no partition on " << disk << "\n" << dump;
            return {0, 0};
        }
        return {std::stoull(dump.substr(start + 6)) * s, std::stoull(dump.substr(dump.find("size=", start) + 5)) * s};
    }

    static std::string bytesOf(const fs::path& file, std::uint64_t offset, std::uint64_t bytes)
    {
        const std::string data = readFile(file);
        return offset < data.size() ? data.substr(offset, bytes) : std::string();
    }

    // source.img: the XFS volume of the source's sector size at 1 MiB.
    void makeSource()
    {
        const fs::path volume = folder_.makeImage("xfs.img", kVolume);
        std::string out;
        ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -s size=" + number(row().from) + " " +
                                quoted(volume) + " 2>&1",
                            &out))
            << out;
        const fs::path disk = folder_.makeImage("source.img", kDisk);
        partition(disk, row().from, kVolume);
        ASSERT_FALSE(HasFatalFailure());
        copySectors(volume, 0, disk, kMib / kSector, kVolume / kSector);
        fs::remove(volume);
        sourceVolume_ = bytesOf(disk, kMib, kVolume);
    }

    // A destination disk of sector size s: random bytes where it is to be
    // refused, so that any write shows; a partition for a partition road.
    fs::path makeDestination(const std::string& name, std::uint64_t s, bool refused)
    {
        const std::uint64_t bytes = kDisk * row().times;
        fs::remove(path(name));
        const fs::path disk = folder_.makeImage(name, bytes);
        if (refused)
            writeFile(disk, randomBytes(bytes, 29));
        if (row().partitioned)
            partition(disk, s, kPartition);
        return disk;
    }

    // The destination holds the source's volume, sound at its sector size.
    void expectVolume(const fs::path& disk, std::uint64_t s)
    {
        const auto [offset, bytes] = firstPartition(disk, s);
        if (bytes == 0)
            return;
        EXPECT_GE(bytes, kVolume);
        EXPECT_TRUE(bytesOf(disk, offset, kVolume) == sourceVolume_) << disk << ": not the source's volume";
        const SectorLoop loop(disk, s, offset, bytes);
        ASSERT_FALSE(loop.device().empty());
        std::string out;
        EXPECT_TRUE(shellOk("xfs_repair -n " + loop.device() + " 2>&1", &out)) << out;
    }

    void expectOutcome(int exitCode, const std::string& output, const fs::path& disk, const std::string& before)
    {
        if (*row().refusal != 0) {
            EXPECT_EQ(exitCode, 1) << output;
            EXPECT_NE(output.find(row().refusal), std::string::npos) << output;
            EXPECT_EQ(output.find("write protected"), std::string::npos) << "a write was tried\n" << output;
            EXPECT_EQ(contentDigest(disk), before) << "the destination was written to";
            return;
        }
        ASSERT_EQ(exitCode, 0) << output;
        expectVolume(disk, row().to);
    }

    // The disks, numbered from 0 with their sector sizes, and C: on the folder.
    void describeDisks(const std::vector<std::pair<fs::path, std::uint64_t>>& disks) const
    {
        std::string text;
        for (std::size_t i = 0; i < disks.size(); ++i)
            text += "disk " + number(i) + " \"" + disks[i].first.string() + "\" sector=" + number(disks[i].second) + "\n";
        folder_.write("machine.txt", text + "volume C: dir=\"" + folder_.path().string() + "\"\n");
    }

    // The source's disk image and, for a partition road, its partition's,
    // on the folder's C:.
    void capture()
    {
        describeDisks({{path("source.img"), row().from}});
        const ProgramResult disk =
            program({row().sectorImage ? "-IR" : "-z1", "-clone,mode=create,src=1,dst=C:\\disk.tov"});
        ASSERT_EQ(disk.exitCode, 0) << disk.output;
        const ProgramResult part = program({"-clone,mode=pcreate,src=1:1,dst=C:\\part.tov"});
        ASSERT_EQ(part.exitCode, 0) << part.output;
    }

    void onThisMachine()
    {
        const fs::path disk = makeDestination("destination.img", row().to, *row().refusal != 0);
        ASSERT_FALSE(HasFatalFailure());
        describeDisks({{path("source.img"), row().from}, {disk, row().to}});
        for (const std::vector<std::string>& run : row().runs) {
            const std::string before = contentDigest(disk);
            const ProgramResult result = program(run);
            expectOutcome(result.exitCode, result.output, disk, before);
        }
    }

    // Each run by the primary onto the secondary's disk (100); the images
    // lie on the volume C: both share.
    void overThePeerLink()
    {
        if (!makePeerFolders(folder_.path()))
            GTEST_SKIP() << "no private network namespace can be had here";
        const fs::path disk = makeDestination("destination.img", row().to, *row().refusal != 0);
        ASSERT_FALSE(HasFatalFailure());
        std::string device = disk.string();
        if (row().readOnly) {
            const ProgramResult attached = runTool({"losetup", "-f", "--show", "-r", device});
            if (attached.exitCode != 0)
                GTEST_SKIP() << "no read-only loop device can be had: " << attached.output;
            readOnlyLoop_ = attached.output.substr(0, attached.output.find('\n'));
            device = readOnlyLoop_;
        }
        const std::string volume = "volume C: dir=\"" + folder_.path().string() + "\"\n";
        folder_.write("A/m.txt",
                      "disk 0 \"" + path("source.img").string() + "\" sector=" + number(row().from) + "\n" + volume);
        folder_.write("B/m.txt", "disk 0 \"" + device + "\"" +
                                     (row().readOnly ? std::string() : " sector=" + number(row().to)) + "\n" + volume);
        std::string steps;
        for (std::size_t i = 0; i < row().runs.size(); ++i) {
            steps += "step run" + number(i);
            for (const std::string& arg : row().runs[i])
                steps += " '" + arg + "'";
            steps += "\n";
        }
        // Each run's refusal is judged against the bytes before them all.
        const std::string before = contentDigest(disk);
        folder_.write("driver.sh", std::string(kPeerPrologue) + kPeerSteps + steps);
        const ProgramResult driver = runPeerDriver(folder_.file("driver.sh"), folder_.path());
        if (driver.exitCode == 90)
            GTEST_SKIP() << "the namespace's network cannot be set up: " << driver.output;
        const auto read = [&](const std::string& name) { return folder_.exists(name) ? folder_.read(name) : ""; };
        for (std::size_t i = 0; i < row().runs.size(); ++i) {
            const std::string name = "run" + number(i);
            SCOPED_TRACE(name);
            const std::string master = read(name + ".master.out");
            const std::string slave = read(name + ".slave.out");
            EXPECT_EQ(read(name + ".slave.rc"), "0\n") << slave;
            const std::string rc = read(name + ".master.rc");
            expectOutcome(rc.empty() ? -1 : std::atoi(rc.c_str()), master + slave, disk, before);
        }
    }

    // The primary (-MASTER, the images on its C:) restores onto its disk
    // of the source's sector size, its client onto one of the
    // destination's; each run is the clone of both.
    void byMulticast()
    {
        if (runTool({"unshare", "-rn", "ip", "link", "add", "br9", "type", "bridge"}).exitCode != 0)
            GTEST_SKIP() << "no network namespace with a bridge can be had here";
        const char* root = std::getenv("TOVRA_TEST_SOURCE_DIR");
        ASSERT_NE(root, nullptr);
        for (const std::vector<std::string>& run : row().runs) {
            ASSERT_EQ(run.size(), 1u);
            const std::uint64_t sizes[] = {row().from, row().to};
            fs::path disks[2];
            for (int n : {1, 2}) {
                const fs::path dir = path("peer." + number(n));
                fs::remove_all(dir);
                fs::create_directories(dir);
                disks[n - 1] = makeDestination("peer." + number(n) + "/disk.img", sizes[n - 1],
                                                n == 2 && *row().refusal != 0);
                ASSERT_FALSE(HasFatalFailure());
                if (n == 1)
                    for (const char* image : {"disk.tov", "part.tov"})
                        fs::copy_file(path(image), dir / image);
                writeFile(dir / "machine.txt", "disk 0 \"" + disks[n - 1].string() + "\" sector=" +
                                                   number(sizes[n - 1]) + "\nvolume C: dir=\"" + dir.string() + "\"\n");
                writeFile(dir / "run.sh", "TOVRA_MACHINE=" + quoted(dir / "machine.txt") + " exec " +
                                              TOVRA_PROGRAM_PATH + " -batch '" + run[0] +
                                              "' -MP -SESSION=faults -IP=224.2.0.4:402 -BOUNDIP=198.18.0." +
                                              number(n) + ":0" + (n == 1 ? " -MASTER -CLIENTS=1" : "") + "\n");
            }
            const std::string before = contentDigest(disks[1]);
            const std::string command = "timeout 200 unshare -rn sh " +
                                        quoted(fs::path(root) / "tests/TestSupport/peer-namespaces.sh") + " " +
                                        quoted(folder_.path()) + " 1 2 >" + quoted(path("peers.err")) + " 2>&1";
            const int status = std::system(command.c_str());
            if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
                GTEST_SKIP() << readFile(path("peers.err"));
            const auto peer = [&](int n, const char* name) {
                const fs::path file = path("peer." + number(n)) / name;
                return fs::exists(file) ? readFile(file) : std::string();
            };
            ASSERT_EQ(peer(1, "rc"), "0\n") << peer(1, "log") << readFile(path("peers.err"));
            expectVolume(disks[0], row().from);
            const std::string rc = peer(2, "rc");
            expectOutcome(rc.empty() ? -1 : std::atoi(rc.c_str()), peer(2, "log"), disks[1], before);
        }
    }

    void TearDown() override
    {
        if (!readOnlyLoop_.empty())
            runTool({"losetup", "-d", readOnlyLoop_});
        ImagingRun::TearDown();
    }

    std::string sourceVolume_;
    std::string readOnlyLoop_;
};

TEST_P(FaultRows, EndsSoundOrRefusedBeforeWriting)
{
    makeSource();
    ASSERT_FALSE(HasFatalFailure());
    const std::string source = contentDigest(path("source.img"));
    capture();
    ASSERT_FALSE(HasFatalFailure());
    switch (row().road) {
    case Road::Local:
        onThisMachine();
        break;
    case Road::Peer:
        overThePeerLink();
        break;
    case Road::Multicast:
        byMulticast();
        break;
    }
    EXPECT_EQ(contentDigest(path("source.img")), source) << "the source disk was written to";
}

const std::vector<std::string> kDiskRestore = {"-clone,mode=load,src=C:\\disk.tov,dst=1"};
const std::vector<std::string> kPartitionRestore = {"-clone,mode=pload,src=C:\\part.tov:1,dst=1:1"};

const FaultRow kRows[] = {
    // A session's stream cannot be read ahead: the client of larger
    // sectors refuses the XFS before it writes, the primary restores it.
    {"MulticastDiskRestoreOntoLargerSectors", Road::Multicast, 512, 4096, {kDiskRestore}, kLargerSectors.c_str()},
    {"MulticastPartitionRestoreOntoLargerSectors", Road::Multicast, 512, 4096, {kPartitionRestore},
     kLargerSectors.c_str(), true},
    {"MulticastDiskRestoreOntoSmallerSectors", Road::Multicast, 4096, 512, {kDiskRestore}},
    // The secondary's disk is a loop device attached read-only: the
    // primary refuses it as a local one, before anything is sent.
    {"PeerReadOnlyLoopDevice",
     Road::Peer,
     512,
     512,
     {{"-clone,mode=load,src=C:\\disk.tov,dst=100"},
      {"-clone,mode=copy,src=1,dst=100"},
      {"-clone,mode=pload,src=C:\\part.tov:1,dst=100:1"},
      {"-clone,mode=pcopy,src=1:1,dst=100:1"}},
     kPeerRefused,
     true,
     1,
     true},
    // An image of every sector counts the disk's own sectors: refused by
    // the sector sizes, not by the room, onto a disk four times its size.
    {"PeerEverySectorOntoLargerSectorsFourTimesTheSize",
     Road::Peer,
     512,
     4096,
     {{"-clone,mode=load,src=C:\\disk.tov,dst=100"}, {"-IR", "-clone,mode=copy,src=1,dst=100"}},
     "cannot go from 512-byte to 4096-byte sectors",
     false,
     4,
     false,
     true},
    {"PeerEverySectorOfLargerSectors",
     Road::Peer,
     4096,
     4096,
     {{"-clone,mode=load,src=C:\\disk.tov,dst=100"}, {"-IR", "-clone,mode=copy,src=1,dst=100"}},
     "",
     false,
     1,
     false,
     true},
    // Every partition by its sectors (-IA): an XFS keeps its own sector
    // size, so it goes only onto sectors no larger than its own.
    {"EveryPartitionBySectorsOntoLargerSectors",
     Road::Local,
     512,
     4096,
     {{"-IA", "-clone,mode=copy,src=1,dst=2"}, {"-IA", "-clone,mode=load,src=C:\\disk.tov,dst=2"}},
     kLargerSectors.c_str()},
    {"EveryPartitionBySectorsOntoSmallerSectors",
     Road::Local,
     4096,
     512,
     {{"-IA", "-clone,mode=copy,src=1,dst=2"}, {"-IA", "-clone,mode=pcopy,src=1:1,dst=2:1"}},
     "",
     true},
};

INSTANTIATE_TEST_SUITE_P(Roads, FaultRows, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Tovra::Testing
