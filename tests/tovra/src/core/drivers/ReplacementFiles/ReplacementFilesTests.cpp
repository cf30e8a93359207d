// The replacement list, the open replacement over a file's data blocks and
// the check that every entry was used.
#include "tovra/src/core/drivers/ReplacementFiles/ReplacementFiles.h"

#include "ErrorCodeOf.h"
#include "format/ImageLayout/ImageFileFixture.h"
#include "LogFilesSupport.h"

#include "Platform/Machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

namespace Tovra::Testing {
namespace {

class ReplacementFilesTest : public ImageFileFixture {
protected:
    void SetUp() override
    {
        ImageFileFixture::SetUp();
        clearReplacementFiles();
        ASSERT_FALSE(temp_.path().empty());
        Platform::Machine machine;
        Platform::Volume c;
        c.letter = 'C';
        c.directory = temp_.path();
        c.guid.Data1 = 1;
        ASSERT_TRUE(machine.addVolume(c));
        Platform::Machine::install(std::move(machine));
    }
    void TearDown() override
    {
        clearReplacementFiles();
        Platform::Machine::reset();
        ImageFileFixture::TearDown();
    }

    // A file of the running system on C: holding n bytes 1, 2, 3, ...
    std::string replacement(const std::string& name, std::size_t n)
    {
        std::vector<std::uint8_t> bytes(n);
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
        writeFile(temp_.file(name), std::string(bytes.begin(), bytes.end()));
        return "C:\\" + name;
    }

    // A file's data blocks of 512 bytes (0xEE) through the open replacement.
    static std::vector<std::uint8_t> restored(std::size_t size)
    {
        std::vector<std::uint8_t> data(size, 0xEE);
        for (std::size_t at = 0; at < size; at += 512)
            updateFileContents(data.data() + at, std::min<std::size_t>(512, size - at));
        return data;
    }

    TempFolder temp_{"tovrareplacement"};
};

TEST_F(ReplacementFilesTest, NamesAreUpperCasedUniqueAndBounded)
{
    EXPECT_TRUE(addReplacementFile("test.txt", "C:\\a.txt"));
    EXPECT_FALSE(addReplacementFile("TEST.TXT", "C:\\b.txt")) << "the same name in another case";
    EXPECT_FALSE(addReplacementFile(std::string(256, 'n'), "C:\\a.txt"));
    EXPECT_FALSE(addReplacementFile("long.txt", "C:\\" + std::string(253, 'p')));
    EXPECT_TRUE(addReplacementFile(std::string(255, 'n'), "C:\\a.txt"));
    ASSERT_EQ(replacementFiles().size(), 2u);
    EXPECT_EQ(replacementFiles()[0].searchName, "TEST.TXT");
    EXPECT_EQ(replacementFiles()[0].replacementName, "C:\\a.txt");
    EXPECT_FALSE(replacementFiles()[0].used);
}

TEST_F(ReplacementFilesTest, ReplacementGoesOverTheFrontOfTheFileOnly)
{
    ASSERT_TRUE(addReplacementFile("test.txt", replacement("short.bin", 100)));
    ASSERT_TRUE(addReplacementFile("big.bin", replacement("long.bin", 9000)));

    ASSERT_TRUE(setupReplacementFile("Test.Txt"));
    const std::vector<std::uint8_t> file = restored(5000);
    closeReplacementFile();
    for (std::size_t i = 0; i < file.size(); ++i)
        ASSERT_EQ(file[i], i < 100 ? static_cast<std::uint8_t>(i + 1) : 0xEE) << i;

    ASSERT_TRUE(setupReplacementFile("BIG.BIN"));
    const std::vector<std::uint8_t> small = restored(1000);
    closeReplacementFile();
    for (std::size_t i = 0; i < small.size(); ++i)
        ASSERT_EQ(small[i], static_cast<std::uint8_t>(i + 1)) << i;

    EXPECT_FALSE(setupReplacementFile("OTHER.TXT"));
    EXPECT_EQ(restored(600), std::vector<std::uint8_t>(600, 0xEE)) << "no replacement is open";
    EXPECT_TRUE(replacementFiles()[0].used && replacementFiles()[1].used);
    EXPECT_EQ(errorCodeOf(checkReplacementFilesUsed), 0);
}

TEST_F(ReplacementFilesTest, UnusedOrUnreadableReplacementsAreUsageErrors)
{
    ASSERT_TRUE(addReplacementFile("missing.txt", "C:\\nowhere.bin"));
    try {
        setupReplacementFile("MISSING.TXT");
        FAIL() << "a replacement that cannot be opened";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_CANT_OPEN_SOURCE_REPLACE_FILE));
        EXPECT_NE(error.getText().find("Can't open source replacement file C:\\nowhere.bin"), std::string::npos)
            << error.getText();
    }
    clearReplacementFiles();

    ASSERT_TRUE(addReplacementFile("a.txt", replacement("a.bin", 10)));
    ASSERT_TRUE(addReplacementFile("notthere.txt", replacement("b.bin", 10)));
    ASSERT_TRUE(setupReplacementFile("a.txt"));
    try {
        checkReplacementFilesUsed();
        FAIL() << "an entry no restore used";
    } catch (const GError& error) {
        EXPECT_EQ(error.getId(), static_cast<int>(ERROR_REPLACEMENT_FILE_NOT_IN_DESTINTATION_PARTITION));
        EXPECT_NE(error.getText().find("Replacement file 'NOTTHERE.TXT' was not found in the destination partition"),
                  std::string::npos)
            << error.getText();
    }
    clearReplacementFiles();
    ASSERT_TRUE(addReplacementFile("vvpcfg.bin", replacement("c.bin", 10)));
    EXPECT_EQ(errorCodeOf(checkReplacementFilesUsed), static_cast<int>(ERROR_REPLACEMENT_ENV_NOT_FOUND));
}

} // namespace
} // namespace Tovra::Testing
