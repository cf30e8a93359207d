// Every kind of volume moved between disks of 512-byte and 4096-byte
// sectors (machine description sector=4096) by each road a user takes: disk
// copy, disk restore, partition copy and partition restore into a larger
// partition; the ext and XFS volumes also by every sector (-IR) and an XFS
// volume by a partition copy into a smaller one. The source is an MBR disk with the volume at 1 MiB. A result is
// judged by the volume's own tool, on a loop device of the destination's
// sector size where the tool asks the device (xfs_repair), and by its files
// or its bytes; what cannot move is refused with both sector sizes named,
// the destination's bytes unchanged.
#include "TestSupport/OwnNetwork.h"

#include "ExtTools.h"
#include "ImagingRun.h"
#include "PeerScenario.h"
#include "SectorLoop.h"
#include "SessionCable.h"
#include "tovra/src/rml/TestSessionServer.h"

#include <memory>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;

enum class Volume { Fat12, Fat16, Fat32, Ntfs, Ext2, Ext3, Ext4, Xfs, Swap, Raw };

struct Move {
    Volume volume;
    const char* name;
    std::uint64_t from; // sector sizes
    std::uint64_t to;
    int road = -1; // over the peer link: that road of kRoads
};

// How a road moves the volume: by its files where a driver rebuilds it,
// by every sector of the disk (-IR), or by files into a partition half the
// source's size.
enum class By { Volume, Sectors, Smaller };

struct Road {
    const char* name;
    const char* run;
    const char* peer; // the same onto the secondary's disk
    bool partitioned;
    By by = By::Volume;
    const char* switches = ""; // before the run's own
};

const Road kRoads[] = {
    {"disk copy", "-clone,mode=copy,src=1,dst=2", "-clone,mode=copy,src=1,dst=100", false},
    {"disk restore", "-clone,mode=load,src=C:\\disk.tov,dst=2", "-clone,mode=load,src=C:\\disk.tov,dst=100", false},
    {"partition copy", "-clone,mode=pcopy,src=1:1,dst=2:1", "-clone,mode=pcopy,src=1:1,dst=100:1", true},
    {"partition restore", "-clone,mode=pload,src=C:\\part.tov:1,dst=2:1",
     "-clone,mode=pload,src=C:\\part.tov:1,dst=100:1", true},
    {"sector copy", "-clone,mode=copy,src=1,dst=2", "-clone,mode=copy,src=1,dst=100", false, By::Sectors, "-IR"},
    {"sector restore", "-clone,mode=load,src=C:\\ir.tov,dst=2", "-clone,mode=load,src=C:\\ir.tov,dst=100", false,
     By::Sectors},
    {"partition copy into a smaller partition", "-clone,mode=pcopy,src=1:1,dst=2:1",
     "-clone,mode=pcopy,src=1:1,dst=100:1", true, By::Smaller}};

// The roads every move of the table takes.
constexpr std::size_t kFileRoads = 4;

std::string number(std::uint64_t n)
{
    return std::to_string(n);
}

void PrintTo(const Move& m, std::ostream* out)
{
    *out << m.name << ' ' << m.from << " to " << m.to;
    if (m.road >= 0)
        *out << " by " << kRoads[m.road].name;
}

bool isFat(Volume v)
{
    return v == Volume::Fat12 || v == Volume::Fat16 || v == Volume::Fat32;
}

bool isExt(Volume v)
{
    return v == Volume::Ext2 || v == Volume::Ext3 || v == Volume::Ext4;
}

// What no driver rebuilds at the destination's sector size: an NTFS volume
// going to larger sectors, a FAT32 volume of 4096-byte sectors (copied
// sector by sector) going to smaller ones, an XFS volume whose own sectors
// are smaller than the destination's.
bool refused(const Move& m)
{
    if (m.from < m.to)
        return m.volume == Volume::Ntfs || m.volume == Volume::Xfs;
    return m.from > m.to && m.volume == Volume::Fat32;
}

// Why the move by that road is refused before anything is written, empty
// where it goes: a copy of every sector keeps the source's sector size, a
// volume cut to a smaller partition cannot be read (XFS is not shrunk).
std::string refusal(const Move& m, const Road& road)
{
    const std::string sizes = "from " + number(m.from) + "-byte to " + number(m.to) + "-byte sectors";
    if (road.by == By::Sectors)
        return m.from == m.to ? std::string() : sizes;
    if (refused(m))
        return sizes;
    if (road.by == By::Smaller && m.volume == Volume::Xfs)
        return "Destination partition is too small";
    return std::string();
}

