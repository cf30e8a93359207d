// An image kept on an ext3 partition by an N:M:\ path: captured into a
// folder of a partition mke2fs filled, checked and restored from there, the
// partition clean and its files unchanged; an ext4 partition and an unclean
// ext2 one are refused and left as they were.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Builds a one-partition host disk with e2fsprogs, has the program write an image into it by path,
// then judges the result with e2fsck, debugfs and hashes as well as the program's own check.
// makeHost must come first, since hostPartition and the tests read the host.img it leaves. The
// order of the files given to describe sets their numbers, so 2:1: is partition 1 of the second
// file. The outside tools work on a partition cut out of host.img, which has to be cut again after
// a run to show what that run did.
class ImageOnExtPartition : public MbrSourceRun {
protected:
    // host.img: one Linux partition of megabytes at sector 2048, made by
    // mke2fs with the options from a tree holding old.txt and keep/deep.bin,
    // then changed by the debugfs request when there is one.
    bool makeHost(const std::string& options, std::uint64_t megabytes, const std::string& request = "")
    {
        if (!shellOk("command -v mke2fs && command -v debugfs && command -v e2fsck"))
            return false;
        const fs::path tree = path("tree");
        fs::create_directories(tree / "keep");
        fs::create_directories(tree / "images");
        writeFile(tree / "old.txt", oldText_);
        writeFile(tree / "keep" / "deep.bin", deep_);
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", megabytes << 20);
        if (!shellOk("mke2fs -q -F " + options + " -d " + quoted(tree) + " " + quoted(part) + " 2>&1"))
            return false;
        // The request edits the bare file system, so it has to run before the partition is copied
        // into host.img.
        if (!request.empty() && !shellOk("debugfs -w -R '" + request + "' " + quoted(part) + " 2>&1"))
            return false;
        // With 512-byte sectors, sector 2048 is 1 MiB in: 40 megabytes give a 42 MiB disk with 1
        // MiB free on either side of the partition.
        makeOnePartitionDisk("host.img", (megabytes + 2) << 20, part, 2048, "83");
        return true;
    }
    fs::path hostPartition() { return partitionFile(path("host.img"), 0, "hostpart.img"); }
    std::string debugfs(const fs::path& part, const std::string& request)
    {
        std::string out;
        // The exit status and stderr are dropped, so a failed request shows only as missing text
        // or a missing dump.
        shellOk("debugfs -R '" + request + "' " + quoted(part) + " 2>/dev/null", &out);
        return out;
    }
    // The old files, as debugfs dumps them.
    void expectOldFiles(const fs::path& part)
    {
        const fs::path dumped = path("dumped");
        // A dump left by an earlier call would hide a failed one. Between the two dumps the
        // differing lengths, 3000 and 70000 bytes, already tell them apart.
        fs::remove(dumped);
        debugfs(part, "dump /old.txt " + dumped.string());
        EXPECT_TRUE(readFile(dumped) == oldText_);
        debugfs(part, "dump /keep/deep.bin " + dumped.string());
        EXPECT_TRUE(readFile(dumped) == deep_);
    }

    const std::string oldText_ = randomBytes(3000, 17);
    // Too long for the 12 direct blocks of an ext2 or ext3 inode, even at 4096 bytes each (49152),
    // so the file needs an indirect block too.
    const std::string deep_ = randomBytes(70000, 18);
};

TEST_F(ImageOnExtPartition, CapturedCheckedAndRestoredOnAnExt3Partition)
{
    if (!makeHost("-t ext3", 40))
        GTEST_SKIP() << "e2fsprogs missing";
    folder_.makeImage("destination.img", disk_.bytes);
    describe({path("source.img").string(), path("host.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    fs::path part = hostPartition();
    std::string out;
    // -f checks even a file system marked clean, and -n answers no to every repair, so the check
    // changes nothing.
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &out)) << out;
    EXPECT_NE(debugfs(part, "ls -l /images").find("disk.tov"), std::string::npos);
    expectOldFiles(part);

    result = program({"-chkimg,2:1:\\images\\disk.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=restore,src=2:1:\\images\\disk.tov,dst=3"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));
    for (const auto& [start, sectors] : rows(path("destination.img"))) {
        const Partition* p = nullptr;
        for (const Partition& candidate : disk_.partitions)
            if (candidate.start == start && (candidate.kind == Kind::Fat12 || candidate.kind == Kind::Fat16))
                p = &candidate;
        if (p == nullptr)
            continue;
        const fs::path restored = path("restored.img");
        // fsck.fat expects the boot sector at the start of its file, so the partition is copied to
        // sector 0.
        copySectors(path("destination.img"), start, restored, 0, sectors);
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(restored) + " >/dev/null")) << start;
        fs::remove(restored);
    }
    part = hostPartition();
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(part) + " 2>&1", &out)) << out;
    expectOldFiles(part);
}

TEST_F(ImageOnExtPartition, AnExt4OrUncleanPartitionIsRefused)
{
    struct Case {
        const char* options;
        const char* request;
    };
    // ext4 is refused for its type; the ext2 case has its superblock state zeroed, which clears
    // the cleanly-unmounted flag.
    for (const Case& c : {Case{"-t ext4", ""}, Case{"-t ext2", "ssv state 0"}}) {
        SCOPED_TRACE(c.options);
        if (!makeHost(c.options, 8, c.request))
            GTEST_SKIP() << "e2fsprogs missing";
        const std::string before = sha256(path("host.img"));
        describe({path("source.img").string(), path("host.img").string()});
        const ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov"});
        expectFailed(result, "capture onto a partition the engine may not write");
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find("Cannot create image file"), std::string::npos) << result.output;
        EXPECT_EQ(sha256(path("host.img")), before);
        fs::remove_all(path("tree"));
    }
}

} // namespace
} // namespace Tovra::Testing
