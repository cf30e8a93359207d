// The image check of an ext2, ext3 and ext4 partition: it reads the whole
// partition as a restore would, writes nothing to any disk and prints what a
// check of any other filesystem prints; a restore of the same image still
// shows the filesystem it creates.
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
        for (const char* tool : {"mke2fs", "e2fsck", "dumpe2fs"})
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

} // namespace
} // namespace Tovra::Testing
