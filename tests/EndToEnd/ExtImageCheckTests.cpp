// The image check of an ext2, ext3 and ext4 partition, and the check of a
// virtual disk holding it: each reads the whole partition as a restore
// would, writes nothing to any disk and prints what a check of any other
// filesystem prints; a restore of the same image still
// shows the filesystem it creates. A disk image keeps the place of each ext
// partition: its CRC-32 list is made and verified, and its second partition
// restored alone.
#include "ImagingRun.h"

#include <filesystem>
#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kStart = 2048;
constexpr std::uint64_t kPartBytes = 24ull << 20;
constexpr std::uint64_t kDiskBytes = 32ull << 20;
constexpr const char* kPassed = "Image file passed integrity check";

// The lines of output that hold more than blanks.
std::vector<std::string> shownLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

bool shows(const std::string& output, const std::string& line)
{
    for (const std::string& shown : shownLines(output))
        if (shown == line)
            return true;
    return false;
}

class ExtImageCheck : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        for (const char* tool : {"mke2fs", "e2fsck", "dumpe2fs", "debugfs"})
            if (!toolAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(shellOk("set -e; t=" + quoted(path("tree")) +
                            "; mkdir -p $t/dir; head -c 300000 /dev/urandom > $t/dir/big; echo small > $t/small"));
    }

    // source.img: one partition of the type made by mke2fs with options, the
    // resize inode among its features.
    void makeSource(const std::string& options)
    {
        const fs::path part = folder_.makeImage("part.img", kPartBytes);
        ASSERT_TRUE(shellOk("mke2fs -q -F " + options + " -d " + quoted(path("tree")) + " " + quoted(part)));
        std::string header;
        ASSERT_TRUE(shellOk("dumpe2fs -h " + quoted(part) + " 2>/dev/null", &header));
        ASSERT_NE(header.find("resize_inode"), std::string::npos) << header;
        makeOnePartitionDisk("source.img", kDiskBytes, part, kStart, "83");
    }
};

TEST_F(ExtImageCheck, TheCheckWritesAndShowsNothingOfARestore)
{
    struct Case {
        const char* type;
        const char* options;
    };
    const Case cases[] = {
        {"ext2", "-t ext2 -b 1024 -I 128"},
        {"ext3", "-t ext3 -b 1024"},
        {"ext4", "-t ext4 -b 4096"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        makeSource(c.options);
        folder_.makeImage("target.img", kDiskBytes);
        describe({path("source.img").string(), path("target.img").string()});
        ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\e.tov"});
        SKIP_WHEN_NOT_IN_BUILD();
        ASSERT_EQ(result.exitCode, 0) << result.output;

        const std::vector<std::string> restoreLines = {"Creating " + std::string(c.type) + " filesystem",
                                                       "Creating resize inode",
                                                       "Syncing " + std::string(c.type) + " filesystem"};
        const std::string source = contentDigest(path("source.img"));
        const std::string target = contentDigest(path("target.img"));
        result = program({"-chkimg,C:\\e.tov"});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // As the check of a FAT or NTFS image: its verdict and none of the restore's lines.
        EXPECT_EQ(shownLines(result.output), std::vector<std::string>{kPassed}) << result.output;
        EXPECT_EQ(contentDigest(path("source.img")), source) << "the check wrote to the source disk";
        EXPECT_EQ(contentDigest(path("target.img")), target) << "the check wrote to the other disk";
        // A virtual disk is checked as a disk, through the same drivers.
        if (toolAvailable("qemu-img")) {
            ASSERT_EQ(runTool({"qemu-img", "convert", "-O", "vmdk", path("source.img").string(),
                               path("source.vmdk").string()})
                          .exitCode,
                      0);
            const std::string virtualDisk = contentDigest(path("source.vmdk"));
            result = program({"-chkimg,C:\\source.vmdk"});
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(shownLines(result.output), (std::vector<std::string>{"Checking directory structures...",
                                                                           "Integrity Check Completed Successfully"}))
                << result.output;
            EXPECT_EQ(contentDigest(path("source.vmdk")), virtualDisk) << "the check wrote to the virtual disk";
        }

        result = program({"-clone,mode=load,src=C:\\e.tov,dst=2"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        for (const std::string& line : restoreLines)
            EXPECT_TRUE(shows(result.output, line)) << line << "\n" << result.output;
        const fs::path restored = partitionFile(path("target.img"), 0, "restored.img");
        ASSERT_FALSE(restored.empty());
        std::string fsck;
        EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored), &fsck)) << fsck;
        fs::remove(restored);
        fs::remove(path("e.tov"));
    }
}

TEST_F(ExtImageCheck, ADiskImageKeepsThePlaceOfEachExtPartition)
{
    const std::string table = "label: dos\nstart=2048, size=24576, type=83\nstart=26624, size=36864, type=83\n";
    const fs::path disk = folder_.makeImage("source.img", kDiskBytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", disk.string()}, table).exitCode, 0);
    const fs::path ext4 = folder_.makeImage("ext4.img", 24576 * kSector);
    ASSERT_TRUE(shellOk("mke2fs -q -F -t ext4 " + quoted(ext4)));
    const fs::path ext2 = folder_.makeImage("ext2.img", 36864 * kSector);
    ASSERT_TRUE(shellOk("mke2fs -q -F -t ext2 -d " + quoted(path("tree")) + " " + quoted(ext2)));
    copySectors(ext4, 0, disk, 2048, 24576);
    copySectors(ext2, 0, disk, 26624, 36864);
    const fs::path target = folder_.makeImage("target.img", kDiskBytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", target.string()}, table).exitCode, 0);
    describe({disk.string(), target.string()});

    ProgramResult result = program({"-clone,mode=create,src=1,dst=C:\\w.tov"});
    SKIP_WHEN_NOT_IN_BUILD();
    ASSERT_EQ(result.exitCode, 0) << result.output;
    result = program({"-crc32,action=dcreate,src=C:\\w.tov,crcfile=C:\\w.crc,vlist=C:\\w.ls"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = program({"-crc32,action=dverify,src=C:\\w.tov,crcfile=C:\\w.crc,vlist=C:\\w.ls"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(shows(result.output, "Found 0 difference(s)")) << result.output;

    result = program({"-clone,mode=pload,src=C:\\w.tov:2,dst=2:2"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const fs::path restored = partitionFile(target, 1, "restored.img");
    ASSERT_FALSE(restored.empty());
    std::string fsck;
    EXPECT_TRUE(shellOk("e2fsck -fn " + quoted(restored), &fsck)) << fsck;
    std::string small;
    EXPECT_TRUE(shellOk("debugfs -R 'cat /small' " + quoted(restored) + " 2>/dev/null", &small));
    EXPECT_EQ(small, "small\n");
}

} // namespace
} // namespace Tovra::Testing
