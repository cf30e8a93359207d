// The CRC-32 list point: its file and section lines, the section search of
// a verification over good and damaged lists, and its report.
#include "tovra/src/core/targets/ClonePoint/CRCImage.h"

#include "ErrorCodeOf.h"
#include "format/ImageLayout/ImageFileFixture.h"
#include "LogFilesSupport.h"
#include "tovra/src/core/base/MessageIds/CRCImageMessageIds.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/run/RunOptions/EngineState.h"
#include "tovra/src/core/base/TransferOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace Tovra::Testing {
namespace {

// The report frames each section banner with one such line above and one below, so the expected
// texts here are built from it.
const std::string kStars(79, '*');

// Gives each test its own folder of list, report and exceptions files. cloneArguments() is global
// state that the section search reads, so it is put back to its defaults both before and after a
// test; a chosen partition left behind would steer the next partition verify.
class CRCImageTest : public ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        cloneArguments() = CloneArguments{};
    }
    void TearDown() override
    {
        cloneArguments() = CloneArguments{};
        ImageFileFixture::TearDown();
    }

    std::string file(const std::string& name) const { return folder_.file(name); }
    // Binary mode keeps line ends as written. The unnamed stream closes at the end of the
    // statement, so the file is complete before a list opens it.
    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(file(name), std::ios::binary) << text;
    }
    // A file that cannot be opened reads as empty text, so a missing list shows up as a failed
    // comparison and not as an exception.
    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // An empty exceptions name is passed on as empty, not as the folder's path, and means that
    // there is no exceptions file. Making the point does not need any of the files to exist;
    // trouble with them shows only in the calls that open them.
    std::unique_ptr<CRCImage> list(const std::string& exceptions = {}) const
    {
        return std::make_unique<CRCImage>(file("t.crc"), file("t.ls"), exceptions.empty() ? "" : file(exceptions));
    }

    TempFolder folder_{"crcimage"};
};

// Partition indexes count from 0 in the calls and from 1 in the list: index 0 gives "Partition: 1"
// and index 11 gives "Partition: 12".
TEST_F(CRCImageTest, MadeListHasItsTitleAndOneSectionLinePerPartition)
{
    auto point = list();
    EXPECT_EQ(point->getCRCImage(), point.get());
    point->QrGenCRC32Head(0, 6);
    // The largest 32-bit value shows that the CRC is printed unsigned; a signed print would give
    // -1.
    point->printText("NTFS CRC = %lu", 4294967295ul);
    point->QrGenCRC32Head(11, 7);
    point->closeFiles();
    EXPECT_EQ(read("t.crc"), "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\nNTFS CRC = 4294967295\n"
                             "[Partition: 12, Sysid: 7]\n");
}

// closeFiles(false) drops what the pass has made. The section head is written first so that a new
// list is really under way when the pass is given up; the text under the list's name must still be
// the old one.
TEST_F(CRCImageTest, ListOfAFailedPassLeavesTheOldListAlone)
{
    write("t.crc", "old list\n");
    auto point = list();
    point->QrGenCRC32Head(0, 6);
    point->closeFiles(false);
    EXPECT_EQ(read("t.crc"), "old list\n");
}

TEST_F(CRCImageTest, ListThatCannotBeCreatedIsInternalError18030)
{
    // The constructor stands outside the try block, because a folder that does not exist is
    // noticed only when the first section head needs the output file.
    CRCImage point(file("missing/t.crc"), file("t.ls"), "");
    try {
        point.QrGenCRC32Head(0, 6);
        FAIL() << "no error";
    } catch (const GError& error) {
        EXPECT_EQ(error.getType(), GError::Internal);
        EXPECT_EQ(error.getId(), kCrcListBadOpen);
    }
}

TEST_F(CRCImageTest, VerificationOpensTheListAndWritesTheReportBanner)
{
    write("t.crc", "[Tovra CRC32 text file]\n[Partition: 12, Sysid: 7]\n");
    auto point = list();
    point->CRC32OpenFiles();
    ASSERT_NE(point->listInput(), nullptr);
    ASSERT_NE(point->report(), nullptr);
    // No exceptions name was given, so this stream stays null after a successful open, and code
    // that uses it has to check for that.
    EXPECT_EQ(point->exceptions(), nullptr);
    point->QrVfyCRC32Head(11, 7);
    // The name has to be set before the message, since the report puts the current file on the
    // line below the difference it belongs to.
    point->setCurrentFile(u"\\DIR\\A.TXT");
    // Writing this message also counts it: no call to addDifferences is made here, yet
    // getDifferences gives 1 below.
    point->writeMessageLine(ERROR_CRC_DIFFERENCE, 1ul, 2ul);
    point->closeFiles();
    EXPECT_EQ(point->getDifferences(), 1);
    EXPECT_EQ(read("t.ls"), "Tovra CRC32 Verification list file\n**********************************\n\n" + kStars +
                                "\n[Verifying partition 12, type: 7]\n" + kStars +
                                "\nCrc difference: Old: 1, New: 2\n\\DIR\\A.TXT\n");
}

