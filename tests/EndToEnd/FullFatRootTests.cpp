// A 100 MiB FAT32 partition made with mkfs.fat whose root holds 300 files
// of long names (900 root entries). Restored or copied onto a disk of its
// size it stays FAT32 and every file is there. Where the destination is
// too small for FAT32, the FAT16 root of 512 entries cannot hold it: the
// restore, the disk copy and the partition restore are refused with the
// rule's message (not the -f32 advice: the switch cannot help) before
// anything is written, the destination disk byte for byte as it was.
#include "ImagingRun.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMib = 1 << 20;
constexpr std::uint64_t kFatStart = 2048;
constexpr std::uint64_t kFatSectors = 204800; // 100 MiB
constexpr int kFiles = 300;

std::string fileName(int i)
{
    return "Entry number " + std::to_string(i) + ".txt";
}

class FullFatRoot : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!toolAvailable("mdir"))
            GTEST_SKIP() << "mdir is not installed";
        std::string out;
        const fs::path part = folder_.makeImage("part.img", kFatSectors * kSector);
        ASSERT_TRUE(shellOk("mkfs.fat -F 32 -s 1 -h 2048 " + quoted(part) + " >/dev/null", &out)) << out;
        fs::create_directory(path("files"));
        for (int i = 1; i <= kFiles; ++i)
            writeFile(path("files") / fileName(i), "file " + std::to_string(i) + "\n");
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("files")) + "/* ::/", &out)) << out;
        fs::remove_all(path("files"));
        makeOnePartitionDisk("source.img", 110 * kMib, part, kFatStart, "c");

        folder_.makeImage("same.img", 110 * kMib);
        // A small disk with a FAT16 partition of 20 MiB that holds one file.
        const fs::path fat16 = folder_.makeImage("fat16.img", 40960 * kSector);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -h 2048 " + quoted(fat16) + " >/dev/null && echo kept > " +
                                quoted(path("KEPT.TXT")) + " && mcopy -i " + quoted(fat16) + " " +
                                quoted(path("KEPT.TXT")) + " ::/",
                            &out))
            << out;
        makeOnePartitionDisk("small.img", 24 * kMib, fat16, kFatStart, "6");
        describe({path("source.img").string(), path("same.img").string(), path("small.img").string()});
    }

    // The one partition of disk holds every file of the source, as FAT32,
    // and fsck.fat finds it clean.
    void expectAllFiles(const std::string& disk)
    {
        const auto found = rows(path(disk));
        ASSERT_EQ(found.size(), 1u) << runTool({"sfdisk", "-d", path(disk).string()}).output;
        const fs::path got = path("got.img");
        fs::remove(got);
        copySectors(path(disk), found[0].first, got, 0, found[0].second);
        std::string out;
        EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
        ASSERT_TRUE(shellOk("mdir -b -i " + quoted(got) + " ::/", &out)) << out;
        std::istringstream listing(out);
        int files = 0;
        for (std::string line; std::getline(listing, line);)
            files += line.find("Entry number ") != std::string::npos ? 1 : 0;
        EXPECT_EQ(files, kFiles) << out;
        ASSERT_TRUE(shellOk("mtype -i " + quoted(got) + " '::/" + fileName(kFiles) + "'", &out)) << out;
        EXPECT_EQ(out, "file " + std::to_string(kFiles) + "\n");
        // FAT32 by its boot sector: no 16-bit FAT size, "FAT32" at byte 82.
        const std::string boot = readFile(got).substr(0, 512);
        EXPECT_TRUE(boot.size() == 512 && boot[22] == 0 && boot[23] == 0 && boot.compare(82, 5, "FAT32") == 0)
            << "the destination is no FAT32";
    }
};

