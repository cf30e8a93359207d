// Records by key in a table that keeps two pages in memory: what goes to
// the file comes back, what was never set reads as zeros, and a folder
// that takes no file keeps everything in memory.
#include "tovra/src/core/drivers/Ext/SpilledTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Tovra::Ext {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kPage = SpilledTable::kPageRecords;
constexpr std::size_t kTwoPages = 2 * kPage * sizeof(std::uint32_t);

class SpilledTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "spilled-table-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        folder_ = name;
    }
    void TearDown() override { fs::remove_all(folder_); }

    bool folderEmpty() const { return fs::is_empty(folder_); }

    fs::path folder_;
};

// Keys at page edges, far apart and at the largest key.
const std::vector<std::uint32_t> kKeys = {1,           kPage - 1,   kPage,       3 * kPage + 7, 1000000,
                                          0x7FFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu, 2,            5 * kPage};

TEST_F(SpilledTableTest, RecordsSpilledPastTheBudgetComeBackAndUnsetOnesAreZeros)
{
    SpilledRecords<std::uint32_t> table(kTwoPages, folder_.string());
    std::map<std::uint32_t, std::uint32_t> expected;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        table.put(kKeys[i], static_cast<std::uint32_t>(i + 100));
        expected[kKeys[i]] = static_cast<std::uint32_t>(i + 100);
    }
    EXPECT_LE(table.table().residentPages(), 2u);
    EXPECT_GT(table.table().spilledPages(), 0u);
    EXPECT_TRUE(folderEmpty()) << "the file has no name";
    // Backwards, then forwards: every page comes back from the file at least once.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            const std::uint32_t key = kKeys[pass == 0 ? kKeys.size() - 1 - i : i];
            EXPECT_EQ(table.get(key), expected[key]) << key;
        }
    for (const std::uint32_t key : {0u, kPage - 2, kPage + 1, 3 * kPage + 6, 999999u, 0xFFFFFFFDu})
        EXPECT_EQ(table.get(key), 0u) << "never set: " << key;
    // Changed after coming back, spilled again with the change.
    table.put(kPage, 7);
    for (const std::uint32_t key : {1000000u, 0x7FFFFFFFu, 0xFFFFFFFFu})
        table.get(key);
    EXPECT_EQ(table.get(kPage), 7u);
    EXPECT_EQ(table.get(kPage - 1), expected[kPage - 1]);

    table.clear();
    EXPECT_EQ(table.table().spilledPages(), 0u);
    for (const std::uint32_t key : kKeys)
        EXPECT_EQ(table.get(key), 0u) << "cleared: " << key;
}

TEST_F(SpilledTableTest, LargerRecordsChangeInPlace)
{
    struct Hint {
        std::uint32_t block;
        std::uint32_t offset;
    };
    SpilledRecords<Hint> hints(2 * kPage * sizeof(Hint), folder_.string());
    for (std::uint32_t i = 0; i < 8; ++i) {
        Hint& hint = hints[i * kPage + i];
        hint.block = i;
        hint.offset = 24 + i;
    }
    EXPECT_LE(hints.table().residentPages(), 2u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const Hint hint = hints.get(i * kPage + i);
        EXPECT_EQ(hint.block, i);
        EXPECT_EQ(hint.offset, 24 + i);
        EXPECT_EQ(hints.get(i * kPage + i + 1).offset, 0u);
    }
}

TEST_F(SpilledTableTest, AFolderThatTakesNoFileKeepsThePagesInMemory)
{
    SpilledRecords<std::uint32_t> table(kTwoPages, (folder_ / "absent").string());
    for (std::uint32_t i = 0; i < 6; ++i)
        table.put(i * kPage, i + 1);
    EXPECT_EQ(table.table().residentPages(), 6u);
    EXPECT_EQ(table.table().spilledPages(), 0u);
    for (std::uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(table.get(i * kPage), i + 1);
}

} // namespace
} // namespace Tovra::Ext