std::uint64_t volumeBytes(Volume v)
{
    switch (v) {
    case Volume::Fat12:
        return 8 * kMib;
    case Volume::Fat32:
        return 40 * kMib;
    case Volume::Xfs:
        return 32 * kMib;
    case Volume::Swap:
    case Volume::Raw:
        return 4 * kMib;
    default:
        return 24 * kMib;
    }
}

const char* mbrType(Volume v)
{
    switch (v) {
    case Volume::Fat12:
        return "1";
    case Volume::Fat16:
        return "6";
    case Volume::Fat32:
        return "c";
    case Volume::Ntfs:
        return "7";
    case Volume::Swap:
        return "82";
    case Volume::Raw:
        return "da";
    default:
        return "83";
    }
}

class SectorSizeTable : public ImagingRun, public ::testing::WithParamInterface<Move> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"losetup", "sfdisk", "mkfs.fat", "fsck.fat", "mtype", "mkntfs", "ntfsfix", "ntfscat",
                                 "mke2fs", "e2fsck", "debugfs", "dumpe2fs", "mkfs.xfs", "xfs_repair", "mkswap", "blkid",
                                 "diff"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        if (!largeSectorLoopAvailable(folder_))
            GTEST_SKIP() << "no loop device of 4096-byte sectors can be had";
    }

    const Move& move() const { return GetParam(); }
    std::uint64_t partBytes() const { return volumeBytes(move().volume); }
    std::uint64_t diskBytes() const { return partBytes() + 16 * kMib; }

    // MBR table of one partition of the volume's type at 1 MiB, of bytes,
    // on a disk of sector size s.
    void partition(const fs::path& image, std::uint64_t s, std::uint64_t bytes)
    {
        const std::string script = "label: dos\nstart=" + number(kMib / s) + ", size=" + number(bytes / s) +
                                   ", type=" + mbrType(move().volume) + "\n";
        std::unique_ptr<SectorLoop> loop;
        std::string device = image.string();
        if (s != kSector) {
            loop = std::make_unique<SectorLoop>(image, s);
            device = loop->device();
        }
        const ProgramResult table = runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", device}, script);
        ASSERT_EQ(table.exitCode, 0) << table.output;
    }

    // The tree every volume with files holds.
    void makeTree()
    {
        fs::create_directories(path("tree/sub dir"));
        writeFile(path("tree/big.bin"), randomBytes(300000, 7));
        writeFile(path("tree/small.txt"), randomBytes(100, 8));
        writeFile(path("tree/sub dir/inner.bin"), randomBytes(50000, 9));
    }

    // mtools reads no FAT32 of few 4096-byte sectors.
    bool filesReadable(std::uint64_t s) const { return !(move().volume == Volume::Fat32 && s == 4096); }

    // The source disk: the volume, made for sectors of the source's size, with the tree.
    void makeSource()
    {
        const Move& m = move();
        const std::uint64_t s = m.from;
        const fs::path part = folder_.makeImage("part.img", partBytes());
        const std::string p = quoted(part);
        std::string out;
        makeTree();
        const std::string tree = quoted(path("tree"));
        switch (m.volume) {
        case Volume::Fat12:
        case Volume::Fat16:
        case Volume::Fat32: {
            const char* bits = m.volume == Volume::Fat12 ? "12" : m.volume == Volume::Fat16 ? "16" : "32";
            // FAT12 with the cluster size mkfs.fat picks.
            const std::string cluster = m.volume == Volume::Fat12 ? "" : " -s 1";
            ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + bits + cluster + " -S " + number(s) + " -h " +
                                    number(kMib / s) + " " + p + " 2>&1",
                                &out))
                << out;
            if (filesReadable(s)) {
                ASSERT_TRUE(shellOk("mcopy -s -i " + p + " " + quoted(path("tree")) + "/* ::/ 2>&1", &out)) << out;
            }
            break;
        }
        case Volume::Ntfs:
            ASSERT_TRUE(shellOk("mkntfs -q -F -Q -s " + number(s) + " -p " + number(kMib / s) + " -H 255 -S 63 " + p +
                                    " >/dev/null 2>&1",
                                &out))
                << out;
            for (const char* name : {"big.bin", "small.txt"})
                ASSERT_TRUE(shellOk("ntfscp -q " + p + " " + quoted(path(std::string("tree/") + name)) + " /" + name,
                                    &out))
                    << out;
            break;
        case Volume::Ext2:
        case Volume::Ext3:
        case Volume::Ext4: {
            const char* type = m.volume == Volume::Ext2 ? "ext2" : m.volume == Volume::Ext3 ? "ext3" : "ext4";
            // Blocks of 1 KiB where the source's sectors allow them.
            const std::string block = s == kSector && m.volume != Volume::Ext4 ? "1024" : "4096";
            ASSERT_TRUE(shellOk(std::string("mke2fs -q -F -t ") + type + " -b " + block +
                                    " -E root_owner=0:0 -d " + tree + " " + p + " 2>&1",
                                &out))
                << out;
            break;
        }
        case Volume::Xfs:
            ASSERT_TRUE(shellOk("TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -s size=" + number(s) + " " + p +
                                    " 2>&1",
                                &out))
                << out;
            break;
        case Volume::Swap:
            ASSERT_TRUE(shellOk("mkswap -L tableswap -U 6c2b3a5e-1f0d-4e8b-9b7a-2d3c4e5f6a7b " + p + " 2>&1", &out))
                << out;
            break;
        case Volume::Raw:
            writeFile(part, randomBytes(partBytes(), 11));
            break;
        }
        const fs::path image = folder_.makeImage("source.img", diskBytes());
        partition(image, s, partBytes());
        ASSERT_FALSE(HasFatalFailure());
        copySectors(part, 0, image, kMib / kSector, partBytes() / kSector);
    }

    void describeDisks()
    {
        const Move& m = move();
        auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + number(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", m.from) + line(1, "destination.img", m.to) +
                                         "volume C: dir=\"" + folder_.path().string() + "\"\n");
    }

    // Start and size in bytes of the destination's first partition and its type.
    struct Row {
        std::uint64_t offset = 0;
        std::uint64_t bytes = 0;
        std::string type;
    };
    Row destinationRow()
    {
        const std::uint64_t d = move().to;
        const fs::path disk = path("destination.img");
        std::unique_ptr<SectorLoop> loop;
        std::string device = disk.string();
        if (d != kSector) {
            loop = std::make_unique<SectorLoop>(disk, d);
            device = loop->device();
        }
        const std::string dump = runTool({"sfdisk", "-d", device}).output;
        Row row;
        const std::size_t start = dump.find("start=");
        if (start == std::string::npos) {
            ADD_FAILURE() << "no partition on the destination\n" << dump;
            return row;
        }
        row.offset = std::stoull(dump.substr(start + 6)) * d;
        row.bytes = std::stoull(dump.substr(dump.find("size=", start) + 5)) * d;
        const std::size_t type = dump.find("type=", start);
        row.type = dump.substr(type + 5, dump.find_first_of(",\n", type) - type - 5);
        return row;
    }

    static std::string bytesOf(const fs::path& file, std::uint64_t offset, std::uint64_t bytes)
    {
        std::string data = readFile(file);
        return offset < data.size() ? data.substr(offset, bytes) : std::string();
    }

    // The destination's partition holds the source's volume, sound at the
    // destination's sector size; typed when the run wrote the table (a
    // partition road keeps the type its destination partition had).
    void expectMoved(bool typed)
    {
        const Move& m = move();
        const std::uint64_t d = m.to;
        const Row row = destinationRow();
        if (HasFailure())
            return;
        EXPECT_GE(row.bytes, partBytes() / d * d);
        const fs::path got = path("got.img");
        fs::remove(got);
        copySectors(path("destination.img"), row.offset / kSector, got, 0, row.bytes / kSector);
        const std::string sourceBytes = bytesOf(path("source.img"), kMib, partBytes());
        std::string out;
        if (isFat(m.volume) || m.volume == Volume::Ntfs) {
            const std::string boot = bytesOf(got, 0, 512);
            ASSERT_EQ(boot.size(), 512u);
            const unsigned bps = static_cast<unsigned char>(boot[11]) | (static_cast<unsigned char>(boot[12]) << 8);
            EXPECT_EQ(bps, d) << "bytes per sector of the boot sector";
        }
        if (isFat(m.volume)) {
            EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
            // A FAT32 volume (no 16-bit FAT size) in a FAT32 partition type, and only there.
            const std::string boot = bytesOf(got, 0, 512);
            const bool fat32 = boot[22] == 0 && boot[23] == 0;
            if (typed) {
                EXPECT_EQ(fat32, row.type == "b" || row.type == "c") << "partition type " << row.type;
            }
            if (filesReadable(d) && filesReadable(m.from))
                for (const char* name : {"big.bin", "small.txt", "sub dir/inner.bin"}) {
                    std::string data;
                    EXPECT_TRUE(shellOk("mtype -i " + quoted(got) + " \"::/" + name + "\"", &data)) << name;
                    EXPECT_TRUE(data == readFile(path(std::string("tree/") + name))) << name;
                }
        } else if (m.volume == Volume::Ntfs) {
            EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(got) + " 2>&1", &out)) << out;
            for (const char* name : {"big.bin", "small.txt"}) {
                std::string data;
                EXPECT_TRUE(shellOk("ntfscat " + quoted(got) + " /" + name, &data)) << name;
                EXPECT_TRUE(data == readFile(path(std::string("tree/") + name))) << name;
            }
        } else if (isExt(m.volume)) {
            EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(got) + " 2>&1", &out)) << out;
            const long long block = fieldOf(output("dumpe2fs -h " + quoted(got) + " 2>/dev/null"), "Block size:");
            EXPECT_GE(block, static_cast<long long>(d)) << "ext blocks smaller than the disk's sectors";
            fs::remove_all(path("out"));
            fs::create_directories(path("out"));
            EXPECT_TRUE(shellOk("debugfs -R 'rdump / " + path("out").string() + "' " + quoted(got) + " 2>&1", &out))
                << out;
            EXPECT_TRUE(shellOk("diff -r -x lost+found " + quoted(path("tree")) + " " + quoted(path("out")) + " 2>&1", &out)) << out;
        } else if (m.volume == Volume::Swap) {
            // Its header; the pages hold nothing to keep.
            const std::string probe = output("blkid -p " + quoted(got));
            EXPECT_NE(probe.find("TYPE=\"swap\""), std::string::npos) << probe;
            EXPECT_NE(probe.find("LABEL=\"tableswap\""), std::string::npos) << probe;
            EXPECT_NE(probe.find("UUID=\"6c2b3a5e-1f0d-4e8b-9b7a-2d3c4e5f6a7b\""), std::string::npos) << probe;
        } else {
            // Copied sector by sector: the source's bytes.
            EXPECT_TRUE(bytesOf(got, 0, partBytes()) == sourceBytes) << "bytes differ";
            if (m.volume == Volume::Xfs) {
                const SectorLoop loop(path("destination.img"), d, row.offset, row.bytes);
                ASSERT_FALSE(loop.device().empty());
                EXPECT_TRUE(shellOk("xfs_repair -n " + loop.device() + " 2>&1", &out)) << out;
            }
        }
    }

    // The source, and its disk and partition images on volume C:.
    void captureSource(bool bySectors = false)
    {
        makeSource();
        ASSERT_FALSE(HasFatalFailure());
        sourceDigest_ = contentDigest(path("source.img"));
        folder_.makeImage("destination.img", diskBytes());
        describeDisks();
        const ProgramResult disk = program({"-clone,mode=create,src=1,dst=C:\\disk.tov"});
        ASSERT_EQ(disk.exitCode, 0) << disk.output;
        const ProgramResult part = program({"-clone,mode=pcreate,src=1:1,dst=C:\\part.tov"});
        ASSERT_EQ(part.exitCode, 0) << part.output;
        if (!bySectors)
            return;
        const ProgramResult sectors = program({"-IR", "-clone,mode=create,src=1,dst=C:\\ir.tov"});
        ASSERT_EQ(sectors.exitCode, 0) << sectors.output;
        const ProgramResult check = program({"-chkimg,C:\\ir.tov"});
        ASSERT_EQ(check.exitCode, 0) << check.output;
    }

    void expectSourceUnchanged()
    {
        EXPECT_EQ(contentDigest(path("source.img")), sourceDigest_) << "the source disk was written to";
    }

    // The road's destination made anew; its digest.
    std::string freshDestination(const Road& road)
    {
        fs::remove(path("destination.img"));
        const fs::path destination = folder_.makeImage("destination.img", diskBytes());
        if (!refusal(move(), road).empty())
            writeFile(destination, randomBytes(diskBytes(), 77));
        if (road.partitioned)
            partition(destination, move().to,
                      road.by == By::Smaller ? partBytes() / 2 : partBytes() + partBytes() / 4);
        return contentDigest(destination);
    }

    // A refused move ends with exit code 1, its reason named and the
    // destination as it was; any other holds the source's volume, every
    // sector of the source's disk where the road copies them all.
    void expectOutcome(int exitCode, const std::string& output, const std::string& before, const Road& road)
    {
        const std::string why = refusal(move(), road);
        if (!why.empty()) {
            EXPECT_EQ(exitCode, 1) << output;
            EXPECT_NE(output.find(why), std::string::npos) << output;
            EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
            return;
        }
        ASSERT_EQ(exitCode, 0) << output;
        if (road.by == By::Sectors) {
            EXPECT_EQ(contentDigest(path("destination.img")), sourceDigest_) << "not the source's sectors";
        }
        expectMoved(!road.partitioned);
    }

    // The road's run with its switches.
    static std::vector<std::string> runOf(const Road& road, const char* run)
    {
        std::vector<std::string> args;
        if (*road.switches != 0)
            args.emplace_back(road.switches);
        args.emplace_back(run);
        return args;
    }

    std::string sourceDigest_;
};

