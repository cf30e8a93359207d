#include "tovra/src/core/destination/DestinationLayout/VirtualBootPartition.h"
#include "tovra/src/core/network/Dispatch/DiskDispatch.h"
#include "tovra/src/core/network/Dispatch/SavedBootCode.h"
#include "tovra/src/core/targets/SectorIo/SectorIo.h"

#include "destination/DestinationLayout/MachineDiskFixture.h"

#include <cstring>

namespace Tovra::Testing {
namespace {

// The boot disk keeps its first sector in C:\MBR.BIN.
class SavedBootRecord : public MachineDiskFixture {
protected:
    void prepareImage() override
    {
        std::filesystem::create_directories(folder_ / "cdrive");
        std::string sector(512, '\0');
        sector[0] = 'S';
        sector[510] = static_cast<char>(0x55);
        sector[511] = static_cast<char>(0xAA);
        std::ofstream(folder_ / "cdrive" / "MBR.BIN", std::ios::binary) << sector;
        machineExtra_ = "volume C: dir=cdrive\n";
    }
    void SetUp() override
    {
        MachineDiskFixture::SetUp();
        savedBootCodeFileUsable() = true;
        mbrFilePath = u"C:\\MBR.BIN";
        osBootDiskNumber = 0;
    }
    void TearDown() override
    {
        savedBootCodeFileUsable() = true;
        mbrFilePath.clear();
        osBootDiskNumber = -1;
        MachineDiskFixture::TearDown();
    }
};

TEST_F(SavedBootRecord, SectorZeroOfTheBootDiskGoesToTheFile)
{
    const std::string disk = contentOf(image_);
    std::uint8_t sectors[1024] = {};
    ASSERT_EQ(ReadDiskSectors(nullptr, nullptr, destination_->getDriveRecord(), 0, sectors, 2, true, true), 0);
    EXPECT_EQ(sectors[0], 'S');

    std::memset(sectors, 0x3C, sizeof sectors);
    ASSERT_EQ(WriteDiskSectors(nullptr, nullptr, destination_->getDriveRecord(), 0, sectors, 2, true, true, true), 0);
    const std::string file = contentOf(folder_ / "cdrive" / "MBR.BIN");
    EXPECT_EQ(file, std::string(512, '\x3C'));
    const std::string after = contentOf(image_);
    EXPECT_EQ(after.substr(0, 512), disk.substr(0, 512)) << "sector 0 of the disk stays";
    EXPECT_EQ(after.substr(512, 512), std::string(512, '\x3C')) << "sector 1 is written";
}

TEST_F(SavedBootRecord, AWronglySizedFileIsNotTriedAgain)
{
    std::ofstream(folder_ / "cdrive" / "MBR.BIN", std::ios::binary) << "short";
    std::uint8_t sector[512] = {};
    EXPECT_EQ(ReadMasterBootRecordFromFile(sector), 0u);
    std::ofstream(folder_ / "cdrive" / "MBR.BIN", std::ios::binary) << std::string(512, 'x');
    EXPECT_EQ(ReadMasterBootRecordFromFile(sector), 0u);
    EXPECT_FALSE(WriteMasterBootRecordToFile(sector));
    EXPECT_EQ(contentOf(folder_ / "cdrive" / "MBR.BIN"), std::string(512, 'x'));
}

} // namespace
} // namespace Tovra::Testing