// The three files fail one at a time, each with its own code: first the list is missing, then the
// exceptions file, then the report's folder.
TEST_F(CRCImageTest, FilesThatCannotBeOpenedForAVerificationAreSystemErrors)
{
    auto point = list();
    EXPECT_EQ(errorCodeOf([&] { point->CRC32OpenFiles(); }), static_cast<int>(ERROR_CANNOT_OPEN_CRC_FILE));
    // From here on the list can be opened, so the next two errors can come only from the other
    // files.
    write("t.crc", "[Tovra CRC32 text file]\n");
    auto excepted = list("none.txt");
    EXPECT_EQ(errorCodeOf([&] { excepted->CRC32OpenFiles(); }), static_cast<int>(ERROR_DCFAT_WHEN_OPENING));
    CRCImage noReport(file("t.crc"), file("missing/t.ls"), "");
    EXPECT_EQ(errorCodeOf([&] { noReport.CRC32OpenFiles(); }), static_cast<int>(ERROR_CRC32_BAD_VLIST_OPEN));
}

// One list text and one search in it. The expected result is either a banner or an error code, and
// the banner stays empty when an error is expected.
struct SectionCase {
    const char* what;
    std::string list;
    // Counts from 0, so 11 asks for the section "Partition: 12".
    std::size_t index;
    // A disk verify goes by the index, while a partition verify goes by the chosen partition and
    // passes over the sections before it.
    TransferOption option;
    // Counts from 1 as the list does, so 2 means the section "Partition: 2". The disk verify cases
    // leave it at 0.
    std::int32_t chosen; // the partition a partition verify names
    int error;           // 0: the banner below is written
    const char* banner;
};

class CRCImageSection : public CRCImageTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(CRCImageSection, SearchFindsTheSectionOrFailsClearly)
{
    const SectionCase& c = GetParam();
    write("t.crc", c.list);
    cloneArguments().destinationPartition = c.chosen;
    auto point = list();
    point->setTransferOption(c.option);
    point->CRC32OpenFiles();
    // The system id passed is always 0, yet the banners show types such as 1, 7 and 11, so the
    // type in the report comes from the list's section line.
    EXPECT_EQ(errorCodeOf([&] { point->QrVfyCRC32Head(c.index, 0); }), c.error) << c.what;
    // Closing comes before reading, so that the whole report is in the file.
    point->closeFiles();
    const std::string report = read("t.ls");
    if (c.error == 0)
        EXPECT_NE(report.find(kStars + "\n" + c.banner + "\n" + kStars + "\n"), std::string::npos) << report;
    else
        EXPECT_EQ(report.find("[Verifying"), std::string::npos) << report;
}

// The same unread entry lines have two outcomes: a disk verify that meets them before its section
// fails with ERROR_CRC32_VOLUME_CONTENTS_DIFFER, a partition verify skips them. A section with
// another number gives kCrcListNoPartitionHeader, while running out of sections in a disk verify
// gives ERROR_CANNOT_FIND_PARTITION_HEADER. Test names come from the position in this list, so
// inserting a case renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Lists, CRCImageSection,
    ::testing::Values(
        SectionCase{"the section of the second partition", "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n"
                                                           "[Partition: 2, Sysid: 1]\n",
                    1, OPTION_CRC32_DISK_VERIFY, 0, 0, "[Verifying partition 2, type: 1]"},
        SectionCase{"blank lines between sections", "[Tovra CRC32 text file]\n\n   \n[Partition: 12, Sysid: 7]\n", 11,
                    OPTION_CRC32_DISK_VERIFY, 0, 0, "[Verifying partition 12, type: 7]"},
        SectionCase{"a list without the partition's section", "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n"
                                                              "[Partition: 3, Sysid: 6]\n",
                    1, OPTION_CRC32_DISK_VERIFY, 0, kCrcListNoPartitionHeader, ""},
        SectionCase{"a list with too few sections", "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n", 1,
                    OPTION_CRC32_DISK_VERIFY, 0, static_cast<int>(ERROR_CANNOT_FIND_PARTITION_HEADER), ""},
        SectionCase{"an empty list", "", 0, OPTION_CRC32_DISK_VERIFY, 0,
                    static_cast<int>(ERROR_CANNOT_FIND_PARTITION_HEADER), ""},
        SectionCase{"entries the volume did not account for", "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n"
                                                              "\\\nA       .TXT  ...\n[Partition: 2, Sysid: 6]\n",
                    1, OPTION_CRC32_DISK_VERIFY, 0, static_cast<int>(ERROR_CRC32_VOLUME_CONTENTS_DIFFER), ""},
        SectionCase{"a damaged section line", "[Tovra CRC32 text file]\n[Partition: x, Sysid: ]\n", 0,
                    OPTION_CRC32_DISK_VERIFY, 0, static_cast<int>(ERROR_CANNOT_FIND_PARTITION_HEADER), ""},
        SectionCase{"a partition verify passes over other sections",
                    "[Tovra CRC32 text file]\n[Partition: 1, Sysid: 6]\n\\\nA       .TXT  ...\n"
                    "[Partition: 2, Sysid: 11]\n",
                    0, OPTION_CRC32_PART_VERIFY, 2, 0, "[Verifying partition 2, type: 11]"},
        SectionCase{"a partition verify of a partition the list lacks",
                    "[Tovra CRC32 text file]\n[Partition: 3, Sysid: 6]\n", 0, OPTION_CRC32_PART_VERIFY, 2,
                    kCrcListNoPartitionHeader, ""}),
    [](const ::testing::TestParamInfo<SectionCase>& info) { return "Case" + std::to_string(info.index); });

