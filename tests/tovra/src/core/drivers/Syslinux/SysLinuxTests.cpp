// LDLINUX.SYS's table of sector pointers and the boot sector's pointer for
// a file written contiguously at a new place; files and boot sectors of
// SYSLINUX 4 and later (an extent list after the magic) left as they are.
#include "Core/ByteOrder.h"
#include "tovra/src/core/drivers/Syslinux/SysLinux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Tovra {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kOldFirst = 7000;

// A file's first data with the magic at offset, a checksum and old
// pointers old first + 1, + 2, ... (the buffer holds the whole table even
// where the length given to the patch is shorter).
Bytes firstData(std::size_t length, std::size_t offset, std::uint32_t checksum = 0x12345678)
{
    length = std::max(length, offset + 16 + 4 * SysLinux::kPointerCount);
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Core::storeLittleEndian32(data.data() + offset, SysLinux::kMagic);
    Core::storeLittleEndian32(data.data() + offset + SysLinux::kChecksumOffset, checksum);
    for (std::size_t j = 0; j < SysLinux::kPointerCount; ++j)
        Core::storeLittleEndian32(data.data() + offset + 16 + 4 * j, static_cast<std::uint32_t>(kOldFirst + j + 1));
    return data;
}

std::uint32_t checksumPlusPointers(const Bytes& data, std::size_t offset)
{
    std::uint32_t sum = Core::loadLittleEndian32(data.data() + offset + SysLinux::kChecksumOffset);
    for (std::size_t j = 0; j < SysLinux::kPointerCount; ++j)
        sum += Core::loadLittleEndian32(data.data() + offset + 16 + 4 * j);
    return sum;
}

struct PointerCase {
    const char* name;
    std::size_t length;    // of the first data
    std::size_t offset;    // of the magic
    std::uint64_t sectors; // of the file
    bool patched;          // the object is kept
    std::size_t changed;   // pointers rewritten
};

class SysLinuxPointers : public ::testing::TestWithParam<PointerCase> {};

TEST_P(SysLinuxPointers, TableFollowsTheFirstSectorAndTheChecksumStaysInStep)
{
    const PointerCase& c = GetParam();
    Bytes data = firstData(c.length, c.offset);
    const Bytes before = data;
    const std::uint64_t first = 0x1'0000'0123; // above 32 bits: pointers take the low 32
    const SysLinux sysLinux(first, c.sectors);
    EXPECT_EQ(sysLinux.PatchSectorPointers(data.data(), c.length), c.patched);
    if (!c.patched || c.changed == 0) {
        EXPECT_EQ(data, before);
        return;
    }
    for (std::size_t j = 0; j < SysLinux::kPointerCount; ++j) {
        const std::uint32_t pointer = Core::loadLittleEndian32(data.data() + c.offset + 16 + 4 * j);
        const std::uint32_t expected = j < c.changed ? static_cast<std::uint32_t>(first + j + 1) : kOldFirst + j + 1;
        EXPECT_EQ(pointer, expected) << "pointer " << j;
    }
    EXPECT_EQ(checksumPlusPointers(data, c.offset), checksumPlusPointers(before, c.offset));
    // Nothing else of the data changed.
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool owned = i >= c.offset + SysLinux::kChecksumOffset && i < c.offset + 16 + 4 * c.changed;
        if (!owned) {
            ASSERT_EQ(data[i], before[i]) << "byte " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SysLinux, SysLinuxPointers,
                         ::testing::Values(PointerCase{"TwentySectors", 2048, 32, 20, true, 19},
                                           PointerCase{"SixtyFourSectorsGetSixtyThree", 2048, 0, 64, true, 63},
                                           PointerCase{"SixtyFiveSectorsDropped", 2048, 0, 65, false, 0},
                                           PointerCase{"MagicAtTheSecondSector", 2048, 512, 30, true, 29},
                                           PointerCase{"MagicAt516NotFound", 2048, 516, 30, false, 0},
                                           PointerCase{"OneSectorNothingToDo", 2048, 8, 1, true, 0},
                                           PointerCase{"NoSectorNothingToDo", 2048, 8, 0, true, 0},
                                           // The pointers that would be written lie past the data.
                                           PointerCase{"TablePastTheData", 512 + 16 + 40, 512, 30, false, 0},
                                           PointerCase{"MagicPastTheData", 512, 512, 30, false, 0}),
                         [](const ::testing::TestParamInfo<PointerCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(SysLinux, ExtentLayoutOfLaterVersionsIsLeftAlone)
{
    // SYSLINUX 6.04's patch area: magic, instance, data sectors 114, ADV
    // sectors 2, dwords 114 × 128, checksum, transfer limit, extent offset.
    for (const std::uint64_t sectors : {116u, 60u}) {
        Bytes data(1024, 0x90);
        const std::size_t at = 24;
        Core::storeLittleEndian32(data.data() + at, SysLinux::kMagic);
        Core::storeLittleEndian32(data.data() + at + 4, 0x5E740F71);
        Core::storeLittleEndian16(data.data() + at + 8, 114);
        Core::storeLittleEndian16(data.data() + at + 10, 2);
        Core::storeLittleEndian32(data.data() + at + 12, 114 * 128);
        Core::storeLittleEndian32(data.data() + at + 16, 0xD35F4284);
        Core::storeLittleEndian16(data.data() + at + 20, 0x7F);
        Core::storeLittleEndian16(data.data() + at + 22, 0x4600);
        const Bytes before = data;
        EXPECT_FALSE(SysLinux(100, sectors).PatchSectorPointers(data.data(), data.size())) << sectors;
        EXPECT_EQ(data, before);
    }
    // The dwords not matching the data sectors: the older table.
    Bytes data = firstData(1024, 24, 114 * 128 + 200);
    Core::storeLittleEndian16(data.data() + 24 + 8, 114);
    EXPECT_TRUE(SysLinux(100, 10).PatchSectorPointers(data.data(), data.size()));
}

TEST(SysLinux, BootSectorPointer)
{
    Bytes boot(512, 0);
    Core::storeLittleEndian32(boot.data() + 504, 1234);
    const SysLinux sysLinux(0x1'0000'0042, 20);
    Bytes unsigned_ = boot;
    EXPECT_FALSE(sysLinux.PatchBootSector(unsigned_.data()));
    EXPECT_EQ(unsigned_, boot);

    Core::storeLittleEndian16(boot.data() + 510, 0xAA55);
    Bytes patched = boot;
    EXPECT_TRUE(sysLinux.PatchBootSector(patched.data()));
    EXPECT_EQ(Core::loadLittleEndian32(patched.data() + 504), 0x42u);
    Core::storeLittleEndian32(patched.data() + 504, 1234);
    EXPECT_EQ(patched, boot);

    // SYSLINUX 4 and later: the magic at 504.
    Core::storeLittleEndian32(boot.data() + 504, SysLinux::kMagic);
    Bytes later = boot;
    EXPECT_FALSE(sysLinux.PatchBootSector(later.data()));
    EXPECT_EQ(later, boot);
}

} // namespace
} // namespace Tovra
