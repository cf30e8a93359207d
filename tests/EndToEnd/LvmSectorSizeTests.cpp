// An LVM2 group made by lvm2 on a loop device of 512- or 4096-byte sectors
// (a linear ext4 volume with files, its physical volume on GPT) moved to a
// disk of either sector size by disk copy, disk restore, partition copy and
// partition restore (into another group's volume). Proved on a loop device
// of the destination's sector size: vgck, lvs, e2fsck -fn of the volume and
// every file compared.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "LvmRun.h"
#include "LvmTools.h"
#include "PeerScenario.h"
#include "SectorLoop.h"

#include <map>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr const char* kLvmType = "E6D6D379-F507-44C2-A23C-238F2A3DF928";
constexpr std::uint64_t kExtentSectors = 8192; // 4 MiB in lvm2's 512-byte sectors

struct Way {
    const char* name;
    bool partition;
    bool restore;
};

struct Move {
    std::uint64_t from;
    std::uint64_t to;
    Way way;
    bool raw; // random bytes copied sector by sector instead of ext4 and files
};

class LvmSectorSizes : public LvmRun, public ::testing::WithParamInterface<Move> {
protected:
    void SetUp() override { setUpWithLargeSectors({"mke2fs", "debugfs", "e2fsck", "sfdisk"}); }

    std::string lvm(const std::string& command, const std::string& device, int* code = nullptr, bool quiet = false)
    {
        return LvmTest::lvm(folder_.file("."), command, {device}, code, quiet);
    }

    // A 64 MiB GPT disk of sector size s whose partition 1 (1 MiB, 40 MiB)
    // is a physical volume of group vg holding volume lv of that size.
    void makeGroupDisk(const std::string& name, std::uint64_t s, const std::string& vg, const std::string& lv,
                       const std::string& size)
    {
        const fs::path image = folder_.makeImage(name, 64 * kMib);
        const std::string script = "label: gpt\nstart=" + std::to_string(kMib / s) +
                                   ", size=" + std::to_string(40 * kMib / s) + ", type=" + kLvmType + "\n";
        {
            const SectorLoop loop(image, s);
            ASSERT_FALSE(loop.device().empty());
            const ProgramResult table =
                runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()}, script);
            ASSERT_EQ(table.exitCode, 0) << table.output;
        }
        LvmTest::LoopDisk loop(image, s);
        ASSERT_TRUE(loop.attached());
        const std::string pv = loop.partition(1);
        int code = 0;
        std::string out = lvm("pvcreate -q " + pv, pv, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("vgcreate -q -s 4M " + vg + " " + pv, pv, &code);
        ASSERT_EQ(code, 0) << out;
        out = lvm("lvcreate -q --driverloaded n -an -Zn -L " + size + " -n " + lv + " " + vg, pv, &code);
        ASSERT_EQ(code, 0) << out;
    }

    struct Placed {
        std::uint64_t start = 0;   // 512-byte sectors on the disk
        std::uint64_t sectors = 0; // 512-byte sectors
    };

    // Where lv of vg lies on the disk of sector size s, after vgck and lvs
    // of the group on a loop device of that size.
    Placed checkedVolume(const fs::path& disk, std::uint64_t s, const std::string& vg, const std::string& lv)
    {
        LvmTest::LoopDisk loop(disk, s);
        EXPECT_TRUE(loop.attached());
        if (!loop.attached())
            return {};
        const std::string pv = loop.partition(1);
        int code = 0;
        std::string out = lvm("vgck " + vg, pv, &code);
        EXPECT_EQ(code, 0) << out;
        out = lvm("lvs " + vg, pv, &code);
        EXPECT_EQ(code, 0) << out;
        EXPECT_NE(out.find(lv), std::string::npos) << out;
        const std::string base = loop.device().substr(loop.device().rfind('/') + 1);
        std::ifstream startFile("/sys/block/" + base + "/" + base + "p1/start");
        std::uint64_t pvStart = 0;
        startFile >> pvStart;
        const auto starts = LvmTest::volumeStarts(folder_.file("."), pv, pvStart, vg, kExtentSectors);
        const std::string size =
            lvm("lvs --noheadings -o lv_size --units s --nosuffix " + vg + "/" + lv, pv, nullptr, true);
        EXPECT_EQ(starts.count(lv), 1u) << out;
        if (starts.count(lv) == 0 || size.find_first_of("0123456789") == std::string::npos)
            return {};
        return {starts.at(lv), std::stoull(size)};
    }

    // The ext4 volume at the place passes e2fsck and holds every file.
    void expectFiles(const fs::path& disk, const Placed& at)
    {
        const std::string volume = quoted(fs::path(disk.string() + "?offset=" + std::to_string(at.start * kSector)));
        expectExtFiles(volume, digests_);
    }

    // source.img of sector size s: group vgsec with the 24 MiB volume data,
    // of ext4 and its files or of random bytes (raw.bin).
    void makeSource(std::uint64_t s, bool raw)
    {
        makeGroupDisk("source.img", s, "vgsec", "data", "24M");
        ASSERT_FALSE(HasFatalFailure());
        const Placed at = checkedVolume(path("source.img"), s, "vgsec", "data");
        ASSERT_FALSE(HasFailure());
        if (raw) {
            writeFile(path("raw.bin"), randomBytes(24 * kMib, 90));
            copySectors(path("raw.bin"), 0, path("source.img"), at.start, 24 * kMib / kSector);
            return;
        }
        const fs::path ext = folder_.makeImage("ext.img", 24 * kMib);
        ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 -b 4096 " + quoted(ext)));
        digests_.clear();
        for (int i = 0; i < 3; ++i) {
            const std::string name = "file" + std::to_string(i);
            writeFile(path(name), randomBytes(static_cast<std::size_t>(3000 + i * 2500000), 70 + i));
            ASSERT_TRUE(shellOk("debugfs -w -R " + quoted(fs::path("write " + path(name).string() + " " + name)) + " " +
                                quoted(ext)));
            digests_["/" + name] = sha256(path(name));
        }
        copySectors(ext, 0, path("source.img"), at.start, 24 * kMib / kSector);
        fs::remove(ext);
    }

    void describeDisks(std::uint64_t sourceSector, std::uint64_t destinationSector)
    {
        const auto line = [&](int n, const char* name, std::uint64_t s) {
            return "disk " + std::to_string(n) + " \"" + path(name).string() + "\"" +
                   (s == kSector ? std::string() : " sector=" + std::to_string(s)) + "\n";
        };
        folder_.write("machine.txt", line(0, "source.img", sourceSector) +
                                         line(1, "destination.img", destinationSector) + "volume C: dir=\"" +
                                         folder_.path().string() + "\"\n");
    }

    std::map<std::string, std::string> digests_;
};

