// ext volumes in a batch run, as mke2fs makes them and as debugfs damages
// them: one whose features or block size the file copy does not take goes
// by sectors (the restore gives back the partition's bytes), one whose
// superblock or group descriptors its checker rejects is refused before
// anything is written, and one with few inodes per group is rebuilt with
// its reserved inodes left alone. e2fsck judges every filesystem written.
#include "ExtTools.h"
#include "ImagingRun.h"
#include "LeastDestination.h"

#include <algorithm>
#include <filesystem>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kPartSectors = 49152; // 24 MiB
constexpr std::uint64_t kDiskBytes = 32ull << 20;
constexpr const char* kInconsistent = "Attempted to access an inconsistent Linux partition.";

enum class Outcome {
    Refused, // exit 1 with the message, nothing written
    Sectors, // copied sector by sector
    Files,   // copied file by file into a new filesystem
};

class ExtUntakenVolume : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "debugfs", "diff"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(shellOk("set -e; t=" + quoted(path("tree")) +
                            "; mkdir -p $t/dir/sub $t/many; head -c 300000 /dev/urandom > $t/dir/big; "
                            "echo small > $t/small; i=0; while [ $i -lt 30 ]; do echo $i > $t/many/f$i; "
                            "mkdir $t/dir/sub/d$i; i=$((i + 1)); done; mkdir -p $t/../few/d; echo one > $t/../few/d/f"));
    }

    // source.img: one partition of sectors at kStart made by mke2fs with
    // options from the tree, then changed by the debugfs request (none when
    // empty); part.img keeps its bytes.
    void makeSource(const std::string& options, const fs::path& tree, const std::string& request,
                    std::uint64_t sectors = kPartSectors)
    {
        const fs::path part = folder_.makeImage("part.img", sectors * kSector);
        ASSERT_TRUE(
            shellOk("mke2fs -q -F " + options + " -d " + quoted(tree) + " " + quoted(part) + " 2>/dev/null"));
        // One debugfs request a line.
        std::size_t from = 0;
        while (from < request.size()) {
            const std::size_t end = std::min(request.find('\n', from), request.size());
            ASSERT_TRUE(shellOk("debugfs -w -R " + quoted(fs::path(request.substr(from, end - from))) + " " +
                                quoted(part) + " 2>/dev/null"));
            from = end + 1;
        }
        fs::remove(path("source.img"));
        const fs::path disk = folder_.makeImage("source.img", diskBytesFor(sectors));
        ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()},
                          "label: dos\nstart=2048, size=" + std::to_string(sectors) + ", type=83\n")
                      .exitCode,
                  0);
        copySectors(part, 0, disk, kStart, sectors);
    }

    // The source disk of a partition of sectors.
    static std::uint64_t diskBytesFor(std::uint64_t sectors) { return kDiskBytes - kPartSectors * kSector + sectors * kSector; }

    void expectClean(const fs::path& part)
    {
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &fsck)) << fsck;
    }

    // A capture of source.img that the walk refuses before writing the image.
    void expectCaptureRefused()
    {
        describe({path("source.img").string()});
        const ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("Unable to traverse Linux directory structure"), std::string::npos)
            << result.output;
        EXPECT_FALSE(fs::exists(path("e.tov")));
    }

    void expectTree(const fs::path& part, const fs::path& tree)
    {
        fs::remove_all(path("out"));
        fs::create_directory(path("out"));
        ASSERT_TRUE(shellOk("debugfs -R " + quoted(fs::path("rdump / " + path("out").string())) + " " +
                            quoted(part) + " 2>/dev/null"));
        std::string difference;
        EXPECT_TRUE(shellOk("diff -r -x lost+found " + quoted(tree) + " " + quoted(path("out")), &difference))
            << difference;
    }
};

