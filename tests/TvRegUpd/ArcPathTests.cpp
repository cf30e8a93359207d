// boot.ini ARC names taken apart, and ARC partition numbers of a disk's volumes.
#include "TvRegUpd/WindowsBootConfig.h"

#include <gtest/gtest.h>

using namespace Tovra::TvRegUpd;

TEST(ArcPath, ParsesNamesWithTheirPath)
{
    const struct {
        const char16_t* text;
        bool parses;
        std::uint8_t kind;
        std::int32_t controller, disk, rdisk, partition;
        const char16_t* path;
    } cases[] = {
        {u"multi(0)disk(0)rdisk(1)partition(2)\\WINNT", true, BootOption::kMulti, 0, 0, 1, 2, u"\\WINNT"},
        {u"scsi(1)disk(3)rdisk(0)partition(1)\\WINDOWS", true, BootOption::kScsi, 1, 3, 0, 1, u"\\WINDOWS"},
        {u"scsi(0)disk(0)rdisk(0)partition(1)\\WINDOWS", true, BootOption::kScsi, 0, 0, 0, 1, u"\\WINDOWS"},
        {u"multi(0)disk(0)rdisk(0)partition( 12x)\\W\\X", true, BootOption::kMulti, 0, 0, 0, 12, u"\\W\\X"},
        {u"multi(0)disk(0)rdisk(0)partition(x)\\W", true, BootOption::kMulti, 0, 0, 0, 0, u"\\W"},
        {u"multi(0)disk(0)rdisk(0)partition(99999999999)\\W", true, BootOption::kMulti, 0, 0, 0, 0, u"\\W"},
        {u"multi(0)disk(0)rdisk(0)partition()\\WINDOWS", false, 0, 0, 0, 0, 0, u""},
        {u"multi(0)disk(0)rdisk(0)partition(1)", false, 0, 0, 0, 0, 0, u""},
        {u"multi(0)rdisk(0)partition(1)\\WINDOWS", false, 0, 0, 0, 0, 0, u""},
        {u"signature(8b467c12)disk(1)rdisk(0)partition(2)\\WINDOWS", false, 0, 0, 0, 0, 0, u""},
        {u"MULTI(0)DISK(0)RDISK(0)PARTITION(1)\\WINDOWS", false, 0, 0, 0, 0, 0, u""},
        {u"multi(0)disk(0)rdisk(0)partition(1\\WINDOWS", false, 0, 0, 0, 0, 0, u""},
        {u"", false, 0, 0, 0, 0, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        BootOption option;
        ASSERT_EQ(WindowsBootConfig::parseArcName(c.text, option), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(option.controllerKind, c.kind);
        EXPECT_EQ(option.controller, c.controller);
        EXPECT_EQ(option.disk, c.disk);
        EXPECT_EQ(option.rdisk, c.rdisk);
        EXPECT_EQ(option.partition, c.partition);
        EXPECT_EQ(option.path, c.path);
    }
}

// Primaries first in partition order, then the logical drives; an extended
// partition has no number. Other disks number every volume in order.
TEST(ArcPath, NumbersPrimariesBeforeLogicalDrives)
{
    // P1, P2, extended, L1, L2.
    const std::vector<std::uint32_t> mbr = {1, 1, 0, 2, 2};
    EXPECT_EQ(WindowsBootConfig::arcPartitionMapOf(true, mbr), (std::vector<std::int32_t>{0, 1, 3, 4}));
    // Logical drives before a later primary still come after it.
    EXPECT_EQ(WindowsBootConfig::arcPartitionMapOf(true, {1, 2, 2, 1}), (std::vector<std::int32_t>{0, 3, 1, 2}));
    EXPECT_EQ(WindowsBootConfig::arcPartitionMapOf(false, {0, 0, 0}), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_TRUE(WindowsBootConfig::arcPartitionMapOf(true, {}).empty());
}