// The source moved onto a destination of that sector size one way: a disk
// way onto a blank disk, a partition way into the volume of another group
// on it. The source is never written.
TEST_P(LvmSectorSizes, TheGroupAndItsFilesComeThrough)
{
    const std::uint64_t s = GetParam().from;
    const std::uint64_t d = GetParam().to;
    const Way& way = GetParam().way;
    makeSource(s, GetParam().raw);
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = contentDigest(path("source.img"));
    if (way.partition)
        makeGroupDisk("destination.img", d, "vgdst", "target", "28M");
    else
        folder_.makeImage("destination.img", 64 * kMib);
    ASSERT_FALSE(HasFatalFailure());
    describeDisks(s, d);
    const std::string from = way.partition ? "1:1" : "1";
    const std::string to = way.partition ? "2:1" : "2";
    const std::string mode = way.partition ? "p" : "";
    ProgramResult run;
    if (way.restore) {
        run = program({"-clone,mode=" + mode + "create,src=" + from + ",dst=C:\\a.tov"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        run = program({"-clone,mode=" + mode + "load,src=C:\\a.tov" + (way.partition ? ":1" : "") + ",dst=" + to});
    } else {
        run = program({"-clone,mode=" + mode + "copy,src=" + from + ",dst=" + to});
    }
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(contentDigest(path("source.img")), before) << "the source disk was written to";
    const Placed at = way.partition ? checkedVolume(path("destination.img"), d, "vgdst", "target")
                                    : checkedVolume(path("destination.img"), d, "vgsec", "data");
    ASSERT_NE(at.sectors, 0u);
    if (!GetParam().raw) {
        expectFiles(path("destination.img"), at);
        return;
    }
    fs::remove(path("got.bin"));
    copySectors(path("destination.img"), at.start, path("got.bin"), 0, 24 * kMib / kSector);
    EXPECT_EQ(sha256(path("got.bin")), sha256(path("raw.bin"))) << "the volume's bytes";
}

// A physical volume of 4096-byte sectors whose group is not read (every
// copy of its text damaged) goes sector by sector: a partition copy into a
// smaller partition of either sector size is refused before anything is
// written, and so is the restore of its partition image.
TEST_F(LvmSectorSizes, APhysicalVolumeCopiedAsItStandsIsNotCutToASmallerPartition)
{
    makeGroupDisk("source.img", 4096, "vgsec", "data", "12M");
    ASSERT_FALSE(HasFatalFailure());
    std::string bytes = readFile(path("source.img"));
    std::size_t damaged = 0;
    for (std::size_t at = bytes.find("vgsec {", kMib); at != std::string::npos && at < 2 * kMib;
         at = bytes.find("vgsec {", at + 1)) {
        bytes[at + 4] = 'f';
        ++damaged;
    }
    ASSERT_GT(damaged, 0u);
    writeFile(path("source.img"), bytes);
    for (const std::uint64_t d : {512u, 4096u}) {
        SCOPED_TRACE("onto " + std::to_string(d) + "-byte sectors");
        const fs::path image = folder_.makeImage("destination.img", 64 * kMib);
        writeFile(image, randomBytes(64 * kMib, 12));
        {
            const SectorLoop loop(image, d);
            ASSERT_FALSE(loop.device().empty());
            const ProgramResult table =
                runTool({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", loop.device()},
                        "label: gpt\nstart=" + std::to_string(kMib / d) + ", size=" + std::to_string(30 * kMib / d) +
                            ", type=" + kLvmType + "\nstart=" + std::to_string(32 * kMib / d) +
                            ", size=" + std::to_string(16 * kMib / d) + "\n");
            ASSERT_EQ(table.exitCode, 0) << table.output;
        }
        const std::string before = contentDigest(image);
        describeDisks(4096, d);
        for (const std::string run : {"-clone,mode=pcopy,src=1:1,dst=2:1", "-clone,mode=pcreate,src=1:1,dst=C:\\p.tov",
                                      "-clone,mode=pload,src=C:\\p.tov:1,dst=2:1"}) {
            const ProgramResult result = program({run});
            if (run.find("pcreate") != std::string::npos) {
                ASSERT_EQ(result.exitCode, 0) << result.output;
                continue;
            }
            expectFailed(result, run, 2);
            EXPECT_NE(result.output.find("Not enough room on target partition"), std::string::npos) << result.output;
            EXPECT_EQ(contentDigest(image), before) << run;
        }
        fs::remove(path("p.tov"));
    }
}

// Over the peer link onto the secondary's disk of 4096-byte sectors, the
// primary's of 512: a disk copy, and a restore of the image captured onto
// the secondary's volume.
TEST_F(LvmSectorSizes, TheGroupComesThroughOntoASecondarysDiskOf4096ByteSectors)
{
    if (!makePeerFolders(folder_.path()))
        GTEST_SKIP() << "no private network namespace can be had here";
    makeSource(512, false);
    ASSERT_FALSE(HasFatalFailure());
    const std::string before = contentDigest(path("source.img"));
    folder_.makeImage("destination.img", 64 * kMib);
    const std::string volume = "volume C: dir=\"" + folder_.path().string() + "\"\n";
    folder_.write("A/m.txt", "disk 0 \"" + path("source.img").string() + "\"\n" + volume);
    folder_.write("B/m.txt", "disk 0 \"" + path("destination.img").string() + "\" sector=4096\n" + volume);
    folder_.write("driver.sh", std::string(kPeerPrologue) + kPeerSteps + R"SH(
step copy '-clone,mode=copy,src=1,dst=100'
mv destination.img copied.img; truncate -s 64M destination.img
step capture '-clone,mode=create,src=1,dst=C:\a.tov'
step restore '-clone,mode=load,src=C:\a.tov,dst=100'
)SH");
    const ProgramResult driver = runPeerDriver(folder_.file("driver.sh"), folder_.path());
    if (driver.exitCode == 90)
        GTEST_SKIP() << "the namespace's network cannot be set up: " << driver.output;
    for (const std::string step : {"copy", "capture", "restore"})
        for (const char* end : {".master", ".slave"}) {
            const std::string out = folder_.exists(step + end + ".out") ? folder_.read(step + end + ".out") : "";
            const std::string rc = folder_.exists(step + end + ".rc") ? folder_.read(step + end + ".rc") : "";
            EXPECT_EQ(rc, "0\n") << step << end << '\n' << out;
            EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
        }
    EXPECT_TRUE(folder_.exists("a.tov"));
    for (const char* disk : {"copied.img", "destination.img"}) {
        SCOPED_TRACE(disk);
        const Placed at = checkedVolume(path(disk), 4096, "vgsec", "data");
        ASSERT_NE(at.sectors, 0u);
        expectFiles(path(disk), at);
    }
    EXPECT_EQ(contentDigest(path("source.img")), before) << "the source disk was written to";
}

std::vector<Move> moves()
{
    const Way ways[] = {{"DiskCopy", false, false},
                        {"DiskRestore", false, true},
                        {"PartitionCopy", true, false},
                        {"PartitionRestore", true, true}};
    std::vector<Move> all;
    for (const auto& [from, to] : {std::pair<std::uint64_t, std::uint64_t>{512, 4096}, {4096, 512}, {4096, 4096}}) {
        for (const Way& way : ways) {
            // The ext4 volume each way (its 4 KiB blocks are whole sectors
            // of either disk); its raw bytes by the disk ways.
            all.push_back({from, to, way, false});
            if (!way.partition)
                all.push_back({from, to, way, true});
        }
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Sectors, LvmSectorSizes, ::testing::ValuesIn(moves()),
                         [](const ::testing::TestParamInfo<Move>& info) {
                             return std::string(info.param.raw ? "Raw" : "Ext4") + info.param.way.name + "From" +
                                    std::to_string(info.param.from) + "To" + std::to_string(info.param.to);
                         });

} // namespace
} // namespace Tovra::Testing
