// An OS/2 Boot Manager partition (type 0A) copied sector by sector to a new
// place, by a disk copy and by an image restore: its own tables follow its
// destination slot (the start address in its boot sector, the slot copy in
// its second sector, the menu entry of the partition it boots), while every
// other byte is the source's.
#include "ImagingRun.h"

#include <filesystem>
#include <string>

namespace Tovra::Testing {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kDiskBytes = 64u << 20;
constexpr std::uint64_t kSourceStart = 4096;
constexpr std::uint64_t kSectors = 4096;

enum class Route { DiskCopy, ImageRestore };

class Os2BootManager : public ImagingRun, public ::testing::WithParamInterface<Route> {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        if (!shellOk("command -v sfdisk >/dev/null"))
            GTEST_SKIP() << "sfdisk is not installed";
    }
};

std::string bytesAt(const fs::path& file, std::uint64_t offset, std::size_t size)
{
    const std::string data = readFile(file);
    return offset + size <= data.size() ? data.substr(offset, size) : std::string();
}

TEST_P(Os2BootManager, ItsTablesFollowItsNewPlace)
{
    const fs::path source = folder_.makeImage("source.img", kDiskBytes);
    ASSERT_EQ(runTool({"sfdisk", "-q", source.string()}, "label: dos\nstart=" + std::to_string(kSourceStart) +
                                                             ", size=" + std::to_string(kSectors) + ", type=a\n")
                  .exitCode,
              0);
    std::string part = randomBytes(kSectors * kSector, 7);
    const std::string sourceSlot = bytesAt(source, 446, 16);
    ASSERT_EQ(sourceSlot.size(), 16u);
    // One menu entry boots the partition of the source's first slot, one
    // names a place no slot starts at.
    const std::size_t menu = 3 * kSector + 1;
    part.replace(menu, 3, sourceSlot.substr(1, 3));
    part[menu + 4] = 1;
    part.replace(menu + 16, 3, std::string("\x01\x02\x03", 3));
    part[menu + 16 + 4] = 1;
    writeFile(path("part.bin"), part);
    copySectors(path("part.bin"), 0, source, kSourceStart, kSectors);

    fs::path destination;
    if (GetParam() == Route::DiskCopy) {
        destination = folder_.makeImage("destination.img", kDiskBytes);
        describe({source.string(), destination.string()});
        const ProgramResult copy = program({"-clone,mode=copy,src=1,dst=2"});
        ASSERT_EQ(copy.exitCode, 0) << copy.output;
        EXPECT_NE(copy.output.find("Fixing OS/2 Boot Manager Partition"), std::string::npos) << copy.output;
    } else {
        describe({source.string()});
        const ProgramResult create = program({"-clone,mode=create,src=1,dst=C:\\x.tov"});
        ASSERT_EQ(create.exitCode, 0) << create.output;
        destination = folder_.makeImage("destination.img", kDiskBytes);
        describe({destination.string()});
        const ProgramResult load = program({"-clone,mode=load,src=C:\\x.tov,dst=1"});
        ASSERT_EQ(load.exitCode, 0) << load.output;
    }

    const auto found = rows(destination);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(found[0].first, kSourceStart) << "the partition did not move";
    ASSERT_EQ(found[0].second, kSectors);
    const fs::path copied = partitionFile(destination, 0, "copied.bin");
    const std::string after = readFile(copied);
    ASSERT_EQ(after.size(), part.size());
    const std::string slot = bytesAt(destination, 446, 16);
    ASSERT_EQ(slot.size(), 16u);

    std::string expected = part;
    // Its start address: sector and cylinder bytes of the new slot.
    expected[0x4D] = static_cast<char>(slot[2] + 1);
    expected[0x4E] = slot[3];
    expected[0x51] = slot[2];
    expected[0x52] = slot[3];
    // Its second sector carries the slot's flag and start address.
    expected.replace(0x200, 4, slot.substr(0, 4));
    expected[0x202] = static_cast<char>((static_cast<unsigned char>(slot[2]) & 0xF4) | 0x04);
    // The entry of the source's first slot now names the destination's.
    expected.replace(menu, 3, slot.substr(1, 3));
    EXPECT_EQ(after.substr(0, 4 * kSector), expected.substr(0, 4 * kSector));
    EXPECT_EQ(after.substr(4 * kSector), part.substr(4 * kSector)) << "sectors beyond its tables changed";
}

INSTANTIATE_TEST_SUITE_P(Routes, Os2BootManager, ::testing::Values(Route::DiskCopy, Route::ImageRestore),
                         [](const ::testing::TestParamInfo<Route>& info) {
                             return info.param == Route::DiskCopy ? "DiskCopy" : "ImageRestore";
                         });

} // namespace
} // namespace Tovra::Testing