TEST_F(FullFatRoot, RestoresAndCopiesOntoItsSizeAsFat32)
{
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=load,src=C:\\a.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    {
        SCOPED_TRACE("restore");
        expectAllFiles("same.img");
    }
    folder_.makeImage("same.img", 110 * kMib);
    result = program({"-clone,mode=copy,src=1,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    {
        SCOPED_TRACE("disk copy");
        expectAllFiles("same.img");
    }
}

TEST_F(FullFatRoot, RootTooLargeForFat16IsRefusedBeforeAnythingIsWritten)
{
    ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string before = sha256(path("small.img"));
    const std::string sourceBefore = sha256(path("source.img"));
    const struct {
        const char* name;
        std::vector<std::string> switches;
    } cases[] = {
        {"disk restore", {"-clone,mode=load,src=C:\\a.tov,dst=3"}},
        {"disk restore with -F32", {"-F32", "-clone,mode=load,src=C:\\a.tov,dst=3"}},
        {"disk copy", {"-clone,mode=copy,src=1,dst=3"}},
        {"partition restore", {"-clone,mode=pload,src=C:\\a.tov:1,dst=3:1"}},
        {"partition copy", {"-clone,mode=pcopy,src=1:1,dst=3:1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult run = program(c.switches);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // -f32 cannot help: too small to stay FAT32.
        EXPECT_NE(run.output.find("There are too many entries in the root directory for a FAT12/16 destination, "
                                  "whose root holds 512.\nThe destination partition is too small to stay FAT32"),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(run.output.find("Use the -f32 switch"), std::string::npos) << run.output;
        EXPECT_EQ(sha256(path("small.img")), before) << "the destination disk was written to\n" << run.output;
    }
    EXPECT_EQ(sha256(path("source.img")), sourceBefore) << "the source disk was written to";
}

// An 8 MiB FAT16 whose root holds 600 files: the restore names the rule
// that keeps the destination FAT16, and -F32 helps only from 256.47 MiB.
class FullFat16Root : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        std::string out;
        const fs::path part = folder_.makeImage("part.img", 8 * kMib);
        ASSERT_TRUE(shellOk("mkfs.fat -F 16 -s 1 -r 1024 -h 2048 " + quoted(part) + " >/dev/null", &out)) << out;
        fs::create_directory(path("files"));
        for (int i = 0; i < 600; ++i)
            writeFile(path("files") / ("F" + std::to_string(1000 + i) + ".TXT"), std::to_string(i) + "\n");
        ASSERT_TRUE(shellOk("mcopy -i " + quoted(part) + " " + quoted(path("files")) + "/* ::/", &out)) << out;
        fs::remove_all(path("files"));
        makeOnePartitionDisk("source.img", 10 * kMib, part, kFatStart, "6");
        folder_.makeImage("small.img", 6 * kMib);
        folder_.makeImage("large.img", 300 * kMib);
        describe({path("source.img").string(), path("small.img").string(), path("large.img").string()});
    }
};

TEST_F(FullFat16Root, RefusalNamesTheRuleThatApplies)
{
    const ProgramResult capture = program({"-clone,mode=create,src=1,dst=C:\\a.tov"});
    ASSERT_EQ(capture.exitCode, 0) << capture.output;
    const std::string small = sha256(path("small.img"));
    const std::string large = sha256(path("large.img"));
    const std::string belowFat32 = "Only a destination partition of at least 256.47 MiB";
    const std::string useF32 = "There are to many entries in the root directory.\nUse the -f32 switch";
    const struct {
        const char* name;
        std::vector<std::string> switches;
        const std::string& message;
        const char* disk;
        const std::string& digest;
    } cases[] = {
        {"restore onto 6 MiB", {"-clone,mode=load,src=C:\\a.tov,dst=2"}, belowFat32, "small.img", small},
        {"restore onto 6 MiB with -F32",
         {"-F32", "-clone,mode=load,src=C:\\a.tov,dst=2"},
         belowFat32,
         "small.img",
         small},
        {"disk copy onto 6 MiB", {"-clone,mode=copy,src=1,dst=2"}, belowFat32, "small.img", small},
        {"restore onto 300 MiB", {"-clone,mode=load,src=C:\\a.tov,dst=3"}, useF32, "large.img", large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramResult run = program(c.switches);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(sha256(path(c.disk)), c.digest) << "the destination disk was written to\n" << run.output;
    }

    // Where -F32 makes the destination FAT32, every file is there.
    const ProgramResult run = program({"-F32", "-clone,mode=load,src=C:\\a.tov,dst=3"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path got = partitionFile(path("large.img"), 0, "got.img");
    ASSERT_FALSE(got.empty());
    std::string out;
    EXPECT_TRUE(shellOk("fsck.fat -n " + quoted(got) + " 2>&1", &out)) << out;
    ASSERT_TRUE(shellOk("mtype -i " + quoted(got) + " ::/F1599.TXT", &out)) << out;
    EXPECT_EQ(out, "599\n");
    const std::string boot = readFile(got).substr(0, 512);
    EXPECT_TRUE(boot.size() == 512 && boot.compare(82, 5, "FAT32") == 0) << "the destination is no FAT32";
}

} // namespace
} // namespace Tovra::Testing