// Each road onto a fresh destination: blank, of random bytes where the move
// is refused; partition roads onto a disk whose partition is a quarter larger
// than the source's.
TEST_P(SectorSizeTable, EveryRoad)
{
    captureSource();
    if (IsSkipped() || HasFatalFailure())
        return;
    for (std::size_t i = 0; i < kFileRoads; ++i) {
        const Road& road = kRoads[i];
        SCOPED_TRACE(road.name);
        const std::string before = freshDestination(road);
        ASSERT_FALSE(HasFatalFailure());
        const ProgramResult run = program({road.run});
        expectOutcome(run.exitCode, run.output, before, road);
    }
    expectSourceUnchanged();
}

// The restores from a disc the capture wrote (a blank CD-R, "@CD-R1"), the
// disk's, the partition's and the one of every sector (-IR), whose image
// gives no partition's place to look at before it is reached:
// the same outcome as from a file, a refusal before anything is written
// where the move cannot be made.
class SectorSizeTableFromADisc : public SectorSizeTable {
protected:
    void SetUp() override
    {
        SectorSizeTable::SetUp();
        if (IsSkipped())
            return;
        if (!toolAvailable("xorriso"))
            GTEST_SKIP() << "xorriso is not installed";
    }

    // The machine's disks and the drive holding the disc file.
    void describeDisc(const std::string& disc)
    {
        describeDisks();
        folder_.write("machine.txt",
                      folder_.read("machine.txt") + "cdrom 0 \"" + path(disc).string() + "\" medium=cd-r\n");
    }
};

