// An image kept on an NTFS partition by an N:M:\ path: put through an
// ntfs-3g mount into a compressed folder inside a folder of 3,000 files,
// fragmented around deleted files, then checked and restored from there by
// the program's own NTFS engine; then a capture written beside it, twice
// under one name, leaves the partition clean and its other files as they
// were; a FAT disk captured in spans into a new folder there; and a capture
// under a long name whose names and folder keys carry its size.
#include "ImagingRun.h"

#include "TestSupport/NtfsNamesShown.h"

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

class ImageOnNtfsPartition : public MbrSourceRun {
protected:
    // part.img: an NTFS volume holding many\f1..f3000, many\keep.bin and,
    // when given, the image in many\comp (a compressed folder), written in
    // the holes left by deleted files. False when ntfs-3g cannot be mounted here.
    bool makeHost(const fs::path& image = {})
    {
        const fs::path part = path("part.img");
        const fs::path mount = path("mnt");
        folder_.makeImage("part.img", 40u << 20);
        fs::create_directory(mount);
        if (!shellOk("mkntfs -q -F -Q -c 4096 " + quoted(part) + " >/dev/null 2>&1") ||
            !shellOk("command -v ntfs-3g && command -v setfattr && command -v fusermount"))
            return false;
        writeFile(path("keep.bin"), keep_);
        // ntfs-3g has written everything back once it has ended.
        const std::string m = quoted(mount);
        std::string fill =
            "mkdir many && (cd many && seq -f 'f%g' 3000 | xargs touch) && cp " + quoted(path("keep.bin")) +
            " many/keep.bin";
        if (!image.empty())
            fill += " && mkdir many/comp && setfattr -n system.ntfs_attrib_be -v 0x00000800 many/comp && "
                    "cd many/comp && for i in $(seq 40); do head -c 65536 /dev/urandom > gap$i; done && "
                    "rm gap*[13579] && cp " +
                    quoted(image) + " disk.tov && rm gap*";
        if (!shellOk("ntfs-3g -o no_detach " + quoted(part) + " " + m + " & p=$!; for i in $(seq 1200); do " +
                     "mountpoint -q " + m + " && break; kill -0 $p 2>/dev/null || break; sleep 0.05; done; (cd " + m +
                     " && " + fill + "); r=$?; fusermount -u " + m + "; wait $p; exit $r"))
            return false;
        makeOnePartitionDisk("host.img", 42u << 20, part, 2048, "7");
        return true;
    }
    fs::path hostPartition() { return partitionFile(path("host.img"), 0, "hostpart.img"); }
    // The host's tools find nothing to mend and keep.bin is as it was put there.
    void expectHostClean()
    {
        const fs::path part = hostPartition();
        std::string out;
        EXPECT_TRUE(shellOk("ntfsfix -n " + quoted(part) + " 2>&1", &out)) << out;
        EXPECT_TRUE(shellOk("ntfsresize --info --force --no-progress-bar " + quoted(part) + " 2>&1", &out)) << out;
        EXPECT_EQ(out.find("mismatch"), std::string::npos) << out;
        const fs::path copy = path("keep.copy");
        ASSERT_TRUE(shellOk("ntfscat " + quoted(part) + " /many/keep.bin > " + quoted(copy)));
        EXPECT_EQ(readFile(copy), keep_);
    }

    const std::string keep_ = randomBytes(30000, 9);
};

