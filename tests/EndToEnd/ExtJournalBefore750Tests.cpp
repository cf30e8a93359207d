// An image written by a version before 750 of a journalled ext volume
// (its capture carried no journal): under -batch the restore's question
// whether to go on without the journal is answered yes, and the volume comes
// back whole, without the journal its superblock named.
#include "ExtTools.h"

#include <filesystem>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kVolumeBytes = 16ull << 20;
constexpr std::uint64_t kDiskBytes = kStart * 512 + kVolumeBytes;

class ExtJournalBefore750 : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "debugfs", "dumpe2fs", "sfdisk"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
};

TEST_F(ExtJournalBefore750, UnderBatchIsRestoredWithoutItsJournal)
{
    const std::string in = "cd " + quoted(folder_.path()) + " && ";
    ASSERT_TRUE(shellOk(in + "mkdir -p tree/dir && head -c 200000 /dev/urandom > tree/dir/big && "
                             "echo small > tree/small"));
    const fs::path part = folder_.makeImage("part.img", kVolumeBytes);
    std::string made;
    // As such a capture read the volume: a journal feature and no journal inode.
    ASSERT_TRUE(shellOk(in + "mke2fs -q -F -t ext3 -b 1024 -d tree part.img 2>&1 && "
                             "debugfs -w -R 'ssv journal_inum 0' part.img 2>&1",
                        &made))
        << made;
    const fs::path copy = path("part-copy.img");
    fs::copy_file(part, copy);
    makeOnePartitionDisk("source.img", kDiskBytes, copy, kStart, "83");
    folder_.makeImage("target.img", kDiskBytes);
    describe({path("source.img").string(), path("target.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = runTool({TOVRA_DRIVE_RECORD_PATH, path("x.tov").string(), "version=700"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    result = program({"-clone,mode=load,src=C:\\x.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
    ASSERT_FALSE(restored.empty());
    std::string fsck;
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored) + " 2>&1", &fsck)) << fsck;
    const std::string features = output("dumpe2fs -h " + quoted(restored) + " 2>/dev/null | grep -i features");
    EXPECT_EQ(features.find("has_journal"), std::string::npos) << features;
    expectSameExtFiles(folder_.path(), part, restored);
}

} // namespace
} // namespace Tovra::Testing