TEST_P(SectorSizeTableFromADisc, EachRestore)
{
    makeSource();
    ASSERT_FALSE(HasFatalFailure());
    sourceDigest_ = contentDigest(path("source.img"));
    folder_.makeImage("destination.img", diskBytes());
    const Road restores[] = {kRoads[1], kRoads[3], kRoads[5]};
    const std::vector<std::string> captures[] = {{"-clone,mode=create,src=1,dst=@CD-R1"},
                                                 {"-clone,mode=pcreate,src=1:1,dst=@CD-R1"},
                                                 {"-IR", "-clone,mode=create,src=1,dst=@CD-R1"}};
    for (std::size_t i = 0; i < std::size(restores); ++i) {
        const Road& road = restores[i];
        SCOPED_TRACE(road.name);
        const std::string disc = "disc" + number(i) + ".iso";
        writeFile(path(disc), "");
        describeDisc(disc);
        std::vector<std::string> switches = captures[i];
        switches.insert(switches.begin(), "-z1");
        const ProgramResult capture = program(switches);
        ASSERT_EQ(capture.exitCode, 0) << capture.output;
        const std::string before = freshDestination(road);
        ASSERT_FALSE(HasFatalFailure());
        std::string run = road.run;
        run.replace(run.find("C:\\"), run.find(".tov") + 4 - run.find("C:\\"), "@CD-R1");
        const ProgramResult restore = program({run});
        expectOutcome(restore.exitCode, restore.output, before, road);
    }
    expectSourceUnchanged();
}

