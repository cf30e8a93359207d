// The room a new filesystem of the destination's size leaves for a source's
// files, judged from the source's superblock before anything is written:
// its used blocks beyond its own metadata, and its inodes in use.
#include "ExtTestSupport.h"

#include "EngineErrorFixture.h"
#include "ErrorCodeOf.h"
#include "tovra/src/core/drivers/Ext/ExtMessageIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ExtTest {
namespace {

struct RoomCase {
    const char* name;
    const char* mkfs;  // options of the 16 MiB source filesystem
    int bigFiles;      // files of 10 MB in the folder it is made from
    int emptyFiles;    // and files of no blocks
    std::uint64_t mib; // destination size
    bool fits;
};

void PrintTo(const RoomCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExtRoom : public Tovra::Testing::EngineErrorFixture, public ::testing::WithParamInterface<RoomCase> {};

TEST_P(ExtRoom, IsJudgedFromTheSourceSuperBlock)
{
    if (!haveExtTools())
        GTEST_SKIP() << "mke2fs, debugfs or e2fsck missing";
    const RoomCase& c = GetParam();
    TempFolder folder;
    const std::string tree = folder.file("tree");
    const std::string source = folder.file("source.img");
    std::filesystem::create_directory(tree);
    for (int i = 0; i < c.bigFiles; ++i)
        std::ofstream(tree + "/big" + std::to_string(i)) << std::string(10000000, 'x');
    for (int i = 0; i < c.emptyFiles; ++i)
        std::ofstream(tree + "/empty" + std::to_string(i));
    ASSERT_EQ(run("truncate -s 16M " + source), 0);
    ASSERT_EQ(run(std::string("mke2fs -q -F ") + c.mkfs + " -d " + tree + " " + source), 0);
    const std::vector<std::uint8_t> superblock = superBlockOf(source);
    // No destination: the judgement writes nothing.
    TestContext context;
    std::string text;
    const int error = Tovra::Testing::errorCodeOf([&] {
        try {
            Ext::Ext2FileSystem::refuseDataThatDoesNotFit(context, superblock.data(), c.mib * 2048);
        } catch (const Tovra::GError& raised) {
            text = raised.getText();
            throw;
        }
    });
    if (c.fits) {
        EXPECT_EQ(error, 0) << text;
        return;
    }
    EXPECT_EQ(error, static_cast<int>(Tovra::ERROR_LINUX_EXT2_PARTITION_TOO_SMALL));
    EXPECT_EQ(text, "Linux ext2 partition too small");
}

INSTANTIATE_TEST_SUITE_P(
    Ext, ExtRoom,
    ::testing::Values(RoomCase{"TenMegabytesAtTheSourceSize", "-t ext2 -b 1024", 1, 0, 16, true},
                      RoomCase{"TenMegabytesInTwelve", "-t ext2 -b 1024", 1, 0, 12, true},
                      RoomCase{"TenMegabytesInNine", "-t ext2 -b 1024", 1, 0, 9, false},
                      // Files of no blocks, more than the inodes of a smaller filesystem.
                      RoomCase{"ThreeThousandEmptyFilesAtTheSourceSize", "-t ext2 -b 1024 -N 4096", 0, 3000, 16, true},
                      RoomCase{"ThreeThousandEmptyFilesInFour", "-t ext2 -b 1024 -N 4096", 0, 3000, 4, false}),
    [](const ::testing::TestParamInfo<RoomCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ExtTest
