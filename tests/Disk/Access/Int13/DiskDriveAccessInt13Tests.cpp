/*
 * Checks how a block number is packed into the int 13h registers, and what the BIOS back-ends
 * answer when their service cannot be reached.
 */
#include "Disk/Access/Int13/DiskDriveAccessInt13.h"

#include "Disk/Access/Int13/ErrorInt13.h"
#include "Disk/Errors/XDiskError.h"

#include <gtest/gtest.h>

namespace Disk = Tovra::Disk;

namespace {

TEST(Int13, CylinderHeadSectorRegisters)
{
    // A cylinder is 255 * 63 = 16065 blocks. The last row is cylinder 1023, head 254, sector 63:
    // CH takes the cylinder's low eight bits, 0xFF, and CL the sector plus the two high bits, 0xC0
    // | 0x3F = 0xFF.
    struct Case {
        std::int64_t block;
        std::uint8_t ch, cl, dh;
    } cases[] = {
        {0, 0x00, 0x01, 0},
        {62, 0x00, 0x3F, 0},
        {63, 0x00, 0x01, 1},
        {16065, 0x01, 0x01, 0},
        {16065 * 1023, 0xFF, 0xC1, 0},
        {16065 * 1023 + 16064, 0xFF, 0xFF, 254},
    };
    for (const Case& c : cases) {
        const Disk::Int13Address a = Disk::int13Address(c.block, 255, 63);
        EXPECT_EQ(a.ch, c.ch) << c.block;
        EXPECT_EQ(a.cl, c.cl) << c.block;
        EXPECT_EQ(a.dh, c.dh) << c.block;
    }
    try {
        // Cylinder 1024 no longer fits the ten bits, so the call throws.
        Disk::int13Address(16065 * 1024, 255, 63);
        ADD_FAILURE() << "no exception";
    } catch (const Disk::XDiskError& error) {
        const auto* status = dynamic_cast<const Disk::ErrorInt13*>(error.getError().get());
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->getStatus(), 0x01);
    }
}

// The BIOS disk services are not reachable on an NT-family Windows: no
// back-end is made, and the counts are 0.
TEST(Int13, NotAvailableWithoutTheRealModeService)
{
    EXPECT_FALSE(Disk::DiskDriveAccessInt13::make(0x80, 0, 512, 0));
    EXPECT_EQ(Disk::DiskDriveAccessInt13::getDriveCount(), 0u);
    // Starts true to prove that the call clears it.
    bool notPresent = true;
    EXPECT_FALSE(Disk::DiskDriveAccessExInt13::make(0x80, 0, notPresent));
    EXPECT_FALSE(notPresent);
    EXPECT_EQ(Disk::DiskDriveAccessExInt13::getSupportedSubsets(0x81), 0);
}

} // namespace
