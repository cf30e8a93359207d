// A capture onto an NTFS partition under the name of a sparse file there,
// which ntfs-3g's tools (no mount) made with holes and runs past its
// initialised size: the program's own NTFS engine cuts that file and writes
// the image into it, the holes it grows by filled as the writes reach them;
// the file stays sparse, the partition clean, and the image checks and
// restores.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class ImageOverSparseFile : public ImagingRun {
protected:
    // host.img: one NTFS partition holding the sparse old.tov; false when
    // the ntfs-3g tools cannot make it here.
    bool makeHost(std::uint64_t bytes = 24u << 20)
    {
        const fs::path part = path("part.img");
        folder_.makeImage("part.img", bytes);
        writeFile(path("old.bin"), randomBytes(100000, 4));
        const std::string p = quoted(part);
        if (!shellOk("mkntfs -q -F -Q -c 4096 " + p + " >/dev/null 2>&1 && ntfscp -q " + p + " " +
                     quoted(path("old.bin")) + " old.tov && ntfsfallocate -o 1048576 -l 65536 " + p +
                     " /old.tov >/dev/null 2>&1 && ntfsfallocate -o 4194304 -l 8192 " + p +
                     " /old.tov >/dev/null 2>&1"))
            return false;
        std::string out;
        const std::string record = "$(ntfsinfo -F /old.tov " + p + " | sed -n 's/^Dumping Inode \\([0-9]*\\).*/\\1/p')";
        if (!shellOk("ntfstruncate " + p + " " + record + " 9000000 >/dev/null 2>&1 && ntfsinfo -v -F /old.tov " + p,
                     &out) ||
            out.find("Attribute flags:\t 0x8000") == std::string::npos || out.find("<HOLE>") == std::string::npos)
            return false;
        makeOnePartitionDisk("host.img", bytes + (2u << 20), part, 2048, "7");
        return true;
    }
};

TEST_F(ImageOverSparseFile, ACaptureWritesTheImageIntoTheSparseFileOfItsName)
{
    if (!shellOk("command -v mkntfs && command -v ntfscp && command -v ntfsfallocate && command -v ntfstruncate"))
        GTEST_SKIP() << "the ntfs-3g tools (mkntfs, ntfscp, ntfsfallocate, ntfstruncate) are not installed";
    ASSERT_TRUE(makeHost());
    const Disk disk{
        false,
        16u << 20,
        "label: dos\nstart=2048, size=26624, type=6\n",
        {{Kind::Fat16, 2048, 26624, {{"TEXT.TXT", "over a sparse file\n"}, {"NOISE.BIN", randomBytes(3u << 20, 5)}}}}};
    makeDisk("fat.img", disk);
    describe({path("fat.img").string(), path("host.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=2:1:\\old.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const fs::path part = partitionFile(path("host.img"), 0, "hostpart.img");
    std::string out;
    EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part) + " 2>&1", &out)) << out;
    EXPECT_TRUE(shellOk("ntfsresize --info --force --no-progress-bar " + quoted(part) + " 2>&1", &out)) << out;
    EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
    ASSERT_TRUE(shellOk("ntfsinfo -v -F /old.tov " + quoted(part), &out));
    EXPECT_NE(out.find("Attribute flags:\t 0x8000"), std::string::npos) << "still a sparse file\n" << out;
    const fs::path copy = path("copy.tov");
    ASSERT_TRUE(shellOk("ntfscat " + quoted(part) + " /old.tov > " + quoted(copy)));
    EXPECT_LT(fs::file_size(copy), 9000000u) << "the image's length, not the old file's";

    folder_.makeImage("destination.img", disk.bytes);
    describe({path("host.img").string(), path("destination.img").string()});
    result = program({"-chkimg,1:1:\\old.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=restore,src=1:1:\\old.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk, path("fat.img"));
}

// Too little room for the image, under the sparse file's name, under a new
// one, and cut into spans of which the first fits: the capture fails with
// the full disk's error, no file of the image is left, the sparse file of
// another name keeps its bytes and the partition stays clean.
TEST_F(ImageOverSparseFile, ACaptureThatFillsThePartitionFailsAndLeavesItClean)
{
    if (!shellOk("command -v mkntfs && command -v ntfscp && command -v ntfsfallocate && command -v ntfstruncate"))
        GTEST_SKIP() << "the ntfs-3g tools (mkntfs, ntfscp, ntfsfallocate, ntfstruncate) are not installed";
    struct Case {
        std::string base;
        std::vector<std::string> switches;
    };
    const Disk disk{false,
                    16u << 20,
                    "label: dos\nstart=2048, size=26624, type=6\n",
                    {{Kind::Fat16, 2048, 26624, {{"NOISE.BIN", randomBytes(10u << 20, 6)}}}}};
    makeDisk("fat.img", disk);
    for (const Case& c : {Case{"old", {}}, Case{"new", {}}, Case{"new", {"-split=2"}}}) {
        const std::string what = c.base + ".tov" + (c.switches.empty() ? "" : " " + c.switches[0]);
        ASSERT_TRUE(makeHost(8u << 20));
        describe({path("fat.img").string(), path("host.img").string()});
        std::vector<std::string> switches{"-z1"};
        switches.insert(switches.end(), c.switches.begin(), c.switches.end());
        switches.push_back("-clone,mode=create,src=1,dst=2:1:\\" + c.base + ".tov");
        ProgramResult result = program(switches);
        expectFailed(result, what);
        EXPECT_NE(result.output.find("Disk is full, cannot continue..."), std::string::npos) << what << '\n'
                                                                                             << result.output;
        const fs::path part = partitionFile(path("host.img"), 0, "hostpart.img");
        std::string out;
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part) + " 2>&1", &out)) << what << '\n' << out;
        EXPECT_TRUE(shellOk("ntfsresize --info --force --no-progress-bar " + quoted(part) + " 2>&1", &out)) << out;
        EXPECT_EQ(out.find("mismatch"), std::string::npos) << what << '\n' << out;
        ASSERT_TRUE(shellOk("ntfsls " + quoted(part), &out)) << out;
        EXPECT_EQ(out.find(c.base), std::string::npos) << what << ": left\n" << out;
        if (c.base != "old") {
            ASSERT_TRUE(shellOk("ntfscat " + quoted(part) + " /old.tov | head -c 100000 > " +
                                quoted(path("old.back"))));
            EXPECT_EQ(sha256(path("old.back")), sha256(path("old.bin"))) << what;
        }
        describe({path("host.img").string()});
        result = program({"-chkimg,1:1:\\" + c.base + ".tov"});
        EXPECT_NE(result.exitCode, 0) << what << '\n' << result.output;
    }
}

} // namespace
} // namespace Tovra::Testing
