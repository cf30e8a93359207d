// A FAT partition whose boot sector the FAT driver cannot walk, on a route
// that asks no question about it first: a CRC-32 list of the disk.
#include "ImagingRun.h"

namespace Tovra::Testing {
namespace {

constexpr std::uint64_t kWhole = 2048;
constexpr std::uint64_t kDamaged = 14336;

class FatDriverChoice : public ImagingRun {
protected:
    void SetUp() override
    {
        ImagingRun::SetUp();
        if (IsSkipped())
            return;
        const Disk disk{false, 16u << 20, "label: dos\nstart=2048, size=12288, type=6\nstart=14336, size=12288, type=6\n",
                        {{Kind::Fat16, kWhole, 12288, {{"KEPT.TXT", "the whole volume\n"}}},
                         {Kind::Fat16, kDamaged, 12288, {{"LOST.TXT", "behind a damaged table\n"}}}}};
        makeDisk("source.img", disk);
        // The damaged volume claims no copy of its FAT.
        writeFile(path("boot.bin"), readFile(path("source.img")).substr(kDamaged * kSector, kSector));
        std::string boot = readFile(path("boot.bin"));
        boot[16] = '\0';
        writeFile(path("boot.bin"), boot);
        copySectors(path("boot.bin"), 0, path("source.img"), kDamaged, 1);
        describe({path("source.img").string()});
    }
};

TEST_F(FatDriverChoice, AVolumeTheDriverCannotWalkIsListedSectorBySector)
{
    const std::string before = sha256(path("source.img"));
    const ProgramResult result = program({"-crc32,action=create,src=1,crcfile=C:\\disk.crc,vlist=C:\\disk.ls"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string list = readFile(path("disk.crc"));
    EXPECT_NE(list.find("KEPT.TXT"), std::string::npos) << list;
    EXPECT_EQ(list.find("LOST.TXT"), std::string::npos) << "the damaged volume was walked\n" << list;
    EXPECT_EQ(sha256(path("source.img")), before) << "the list run wrote to the disk";
}

} // namespace
} // namespace Tovra::Testing
