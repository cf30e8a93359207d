/*
 * Checks which files the FAT copy skips and which ones verification leaves out. It starts with the
 * wildcard match and the conversion of 11-byte directory names, then drives FatSkipFilter with
 * single specifications and list files, and FatExceptionFilter with a stream of exceptions. Both
 * filters take a partition number that selects the list sections that apply. Bad input is expected
 * to surface as an error number when a file is queried.
 */
#include "tovra/src/core/drivers/Fat/FatFileFilter.h"

#include "format/ImageLayout/ImageFileFixture.h"
#include "LogFilesSupport.h"
#include "tovra/src/core/base/GError.h"
#include "tovra/src/core/base/MessageIds/FatMessageIds.h"
#include "tovra/src/core/run/RunOptions/LayoutState.h"

#include "ErrorCodeOf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace Tovra::Testing {
namespace {


// A 32-byte directory entry of the 11-byte name.
std::array<std::uint8_t, 32> entry(const char* name11, std::uint8_t attributes = 0x20)
{
    std::array<std::uint8_t, 32> e{};
    // Copies exactly 11 bytes without looking at the length, so name11 must be padded with blanks
    // to 8 + 3 characters.
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    return e;
}

class FatFileFilterTest : public ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        // The layout state is shared by the whole program. Resetting it before and after each test
        // keeps values from leaking into or out of these tests.
        resetLayoutState();
    }
    void TearDown() override
    {
        resetLayoutState();
        ImageFileFixture::TearDown();
    }
    TempFolder folder_{"tovraskip"};
};