// One road a move takes over the peer link, onto the secondary's disk of
// the destination's sector size; the images lie on the secondary's volume.
class SectorSizeTableOverThePeerLink : public SectorSizeTable {
protected:
    void SetUp() override
    {
        SectorSizeTable::SetUp();
        if (IsSkipped())
            return;
        if (!makePeerFolders(folder_.path()))
            GTEST_SKIP() << "no private network namespace can be had here";
    }
};

TEST_P(SectorSizeTableOverThePeerLink, OntoTheSecondarysDisk)
{
    const Move& m = move();
    const Road& road = kRoads[m.road];
    captureSource(road.by == By::Sectors);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string before = freshDestination(road);
    ASSERT_FALSE(HasFatalFailure());
    std::string step = "step run";
    for (const std::string& arg : runOf(road, road.peer))
        step += " '" + arg + "'";
    const std::string volume = "volume C: dir=\"" + folder_.path().string() + "\"\n";
    folder_.write("A/m.txt", "disk 0 \"" + path("source.img").string() + "\" sector=" + number(m.from) + "\n" + volume);
    folder_.write("B/m.txt",
                  "disk 0 \"" + path("destination.img").string() + "\" sector=" + number(m.to) + "\n" + volume);
    folder_.write("driver.sh", std::string(kPeerPrologue) + kPeerSteps + step + "\n");
    const ProgramResult driver = runPeerDriver(folder_.file("driver.sh"), folder_.path());
    if (driver.exitCode == 90)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << driver.output;
    const auto read = [&](const char* name) { return folder_.exists(name) ? folder_.read(name) : std::string(); };
    for (const char* end : {"run.master.out", "run.slave.out"})
        EXPECT_EQ(read(end).find("Sanitizer"), std::string::npos) << read(end);
    if (refusal(m, road).empty()) {
        EXPECT_EQ(std::atoi(read("run.slave.rc").c_str()), 0) << read("run.slave.out");
    }
    const std::string rc = read("run.master.rc");
    expectOutcome(rc.empty() ? -1 : std::atoi(rc.c_str()), read("run.master.out"), before, road);
    expectSourceUnchanged();
}