// A disk's partitions (their system ids) verified in order against a list:
// the EFI system (0xEF) and Microsoft reserved (0x71) partitions that a
// conversion to GPT puts in front are passed over, with no list to read,
// when the next section is not of their kind; the partitions after them
// take the sections of their places before. (No walk reads a section's
// entries here.)
TEST_F(CRCImageTest, PartitionsAConversionAddedArePassedOverAndTheOthersKeepTheirSections)
{
    struct Case {
        const char* what;
        std::string list;
        // System ids in disk order. The lists write them in decimal, so 0xEF appears there as 239
        // and 0x71 as 113.
        std::vector<std::uint8_t> disk;
        std::vector<std::string> seen; // per partition: its banner, "over", or the error code
    };
    const std::string title = "[Tovra CRC32 text file]\n";
    // In the third case index 0 takes section 1, index 1 (0x71) meets a section of type 7 and is
    // passed over, and index 2 then takes section 2, one place lower than its own index would ask
    // for.
    const Case cases[] = {
        {"an MBR disk's list on its converted copy",
         title + "[Partition: 1, Sysid: 6]\n[Partition: 2, Sysid: 1]\n",
         {0xEF, 0x71, 6, 6},
         {"over", "over", "[Verifying partition 1, type: 6]", "[Verifying partition 2, type: 1]"}},
        {"a GPT disk's list holds its own system partitions",
         title + "[Partition: 1, Sysid: 239]\n[Partition: 2, Sysid: 113]\n[Partition: 3, Sysid: 7]\n",
         {0xEF, 0x71, 7},
         {"[Verifying partition 1, type: 239]", "[Verifying partition 2, type: 113]",
          "[Verifying partition 3, type: 7]"}},
        {"an EFI system partition of the list passed over by a reserved one",
         title + "[Partition: 1, Sysid: 239]\n[Partition: 2, Sysid: 7]\n",
         {0xEF, 0x71, 7},
         {"[Verifying partition 1, type: 239]", "over", "[Verifying partition 2, type: 7]"}},
        {"an EFI system partition behind the list's last section is still missing from it",
         title + "[Partition: 1, Sysid: 6]\n",
         {6, 0xEF},
         {"[Verifying partition 1, type: 6]", std::to_string(ERROR_CANNOT_FIND_PARTITION_HEADER)}},
        {"entries no volume accounted for are still a difference",
         title + "[Partition: 1, Sysid: 6]\n\\\nA       .TXT  ...\n[Partition: 2, Sysid: 6]\n",
         {0xEF, 6, 6},
         {"over", "[Verifying partition 1, type: 6]", std::to_string(ERROR_CRC32_VOLUME_CONTENTS_DIFFER)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("t.crc", c.list);
        auto point = list();
        point->setTransferOption(OPTION_CRC32_DISK_VERIFY);
        point->CRC32OpenFiles();
        // One point serves the whole disk, in order, because the shift of the later sections
        // depends on the partitions passed over before. Each case starts with a fresh point.
        for (std::size_t i = 0; i < c.disk.size(); ++i) {
            SCOPED_TRACE(i);
            const int error = errorCodeOf([&] { point->QrVfyCRC32Head(i, c.disk[i]); });
            // An error ends the walk, so an expected error code is the last entry of its case.
            if (error != 0) {
                EXPECT_EQ(std::to_string(error), c.seen[i]);
                break;
            }
            if (c.seen[i] == "over") {
                // A null list input tells the caller that this partition has no entries to
                // compare.
                EXPECT_EQ(point->listInput(), nullptr);
                continue;
            }
            EXPECT_NE(point->listInput(), nullptr);
            // The report is still open here, and without the flush its latest banner could sit in
            // the stream's buffer and be absent from the file read next.
            point->report()->flush();
            const std::string report = read("t.ls");
            EXPECT_NE(report.rfind(kStars + "\n" + c.seen[i] + "\n" + kStars + "\n"), std::string::npos) << report;
        }
        point->closeFiles();
    }
}

// 65530 + 100 is 65630, which is held at 65535; a 16-bit count that wrapped would show 94 and make
// a bad copy look nearly good.
TEST_F(CRCImageTest, DifferenceCountStopsAtItsLargestValue)
{
    auto point = list();
    point->addDifferences(65530);
    point->addDifferences(100);
    EXPECT_EQ(point->getDifferences(), 65535);
}

} // namespace
} // namespace Tovra::Testing