TEST_F(ImageOnNtfsPartition, CheckedAndRestoredFromACompressedFolder)
{
    describe({path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\disk.tov"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    if (!makeHost(path("disk.tov")))
        GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g, setfattr and fusermount are needed)";
    fs::path part = hostPartition();
    std::string out;
    ASSERT_TRUE(shellOk("ntfsinfo -F /many/comp/disk.tov " + quoted(part), &out));
    ASSERT_NE(out.find("COMPRESSED"), std::string::npos) << out;

    folder_.makeImage("destination.img", disk_.bytes);
    describe({path("host.img").string(), path("destination.img").string()});
    result = program({"-chkimg,1:1:\\many\\comp\\disk.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-clone,mode=restore,src=1:1:\\many\\comp\\disk.tov,dst=2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectDisk(path("destination.img"), disk_, path("source.img"));

    result = program({"-chkimg,1:1:\\many\\comp\\none.tov"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("none.tov"), std::string::npos) << result.output;

    // Written onto NTFS beside the files there, twice under one name: the
    // second replaces the first, the tools accept the volume and the image checks.
    describe({path("host.img").string(), path("source.img").string()});
    for (int pass = 0; pass < 2; ++pass) {
        result = program({"-clone,mode=create,src=2,dst=1:1:\\many\\new.tov"});
        ASSERT_EQ(result.exitCode, 0) << pass << result.output;
    }
    expectHostClean();
    part = hostPartition();
    ASSERT_TRUE(shellOk("ntfsls -p /many " + quoted(part) + " 2>&1", &out));
    EXPECT_NE(out.find("new.tov"), std::string::npos) << out;
    describe({path("host.img").string()});
    result = program({"-chkimg,1:1:\\many\\new.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const fs::path copy = path("copy.tov");
    ASSERT_TRUE(shellOk("ntfscat " + quoted(part) + " /many/comp/disk.tov > " + quoted(copy)));
    EXPECT_EQ(sha256(copy), sha256(path("disk.tov")));
}

TEST_F(ImageOnNtfsPartition, CaptureUnderALongNameIsListedWithItsSize)
{
    if (!makeHost())
        GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g, setfattr and fusermount are needed)";
    describe({path("host.img").string(), path("source.img").string()});
    ProgramResult result = program({"-clone,mode=create,src=2,dst=1:1:\\imgs\\e5 \u00e4.tov", "-CREATEDESTDIR"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    expectHostClean();
    const fs::path part = hostPartition();
    // The tools take and print the name in UTF-8.
    const std::string tools = "LC_ALL=C.UTF-8 ";
    const fs::path copy = path("copy.tov");
    ASSERT_TRUE(shellOk(tools + "ntfscat " + quoted(part) + " '/imgs/e5 \u00e4.tov' > " + quoted(copy)));
    const std::uint64_t size = fs::file_size(copy);
    ASSERT_GT(size, 1u << 20);
    std::string file, folder, listing;
    ASSERT_TRUE(shellOk(tools + "ntfsinfo -v -F '/imgs/e5 \u00e4.tov' " + quoted(part) + " 2>&1", &file)) << file;
    ASSERT_TRUE(shellOk(tools + "ntfsinfo -v -F /imgs " + quoted(part) + " 2>&1", &folder)) << folder;
    const std::string data = file.substr(std::min(file.size(), file.find("Dumping attribute $DATA")));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(data, m, std::regex("Allocated size:\\s+([0-9]+)"))) << file;
    const std::uint64_t allocated = std::stoull(m[1]);

    // The long name and its DOS alias, each with its key in \imgs.
    const auto keys = ::TestSupport::ntfsNamesShown(folder);
    std::size_t names = 0;
    for (const auto& [name, shown] : ::TestSupport::ntfsNamesShown(file)) {
        if (shown.where != "$FILE_NAME")
            continue;
        SCOPED_TRACE(name);
        ++names;
        EXPECT_EQ(shown.data, size);
        EXPECT_EQ(shown.allocated, allocated);
        const auto key = keys.find(name);
        ASSERT_NE(key, keys.end()) << folder;
        EXPECT_EQ(key->second.data, size);
        EXPECT_EQ(key->second.allocated, allocated);
    }
    EXPECT_EQ(names, 2u) << file;
    ASSERT_TRUE(shellOk(tools + "ntfsls -l -p /imgs " + quoted(part) + " 2>&1", &listing));
    EXPECT_NE(listing.find(" " + std::to_string(size) + " "), std::string::npos) << listing;
    EXPECT_NE(listing.find("e5 \u00e4.tov"), std::string::npos) << listing;

    describe({path("host.img").string()});
    result = program({"-chkimg,1:1:\\imgs\\e5 \u00e4.tov"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// A FAT16 disk with that many random bytes in a file; seeds give other bytes.
Disk fatDisk(unsigned seed, std::size_t noise)
{
    return {false,
            16u << 20,
            "label: dos\nstart=2048, size=26624, type=6\n",
            {{Kind::Fat16,
              2048,
              26624,
              {{"TEXT.TXT", "text " + std::to_string(seed) + "\n"}, {"NOISE.BIN", randomBytes(noise, seed)}}}}};
}

TEST_F(ImageOnNtfsPartition, CapturedInSpansIntoANewFolderAndReplacedByASecondCapture)
{
    if (!makeHost())
        GTEST_SKIP() << "no ntfs-3g FUSE mount here (mkntfs, ntfs-3g, setfattr and fusermount are needed)";
    folder_.makeImage("destination.img", 16u << 20);
    const Disk first = fatDisk(1, 5u << 20);
    const Disk second = fatDisk(2, 3u << 20);
    for (const Disk* disk : {&first, &second}) {
        makeDisk("fat.img", *disk);
        describe({path("fat.img").string(), path("host.img").string()});
        ProgramResult result =
            program({"-clone,mode=create,src=1,dst=2:1:\\out\\disk.tov", "-CREATEDESTDIR", "-split=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectHostClean();
        std::string out;
        ASSERT_TRUE(shellOk("ntfsls -p /out " + quoted(hostPartition()) + " 2>&1", &out));
        EXPECT_NE(out.find("disk.tov"), std::string::npos) << out;
        EXPECT_NE(out.find("disk00001.tvs"), std::string::npos) << out;
        if (disk == &first) {
            EXPECT_NE(out.find("disk00002.tvs"), std::string::npos) << "three spans of 2 MiB\n" << out;
        }

        describe({path("host.img").string(), path("destination.img").string()});
        result = program({"-chkimg,1:1:\\out\\disk.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        result = program({"-clone,mode=restore,src=1:1:\\out\\disk.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        expectDisk(path("destination.img"), *disk, path("fat.img"));
    }
    std::string out;
    ASSERT_TRUE(shellOk("ntfsls -p /many " + quoted(hostPartition()) + " | grep -c '^f[0-9]*$'", &out));
    EXPECT_EQ(out, "3000\n");
}

} // namespace
} // namespace Tovra::Testing