// One road a move takes on this machine, from disk 1 onto disk 2.
class SectorSizeTableByRoad : public SectorSizeTable {};

TEST_P(SectorSizeTableByRoad, OntoTheSecondDisk)
{
    const Road& road = kRoads[move().road];
    captureSource(road.by == By::Sectors);
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string before = freshDestination(road);
    ASSERT_FALSE(HasFatalFailure());
    const ProgramResult run = program(runOf(road, road.run));
    expectOutcome(run.exitCode, run.output, before, road);
    expectSourceUnchanged();
}

// The disk restore from a TovraCast session (src=@MClab) that the test's
// session server gives the disk's image, in a network namespace of its own:
// a session's stream cannot be looked ahead in, and the outcome is the
// file's, a refusal before anything is written where the move cannot be
// made.
class SectorSizeTableByMulticast : public SectorSizeTable {
protected:
    void SetUp() override
    {
        SectorSizeTable::SetUp();
        if (IsSkipped())
            return;
        if (!toolAvailable("ip"))
            GTEST_SKIP() << "ip is not installed";
    }
};

TEST_P(SectorSizeTableByMulticast, DiskRestoreFromASession)
{
    const Road& road = kRoads[1];
    captureSource();
    if (IsSkipped() || HasFatalFailure())
        return;
    const std::string before = freshDestination(road);
    ASSERT_FALSE(HasFatalFailure());
    const std::string clone = "-clone,mode=load,src=@MClab,dst=2";
    SessionImage image;
    image.path = path("disk.tov").string();
    image.commandText = clone;
    const std::string result = inOwnNetwork([&] {
        if (std::system(kSessionCable) != 0)
            return std::string("skip");
        TestSessionServer server({{ServerTurn::Session, 0, 0, 0}, {ServerTurn::Session, 0, 0, 0}}, image);
        if (!server.ready())
            return std::string("server not ready");
        const ProgramResult r = programThrough({"timeout", "120", TOVRA_PROGRAM_PATH},
                                               {clone, "-JADDR=127.0.0.1", "-JL:I=session.log", "-*7"});
        return std::to_string(r.exitCode) + "\n" + r.output;
    });
    if (result == "skip")
        GTEST_SKIP() << "no network namespace with a veth cable can be made here";
    const std::size_t end = result.find('\n');
    ASSERT_NE(end, std::string::npos) << result;
    expectOutcome(std::atoi(result.substr(0, end).c_str()), result.substr(end + 1), before, road);
    expectSourceUnchanged();
    // The session's road passed the gate, and the restore wrote the layout
    // planned there.
    if (!refusal(move(), road).empty())
        return;
    const std::string log = folder_.exists("tovralog.txt") ? folder_.read("tovralog.txt") : "";
    const std::size_t gate = log.find("Destination gate passed: ");
    ASSERT_NE(gate, std::string::npos) << log;
    EXPECT_NE(log.substr(gate, log.find('\n', gate) - gate).find("multicast"), std::string::npos) << log;
    EXPECT_EQ(log.find("No layout was planned at the gate"), std::string::npos) << log;
}

