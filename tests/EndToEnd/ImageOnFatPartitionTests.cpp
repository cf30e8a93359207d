// An image kept on a FAT partition by an N:M:\ path: captured into a folder
// of a FAT32 partition that holds files, checked and restored from there,
// the partition clean and its files unchanged; an image too big for a small
// FAT12 partition fails with its error and leaves the partition clean.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class ImageOnFatPartition : public MbrSourceRun {
protected:
    // host.img: one partition of megabytes at sector 2048, made by mkfs.fat
    // with the options and holding old.txt and keep/deep.bin.
    bool makeHost(const std::string& options, std::uint64_t megabytes, const std::string& type)
    {
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", megabytes << 20);
        if (!shellOk("mkfs.fat " + options + " " + quoted(part) + " >/dev/null") || !shellOk("command -v mcopy"))
            return false;
        writeFile(path("old.txt"), oldText_);
        writeFile(path("deep.bin"), deep_);
        const std::string i = " -i " + quoted(part) + " ";
        if (!shellOk("MTOOLS_SKIP_CHECK=1 mcopy" + i + quoted(path("old.txt")) + " ::/old.txt") ||
            !shellOk("MTOOLS_SKIP_CHECK=1 mmd" + i + "::/keep ::/images") ||
            !shellOk("MTOOLS_SKIP_CHECK=1 mcopy" + i + quoted(path("deep.bin")) + " ::/keep/deep.bin"))
            return false;
        makeOnePartitionDisk("host.img", (megabytes + 2) << 20, part, 2048, type);
        return true;
    }
    // The host's partition, as a file of its own.
    fs::path hostPartition() { return partitionFile(path("host.img"), 0, "hostpart.img"); }
    std::string mtype(const fs::path& part, const std::string& name)
    {
        std::string out;
        shellOk("MTOOLS_SKIP_CHECK=1 mtype -i " + quoted(part) + " '::/" + name + "'", &out);
        return out;
    }
    bool fsckClean(const fs::path& part, std::string* out)
    {
        return shellOk("fsck.fat -n " + quoted(part) + " 2>&1", out) && out->find("differences") == std::string::npos;
    }

    const std::string oldText_ = randomBytes(3000, 7);
    const std::string deep_ = randomBytes(70000, 8);
};

TEST_F(ImageOnFatPartition, CapturedCheckedAndRestoredOnAFat32Partition)
{
    if (!makeHost("-F 32 -s 1", 48, "c"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    folder_.makeImage("destination.img", disk_.bytes);
    describe({path("source.img").string(), path("host.img").string(), path("destination.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;

    fs::path part = hostPartition();
    std::string out;
    EXPECT_TRUE(fsckClean(part, &out)) << out;
    shellOk("MTOOLS_SKIP_CHECK=1 mdir -a -i " + quoted(part) + " ::/images", &out);
    EXPECT_NE(out.find("DISK     TOV"), std::string::npos) << out;
    EXPECT_EQ(mtype(part, "old.txt"), oldText_);
    EXPECT_EQ(mtype(part, "keep/deep.bin"), deep_);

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
        copySectors(path("destination.img"), start, restored, 0, sectors);
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(restored) + " >/dev/null")) << start;
        fs::remove(restored);
    }
    part = hostPartition();
    EXPECT_TRUE(fsckClean(part, &out)) << out;
    EXPECT_EQ(mtype(part, "old.txt"), oldText_);
}

TEST_F(ImageOnFatPartition, AnImageTooBigForASmallFat12PartitionFailsWithItsError)
{
    if (!makeHost("-F 12", 1, "1"))
        GTEST_SKIP() << "mkfs.fat or mtools missing";
    describe({path("source.img").string(), path("host.img").string()});
    const ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\images\\disk.tov,-z0"});
    SKIP_WHEN_NOT_IN_BUILD();
    expectFailed(result, "capture onto a full FAT12 partition");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(result.output.find("ABORT: 36000"), std::string::npos) << result.output;
    const fs::path part = hostPartition();
    std::string out;
    EXPECT_TRUE(fsckClean(part, &out)) << out;
    EXPECT_EQ(mtype(part, "old.txt"), oldText_);
    EXPECT_EQ(mtype(part, "keep/deep.bin"), deep_);
}

} // namespace
} // namespace Tovra::Testing
