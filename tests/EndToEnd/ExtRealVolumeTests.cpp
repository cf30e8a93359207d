// ext volumes e2fsck passes, or damages it finds, as mke2fs and debugfs
// make them: each captured and restored onto a blank disk of the same
// size. A clean one comes back clean with its files; a damaged one comes
// back with no problem e2fsck did not find in it.
#include "ExtTools.h"
#include "ImagingRun.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kPartBytes = 16ull << 20;
constexpr std::uint64_t kDiskBytes = kPartBytes + (2ull << 20);

// The directory entries of the root's first block whose names are given
// the file types given, in place in the partition image.
void setEntryTypes(const fs::path& part, const std::vector<std::pair<std::string, int>>& types)
{
    std::string answer;
    ASSERT_TRUE(shellOk("debugfs -R 'bmap / 0' " + quoted(part) + " 2>/dev/null", &answer));
    std::string sizeText;
    ASSERT_TRUE(shellOk("dumpe2fs -h " + quoted(part) + " 2>/dev/null", &sizeText));
    const long long block = std::stoll(answer);
    const long long blockSize = fieldOf(sizeText, "Block size:");
    std::fstream file(part, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> bytes(static_cast<std::size_t>(blockSize));
    file.seekg(block * blockSize);
    file.read(bytes.data(), blockSize);
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 4]) |
                                                     static_cast<unsigned char>(bytes[at + 5]) << 8);
        const std::string name(&bytes[at + 8], static_cast<unsigned char>(bytes[at + 6]));
        for (const auto& [wanted, type] : types)
            if (name == wanted)
                bytes[at + 7] = static_cast<char>(type);
        if (length < 8)
            break;
        at += length;
    }
    file.seekp(block * blockSize);
    file.write(bytes.data(), blockSize);
    ASSERT_TRUE(file.good());
}

class ExtRealVolume : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "debugfs", "dumpe2fs", "diff"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        // A directory of 300 long names fills 15 blocks of 1 KiB; a file of
        // 2000 one-block pieces needs an extent tree of depth 2 at 1 KiB.
        ASSERT_TRUE(shellOk("set -e; t=" + quoted(path("tree")) +
                            "; mkdir -p $t/d $t/dir; i=0; while [ $i -lt 300 ]; do "
                            "echo $i > $t/d/a_long_file_name_number_$i; i=$((i + 1)); done; "
                            "echo one > $t/a; head -c 5000 /dev/urandom > $t/c; "
                            "dd if=/dev/urandom of=$t/pieces bs=1024 count=1 status=none; i=1; "
                            "while [ $i -lt 2000 ]; do dd if=/dev/urandom of=$t/pieces bs=1024 count=1 "
                            "seek=$((2 * i)) conv=notrunc status=none; i=$((i + 1)); done"));
    }

    // part.img made by mke2fs with options from the tree, then the shell
    // commands of damage run on it ($p names it); source.img holds it.
    void makeSource(const std::string& options, const std::string& damage)
    {
        const fs::path part = folder_.makeImage("part.img", kPartBytes);
        ASSERT_TRUE(
            shellOk("mke2fs -q -F " + options + " -d " + quoted(path("tree")) + " " + quoted(part) + " 2>/dev/null"));
        std::string output;
        ASSERT_TRUE(shellOk("set -e; p=" + quoted(part) + "; " + damage + " 2>&1", &output)) << output;
        fs::copy_file(part, path("kept.img"), fs::copy_options::overwrite_existing);
        fs::remove(path("source.img"));
        makeOnePartitionDisk("source.img", kDiskBytes, part, kStart, "83");
        fs::rename(path("kept.img"), part);
    }

    // source.img captured and restored, or copied disk to disk, onto a blank
    // target.img: the new partition's file, or none after a failure.
    fs::path roundTrip(bool diskCopy = false)
    {
        fs::remove(path("target.img"));
        fs::remove(path("e.tov"));
        captureOutput_.clear();
        folder_.makeImage("target.img", kDiskBytes);
        describe({path("source.img").string(), path("target.img").string()});
        const std::vector<std::string> steps = diskCopy
                                                   ? std::vector<std::string>{"-clone,mode=copy,src=1,dst=2"}
                                                   : std::vector<std::string>{"-clone,mode=create,src=1,dst=C:\\e.tov",
                                                                              "-clone,mode=load,src=C:\\e.tov,dst=2"};
        for (const std::string& step : steps) {
            const ProgramResult result = program({step});
            if (captureOutput_.empty())
                captureOutput_ = result.output;
            if (result.exitCode != 0) {
                ADD_FAILURE() << step << ": " << result.output;
                return {};
            }
        }
        return partitionFile(path("target.img"), 0, "restored.img");
    }

    void expectTree(const fs::path& source, const fs::path& restored)
    {
        for (const char* side : {"in", "out"}) {
            fs::remove_all(path(side));
            fs::create_directory(path(side));
        }
        ASSERT_TRUE(shellOk("debugfs -R " + quoted(fs::path("rdump / " + path("in").string())) + " " + quoted(source) +
                            " 2>/dev/null"));
        ASSERT_TRUE(shellOk("debugfs -R " + quoted(fs::path("rdump / " + path("out").string())) + " " +
                            quoted(restored) + " 2>/dev/null"));
        std::string difference;
        EXPECT_TRUE(shellOk("diff -r " + quoted(path("in")) + " " + quoted(path("out")), &difference)) << difference;
    }

    std::string captureOutput_;
};