// The files of the destination's FAT partition kept across a partition
// restore (-PRESERVE): the restored volume is clean at the destination's
// sector size and holds the kept files beside the image's; where the
// image's volume is copied sector by sector no file is kept and nothing is
// written.
class SectorSizeTablePreserved : public SectorSizeTable {
protected:
    // The destination's volume before the restore: of the source's kind,
    // FAT16 where mtools would not read a FAT32 of 4096-byte sectors.
    void makeKeptDestination()
    {
        const Move& m = move();
        const std::uint64_t bytes = partBytes() + partBytes() / 4;
        const fs::path disk = folder_.makeImage("destination.img", diskBytes());
        partition(disk, m.to, bytes);
        ASSERT_FALSE(HasFatalFailure());
        const char* bits = m.volume == Volume::Fat12 ? "12" : m.volume == Volume::Fat16 || m.to == 4096 ? "16" : "32";
        // FAT12 with the cluster size mkfs.fat picks.
        const std::string cluster = m.volume == Volume::Fat12 ? "" : " -s 1";
        const fs::path part = folder_.makeImage("kept.img", bytes);
        std::string out;
        ASSERT_TRUE(shellOk(std::string("mkfs.fat -F ") + bits + cluster + " -S " + number(m.to) + " -h " +
                                number(kMib / m.to) + " " + quoted(part) + " 2>&1",
                            &out))
            << out;
        ASSERT_TRUE(shellOk("mmd -i " + quoted(part) + " ::/keepdir 2>&1", &out)) << out;
        for (const File& f : keptFiles()) {
            writeFile(path("file.tmp"), f.data);
            ASSERT_TRUE(shellOk(
                "mcopy -i " + quoted(part) + " " + quoted(path("file.tmp")) + " '::/" + f.name + "' 2>&1", &out))
                << out;
        }
        copySectors(part, 0, disk, kMib / kSector, bytes / kSector);
        fs::remove(part);
    }

    static const std::vector<File>& keptFiles()
    {
        static const std::vector<File> files = {{"keep.txt", "kept across the restore\n"},
                                                {"keepdir/Kept Big.bin", randomBytes(200000, 61)},
                                                {"keepdir/lower.txt", randomBytes(3000, 62)}};
        return files;
    }
};

TEST_P(SectorSizeTablePreserved, PartitionRestoreKeepsTheDestinationsFiles)
{
    const Move& m = move();
    captureSource();
    if (IsSkipped() || HasFatalFailure())
        return;
    makeKeptDestination();
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = contentDigest(path("destination.img"));
    const ProgramResult run = program({kRoads[3].run, "-PRESERVE=2:1:\\keep.txt,2:1:\\keepdir"});
    // A FAT32 of 4096-byte sectors is copied sector by sector: onto
    // 512-byte sectors it cannot go, onto 4096 it keeps no files.
    if (m.volume == Volume::Fat32 && m.from == 4096) {
        EXPECT_EQ(run.exitCode, 1) << run.output;
        const std::string why = m.to == m.from
                                    ? "Tovra is unable to preserve files"
                                    : "from " + number(m.from) + "-byte to " + number(m.to) + "-byte sectors";
        EXPECT_NE(run.output.find(why), std::string::npos) << run.output;
        EXPECT_EQ(contentDigest(path("destination.img")), before) << "the destination was written to";
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    expectMoved(false);
    const Row row = destinationRow();
    const fs::path got = path("got.img");
    fs::remove(got);
    copySectors(path("destination.img"), row.offset / kSector, got, 0, row.bytes / kSector);
    for (const File& f : keptFiles()) {
        std::string data;
        EXPECT_TRUE(shellOk("mtype -i " + quoted(got) + " '::/" + f.name + "' 2>&1", &data)) << f.name << '\n' << data;
        EXPECT_TRUE(data == f.data) << "kept " << f.name;
    }
}

std::vector<Move> moves()
{
    const std::pair<Volume, const char*> volumes[] = {
        {Volume::Fat12, "Fat12"}, {Volume::Fat16, "Fat16"}, {Volume::Fat32, "Fat32"}, {Volume::Ntfs, "Ntfs"},
        {Volume::Ext2, "Ext2"},   {Volume::Ext3, "Ext3"},   {Volume::Ext4, "Ext4"},   {Volume::Xfs, "Xfs"},
        {Volume::Swap, "Swap"},   {Volume::Raw, "Raw"}};
    std::vector<Move> all;
    for (const auto& [volume, name] : volumes)
        for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{512, 4096}, {4096, 512}, {4096, 4096}})
            all.push_back({volume, name, from, to});
    return all;
}

