#include "DiskFixture.h"
#include "DiskTestDoubles.h"

#include "Disk/VirtualDisk/DiskDriveVirtual.h"
#include "Disk/VirtualDisk/XVirtualDiskError.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace DiskTest;
using namespace Tovra::Disk;

namespace {

class DiskDriveVirtualTest : public DiskFixture {};

TEST_F(DiskDriveVirtualTest, PresentsTheDiskAsADrive)
{
    auto memory = std::make_unique<MemoryTestDisk>(16065 * 2, 512, 32);
    memory->open("/images/test.img", 0, nullptr);
    DiskDriveVirtual drive(std::move(memory), 52, std::nullopt, std::nullopt);
    EXPECT_EQ(drive.getTotalSectors(), 16065 * 2);
    EXPECT_EQ(drive.getBytesPerSector(), 512);
    EXPECT_EQ(drive.getCylinders(), 2);
    EXPECT_EQ(drive.getHeads(), 255);
    EXPECT_EQ(drive.getSectorsPerTrack(), 63);
    EXPECT_TRUE(drive.hasModelNumber());
    EXPECT_EQ(drive.getModelNumber(), "Memory test disk /images/test.img");
    EXPECT_TRUE(drive.hasSerialNumber());
    EXPECT_EQ(drive.getSerialNumber(), "VMDISK_SN#");
    EXPECT_FALSE(drive.hasId(DiskDriveDescriptor::kFixedDisk));
    EXPECT_EQ(drive.getMediaType(), DiskDriveDescriptor::kFixedDisk);
    EXPECT_EQ(drive.getUserInterfaceId(), 52);
    EXPECT_EQ(drive.getPreferredBlockCount(), 32u);
    EXPECT_EQ(drive.getMaximumBlockCount(), 32u);
    EXPECT_TRUE(drive.lock(2, false));
    EXPECT_TRUE(drive.unlock(2));

    DiskDriveVirtual named(std::make_unique<MemoryTestDisk>(10), 53, std::string("[MEMDISK 53]"),
                           std::string("MemoryDisk"));
    EXPECT_EQ(named.getModelNumber(), "[MEMDISK 53]");
    EXPECT_EQ(named.getSerialNumber(), "MemoryDisk");
}

TEST_F(DiskDriveVirtualTest, TransfersInPiecesTheDiskTakesAndThrowsItsErrors)
{
    auto memory = std::make_unique<MemoryTestDisk>(1000, 512, 32);
    MemoryTestDisk* disk = memory.get();
    {
        DiskDriveVirtual drive(std::move(memory), 50, std::nullopt, std::nullopt);
        const auto data = pattern(100 * 512, 4);
        ASSERT_TRUE(drive.write(10, 100, data.data()));
        EXPECT_EQ(disk->writes.size(), 4u);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), disk->bytes().begin() + 10 * 512));
        std::vector<std::uint8_t> back(100 * 512);
        ASSERT_TRUE(drive.read(10, 100, back.data()));
        EXPECT_EQ(back, data);

        disk->badSectors.insert(500);
        EXPECT_THROW(drive.writeDevice(490, 20, data.data(), false, false, false), XVirtualDiskError);
        EXPECT_THROW(drive.read(500, 1, back.data()), XVirtualDiskError);
        EXPECT_THROW(drive.verifyDevice(400, 200, false), XVirtualDiskError);
        EXPECT_THROW(drive.read(999, 2, back.data()), XDiskError);
        EXPECT_EQ(disk->closes, 0);
    }
    // The drive closed the disk before it destroyed it: the count died with
    // it, so nothing more can be looked at.
}

// A read that fails with no error callback to take it throws the device's
// own error, its type and payload kept, with the sector it failed at; a
// layer above does not name it again.
TEST_F(DiskDriveVirtualTest, AFailedReadKeepsTheDevicesErrorAndNamesItsSector)
{
    auto memory = std::make_unique<MemoryTestDisk>(1000, 512, 32);
    memory->badSectors.insert(500);
    DiskDriveVirtual drive(std::move(memory), 50, std::nullopt, std::nullopt);
    std::vector<std::uint8_t> back(30 * 512);
    for (const std::uint64_t start : {490u, 500u}) {
        try {
            drive.read(start, 20, back.data());
            ADD_FAILURE() << "the read of sector 500 did not fail";
        } catch (XVirtualDiskError& error) {
            EXPECT_EQ(error.getPlace(), "Sector 500 could not be read");
            ASSERT_NE(error.getError(), nullptr);
            std::ostringstream lower;
            Tovra::Core::writeGenericError(lower, error.getError());
            std::ostringstream text;
            error.describe(text);
            EXPECT_EQ(text.str().rfind("A disk error occurred\nSector 500 could not be read\n" + lower.str(), 0), 0u)
                << text.str();
            error.addPlace("Sector 0 could not be read");
            EXPECT_EQ(error.getPlace(), "Sector 500 could not be read");
        }
    }
}

TEST_F(DiskDriveVirtualTest, ItsDiagnosticNamesItsSizeAndIdentity)
{
    DiskDriveVirtual drive(std::make_unique<MemoryTestDisk>(2048), 54, std::string("MODEL"), std::nullopt);
    std::ostringstream out;
    drive.diagnostic(out);
    EXPECT_NE(out.str().find("2048 sectors of 512 bytes"), std::string::npos);
    EXPECT_NE(out.str().find("Model: MODEL"), std::string::npos);
    EXPECT_NE(out.str().find("Serial: VMDISK_SN#"), std::string::npos);
}

} // namespace