TEST_F(FatFileFilterTest, WildMatchAndDosNames)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    };
    // A star stops at the first place where the following text fits and does not try again: in
    // ABAB, "*AB" uses the first AB and fails on the rest. It may also stand for nothing, as in F
    // against "*?". Letter case is ignored. The last case shows that very long names are compared
    // only over their beginning.
    const Case cases[] = {
        {"XAB", "*AB", true},     {"ABAB", "*AB", false}, {"A", "??", false},    {"AB", "??", true},
        {"readme.txt", "*.TXT", true}, {"README.TXT", "r*e.t?t", true}, {"FILE", "*", true},
        {"FILE", "FILE", true},   {"FILE", "FIL", false},  {"FILE", "FILES", false}, {"F", "*?", true},
        {"", "*?", false},        {"ABCDEFGHIJKLMNOPQRSTUVW", "ABCDEFGHIJKLMNOPQRS", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildMatch(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;

    EXPECT_EQ(QrGetDosName(entry("README  TXT").data()), "README.TXT");
    EXPECT_EQ(QrGetDosName(entry("NOEXT      ").data()), "NOEXT");
    // The name part keeps inner blanks and loses trailing ones, while the extension ends at its
    // first blank: " SF" becomes empty and drops the dot, "B C" becomes B.
    EXPECT_EQ(QrGetDosName(entry("EA DATA  SF").data()), "EA DATA");
    EXPECT_EQ(QrGetDosName(entry("A       B C").data()), "A.B");
}

TEST_F(FatFileFilterTest, SkipSpecifications)
{
    const auto file = entry("REPORT  DOC");
    const auto dir = entry("TEMP       ", 0x10);
    struct Case {
        const char* spec;
        const char* path;
        const std::array<std::uint8_t, 32>* e;
        bool skipped;
    };
    // A trailing backslash names a directory itself, and slashes count as backslashes. "*\" in
    // front stands for the root and for directories at any depth.
    const Case cases[] = {
        {"*\\*.DOC", "\\", &file, true},
        {"*\\*.DOC", "\\A\\B\\", &file, true},
        {"\\A\\*.doc", "\\a\\", &file, true},
        {"\\A\\*.DOC", "\\B\\", &file, false},
        {"A\\REPORT.DOC", "\\A\\", &file, false}, // paths begin with a backslash
        {"/A/REPORT.DOC", "\\A\\", &file, true},
        {"\\TEMP\\", "\\", &dir, true},
        {"\\TEMP\\", "\\", &file, false},
        {"\\TEMP\\*", "\\", &dir, false},  // its files, not the directory
        {"\\TEMP\\*", "\\TEMP\\", &file, true},
        {"*\\*.DOC", "\\", &dir, false},
    };
    for (const Case& c : cases) {
        FatSkipFilter filter(c.spec, 1);
        EXPECT_EQ(filter.QrIgnoreFile(c.path, c.e->data()), c.skipped) << c.spec << " in " << c.path;
    }
    // Never skipped whatever the argument says.
    FatSkipFilter all("*\\*", 1);
    // In order: the entry of the directory itself, the end-of-directory mark and a long-name
    // piece. None of them stands for a file that could be skipped.
    for (const auto& never : {entry(".          ", 0x10), entry("\0         ", 0), entry("AB         ", 0x0F)})
        EXPECT_FALSE(all.QrIgnoreFile("\\", never.data()));
    // The system files go without an argument.
    FatSkipFilter none("", 1);
    EXPECT_TRUE(none.QrIgnoreFile("\\", entry("PAGEFILESYS").data()));
    EXPECT_FALSE(none.QrIgnoreFile("\\", file.data()));

    EXPECT_EQ(errorCodeOf([&] { FatSkipFilter("REPORT.DOC", 1).QrIgnoreFile("\\", file.data()); }),
              static_cast<int>(ERROR_SKIP_ARGUMENT_NO_PATH_DETAILS));
    // The last part has 14 characters, more than the 12 an 8.3 name with its dot can have.
    EXPECT_EQ(errorCodeOf([&] { FatSkipFilter("\\ABCDEFGHIJKLMN", 1).QrIgnoreFile("\\", file.data()); }),
              static_cast<int>(ERROR_FILE_SPEC_TOO_LONG));
    EXPECT_EQ(errorCodeOf([&] { FatSkipFilter("@/nonexistent/list", 1).QrIgnoreFile("\\", file.data()); }),
              static_cast<int>(ERROR_DCFAT_WHEN_OPENING));
}

TEST_F(FatFileFilterTest, SkipListFileSections)
{
    const std::string list = folder_.file("skip.lst");
    // Lines before the first section hold for all partitions, and so do those under number 0.
    // [Other] carries no partition number and leaves section 2 in force, so TWOTOO.TXT still
    // belongs to partition 2. The carriage return and the empty line must not disturb the reading.
    std::ofstream(list) << "\\ALL.TXT\r\n\n[Partition:2]\n\\TWO.TXT\n[Other]\n\\TWOTOO.TXT\n[P:0]\n\\ANY.TXT\n";
    const auto all = entry("ALL     TXT");
    const auto two = entry("TWO     TXT");
    const auto twoToo = entry("TWOTOO  TXT");
    const auto any = entry("ANY     TXT");
    const auto other = entry("OTHER   TXT");
    FatSkipFilter first("@" + list, 1);
    FatSkipFilter second("@" + list, 2);
    EXPECT_TRUE(first.QrIgnoreFile("\\", all.data()));
    EXPECT_FALSE(first.QrIgnoreFile("\\", two.data()));
    EXPECT_FALSE(first.QrIgnoreFile("\\", twoToo.data()));
    EXPECT_TRUE(first.QrIgnoreFile("\\", any.data()));
    EXPECT_FALSE(first.QrIgnoreFile("\\", other.data()));
    EXPECT_TRUE(second.QrIgnoreFile("\\", all.data()));
    EXPECT_TRUE(second.QrIgnoreFile("\\", two.data()));
    EXPECT_TRUE(second.QrIgnoreFile("\\", twoToo.data()));
    EXPECT_TRUE(second.QrIgnoreFile("\\", any.data()));

    // Opening the stream again replaces the whole list. A section that starts with P but has no
    // colon before its number is an error, not an ignored heading.
    std::ofstream(list) << "[P2]\n\\X.TXT\n";
    EXPECT_EQ(errorCodeOf([&] { FatSkipFilter("@" + list, 1).QrIgnoreFile("\\", all.data()); }),
              static_cast<int>(ERROR_BAD_PARTITION_NUMBER_IN));
    // A single line of 601 characters is refused as too long.
    std::ofstream(list) << "\\" << std::string(600, 'A') << "\n";
    EXPECT_EQ(errorCodeOf([&] { FatSkipFilter("@" + list, 1).QrIgnoreFile("\\", all.data()); }),
              static_cast<int>(ERROR_FILE_SPEC_TOO_LONG));
}

TEST_F(FatFileFilterTest, VerificationExceptions)
{
    FatExceptionFilter bare(nullptr, false, 1);
    // BOOT.INI is excluded without a list, but just in the root and in this exact letter case.
    EXPECT_TRUE(bare.FileExcluded("\\", "BOOT.INI"));
    EXPECT_FALSE(bare.FileExcluded("\\", "boot.ini"));
    EXPECT_FALSE(bare.FileExcluded("\\SUB\\", "BOOT.INI"));
    EXPECT_FALSE(bare.FileExcluded("\\", "SYSTEM"));

    std::stringstream exceptions("\\LOGS\\*.LOG\n   \n[P:2]\n*\\*.TMP\n");
    FatExceptionFilter first(&exceptions, true, 1);
    // No line of the list covers \X\, so tracking.log is excluded by the filter itself. The line
    // of blanks is passed over.
    EXPECT_TRUE(first.FileExcluded("\\X\\", "tracking.log"));
    EXPECT_TRUE(first.FileExcluded("\\LOGS\\", "A.LOG"));
    EXPECT_FALSE(first.FileExcluded("\\OTHER\\", "A.LOG"));
    EXPECT_FALSE(first.FileExcluded("\\", "A.TMP"));
    // Reads the same stream that the first filter has already used, and must still find the lines
    // of section 2.
    FatExceptionFilter second(&exceptions, true, 2);
    EXPECT_TRUE(second.FileExcluded("\\DEEP\\ER\\", "A.TMP"));

    std::stringstream noSeparator("\\OK.TXT\nBAD.TXT\n");
    FatExceptionFilter bad(&noSeparator, true, 1);
    // Z.TXT matches nothing, so the search goes past the good first line and reaches the one
    // without a backslash.
    EXPECT_EQ(errorCodeOf([&] { bad.FileExcluded("\\", "Z.TXT"); }), static_cast<int>(ERROR_BAD_EXCEPTION_FORMAT));
    std::stringstream noNumber("[Part]\n");
    FatExceptionFilter section(&noNumber, true, 1);
    EXPECT_EQ(errorCodeOf([&] { section.FileExcluded("\\", "Z.TXT"); }), static_cast<int>(ERROR_BAD_PARTITION_NB));
    std::stringstream longPart("\\ABCDEFGHIJKLMN\n");
    FatExceptionFilter tooLong(&longPart, true, 1);
    EXPECT_EQ(errorCodeOf([&] { tooLong.FileExcluded("\\", "Z.TXT"); }),
              static_cast<int>(ERROR_EXCLUDE_FILE_SPEC_TOO_LONG));
}

} // namespace
} // namespace Tovra::Testing