std::string moveName(const ::testing::TestParamInfo<Move>& info)
{
    const Move& m = info.param;
    std::string name = std::string(m.name) + "_" + number(m.from) + "_to_" + number(m.to);
    if (m.road >= 0) {
        name += "_by_";
        for (const char* c = kRoads[m.road].name; *c != 0; ++c)
            name += *c == ' ' ? '_' : *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SectorSizeTable, ::testing::ValuesIn(moves()), moveName);

std::vector<Move> ontoLargerSectors()
{
    std::vector<Move> larger;
    for (const Move& m : moves())
        if (m.to == 4096)
            larger.push_back(m);
    return larger;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SectorSizeTableFromADisc, ::testing::ValuesIn(ontoLargerSectors()), moveName);

std::vector<Move> fatMoves()
{
    std::vector<Move> fat;
    for (const Move& m : moves())
        if (isFat(m.volume))
            fat.push_back(m);
    return fat;
}

INSTANTIATE_TEST_SUITE_P(Fat, SectorSizeTablePreserved, ::testing::ValuesIn(fatMoves()), moveName);

// Each kind once with 4096-byte sectors on the secondary, from either size,
// the roads taken in turn; refused: an XFS volume of 512-byte sectors by
// both restores (the image on the secondary is read ahead as a local one
// is), an NTFS one by the partition restore. Then the ext and XFS volumes by
// the roads they lacked, by every sector, and an XFS volume into a smaller
// partition (refused, as on this machine).
INSTANTIATE_TEST_SUITE_P(
    Volumes, SectorSizeTableOverThePeerLink,
    ::testing::Values(Move{Volume::Fat12, "Fat12", 512, 4096, 0}, Move{Volume::Fat16, "Fat16", 4096, 4096, 1},
                      Move{Volume::Fat32, "Fat32", 512, 4096, 2}, Move{Volume::Ntfs, "Ntfs", 4096, 4096, 3},
                      Move{Volume::Ext2, "Ext2", 512, 4096, 1}, Move{Volume::Ext3, "Ext3", 4096, 4096, 2},
                      Move{Volume::Ext4, "Ext4", 512, 4096, 3}, Move{Volume::Xfs, "Xfs", 4096, 4096, 0},
                      Move{Volume::Xfs, "Xfs", 512, 4096, 1}, Move{Volume::Xfs, "Xfs", 512, 4096, 3},
                      Move{Volume::Ntfs, "Ntfs", 512, 4096, 3}, Move{Volume::Swap, "Swap", 512, 4096, 2},
                      Move{Volume::Raw, "Raw", 4096, 4096, 1}, Move{Volume::Xfs, "Xfs", 512, 4096, 0},
                      Move{Volume::Xfs, "Xfs", 512, 4096, 2}, Move{Volume::Xfs, "Xfs", 4096, 512, 3},
                      Move{Volume::Ext4, "Ext4", 4096, 512, 0}, Move{Volume::Ext2, "Ext2", 4096, 4096, 2},
                      Move{Volume::Ext4, "Ext4", 4096, 4096, 4}, Move{Volume::Ext2, "Ext2", 512, 512, 5},
                      Move{Volume::Ext3, "Ext3", 512, 4096, 4}, Move{Volume::Xfs, "Xfs", 512, 512, 4},
                      Move{Volume::Xfs, "Xfs", 4096, 4096, 5}, Move{Volume::Xfs, "Xfs", 512, 4096, 5},
                      Move{Volume::Xfs, "Xfs", 4096, 512, 4}, Move{Volume::Xfs, "Xfs", 512, 512, 6},
                      Move{Volume::Xfs, "Xfs", 4096, 4096, 6}),
    moveName);

// The ext and XFS volumes by every sector (-IR: the copy, and the restore
// of its image) between each pair of sector sizes, refused where the sizes
// differ; an XFS volume by a partition copy into a smaller partition.
std::vector<Move> otherRoads()
{
    const std::pair<Volume, const char*> volumes[] = {
        {Volume::Ext2, "Ext2"}, {Volume::Ext3, "Ext3"}, {Volume::Ext4, "Ext4"}, {Volume::Xfs, "Xfs"}};
    const std::pair<std::uint64_t, std::uint64_t> sizes[] = {{512, 512}, {4096, 4096}, {512, 4096}, {4096, 512}};
    std::vector<Move> all;
    for (const auto& [volume, name] : volumes)
        for (const auto& [from, to] : sizes)
            for (int road : {4, 5})
                all.push_back({volume, name, from, to, road});
    all.push_back({Volume::Xfs, "Xfs", 512, 512, 6});
    all.push_back({Volume::Xfs, "Xfs", 4096, 4096, 6});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SectorSizeTableByRoad, ::testing::ValuesIn(otherRoads()), moveName);

// A volume the driver rebuilds (ext4, FAT16) each way, and an XFS volume of
// 512-byte sectors onto 4096-byte ones, refused.
INSTANTIATE_TEST_SUITE_P(Volumes, SectorSizeTableByMulticast,
                         ::testing::Values(Move{Volume::Ext4, "Ext4", 512, 4096}, Move{Volume::Fat16, "Fat16", 4096, 512},
                                           Move{Volume::Xfs, "Xfs", 512, 4096}),
                         moveName);

} // namespace
} // namespace Tovra::Testing