TEST_F(ExtRealVolume, RestoresWhatE2fsckPassesAndAddsNoDamage)
{
    struct Case {
        const char* what;
        const char* options;
        const char* damage; // shell commands on $p
        const char* kept;   // a debugfs request whose answer the restore keeps, or empty
        bool wrongTypes = false;
        // Damage a new filesystem keeps, as e2fsck finds it in the source.
        bool keptDamage = false;
    };
    const Case cases[] = {
        // A directory whose last block lies past its size, as a kernel
        // preallocating directory blocks left it; its index names that block.
        {"an indexed directory with a block past its size", "-t ext2 -b 1024",
         "e2fsck -fyD $p >/dev/null || [ $? -lt 4 ]; "
         "s=$(debugfs -R 'stat /d' $p 2>/dev/null | sed -n 's/.*Size: \\([0-9]*\\).*/\\1/p' | head -1); "
         "debugfs -w -R \"sif /d size $((s - 1024))\" $p; debugfs -w -R 'ssv prealloc_dir_blocks 2' $p",
         ""},
        {"an extent tree of depth 2", "-t ext4 -b 1024 -O ^metadata_csum", ":", ""},
        {"an extent tree of depth 6", "-t ext4 -O ^metadata_csum",
         "printf 'extent_open /a\\nroot\\nsplit_node\\nroot\\nsplit_node\\nroot\\nsplit_node\\nroot\\nsplit_node\\n"
         "root\\nsplit_node\\nroot\\nsplit_node\\nextent_close\\n' > $p.cmd; debugfs -w -f $p.cmd $p",
         ""},
        {"a sound attribute block", "-t ext2 -I 128", "debugfs -w -R 'ea_set /a user.note a-value-of-some-length' $p",
         "ea_get /a user.note"},
        {"an attribute block outside the volume", "-t ext2", "debugfs -w -R 'sif /a file_acl 99999999' $p", ""},
        {"an attribute block on a file's data", "-t ext4 -O ^metadata_csum",
         "debugfs -w -R \"sif /a file_acl $(debugfs -R 'bmap /c 0' $p 2>/dev/null)\" $p", ""},
        {"special files with the immutable flag", "-t ext4 -O ^metadata_csum",
         "debugfs -w -R 'mknod null c 1 3' $p; debugfs -w -R 'mknod pipe p' $p; "
         "debugfs -w -R 'sif /null flags 0x10' $p; debugfs -w -R 'sif /pipe flags 0x20' $p",
         "", false, true},
        // Every block in use, the volume a MiB short of its partition: the
        // capture takes it and the partition's own size holds it again.
        {"a volume with no free block", "-t ext2 -b 1024 -m 0",
         "resize2fs -f $p 15M >/dev/null 2>&1; f=$(dumpe2fs -h $p 2>/dev/null | sed -n 's/^Free blocks: *//p'); "
         "head -c $((f * 1024)) /dev/urandom > $p.fill; debugfs -w -R \"write $p.fill fill\" $p; "
         "[ \"$(dumpe2fs -h $p 2>/dev/null | sed -n 's/^Free blocks: *//p')\" = 0 ]",
         ""},
        {"entries of the wrong file type", "-t ext4 -O ^metadata_csum", "debugfs -w -R 'mknod null c 1 3' $p", "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeSource(c.options, c.damage);
        const fs::path part = path("part.img");
        if (c.wrongTypes)
            setEntryTypes(part, {{"a", 2}, {"dir", 1}, {"null", 6}});
        if (HasFatalFailure())
            return;
        const std::string sourceReport = output("e2fsck -fn " + quoted(part) + " 2>&1");
        for (const bool diskCopy : {false, true}) {
            SCOPED_TRACE(diskCopy ? "disk to disk" : "image and back");
            const fs::path restored = roundTrip(diskCopy);
            if (restored.empty())
                continue;
            const std::string restoredReport = output("e2fsck -fn " + quoted(restored) + " 2>&1");
            const std::set<std::string> before = e2fsckProblems(sourceReport);
            for (const std::string& problem : e2fsckProblems(restoredReport))
                EXPECT_EQ(before.count(problem), 1u) << "a problem the source did not have: " << problem << "\n"
                                                     << restoredReport;
            // What e2fsck would clear the copy leaves out, and the new directories have the right types.
            if (!c.keptDamage) {
                EXPECT_TRUE(e2fsckProblems(restoredReport).empty()) << restoredReport;
            }
            expectTree(part, restored);
            EXPECT_EQ(output("ls " + quoted(path("out/d")) + " | wc -l"), "300\n");
            if (!std::string(c.kept).empty()) {
                EXPECT_EQ(output("debugfs -R '" + std::string(c.kept) + "' " + quoted(restored) + " 2>/dev/null"),
                          output("debugfs -R '" + std::string(c.kept) + "' " + quoted(part) + " 2>/dev/null"));
            }
            fs::remove(restored);
        }
    }
}

// A volume with attribute values in inodes of their own goes by sectors,
// with a message naming the feature.
TEST_F(ExtRealVolume, AnEaInodeVolumeGoesBySectorsSayingWhy)
{
    makeSource("-t ext4 -O ea_inode", ":");
    const fs::path restored = roundTrip();
    ASSERT_FALSE(restored.empty());
    EXPECT_NE(captureOutput_.find("features the file copy does not take (ea_inode): it is copied sector by sector"),
              std::string::npos)
        << captureOutput_;
    EXPECT_TRUE(shellOk("cmp -s " + quoted(restored) + " " + quoted(path("part.img"))));
}

} // namespace
} // namespace Tovra::Testing
