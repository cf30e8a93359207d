// Image files on the disk or partition being imaged are refused before
// anything is written, and the drives of the statistics report are those
// sfdisk sees.
#include "ImagingRun.h"

#include <sstream>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

// Points the program at an image path on the very disk or partition it is to read, and compares
// its statistics report with the partition table. SetUp describes source.img alone, which makes it
// disk 1 in every switch here. The refusal tests hash that file before and after the run, because
// the error message alone would not prove that nothing was written.
class ImageOnPartition : public MbrSourceRun {
protected:
    void SetUp() override
    {
        MbrSourceRun::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be asked
        // for here.
        if (!IsSkipped())
            describe({path("source.img").string()});
    }

    // The block of the report's drive section whose path is given.
    std::string driveBlock(const std::string& report, const std::string& drivePath)
    {
        const std::size_t section = report.find("\nImage Devices\n");
        if (section == std::string::npos)
            return {};
        // The newlines on both sides make the whole line match, and starting at the section
        // heading passes over the same path earlier in the report.
        const std::size_t at = report.find("\nPath     " + drivePath + "\n", section);
        if (at == std::string::npos)
            return {};
        const std::size_t begin = report.rfind("\n\n", at);
        const std::size_t end = report.find("\n\n", at);
        // Blank lines bound a block: with begin 100 and end 180 this takes 78 characters from 102.
        // For a last block with no blank line after it, end is npos and substr stops at the end of
        // the report.
        return report.substr(begin + 2, end - begin - 2);
    }
};

TEST_F(ImageOnPartition, OnTheDiskBeingImagedIsRefused)
{
    const std::string before = sha256(path("source.img"));
    const ProgramResult result = program({"-clone,mode=create,src=1,dst=1:1:\\a.tov"});
    expectFailed(result, "an image on the disk being imaged");
    EXPECT_NE(result.output.find("Image file is on drive being imaged"), std::string::npos) << result.output;
    EXPECT_EQ(sha256(path("source.img")), before) << "the disk was written to";
}

TEST_F(ImageOnPartition, TheStatisticsReportListsTheDrivesSfdiskSees)
{
    const ProgramResult result = folder_.run({"-DD"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(fs::exists(path("TVRASTAT.TXT"))) << result.output;
    const std::string report = readFile(path("TVRASTAT.TXT"));
    // FAT16, FAT12 and NTFS are listed by partition in disk order; the
    // unknown partition is not.
    const auto found = rows(path("source.img"));
    ASSERT_EQ(found.size(), 4u);
    const char* kinds[] = {"FAT", "FAT", "NTFS"};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string key = "1:" + std::to_string(i + 1);
        const std::string block = driveBlock(report, key + ":");
        SCOPED_TRACE(key);
        ASSERT_FALSE(block.empty()) << report;
        // rfind from position 0 can match only at the start, so this is a prefix test. Key[1] ends
        // in a colon and Key[2] does not.
        EXPECT_EQ(block.rfind("Key[1]   " + key + ":\nKey[2]   " + key + "\nPath     " + key + ":\nDesc     " +
                                  key + ": [",
                              0),
                  0u)
            << block;
        EXPECT_NE(block.find(std::string("\nType     ") + kinds[i] + "\nDisk     0\nOffset   " +
                             std::to_string(found[i].first)),
                  std::string::npos)
            << block;
    }
    EXPECT_TRUE(driveBlock(report, "1:4:").empty()) << "the unknown partition holds no files";
    const std::string root = driveBlock(report, "C:");
    // Path follows Key[1] directly, so a Key[2] line in the block for C: would fail the test, as
    // would a Disk line below.
    EXPECT_EQ(root.rfind("Key[1]   C:\nPath     C:\nDesc     C: [", 0), 0u) << report;
    EXPECT_EQ(root.find("Disk     "), std::string::npos) << root;
}

TEST_F(ImageOnPartition, OnThePartitionBeingImagedIsRefused)
{
    const std::string before = sha256(path("source.img"));
    // The source is now partition 1 instead of the whole disk, and the expected message changes
    // with it.
    const ProgramResult result = program({"-clone,mode=pcreate,src=1:1,dst=1:1:\\a.tov"});
    expectFailed(result, "an image on the partition being imaged");
    EXPECT_NE(result.output.find("Image file is on partition being imaged"), std::string::npos) << result.output;
    EXPECT_EQ(sha256(path("source.img")), before) << "the disk was written to";
}

} // namespace
} // namespace Tovra::Testing
