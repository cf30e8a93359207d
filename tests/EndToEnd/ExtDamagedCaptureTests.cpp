// A capture of a damaged ext volume, run as a user (the dense ext2 of 50,000
// files is a row of the feature-set table, ExtUntakenVolumeTests): it ends 0 only
// with an image that passes its check and restores to a filesystem e2fsck
// accepts; otherwise it ends 1 and leaves no image behind.
#include "ExtTools.h"

#include <filesystem>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kDiskBytes = 40ull << 20;

struct Case {
    const char* name;
    std::uint64_t partBytes;
    const char* mkfs;
    // Fills the folder tree (run in the test's folder).
    const char* fill;
    // debugfs -w requests that damage the volume.
    const char* damage;
    // What the capture must do: true refuses, false takes it.
    bool refused;
    // A taken one's restore holds what e2fsck -fy makes of the source.
    bool asRepaired = false;
};

constexpr const char* kSmallTree =
    "mkdir -p tree/dir tree/hdir && head -c 300000 /dev/urandom > tree/dir/big && echo small > tree/small && "
    "(cd tree/hdir && for i in $(seq 1 600); do echo $i > longish-file-name-number-$i; done)";

// A directory of 11 long names in three 1 KiB blocks.
constexpr const char* kLongNames =
    "mkdir -p tree/d && for i in $(seq 1 11); do echo $i > tree/d/n$(printf %0200d $i); done";

class ExtDamagedCapture : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "debugfs", "sfdisk"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }

    void runCase(const Case& c)
    {
        fs::remove_all(path("tree"));
        ASSERT_TRUE(shellOk("cd " + quoted(folder_.path()) + " && " + c.fill));
        const fs::path part = folder_.makeImage("part.img", c.partBytes);
        std::string made;
        ASSERT_TRUE(shellOk("mke2fs -q -F " + std::string(c.mkfs) + " -d " + quoted(path("tree")) + " " +
                                quoted(part) + " 2>&1",
                            &made))
            << made;
        if (*c.damage != '\0') {
            ASSERT_TRUE(shellOk("printf '" + std::string(c.damage) + "' | debugfs -w -f - " + quoted(part) +
                                " >/dev/null 2>&1"));
            // e2fsck -n leaves orphan lists alone; every other damage it sees.
            if (c.refused) {
                ASSERT_FALSE(shellOk("e2fsck -fn " + quoted(part) + " >/dev/null 2>&1")) << "the damage did not take";
            }
        }
        makeOnePartitionDisk("source.img", kDiskBytes, part, kStart, "83");
        fs::remove(path("target.img"));
        folder_.makeImage("target.img", kDiskBytes);
        describe({path("source.img").string(), path("target.img").string()});

        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
        if (c.refused) {
            EXPECT_EQ(result.exitCode, 1) << result.output;
            EXPECT_NE(result.output.find("ABORT"), std::string::npos) << result.output;
            EXPECT_TRUE(spans("x").empty());
            EXPECT_FALSE(fs::exists(path("x.tov"))) << "a refused capture left its image";
            return;
        }
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const fs::path restored = checkAndRestoreOntoTarget();
        ASSERT_FALSE(restored.empty());
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored) + " 2>&1", &fsck)) << fsck;
        if (c.asRepaired) {
            const fs::path repaired = partitionFile(path("source.img"), 0, "repaired.img");
            ASSERT_TRUE(shellOk("e2fsck -fy " + quoted(repaired) + " >/dev/null 2>&1 || [ $? -eq 1 ]"));
            expectSameExtFiles(folder_.path(), repaired, restored);
        }
        fs::remove(restored);
        fs::remove(path("x.tov"));
    }
};

TEST_F(ExtDamagedCapture, EndsZeroOnlyWithAnImageThatReadsBack)
{
    const Case cases[] = {
        {"file of no known type", 24ull << 20, "-t ext2 -b 1024", kSmallTree, "sif /small mode 0170644\\n", true},
        {"directory of no known type", 24ull << 20, "-t ext2 -b 1024", kSmallTree, "sif /dir mode 0170755\\n", true},
        {"root not a directory", 24ull << 20, "-t ext2 -b 1024", kSmallTree, "sif <2> mode 0100644\\n", true},
        {"root inode cleared", 24ull << 20, "-t ext2 -b 1024", kSmallTree, "clri <2>\\n", true},
        {"block beyond the volume", 24ull << 20, "-t ext2 -b 1024", kSmallTree, "sif /dir/big block[0] 99999999\\n",
         true},
        {"extent beyond the volume", 24ull << 20, "-t ext4 -b 4096", kSmallTree, "sif /dir/big block[5] 0x7fffff\\n",
         true},
        {"damaged htree node", 24ull << 20, "-t ext4 -b 1024", kSmallTree, "zap_block -f /hdir -p 0x55 1\\n", true},
        {"journal mapped through metadata", 24ull << 20, "-t ext3 -b 1024", kSmallTree,
         "sif <8> block[IND] 5\\n", true},
        {"journal with a hole", 24ull << 20, "-t ext3 -b 1024", kSmallTree, "sif <8> block[3] 0\\n", true},
        {"orphan list at the root", 24ull << 20, "-t ext4 -b 1024", kSmallTree, "ssv last_orphan 2\\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
        if (IsSkipped())
            return;
    }
}

// Each restore is never worse than its source by e2fsck's verdict: it holds
// what e2fsck makes of the source, or the capture is refused.
TEST_F(ExtDamagedCapture, RestoreHoldsWhatTheRepairedSourceHoldsOrIsRefused)
{
    const Case cases[] = {
        {"hole between a directory's extents", 24ull << 20, "-t ext4 -b 1024", kLongNames, "punch /d 1 1\\n", false,
         true},
        {"directory of no size with a hole", 24ull << 20, "-t ext4 -b 1024", kLongNames,
         "punch /d 1 1\\nsif /d size 0\\n", true},
        {"block-mapped directory of no size", 24ull << 20, "-t ext2 -b 1024", kLongNames, "sif /d size 0\\n", true},
        {"directory shorter than its extents", 24ull << 20, "-t ext4 -b 1024", kLongNames, "sif /d size 1024\\n",
         true},
        {"directory shorter than its blocks", 24ull << 20, "-t ext2 -b 1024", kLongNames, "sif /d size 2048\\n", true},
        {"journal inode cleared", 24ull << 20, "-t ext3 -b 1024", kSmallTree, "clri <8>\\n", true},
        {"journal inode not in use", 24ull << 20, "-t ext3 -b 1024", kSmallTree, "ssv journal_inum 2000\\n", true},
        {"orphan list at a directory", 24ull << 20, "-t ext4 -b 1024", kSmallTree, "ssv last_orphan 12\\n", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runCase(c);
        if (IsSkipped())
            return;
    }
}

} // namespace
} // namespace Tovra::Testing