TEST_F(ExtUntakenVolume, EachGoesByFilesBySectorsOrIsRefused)
{
    struct Case {
        const char* what;
        const char* options;
        const char* request;
        Outcome outcome;
        const char* tree = "tree";
    };
    const Case cases[] = {
        {"inline data", "-t ext4 -O inline_data", "", Outcome::Sectors},
        {"a checksum seed", "-t ext4 -O metadata_csum_seed", "", Outcome::Sectors},
        {"large directories", "-t ext4 -O large_dir", "", Outcome::Sectors},
        {"an ext3 journal to replay", "-t ext3", "feature needs_recovery", Outcome::Sectors},
        {"an ext4 journal to replay", "-t ext4", "feature needs_recovery", Outcome::Sectors},
        {"32 KiB blocks", "-t ext4 -b 32768", "", Outcome::Sectors},
        {"64 KiB blocks", "-t ext4 -b 65536", "", Outcome::Sectors},
        {"1 KiB blocks", "-t ext4 -b 1024", "", Outcome::Files},
        {"2 KiB blocks", "-t ext4 -b 2048", "", Outcome::Files},
        {"8 KiB blocks", "-t ext4 -b 8192", "", Outcome::Files},
        {"16 KiB blocks", "-t ext4 -b 16384", "", Outcome::Files},
        // Groups of 8 inodes: inodes 9 and 10 are reserved in group 1.
        {"reserved inodes beyond group 0", "-t ext2 -b 1024 -N 16", "", Outcome::Files, "few"},
        {"no blocks per group", "-t ext4", "ssv blocks_per_group 0", Outcome::Refused},
        {"a block count beyond the partition", "-t ext4", "ssv blocks_count 100000000", Outcome::Refused},
        {"an inode size of 100 bytes", "-t ext4", "ssv inode_size 100", Outcome::Refused},
        // One group: no backup superblock gives the size.
        {"an inode size of 0 and no backup", "-t ext4 -b 4096", "ssv inode_size 0", Outcome::Refused},
        {"inodes larger than a block", "-t ext2 -b 1024", "ssv inode_size 2048", Outcome::Refused},
        {"an inode count the groups do not have", "-t ext4", "ssv inodes_count 100", Outcome::Refused},
        {"an inode table over the descriptors", "-t ext2 -b 1024", "set_bg 0 inode_table 2", Outcome::Refused},
        {"an inode table in another group", "-t ext2 -b 1024", "set_bg 1 inode_table 300", Outcome::Refused},
        {"a block bitmap past the end", "-t ext4", "set_bg 0 block_bitmap 99999999", Outcome::Refused},
        {"a group's two bitmaps in one block", "-t ext2 -b 1024", "set_bg 2 inode_bitmap 16385", Outcome::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSource(c.options, path(c.tree), c.request);
        fs::remove(path("target.img"));
        folder_.makeImage("target.img", kDiskBytes);
        describe({path("source.img").string(), path("target.img").string()});
        fs::remove(path("e.tov"));
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});

        if (c.outcome == Outcome::Refused) {
            // The volume's own checker rejects it too, or its primary superblock and descriptors.
            std::string fsck;
            const bool clean = shellOk("e2fsck -fn " + quoted(path("part.img")) + " 2>&1", &fsck);
            EXPECT_TRUE(!clean || fsck.find("trying backup blocks") != std::string::npos) << fsck;
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_NE(result.output.find(kInconsistent), std::string::npos) << result.output;
            EXPECT_FALSE(fs::exists(path("e.tov"))) << "an image of a damaged volume is left";
            const std::string target = contentDigest(path("target.img"));
            result = program({"-clone,mode=copy,src=1,dst=2"});
            EXPECT_EQ(result.exitCode, 1) << result.output;
            expectFailed(result, std::string(c.what) + " (copy)", 2);
            EXPECT_EQ(contentDigest(path("target.img")), target) << "the copy wrote to the destination";
            continue;
        }
        EXPECT_EQ(result.exitCode, 0) << result.output;
        if (result.exitCode != 0)
            continue;
        result = program({"-clone,mode=load,src=C:\\e.tov,dst=2"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
        if (result.exitCode != 0 || restored.empty())
            continue;
        expectClean(restored);
        if (c.outcome == Outcome::Sectors) {
            EXPECT_EQ(fs::file_size(restored), fs::file_size(path("part.img")));
            EXPECT_TRUE(shellOk("cmp -s " + quoted(restored) + " " + quoted(path("part.img"))))
                << "the restored partition differs from the source";
        } else {
            expectTree(restored, path(c.tree));
        }
        fs::remove(restored);
    }
}

// The names of a directory as debugfs lists them, one a line, sorted.
std::string directoryNames(const fs::path& part, const std::string& directory)
{
    std::string names;
    shellOk("debugfs -R " + quoted(fs::path("ls " + directory)) + " " + quoted(part) +
                " 2>/dev/null | tr -s ' ' '\\n' | grep '^n' | sort",
            &names);
    return names;
}

TEST_F(ExtUntakenVolume, DirectoryWithHoleKeepsTheNamesAfterIt)
{
    // 11 long names fill three 1 KiB blocks; the middle one becomes a hole.
    fs::create_directories(path("holed/d"));
    for (int i = 1; i <= 11; ++i)
        folder_.write("holed/d/n" + std::string(200, '0') + std::to_string(i), std::to_string(i) + "\n");
    makeSource("-t ext2 -b 1024", path("holed"), "sif /d block[1] 0");
    const std::string names = directoryNames(path("part.img"), "/d");
    ASSERT_EQ(std::count(names.begin(), names.end(), '\n'), 7) << names;
    folder_.makeImage("target.img", kDiskBytes);
    describe({path("source.img").string(), path("target.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\e.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
    ASSERT_FALSE(restored.empty());
    expectClean(restored);
    EXPECT_EQ(directoryNames(restored, "/d"), names);
}

TEST_F(ExtUntakenVolume, DirectoryEntryOfNoLengthIsRefused)
{
    // The third entry of /d's first block claims a length of 0: the names after it cannot be reached.
    fs::create_directories(path("cut/d"));
    for (int i = 1; i <= 3; ++i)
        folder_.write("cut/d/f" + std::to_string(i), "x\n");
    const fs::path part = folder_.makeImage("cut.img", kPartSectors * kSector);
    ASSERT_TRUE(shellOk("mke2fs -q -F -t ext2 -b 1024 -d " + quoted(path("cut")) + " " + quoted(part) + " 2>/dev/null"));
    std::string block;
    ASSERT_TRUE(shellOk("debugfs -R 'bmap /d 0' " + quoted(part) + " 2>/dev/null", &block));
    ASSERT_TRUE(shellOk("printf '\\000\\000' | dd of=" + quoted(part) + " bs=1 seek=$((" + block +
                        " * 1024 + 28)) conv=notrunc status=none"));
    makeSource("-t ext2 -b 1024", path("cut"), "");
    copySectors(part, 0, path("source.img"), kStart, kPartSectors);
    expectCaptureRefused();
}

TEST_F(ExtUntakenVolume, AttributeValueInAnInodeGoesBySectors)
{
    // A value kept in an inode of its own, on a volume that no longer has the
    // feature: the file copy cannot rebuild it, the sector copy keeps it.
    folder_.write("value.txt", std::string(6000, 'v'));
    makeSource("-t ext4 -O ea_inode", path("tree"),
               "ea_set -f " + path("value.txt").string() + " /small user.big\nfeature -ea_inode");
    folder_.makeImage("target.img", kDiskBytes);
    describe({path("source.img").string(), path("target.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("The ext filesystem of partition 1 has features the file copy does not take "
                                 "(attribute values in inodes without ea_inode): it is copied sector by sector"),
              std::string::npos)
        << result.output;
    result = program({"-clone,mode=load,src=C:\\e.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
    ASSERT_FALSE(restored.empty());
    EXPECT_TRUE(shellOk("cmp -s " + quoted(restored) + " " + quoted(path("part.img"))))
        << "the restored partition differs from the source";
}

struct FeatureSet {
    const char* what;
    const char* options;
    const char* untaken; // features named when it goes by sectors, else empty
    const char* tree = "tree";
    std::uint64_t sectors = kPartSectors;
};

void PrintTo(const FeatureSet& f, std::ostream* out)
{
    *out << f.what;
}

// 50,000 files in 100 folders, most of them empty.
constexpr const char* kManyFiles = "for d in $(seq 0 99); do mkdir d$d && (cd d$d && touch $(seq -f e%g 0 299) && "
                                   "for f in $(seq 0 199); do echo f$d-$f > f$f; done) || exit 1; done";
// 5,000 files of a line each in 50 folders.
constexpr const char* kSmallFiles = "for d in $(seq 0 49); do mkdir d$d && (cd d$d && for f in $(seq 0 99); do "
                                    "echo $d.$f > f$f; done) || exit 1; done";

// One volume of a feature set, captured once and restored onto disks larger
// than its own, of its size and the least one the restore takes.
class ExtFeatureSets : public ExtUntakenVolume, public ::testing::WithParamInterface<FeatureSet> {
protected:
    bool bySectors() const { return *GetParam().untaken != '\0'; }
    std::uint64_t sourceMiB() const { return diskBytesFor(GetParam().sectors) >> 20; }
    // The least disk for the sector copy.
    std::uint64_t partitionEndMiB() const { return (kStart + GetParam().sectors) / 2048; }

    // The restore of e.tov onto a new disk of mib MiB, judged: a new
    // filesystem e2fsck passes with the source's tree, or its sectors, or
    // a refusal before anything was written.
    bool takes(std::uint64_t mib)
    {
        SCOPED_TRACE("onto " + std::to_string(mib) + " MiB");
        fs::remove(path("target.img"));
        folder_.makeImage("target.img", mib << 20);
        describe({path("source.img").string(), path("target.img").string()});
        const std::string before = contentDigest(path("target.img"));
        const ProgramResult result = program({"-clone,mode=load,src=C:\\e.tov,dst=2"});
        if (result.exitCode != 0) {
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_TRUE(result.output.find("Destination drive too small") != std::string::npos ||
                        result.output.find(" partition too small") != std::string::npos)
                << result.output;
            EXPECT_EQ(contentDigest(path("target.img")), before) << "a refused restore wrote to its destination";
            EXPECT_LT(mib, sourceMiB()) << result.output;
            return false;
        }
        if (bySectors()) {
            EXPECT_GE(mib, partitionEndMiB()) << "taken onto a disk smaller than the partition";
        }
        const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
        if (restored.empty())
            return true;
        expectClean(restored);
        if (bySectors())
            EXPECT_TRUE(shellOk("cmp -s -n " + std::to_string(GetParam().sectors * kSector) + " " +
                                quoted(restored) + " " + quoted(path("part.img"))))
                << "the restored partition differs from the source";
        else
            EXPECT_EQ(manifestOf(restored), manifest_) << "the files differ from the source's";
        fs::remove(restored);
        return true;
    }

    // What one debugfs session reads of the volume: each of the tree's
    // folders entered and each file's content, or the error of one missing.
    std::string manifestOf(const fs::path& part)
    {
        return output("debugfs -f " + quoted(path("manifest.txt")) + " " + quoted(part) + " 2>&1");
    }

    void makeManifest(const fs::path& tree)
    {
        ASSERT_TRUE(shellOk("cd " + quoted(tree) + " && find . -mindepth 1 -type d | sed 's/^\\./cd /' > " +
                            quoted(path("manifest.txt")) + " && find . -type f | sed 's/^\\./cat /' >> " +
                            quoted(path("manifest.txt"))));
        manifest_ = manifestOf(path("part.img"));
    }

    std::string manifest_;
};

TEST_P(ExtFeatureSets, RestoreOntoLargerSameAndLeastDisksOrIsRefusedBeforeWriting)
{
    const FeatureSet& c = GetParam();
    if (std::string(c.tree) != "tree") {
        const fs::path tree = path(c.tree);
        fs::create_directory(tree);
        const std::string fill = c.sectors > kPartSectors ? kManyFiles : kSmallFiles;
        ASSERT_TRUE(shellOk("cd " + quoted(tree) + " && " + fill));
    }
    makeSource(c.options, path(c.tree), "", c.sectors);
    // mke2fs -d leaves the quota files short of what it writes: e2fsck settles them.
    ASSERT_TRUE(shellOk("e2fsck -fy " + quoted(path("part.img")) + " >/dev/null 2>&1 || [ $? -eq 1 ]"));
    copySectors(path("part.img"), 0, path("source.img"), kStart, c.sectors);
    expectClean(path("part.img"));
    makeManifest(path(c.tree));
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string line = "The ext filesystem of partition 1 has features the file copy does not take (" +
                             std::string(c.untaken) + "): it is copied sector by sector";
    const std::size_t shown = result.output.find(line);
    EXPECT_EQ(shown != std::string::npos, bySectors()) << result.output;
    if (shown != std::string::npos) {
        EXPECT_EQ(result.output.find(line, shown + 1), std::string::npos) << "shown twice\n" << result.output;
    }
    result = program({"-chkimg,C:\\e.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // The many files' run onto a larger disk is the one onto their own.
    if (c.sectors == kPartSectors) {
        EXPECT_TRUE(takes(sourceMiB() + 16));
    }
    EXPECT_TRUE(takes(sourceMiB()));
    // From resize2fs' least filesystem, or the partition's sectors, with
    // the disk's first MiB.
    std::uint64_t guess = partitionEndMiB();
    if (!bySectors()) {
        const long long blocks = fieldOf(output("resize2fs -P " + quoted(path("part.img")) + " 2>/dev/null"),
                                         "Estimated minimum size of the filesystem:");
        const long long blockSize =
            fieldOf(output("dumpe2fs -h " + quoted(path("part.img")) + " 2>/dev/null"), "Block size:");
        ASSERT_GT(blocks, 0);
        ASSERT_GT(blockSize, 0);
        guess = (static_cast<std::uint64_t>(blocks * blockSize) >> 20) + 2;
        RecordProperty("resize2fs_mib", static_cast<int>(guess - 1));
    }
    const std::uint64_t least = leastTaken(3, guess, sourceMiB(), [&](std::uint64_t mib) { return takes(mib); });
    RecordProperty("least_restore_mib", static_cast<int>(least));
    EXPECT_LT(least, sourceMiB()) << "no smaller disk was taken";
}

const FeatureSet kFeatureSets[] = {
    {"today's defaults", "-t ext4", ""},
    {"64bit", "-t ext4 -O 64bit,^metadata_csum", ""},
    {"64bit and metadata_csum", "-t ext4 -O 64bit,metadata_csum", ""},
    {"huge files, no journal", "-t ext4 -O huge_file,^has_journal", ""},
    {"5000 small files", "-t ext4 -b 1024 -N 6000", "", "small"},
    {"50000 small files", "-t ext2 -b 1024 -I 128 -N 52000", "", "many", 31 * 2048},
    {"quota", "-t ext4 -O quota", "quota"},
    {"inline data", "-t ext4 -O inline_data", "inline_data"},
    {"bigalloc", "-t ext4 -O bigalloc -C 16384", "bigalloc"},
    {"ea_inode", "-t ext4 -O ea_inode", "ea_inode"},
    {"verity and quota", "-t ext4 -O verity,quota", "quota, verity"},
};

INSTANTIATE_TEST_SUITE_P(Features, ExtFeatureSets, ::testing::ValuesIn(kFeatureSets));

} // namespace
} // namespace Tovra::Testing
